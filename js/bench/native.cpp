// SPDX-License-Identifier: MIT
// The native C library on the JavaScript benchmark's inputs, for reference:
// ns per hash2_atonce call, fastest of the rounds, as JSON lines.
#include <hash2/hash2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

// Times hash2_atonce at six input sizes, keeping for each size the smallest mean time per call
// over seven rounds, with one sum of results carried through all of a size's rounds.
int main() {
    const std::size_t sizes[] = {0, 5, 32, 100, 4096, 1 << 20};
    for (std::size_t size : sizes) {
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // 7 and 26 share no factor, so all 26 lower-case letters appear before the pattern
            // repeats: a, h, o, v, c and so on.
            bytes[i] = static_cast<unsigned char>(97 + (i * 7) % 26);
        }
        // Fewer calls as inputs grow, to bound a round's time: 5000000 up to 100 bytes, 200000 at
        // 4096, 2000 at 1 MiB.
        const std::size_t calls = size >= 4096 ? (size > 4096 ? 2000 : 200000) : 5000000;
        double best = 1e300;
        std::uint64_t sink = 0;
        for (int round = 0; round < 7; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < calls; ++i) {
                // The seed is the low bit of the sum so far, so each call waits for the result
                // before it: this measures latency, not overlapped throughput.
                sink += hash2_atonce(bytes.data(), size, sink & 1);
            }
            const std::chrono::duration<double, std::nano> elapsed =
                std::chrono::steady_clock::now() - start;
            best = elapsed.count() / static_cast<double>(calls) < best
                       ? elapsed.count() / static_cast<double>(calls)
                       : best;
        }
        // Printing a bit of the sum makes the results observable, so the compiler cannot drop the
        // timed calls as unused.
        std::printf("{\"size\": %zu, \"ns\": %.3f, \"sink\": %llu}\n", size, best,
                    static_cast<unsigned long long>(sink & 1));
    }
    return 0;
}
