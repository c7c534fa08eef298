// SPDX-License-Identifier: MIT
// The bytes the conformance vectors hash: every input is a prefix of one
// sequence, x = x * 1664525 + 1013904223 modulo 2^32 from x = 1, each step
// giving the byte x >> 24 (the vectors file states the same).
#ifndef HASH2_TESTS_VECTOR_INPUT_HPP
#define HASH2_TESTS_VECTOR_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hash2_test {

inline std::vector<unsigned char> vector_input(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    std::uint32_t x = 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

}  // namespace hash2_test

#endif  // HASH2_TESTS_VECTOR_INPUT_HPP
