// SPDX-License-Identifier: MIT
#include "check_line.hpp"

#include <cstring>

#include "name_escape.hpp"

namespace hash2sum {
namespace {

constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}

// The count of hex digits from `text`, at most `limit`.
std::size_t hex_run(const char* text, std::size_t limit) noexcept {
    std::size_t n = 0;
    while (n < limit && hex_value(text[n]) >= 0) {
        ++n;
    }
    return n;
}

bool starts_with(const char* text, std::size_t length, const char* prefix) noexcept {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// HASH2-128 (NAME) = HEX: the name runs to the last ')' (names are not
// escaped against parentheses), blanks are allowed around '='.
bool parse_tagged(char* text, std::size_t length, check_entry* entry) noexcept {
    unsigned bits = 0;
    std::size_t at = 0;
    if (starts_with(text, length, "HASH2-128 (")) {
        bits = 128;
        at = 11;
    } else if (starts_with(text, length, "HASH2-64 (")) {
        bits = 64;
        at = 10;
    } else {
        return false;
    }
    std::size_t close = length;
    while (close > at && text[close - 1] != ')') {
        --close;
    }
    if (close == at) {
        return false;
    }
    --close;  // at the ')'
    std::size_t i = close + 1;
    while (i < length && is_blank(text[i])) {
        ++i;
    }
    if (i == length || text[i] != '=') {
        return false;
    }
    ++i;
    while (i < length && is_blank(text[i])) {
        ++i;
    }
    if (length - i != hex_length(bits) || !parse_hex(text + i, bits, &entry->expected)) {
        return false;
    }
    entry->bits = bits;
    entry->name = text + at;
    entry->name_length = close - at;
    return true;
}

// HEX  NAME, HEX *NAME, or HEX NAME with one space, as sha256sum -c reads
// them (a tab may stand for the first space): a space or '*' after the
// first blank is always the second form's, so a name that starts with
// either has one reading only.
bool parse_untagged(char* text, std::size_t length, check_entry* entry) noexcept {
    const std::size_t digits = hex_run(text, length);
    if (digits != 16 && digits != 32) {
        return false;
    }
    const auto bits = static_cast<unsigned>(digits * 4);
    if (length < digits + 2 || !is_blank(text[digits])) {
        return false;
    }
    const bool marked = text[digits + 1] == ' ' || text[digits + 1] == '*';
    const std::size_t name_start = digits + (marked ? 2 : 1);
    parse_hex(text, bits, &entry->expected);
    entry->bits = bits;
    entry->name = text + name_start;
    entry->name_length = length - name_start;
    return true;
}

}  // namespace

bool parse_check_line(char* line, std::size_t length, unsigned required_bits,
                      check_entry* entry) noexcept {
    if (length > 0 && line[length - 1] == '\r') {
        --length;
    }
    std::size_t start = 0;
    while (start < length && is_blank(line[start])) {
        ++start;
    }
    const bool escaped = start < length && line[start] == '\\';
    start += escaped ? 1 : 0;
    char* text = line + start;
    const std::size_t rest = length - start;
    if (!parse_tagged(text, rest, entry) && !parse_untagged(text, rest, entry)) {
        return false;
    }
    if (required_bits != 0 && entry->bits != required_bits) {
        return false;
    }
    if (std::memchr(entry->name, '\0', entry->name_length) != nullptr) {
        return false;
    }
    if (escaped && !unescape_in_place(entry->name, &entry->name_length)) {
        return false;
    }
    return entry->name_length != 0;
}

}  // namespace hash2sum
