// SPDX-License-Identifier: MIT
// Throughput and latency of the hash functions beside xxHash's on the same
// buffers. Every size runs each function in turn, so peers are measured side
// by side in one run.
#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <hash2/hash2.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pseudo_random.hpp"

namespace {

// One buffer, 8-aligned, filled with a fixed pseudo-random pattern; inputs
// start at offset 0 or 1.
const unsigned char* input(std::size_t offset, std::size_t size) {
    // Built on the first call and shared by all benchmarks after that. The two extra words leave
    // room for the largest input at offset 1: 131074 words are 1048592 bytes, and 1 MiB from
    // offset 1 ends at byte 1048577.
    static const std::vector<std::uint64_t> words = bench::pseudo_random_words((1u << 20) / 8 + 2);
    benchmark::DoNotOptimize(size);
    return reinterpret_cast<const unsigned char*>(words.data()) + offset;
}

using hash_function = std::uint64_t (*)(const unsigned char*, std::size_t);

std::uint64_t h2_64(const unsigned char* p, std::size_t n) {
    return hash2_atonce(p, n, 0);
}
// Folding both halves into one result fits the common signature and makes each half count as used.
std::uint64_t h2_128(const unsigned char* p, std::size_t n) {
    std::uint64_t second;
    const std::uint64_t first = hash2_atonce128(&second, p, n, 0);
    return first ^ second;
}
std::uint64_t h2_stream(const unsigned char* p, std::size_t n) {
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, p, n);
    return hash2_final(&ctx, nullptr);
}
// Feeds the stream in pieces of at most 4096 bytes, the last one shorter: 10000 bytes go in as
// 4096, 4096 and 1808. With n = 0 there is no update at all, whereas h2_stream still makes one of
// zero length.
std::uint64_t h2_stream_4k(const unsigned char* p, std::size_t n) {
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    for (std::size_t at = 0; at < n; at += 4096) {
        hash2_update(&ctx, p + at, n - at < 4096 ? n - at : 4096);
    }
    return hash2_final(&ctx, nullptr);
}
std::uint64_t xxh64(const unsigned char* p, std::size_t n) {
    return XXH64(p, n, 0);
}
std::uint64_t xxh3_64(const unsigned char* p, std::size_t n) {
    return XXH3_64bits(p, n);
}
std::uint64_t xxh3_128(const unsigned char* p, std::size_t n) {
    const XXH128_hash_t h = XXH3_128bits(p, n);
    return h.low64 ^ h.high64;
}

void run(benchmark::State& state, hash_function f, std::size_t offset, std::size_t size) {
    const unsigned char* p = input(offset, size);
    for (auto _ : state) {
        // Without this the result would be unused and the compiler could drop the call being
        // timed.
        benchmark::DoNotOptimize(f(p, size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

struct peer {
    const char* name;
    hash_function f;
};

const peer peers[] = {
    {"hash2_atonce", h2_64},
    {"hash2_atonce128", h2_128},
    {"hash2_stream", h2_stream},
    {"hash2_stream_4k", h2_stream_4k},
    {"XXH64", xxh64},
    {"XXH3_64", xxh3_64},
    {"XXH3_128", xxh3_128},
};

// Every length up to 33, the first past one 32-byte block, then widening steps to 1 MiB: 41 sizes.
// A larger maximum needs a larger buffer in input().
std::vector<std::size_t> sizes() {
    std::vector<std::size_t> s;
    for (std::size_t n = 0; n <= 32; ++n) {
        s.push_back(n);
    }
    for (std::size_t n : {33u, 64u, 100u, 256u, 1024u, 4096u, 65536u, 1u << 20}) {
        s.push_back(n);
    }
    return s;
}

// The initializer runs before main, so the benchmarks are already registered when BENCHMARK_MAIN
// looks for them. It must stay below peers, which it reads. Two offsets, 41 sizes and 7 peers make
// 574 benchmarks, with names such as "XXH64/64/offset1".
const bool registered = [] {
    for (std::size_t offset : {0u, 1u}) {
        for (std::size_t size : sizes()) {
            for (const peer& p : peers) {
                const std::string name = std::string(p.name) + "/" + std::to_string(size) +
                                         (offset == 0 ? "/aligned" : "/offset1");
                // The fastest repetition is the least disturbed by the rest of the machine.
                benchmark::RegisterBenchmark(name.c_str(), run, p.f, offset, size)
                    ->ComputeStatistics("min", [](const std::vector<double>& v) {
                        return *std::min_element(v.begin(), v.end());
                    });
            }
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
