// SPDX-License-Identifier: MIT
#include "name_escape.hpp"

#include <cstring>

namespace hash2sum {
namespace {

// Writes file names in two forms: escaped for checksum lines and shell-quoted for messages; the
// first can also be turned back into the name. The line form works byte by byte, and one test
// decides both whether a name needs escaping and which bytes get it. The quoted form makes two
// passes: the first classifies the bytes to choose a style, the second writes. Both passes step
// through the name with the same length function, so they agree on which bytes become escapes.
// Appending functions return false as soon as an append fails.
constexpr bool escaped_in_lines(char c) noexcept {
    return c == '\n' || c == '\r' || c == '\\';
}

constexpr bool needs_no_quoting(unsigned char c) noexcept {
    // The zero test matters: strchr also finds the string's terminator, so a NUL byte would
    // otherwise count as plain.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-_./:,+=@%^", c) != nullptr);
}

constexpr bool is_control(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7F;
}

constexpr bool is_continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character of two bytes or more at
// `text` (no overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char* text, std::size_t left) noexcept {
    const unsigned char c = text[0];
    const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    // Checked before text[1] is read, so a character cut off by the end of the name is never read
    // past it.
    if (n == 0 || left < n) {
        return 0;
    }
    const unsigned char second = text[1];
    // The narrowed ranges for the second byte do the excluding: E0 80 would begin an overlong
    // form, ED A0 a surrogate, F4 90 a value past U+10FFFF.
    const bool second_ok = c == 0xE0   ? second >= 0xA0 && second <= 0xBF
                           : c == 0xED ? second >= 0x80 && second <= 0x9F
                           : c == 0xF0 ? second >= 0x90 && second <= 0xBF
                           : c == 0xF4 ? second >= 0x80 && second <= 0x8F
                                       : is_continuation(second);
    if (!second_ok) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (!is_continuation(text[i])) {
            return 0;
        }
    }
    return n;
}

// How many bytes from name[i] are written as they are (a byte, or a UTF-8
// character), or 0 for a byte written as an escape: a control, or a byte
// that is no part of a well-formed UTF-8 character.
std::size_t printable_length(const char* name, std::size_t length, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
        return is_control(c) ? 0 : 1;
    }
    return utf8_length(reinterpret_cast<const unsigned char*>(name) + i, length - i);
}

// "\n", "\351" and the like, inside $'...'.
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
    // All three octal digits are written, so a digit that follows in the name cannot join the
    // escape. For 0xE9 the digits are 3, 5 and 1.
    char octal[4] = {static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7)), '\0'};
    return append(b, '\\') && append(b, letter != nullptr ? letter : octal);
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
        // Flushes the run of unescaped bytes since the last escape, then the escape; runs go out
        // whole rather than byte by byte.
        if (!append(b, name + start, i - start) || !append(b, escape, 2)) {
            return false;
        }
        start = i + 1;
    }
    return append(b, name + start, length - start);
}

// Writing in place is sound because out never passes i: each escape reads two bytes and writes
// one. On false, *length is unchanged but the front of name may already be rewritten.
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
    // An empty name is not plain: it comes out as '' and stays visible.
    bool plain = length != 0;
    bool escaped = false;  // a byte is written as an escape
    bool single_quote = false;
    bool special_in_double_quotes = false;
    for (std::size_t i = 0; i < length;) {
        const auto c = static_cast<unsigned char>(name[i]);
        const std::size_t n = printable_length(name, length, i);
        plain = plain && (c >= 0x80 ? n != 0 : needs_no_quoting(c));
        escaped = escaped || n == 0;
        single_quote = single_quote || c == '\'';
        special_in_double_quotes =
            special_in_double_quotes || (c != 0 && std::strchr("\"$`\\!", c) != nullptr);
        i += n == 0 ? 1 : n;
    }
    if (plain) {
        return append(b, name, length);
    }
    // Only bytes that keep a meaning inside double quotes rule this form out, so it's becomes
    // "it's".
    if (single_quote && !escaped && !special_in_double_quotes) {
        return append(b, '"') && append(b, name, length) && append(b, '"');
    }
    // Single-quoted, each run of escaped bytes in a $'...' of its own.
    bool in_escapes = false;
    bool ok = append(b, '\'');
    for (std::size_t i = 0; ok && i < length;) {
        const std::size_t n = printable_length(name, length, i);
        if (n == 0) {
            // Closes the single quotes and opens $'...' for the first escaped byte of a run. The
            // name a, newline, b becomes 'a'$'\n''b'.
            ok = (in_escapes || append(b, "'$'")) &&
                 append_control(b, static_cast<unsigned char>(name[i]));
            in_escapes = true;
            ++i;
            continue;
        }
        ok = !in_escapes || append(b, "''");
        in_escapes = false;
        ok = ok && (name[i] == '\'' ? append(b, "'\\''") : append(b, name + i, n));
        i += n;
    }
    // Closes whichever quote is open, plain or $'...'.
    return ok && append(b, '\'');
}

}  // namespace hash2sum
