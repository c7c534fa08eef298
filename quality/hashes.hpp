// SPDX-License-Identifier: MIT
// The hashes the battery compares, under one signature: hash2's four
// results (and the stream under a second seed word that is not 0) and
// xxHash's XXH64, XXH3_64 and XXH3_128.
#ifndef HASH2_QUALITY_HASHES_HPP
#define HASH2_QUALITY_HASHES_HPP

#include <hash2/hash2.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>

namespace quality {

// A result of up to 128 bits; 64-bit results leave `low` 0. For 128-bit
// results `high` is the first word and `low` the second.
struct digest {
    std::uint64_t high;
    std::uint64_t low;
    friend bool operator<(const digest& x, const digest& y) {
        return x.high != y.high ? x.high < y.high : x.low < y.low;
    }
    friend bool operator==(const digest& x, const digest& y) {
        return x.high == y.high && x.low == y.low;
    }
};

struct hash_def {
    const char* name;
    int bits;
    digest (*fn)(const unsigned char*, std::size_t, std::uint64_t seed);
};

inline digest hash2_64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {hash2_atonce(p, n, seed), 0};
}
inline digest hash2_128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    digest d{};
    d.high = hash2_atonce128(&d.low, p, n, seed);
    return d;
}
// Streamed with the seed as the first seed word and 0 as the second.
inline digest hash2_stream64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0);
    hash2_update(&ctx, p, n);
    return {hash2_final(&ctx, nullptr), 0};
}
inline digest hash2_stream128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0);
    hash2_update(&ctx, p, n);
    digest d{};
    d.high = hash2_final(&ctx, &d.low);
    return d;
}
// The same with a second seed word that is not 0.
inline digest hash2_stream64_seed_b(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0x9E3779B97F4A7C15u);
    hash2_update(&ctx, p, n);
    return {hash2_final(&ctx, nullptr), 0};
}
inline digest xxh64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {XXH64(p, n, seed), 0};
}
inline digest xxh3_64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {XXH3_64bits_withSeed(p, n, seed), 0};
}
inline digest xxh3_128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    const XXH128_hash_t h = XXH3_128bits_withSeed(p, n, seed);
    return {h.high64, h.low64};
}

inline const hash_def hashes[] = {
    {"hash2_atonce", 64, hash2_64},
    {"hash2_atonce128", 128, hash2_128},
    {"hash2 stream 64", 64, hash2_stream64},
    {"hash2 stream 128", 128, hash2_stream128},
    {"hash2 stream 64, seed_b 9e37...", 64, hash2_stream64_seed_b},
    {"XXH64", 64, xxh64},
    {"XXH3_64", 64, xxh3_64},
    {"XXH3_128", 128, xxh3_128},
};
inline constexpr std::size_t hash_count = sizeof hashes / sizeof hashes[0];

}  // namespace quality

#endif  // HASH2_QUALITY_HASHES_HPP
