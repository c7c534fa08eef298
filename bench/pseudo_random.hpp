// SPDX-License-Identifier: MIT
// The benchmarks' input: a fixed pseudo-random pattern (xorshift64), the same
// in every run and every benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<std::uint64_t> pseudo_random_words(std::size_t count) {
    std::vector<std::uint64_t> words(count);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::uint64_t& w : words) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
    }
    return words;
}

}  // namespace bench
