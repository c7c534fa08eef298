// SPDX-License-Identifier: MIT
// Wall-clock timing and the core clock, for benchmarks on machines that
// expose no cycle counter (virtual machines among them).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace bench {

// Wall-clock nanoseconds of one call of `run`.
inline double time_ns(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

// The core clock in GHz from a chain of dependent adds, one cycle each;
// 0 where the chain is not written for the target.
inline double measure_ghz() {
#if defined(__x86_64__)
    constexpr std::uint64_t iterations = 20'000'000;
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const double ns = time_ns([] {
            std::uint64_t x = 1;
            std::uint64_t i = iterations;
            asm volatile(
                "1:\n\t"
                ".rept 20\n\t"
                "add %[x], %[x]\n\t"
                ".endr\n\t"
                "dec %[i]\n\t"
                "jnz 1b"
                : [x] "+r"(x), [i] "+r"(i));
        });
        best = std::min(best, ns);
    }
    return 20.0 * iterations / best;
#else
    return 0.0;
#endif
}

}  // namespace bench
