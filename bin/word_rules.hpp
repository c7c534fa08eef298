// SPDX-License-Identifier: MIT
// The tool's rules for a word: which trailing bytes are trimmed and which
// words are refused. Kept apart from main so they can be driven directly.
#pragma once

#include <cstdint>

namespace wordhash {

// Exactly tab, line feed, vertical tab, form feed, carriage return and space;
// not NUL, 0x7F, 0x85 or 0xA0.
constexpr bool is_trailing_space(unsigned char byte) noexcept {
    return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// The length of the word less its trailing white space. Leading and inner
// white space stay.
constexpr std::uint64_t trimmed_length(const unsigned char* word, std::uint64_t length) noexcept {
    while (length > 0 && is_trailing_space(word[length - 1])) {
        --length;
    }
    return length;
}

// True when no byte has its high bit set. The bytes are OR-ed together in
// chunks rather than tested one by one, so that the loop vectorises; which
// byte is the first offender is never needed.
constexpr bool is_ascii(const unsigned char* word, std::uint64_t length) noexcept {
    constexpr std::uint64_t chunk = 4096;
    while (length > 0) {
        const std::uint64_t count = length < chunk ? length : chunk;
        unsigned char seen = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            seen |= word[i];
        }
        if ((seen & 0x80) != 0) {
            return false;
        }
        word += count;
        length -= count;
    }
    return true;
}

}  // namespace wordhash
