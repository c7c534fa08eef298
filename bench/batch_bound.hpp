// SPDX-License-Identifier: MIT
// The work a key's hash takes in the batch functions, counted from the code
// (src/batch.cpp and the core it instantiates), and the least time that work
// can take on a core: its multiplies at the multiplier's measured throughput,
// or its bytes at the measured rate of moving them, whichever is longer.
//
// Per key of n bytes:
// - up to 32 bytes: ceil(n / 8) tail steps, each one widening multiply;
// - more than 32: floor(n / 32) block rounds of two plain multiplies each,
//   then ceil((n % 32) / 8) tail steps;
// - the 64-bit result: collapse (two plain, long keys only) and digest64
//   (two plain, one widening); the 128-bit result: digest128 (four
//   widening).
// Loads are the key's own: a word a tail step, four a block, where 1 to 3
// bytes are three single-byte loads and 4 to 7 two 4-byte ones.
// bench/batch_model.py checks the counts against the machine code.
#pragma once

#include <algorithm>
#include <cstdint>

namespace bench {

struct key_work {
    double wide = 0;   // 64 x 64 -> 128-bit multiplies
    double plain = 0;  // 64-bit multiplies
    double loads = 0;  // loads of key bytes
    double bytes = 0;  // key bytes

    key_work& operator+=(const key_work& w) {
        wide += w.wide;
        plain += w.plain;
        loads += w.loads;
        bytes += w.bytes;
        return *this;
    }
};

inline key_work work_of_key(std::uint64_t n, bool wide_result) {
    const std::uint64_t blocks = n > 32 ? n / 32 : 0;
    const std::uint64_t tail = n > 32 ? n % 32 : n;
    const std::uint64_t tail_words = (tail + 7) / 8;
    key_work w;
    w.wide = static_cast<double>(tail_words) + (wide_result ? 4 : 1);
    w.plain = static_cast<double>(2 * blocks) + (wide_result ? 0 : blocks > 0 ? 4 : 2);
    const double last_word_loads = n >= 1 && n <= 3 ? 3 : n >= 4 && n <= 7 ? 2 : 1;
    w.loads = static_cast<double>(4 * blocks) +
              (tail_words == 0 ? 0 : static_cast<double>(tail_words - 1) + last_word_loads);
    w.bytes = static_cast<double>(n);
    return w;
}

// The mean over lengths uniform in shortest..longest.
inline key_work mean_work(unsigned shortest, unsigned longest, bool wide_result) {
    key_work sum;
    for (unsigned n = shortest; n <= longest; ++n) {
        sum += work_of_key(n, wide_result);
    }
    const double count = longest - shortest + 1;
    return {sum.wide / count, sum.plain / count, sum.loads / count, sum.bytes / count};
}

// Cycles a key's multiplies take at wide_cycles and plain_cycles each; the
// two are summed, the units being shared (a measured pair costs near the
// sum).
inline double multiply_bound(const key_work& w, double wide_cycles, double plain_cycles) {
    return w.wide * wide_cycles + w.plain * plain_cycles;
}

inline double key_bound(double multiply_cycles, double memory_cycles) {
    return std::max(multiply_cycles, memory_cycles);
}

}  // namespace bench
