// SPDX-License-Identifier: MIT
// The value as text: 16 lower-case hex digits for the 64-bit form, 32 for
// the 128-bit one (its first word, then its second). Upper-case digits are
// read too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hash2sum {

struct digest {
    std::uint64_t first = 0;
    std::uint64_t second = 0;  // 0 in the 64-bit form
};

constexpr bool operator==(digest a, digest b) noexcept {
    return a.first == b.first && a.second == b.second;
}

// The count of hex digits of a value of `bits` bits (64 or 128).
constexpr std::size_t hex_length(unsigned bits) noexcept {
    return bits / 4;
}

// Writes hex_length(bits) digits at out (no terminator).
constexpr void format_hex(digest d, unsigned bits, char* out) noexcept {
    constexpr char digits[] = "0123456789abcdef";
    const std::uint64_t words[2] = {d.first, d.second};
    for (unsigned w = 0; w < bits / 64; ++w) {
        for (int i = 15; i >= 0; --i) {
            out[w * 16 + (15 - static_cast<unsigned>(i))] = digits[(words[w] >> (4 * i)) & 0xF];
        }
    }
}

// The value of a hex digit, or -1.
constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads exactly hex_length(bits) digits at text into *d; false if any is
// not a hex digit.
constexpr bool parse_hex(const char* text, unsigned bits, digest* d) noexcept {
    std::uint64_t words[2] = {0, 0};
    for (std::size_t i = 0; i < hex_length(bits); ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) {
            return false;
        }
        words[i / 16] = words[i / 16] << 4 | static_cast<std::uint64_t>(v);
    }
    *d = {words[0], words[1]};
    return true;
}

}  // namespace hash2sum
