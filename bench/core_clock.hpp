// SPDX-License-Identifier: MIT
// Wall-clock timing, the core clock and the multiplier's throughput, for
// benchmarks on machines that expose no cycle counter (virtual machines among
// them).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace bench {

// Wall-clock nanoseconds of one call of `run`.
inline double time_ns(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

// Processor-time nanoseconds of one call of `run`: the time the process ran,
// the time Google Benchmark's rates are reckoned in, whatever else shares the
// core. On a core shared with two other jobs (load 17-21 on 15 CPUs) wall-clock
// rounds found 1.41-1.70 GHz for a 3.5 GHz core.
inline double cpu_time_ns(const std::function<void()>& run) {
    const std::clock_t start = std::clock();
    run();
    const std::clock_t stop = std::clock();
    return 1e9 * static_cast<double>(stop - start) / CLOCKS_PER_SEC;
}

// A timer: time_ns or cpu_time_ns.
using timer = double (*)(const std::function<void()>&);

// Rounds of a timed stream, a few milliseconds each; the fastest is kept.
inline constexpr int timing_rounds = 50;

// The core clock in GHz from a chain of dependent adds, one cycle each;
// 0 where the chain is not written for the target.
inline double measure_ghz(timer time = time_ns) {
#if defined(__x86_64__)
    constexpr std::uint64_t iterations = 2'000'000;
    double best = 1e300;
    for (int round = 0; round < timing_rounds; ++round) {
        const double ns = time([] {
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

// Cycles a multiply takes in a stream of independent ones (the reciprocal of
// the throughput, at the clock measure_ghz finds), for the widening
// 64 x 64 -> 128-bit form and the plain 64-bit one, and for the two
// alternating (cycles per pair): the pair near the sum of the two says they
// share the units. All 0 where the streams are not written for the target.
struct multiply_cycles {
    double wide;
    double plain;
    double pair;
};

inline multiply_cycles measure_multiply_cycles(double ghz, timer time = time_ns) {
#if defined(__x86_64__)
    constexpr std::uint64_t iterations = 500'000;
    constexpr double per_pass = 24.0;
    // Each multiply's operand comes from a register the loop never writes,
    // so no multiply waits for another.
    const auto best_cycles = [ghz, time](const std::function<void()>& run) {
        double best = 1e300;
        for (int round = 0; round < timing_rounds; ++round) {
            best = std::min(best, time(run));
        }
        return best * ghz / (per_pass * iterations);
    };
    const std::uint64_t a = 0x0123456789ABCDEFu;
    const std::uint64_t k = 0x9C06FAF4D023E3ABu;
    const double wide = best_cycles([=] {
        std::uint64_t i = iterations;
        asm volatile(
            "1:\n\t"
            ".rept 24\n\t"
            "mov %[a], %%rax\n\t"
            "mul %[k]\n\t"
            ".endr\n\t"
            "dec %[i]\n\t"
            "jnz 1b"
            : [i] "+r"(i)
            : [a] "r"(a), [k] "r"(k)
            : "rax", "rdx", "cc");
    });
    const double plain = best_cycles([=] {
        std::uint64_t i = iterations;
        std::uint64_t x = 0;
        asm volatile(
            "1:\n\t"
            ".rept 24\n\t"
            "mov %[a], %[x]\n\t"
            "imul %[k], %[x]\n\t"
            ".endr\n\t"
            "dec %[i]\n\t"
            "jnz 1b"
            : [i] "+r"(i), [x] "+r"(x)
            : [a] "r"(a), [k] "r"(k)
            : "cc");
    });
    const double pair = 2 * best_cycles([=] {
        std::uint64_t i = iterations;
        std::uint64_t x = 0;
        asm volatile(
            "1:\n\t"
            ".rept 12\n\t"
            "mov %[a], %%rax\n\t"
            "mul %[k]\n\t"
            "mov %[a], %[x]\n\t"
            "imul %[k], %[x]\n\t"
            ".endr\n\t"
            "dec %[i]\n\t"
            "jnz 1b"
            : [i] "+r"(i), [x] "+r"(x)
            : [a] "r"(a), [k] "r"(k)
            : "rax", "rdx", "cc");
    });
    return {wide, plain, pair};
#else
    static_cast<void>(ghz);
    static_cast<void>(time);
    return {0, 0, 0};
#endif
}

}  // namespace bench
