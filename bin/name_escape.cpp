// SPDX-License-Identifier: MIT
#include "name_escape.hpp"

#include <cstring>

namespace hash2sum {
namespace {

constexpr bool escaped_in_lines(char c) noexcept {
    return c == '\n' || c == '\r' || c == '\\';
}

constexpr bool needs_no_quoting(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-_./:,+=@%^", c) != nullptr) || c >= 0x80;
}

constexpr bool is_control(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7F;
}

// "$'\n'" and the like, for a control byte inside single-quoted text.
bool append_control(byte_buffer* b, unsigned char c) noexcept {
    const char* letter = nullptr;
    switch (c) {
    case '\a': letter = "a"; break;
    case '\b': letter = "b"; break;
    case '\t': letter = "t"; break;
    case '\n': letter = "n"; break;
    case '\v': letter = "v"; break;
    case '\f': letter = "f"; break;
    case '\r': letter = "r"; break;
    default: break;
    }
    char octal[4] = {static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7)), '\0'};
    return append(b, "'$'\\") && append(b, letter != nullptr ? letter : octal) && append(b, "''");
}

}  // namespace

bool needs_escape(const char* name, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
        if (escaped_in_lines(name[i])) {
            return true;
        }
    }
    return false;
}

bool append_escaped(byte_buffer* b, const char* name, std::size_t length) noexcept {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!escaped_in_lines(name[i])) {
            continue;
        }
        const char* escape = name[i] == '\n' ? "\\n" : name[i] == '\r' ? "\\r" : "\\\\";
        if (!append(b, name + start, i - start) || !append(b, escape, 2)) {
            return false;
        }
        start = i + 1;
    }
    return append(b, name + start, length - start);
}

bool unescape_in_place(char* name, std::size_t* length) noexcept {
    std::size_t out = 0;
    for (std::size_t i = 0; i < *length; ++i) {
        char c = name[i];
        if (c == '\\') {
            if (++i == *length) {
                return false;
            }
            switch (name[i]) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case '\\': c = '\\'; break;
            default: return false;
            }
        }
        name[out++] = c;
    }
    *length = out;
    return true;
}

bool append_quoted(byte_buffer* b, const char* name, std::size_t length) noexcept {
    bool plain = length != 0;
    bool control = false;
    bool single_quote = false;
    bool special_in_double_quotes = false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        plain = plain && needs_no_quoting(c);
        control = control || is_control(c);
        single_quote = single_quote || c == '\'';
        special_in_double_quotes =
            special_in_double_quotes || (c != 0 && std::strchr("\"$`\\!", c) != nullptr);
    }
    if (plain) {
        return append(b, name, length);
    }
    if (single_quote && !control && !special_in_double_quotes) {
        return append(b, '"') && append(b, name, length) && append(b, '"');
    }
    if (!append(b, '\'')) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool ok = c == '\''       ? append(b, "'\\''")
                        : is_control(c) ? append_control(b, c)
                                        : append(b, name[i]);
        if (!ok) {
            return false;
        }
    }
    return append(b, '\'');
}

}  // namespace hash2sum
