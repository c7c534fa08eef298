// SPDX-License-Identifier: MIT
// A statistical test battery for hash2 beside xxHash (XXH64, XXH3 64 and
// 128) on the same keys: avalanche, bit independence, collisions on
// structured keys and seeds, and the streaming interface's cut
// independence. Writes a Markdown report and the avalanche heat-map data.
//
//   quality_battery [--smoke] REPORT.md HEATMAP.txt
//
// Every figure is given with its expectation under an ideal random function
// and a pass/fail threshold; the figures are reported, not tuned. The exit
// status is 1 only if a test could not run or the streaming cuts disagree.
#include <hash2/hash2.h>
#include <xxhash.h>

#include "machine_info.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::cpu_field;
using bench::json_string;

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

digest hash2_64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {hash2_atonce(p, n, seed), 0};
}
digest hash2_128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    digest d{};
    d.high = hash2_atonce128(&d.low, p, n, seed);
    return d;
}
// Streamed with the seed as the first seed word and 0 as the second.
digest hash2_stream64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0);
    hash2_update(&ctx, p, n);
    return {hash2_final(&ctx, nullptr), 0};
}
digest hash2_stream128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0);
    hash2_update(&ctx, p, n);
    digest d{};
    d.high = hash2_final(&ctx, &d.low);
    return d;
}
// The same with a second seed word that is not 0.
digest hash2_stream64_seed_b(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    hash2_stream ctx;
    hash2_init(&ctx, seed, 0x9E3779B97F4A7C15u);
    hash2_update(&ctx, p, n);
    return {hash2_final(&ctx, nullptr), 0};
}
digest xxh64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {XXH64(p, n, seed), 0};
}
digest xxh3_64(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    return {XXH3_64bits_withSeed(p, n, seed), 0};
}
digest xxh3_128(const unsigned char* p, std::size_t n, std::uint64_t seed) {
    const XXH128_hash_t h = XXH3_128bits_withSeed(p, n, seed);
    return {h.high64, h.low64};
}

const hash_def hashes[] = {
    {"hash2_atonce", 64, hash2_64},
    {"hash2_atonce128", 128, hash2_128},
    {"hash2 stream 64", 64, hash2_stream64},
    {"hash2 stream 128", 128, hash2_stream128},
    {"hash2 stream 64, seed_b 9e37...", 64, hash2_stream64_seed_b},
    {"XXH64", 64, xxh64},
    {"XXH3_64", 64, xxh3_64},
    {"XXH3_128", 128, xxh3_128},
};
constexpr std::size_t hash_count = sizeof hashes / sizeof hashes[0];

struct rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    void fill(unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = static_cast<unsigned char>(next());
        }
    }
};

bool bit(const digest& d, int j) {
    return j < 64 ? (d.high >> j) & 1 : (d.low >> (j - 64)) & 1;
}

// The z above which the largest of m independent |N(0,1)| variables lies
// with probability `alpha`: the threshold an ideal function fails with
// probability about alpha.
double family_z(double m, double alpha) {
    const double tail = alpha / (2 * m);
    double lo = 0, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (0.5 * std::erfc(mid / std::sqrt(2.0)) > tail ? lo : hi) = mid;
    }
    return hi;
}
constexpr double false_alarm = 0.001;

// --- Avalanche and bit independence -------------------------------------

// Which output bits flip when input bit i of the key is flipped; the key is
// left as it was.
digest flip_difference(const hash_def& h, unsigned char* key, std::size_t length, std::size_t i,
                       const digest& base) {
    key[i / 8] ^= static_cast<unsigned char>(1u << (i % 8));
    const digest d = h.fn(key, length, 0);
    key[i / 8] ^= static_cast<unsigned char>(1u << (i % 8));
    return {d.high ^ base.high, d.low ^ base.low};
}

struct avalanche_result {
    std::size_t length;
    std::size_t keys;
    double worst_bias;
    double threshold;
    std::vector<double> bias;  // [input bit][output bit], kept for the heat map
};

// Fills `key` with the k-th of a sequence of keys that are all distinct
// while the length leaves room for them (an odd multiple of k is a bijection
// modulo 2^(8 * length)), and random beyond 8 bytes.
void distinct_key(rng& r, std::size_t k, unsigned char* key, std::size_t length) {
    if (length > 8) {
        r.fill(key, length);
        return;
    }
    const std::uint64_t v = k * 0x9E3779B97F4A7C15u + 0x632BE59BD9B4E019u;
    for (std::size_t i = 0; i < length; ++i) {
        key[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Keys of one byte have only 256 values: they are all taken, once.
std::size_t key_count(std::size_t length, std::size_t wanted) {
    return length >= 3 ? wanted : std::min<std::size_t>(wanted, std::size_t{1} << (8 * length));
}

avalanche_result avalanche(const hash_def& h, std::size_t length, std::size_t wanted, bool keep) {
    const std::size_t in_bits = 8 * length;
    const std::size_t keys = key_count(length, wanted);
    std::vector<std::uint32_t> flips(in_bits * h.bits, 0);
    std::vector<unsigned char> key(length);
    rng r{0x5AC0000 + length};
    for (std::size_t k = 0; k < keys; ++k) {
        distinct_key(r, k, key.data(), length);
        const digest base = h.fn(key.data(), length, 0);
        for (std::size_t i = 0; i < in_bits; ++i) {
            const digest diff = flip_difference(h, key.data(), length, i, base);
            std::uint32_t* row = &flips[i * h.bits];
            for (int j = 0; j < h.bits; ++j) {
                row[j] += bit(diff, j);
            }
        }
    }
    avalanche_result res{length, keys, 0, 0, {}};
    for (std::uint32_t count : flips) {
        const double b = static_cast<double>(count) / keys - 0.5;
        res.worst_bias = std::max(res.worst_bias, std::fabs(b));
        if (keep) {
            res.bias.push_back(b);
        }
    }
    res.threshold = 0.5 / std::sqrt(static_cast<double>(keys)) *
                    family_z(static_cast<double>(flips.size()), false_alarm);
    return res;
}

struct independence_result {
    std::size_t length;
    std::size_t keys;
    double worst_correlation;
    double threshold;
};

// For each flipped input bit, the correlation over keys between the flips of
// every pair of output bits; the worst absolute value.
independence_result independence(const hash_def& h, std::size_t length, std::size_t keys) {
    const std::size_t in_bits = 8 * length;
    const int w = h.bits;
    double worst = 0;
    std::vector<std::uint32_t> single(w), pair(static_cast<std::size_t>(w) * w);
    std::vector<std::vector<unsigned char>> keyset(keys, std::vector<unsigned char>(length));
    std::vector<digest> bases(keys);
    rng r{0xB1C0000 + length};
    for (std::size_t k = 0; k < keys; ++k) {
        r.fill(keyset[k].data(), length);
        bases[k] = h.fn(keyset[k].data(), length, 0);
    }
    int set[128];
    for (std::size_t i = 0; i < in_bits; ++i) {
        std::fill(single.begin(), single.end(), 0);
        std::fill(pair.begin(), pair.end(), 0);
        for (std::size_t k = 0; k < keys; ++k) {
            const digest diff = flip_difference(h, keyset[k].data(), length, i, bases[k]);
            int count = 0;
            for (int j = 0; j < w; ++j) {
                if (bit(diff, j)) {
                    set[count++] = j;
                    ++single[j];
                }
            }
            for (int a = 0; a < count; ++a) {
                std::uint32_t* row = &pair[static_cast<std::size_t>(set[a]) * w];
                for (int b = a + 1; b < count; ++b) {
                    ++row[set[b]];
                }
            }
        }
        const double n = static_cast<double>(keys);
        for (int j = 0; j < w; ++j) {
            const double pj = single[j] / n;
            for (int k = j + 1; k < w; ++k) {
                const double pk = single[k] / n;
                const double pjk = pair[static_cast<std::size_t>(j) * w + k] / n;
                const double var = pj * (1 - pj) * pk * (1 - pk);
                if (var > 0) {
                    worst = std::max(worst, std::fabs((pjk - pj * pk) / std::sqrt(var)));
                }
            }
        }
    }
    const double m = static_cast<double>(in_bits) * w * (w - 1) / 2;
    return {length, keys, worst, family_z(m, false_alarm) / std::sqrt(static_cast<double>(keys))};
}

// --- Collisions ------------------------------------------------------------

// A family of keys, produced one at a time into `out` (cleared by the caller).
struct key_set {
    std::string name;
    std::function<void(
        const std::function<void(const unsigned char*, std::size_t, std::uint64_t seed)>&)>
        each;
};

struct collision_counts {
    std::size_t keys;
    std::size_t full, low32, high32;
};

std::size_t count_equal(std::vector<std::uint64_t>& values) {
    std::sort(values.begin(), values.end());
    std::size_t collisions = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        collisions += values[i] == values[i - 1];
    }
    return collisions;
}

collision_counts collide(const hash_def& h, const key_set& set) {
    std::vector<digest> all;
    set.each([&](const unsigned char* p, std::size_t n, std::uint64_t seed) {
        all.push_back(h.fn(p, n, seed));
    });
    collision_counts c{all.size(), 0, 0, 0};
    std::vector<digest> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        c.full += sorted[i] == sorted[i - 1];
    }
    // The low and high 32 bits of the value, the 128-bit value read as first
    // word high, second low.
    std::vector<std::uint64_t> part(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        part[i] = h.bits == 64 ? all[i].high & 0xFFFFFFFFu : all[i].low & 0xFFFFFFFFu;
    }
    c.low32 = count_equal(part);
    for (std::size_t i = 0; i < all.size(); ++i) {
        part[i] = all[i].high >> 32;
    }
    c.high32 = count_equal(part);
    return c;
}

double birthday(std::size_t n, int bits) {
    const double pairs = static_cast<double>(n) * (static_cast<double>(n) - 1) / 2;
    return pairs / std::ldexp(1.0, bits);
}

// Poisson(expected): fails when at least `seen` collisions would occur with
// probability below 1e-6 (too many; too few is not a fault of a hash).
bool collisions_plausible(std::size_t seen, double expected) {
    if (seen == 0) {
        return true;
    }
    // log P(X >= seen) <= log P(X = seen) + log(1 / (1 - expected / (seen + 1)))
    const double k = static_cast<double>(seen);
    if (expected >= k) {
        return true;
    }
    const double log_p =
        k * std::log(expected) - expected - std::lgamma(k + 1) - std::log1p(-expected / (k + 1));
    return log_p > std::log(1e-6);
}

std::vector<key_set> structured_keys(bool smoke) {
    std::vector<key_set> sets;
    const int scale = smoke ? 0 : 1;

    // All keys of a length with at most a few bits set.
    struct sparse_spec {
        std::size_t length;
        int max_bits;
    };
    const std::vector<sparse_spec> sparse =
        smoke ? std::vector<sparse_spec>{{8, 2}, {32, 1}}
              : std::vector<sparse_spec>{{8, 4}, {32, 3}, {64, 2}, {256, 2}};
    for (const sparse_spec s : sparse) {
        sets.push_back({"sparse: " + std::to_string(s.length) + " bytes, at most " +
                            std::to_string(s.max_bits) + " bits set",
                        [s](const auto& emit) {
                            std::vector<unsigned char> key(s.length, 0);
                            const std::size_t bits = 8 * s.length;
                            std::function<void(std::size_t, int)> place = [&](std::size_t from,
                                                                              int left) {
                                emit(key.data(), key.size(), 0);
                                if (left == 0) {
                                    return;
                                }
                                for (std::size_t b = from; b < bits; ++b) {
                                    key[b / 8] ^= static_cast<unsigned char>(1u << (b % 8));
                                    place(b + 1, left - 1);
                                    key[b / 8] ^= static_cast<unsigned char>(1u << (b % 8));
                                }
                            };
                            place(0, s.max_bits);
                        }});
    }

    // A short random block repeated to the key's length.
    for (const std::size_t block : {3u, 4u, 8u, 13u}) {
        const std::size_t count = scale ? 500000 : 2000;
        sets.push_back({"cyclic: " + std::to_string(block) + "-byte block repeated to 80 bytes",
                        [block, count](const auto& emit) {
                            rng r{0xC1C0000 + block};
                            std::vector<unsigned char> key(80);
                            for (std::size_t k = 0; k < count; ++k) {
                                distinct_key(r, k, key.data(), block);
                                for (std::size_t i = block; i < key.size(); ++i) {
                                    key[i] = key[i - block];
                                }
                                emit(key.data(), key.size(), 0);
                            }
                        }});
    }

    // One non-zero byte, and two, in a zero buffer of growing length.
    const std::size_t max_one = scale ? 160 : 16;
    sets.push_back(
        {"one non-zero byte (any value) in zeros, lengths 1 to " + std::to_string(max_one),
         [max_one](const auto& emit) {
             for (std::size_t n = 1; n <= max_one; ++n) {
                 std::vector<unsigned char> key(n, 0);
                 for (std::size_t i = 0; i < n; ++i) {
                     for (int v = 1; v < 256; ++v) {
                         key[i] = static_cast<unsigned char>(v);
                         emit(key.data(), n, 0);
                     }
                     key[i] = 0;
                 }
             }
         }});
    const std::size_t max_two = scale ? 128 : 12;
    sets.push_back(
        {"two non-zero bytes (01, 80 or FF) in zeros, lengths 2 to " + std::to_string(max_two),
         [max_two](const auto& emit) {
             const unsigned char values[] = {0x01, 0x80, 0xFF};
             for (std::size_t n = 2; n <= max_two; ++n) {
                 std::vector<unsigned char> key(n, 0);
                 for (std::size_t i = 0; i < n; ++i) {
                     for (std::size_t j = i + 1; j < n; ++j) {
                         for (unsigned char a : values) {
                             for (unsigned char b : values) {
                                 key[i] = a;
                                 key[j] = b;
                                 emit(key.data(), n, 0);
                             }
                         }
                         key[i] = key[j] = 0;
                     }
                 }
             }
         }});

    const std::size_t max_zero = scale ? 8192 : 300;
    sets.push_back({"all-zero keys, every length 0 to " + std::to_string(max_zero),
                    [max_zero](const auto& emit) {
                        std::vector<unsigned char> key(max_zero, 0);
                        for (std::size_t n = 0; n <= max_zero; ++n) {
                            emit(key.data(), n, 0);
                        }
                    }});

    // "user:" + a varying middle of letters and digits + "@example.com".
    const int middle = scale ? 4 : 2;
    sets.push_back({"text: user:<" + std::to_string(middle) + " letters or digits>@example.com",
                    [middle](const auto& emit) {
                        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
                        std::string key = "user:" + std::string(middle, 'a') + "@example.com";
                        std::size_t total = 1;
                        for (int i = 0; i < middle; ++i) {
                            total *= 36;
                        }
                        for (std::size_t v = 0; v < total; ++v) {
                            std::size_t x = v;
                            for (int i = 0; i < middle; ++i) {
                                key[5 + i] = alphabet[x % 36];
                                x /= 36;
                            }
                            emit(reinterpret_cast<const unsigned char*>(key.data()), key.size(), 0);
                        }
                    }});

    // The same blocks in every order.
    struct permutation_spec {
        std::size_t blocks;
        std::size_t block_size;
    };
    const std::vector<permutation_spec> permutations =
        smoke ? std::vector<permutation_spec>{{6, 8}}
              : std::vector<permutation_spec>{{9, 8}, {10, 4}};
    for (const permutation_spec s : permutations) {
        sets.push_back({"permutation: " + std::to_string(s.blocks) + " random " +
                            std::to_string(s.block_size) + "-byte blocks in every order",
                        [s](const auto& emit) {
                            rng r{0x9E70000 + s.blocks};
                            std::vector<unsigned char> blocks(s.blocks * s.block_size);
                            r.fill(blocks.data(), blocks.size());
                            std::vector<std::size_t> order(s.blocks);
                            std::iota(order.begin(), order.end(), 0);
                            std::vector<unsigned char> key(blocks.size());
                            do {
                                for (std::size_t i = 0; i < s.blocks; ++i) {
                                    std::memcpy(&key[i * s.block_size],
                                                &blocks[order[i] * s.block_size], s.block_size);
                                }
                                emit(key.data(), key.size(), 0);
                            } while (std::next_permutation(order.begin(), order.end()));
                        }});
    }

    // Seeds: one key under every seed that differs from a base seed in one
    // or two bits, and under consecutive seeds.
    const std::size_t seed_keys = scale ? 200 : 4;
    sets.push_back({"seeds: " + std::to_string(seed_keys) +
                        " random 16-byte keys, each under the 2081 seeds within two bits of 0",
                    [seed_keys](const auto& emit) {
                        rng r{0x5EED};
                        unsigned char key[16];
                        for (std::size_t k = 0; k < seed_keys; ++k) {
                            r.fill(key, sizeof key);
                            emit(key, sizeof key, 0);
                            for (int i = 0; i < 64; ++i) {
                                emit(key, sizeof key, std::uint64_t{1} << i);
                                for (int j = i + 1; j < 64; ++j) {
                                    emit(key, sizeof key,
                                         std::uint64_t{1} << i | std::uint64_t{1} << j);
                                }
                            }
                        }
                    }});
    const std::uint64_t seeds = scale ? 2000000 : 5000;
    sets.push_back(
        {"seeds: \"hello\" and the empty key under seeds 0 to " + std::to_string(seeds - 1),
         [seeds](const auto& emit) {
             for (std::uint64_t s = 0; s < seeds; ++s) {
                 emit(reinterpret_cast<const unsigned char*>("hello"), 5, s);
                 emit(nullptr, 0, s);
             }
         }});
    return sets;
}

// --- Streaming cuts -----------------------------------------------------------

// Every message, cut at random places (empty pieces and odd alignments
// included), must stream to the result of one update. Returns the number of
// disagreements.
std::size_t streaming_cut_disagreements(std::size_t messages, std::size_t& checked) {
    rng r{0xC075};
    std::vector<unsigned char> storage(4096 + 64);
    std::size_t bad = 0;
    for (std::size_t m = 0; m < messages; ++m) {
        const std::size_t length = r.next() % 2049;
        unsigned char* message = storage.data() + r.next() % 8;
        r.fill(message, length);
        const std::uint64_t seed_a = r.next(), seed_b = r.next();
        hash2_stream whole;
        hash2_init(&whole, seed_a, seed_b);
        hash2_update(&whole, message, length);
        hash2_stream whole128 = whole;
        const std::uint64_t expected = hash2_final(&whole, nullptr);
        std::uint64_t expected_second = 0;
        const std::uint64_t expected_first = hash2_final(&whole128, &expected_second);

        hash2_stream cut;
        hash2_init(&cut, seed_a, seed_b);
        std::vector<unsigned char> piece(length + 8);
        for (std::size_t at = 0; at < length;) {
            const std::size_t size = std::min<std::size_t>(length - at, r.next() % 100);
            // Each piece copied to a random alignment before it is passed.
            unsigned char* p = piece.data() + r.next() % 8;
            std::memcpy(p, message + at, size);
            hash2_update(&cut, p, size);
            at += size;
        }
        hash2_stream cut128 = cut;
        std::uint64_t second = 0;
        bad += hash2_final(&cut, nullptr) != expected;
        bad += hash2_final(&cut128, &second) != expected_first || second != expected_second;
        ++checked;
    }
    return bad;
}

// --- The block round's colliding pairs ------------------------------------

// With lanes c and d at the start of a block, the blocks (w0, w1, ~d, -c) and
// (w0, w1, -d, -c - 1) give both sums of the round the same value, so they
// leave the same state whatever w0, w1 and whatever follows. Returns whether
// two messages built so collide, for the stream under seeds (0, 0), where
// c = d = ~0 makes the pair (0, 1) and (1, 0), and for the one-shot hash of
// 64 bytes under seed 0, whose first block starts from the seeded lanes.
struct pair_demo {
    bool stream_collides;
    bool one_shot_collides;
};

void put_le64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

std::uint64_t ror(std::uint64_t v, unsigned s) {
    return (v >> s) | (v << (64 - s));
}

pair_demo block_pairs() {
    unsigned char m1[64] = {0}, m2[64] = {0};
    put_le64(m1 + 24, 1);
    put_le64(m2 + 16, 1);
    for (std::size_t i = 32; i < 64; ++i) {
        m1[i] = m2[i] = static_cast<unsigned char>(i * 7);  // any common continuation
    }
    pair_demo demo{};
    demo.stream_collides = hash2_stream64(m1, 64, 0).high == hash2_stream64(m2, 64, 0).high;

    const std::uint64_t seed = 0, length = 64;
    const std::uint64_t c = ror(length, 23) + ~seed, d = ror(seed, 19) + ~length;
    unsigned char o1[64] = {0}, o2[64] = {0};
    put_le64(o1 + 16, ~d);
    put_le64(o1 + 24, 0 - c);
    put_le64(o2 + 16, 0 - d);
    put_le64(o2 + 24, 0 - c - 1);
    demo.one_shot_collides = hash2_atonce(o1, 64, seed) == hash2_atonce(o2, 64, seed);
    return demo;
}

// --- Report ---------------------------------------------------------------------

std::string fmt(const char* format, double x) {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

template <class Task>
void run_parallel(std::size_t count, Task task) {
    std::atomic<std::size_t> next{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;) {
                task(i);
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
}

}  // namespace

// Every figure of the run as JSON, for quality/plot.py: the hashes, the
// avalanche bias per length with its threshold and the heat maps' matrices,
// the bit independence, the collisions per key set with their birthday
// expectations, and the streaming cuts.
void write_json_list(std::FILE* out, const std::vector<double>& values, const char* format) {
    std::fprintf(out, "[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::fprintf(out, i ? ", " : "");
        std::fprintf(out, format, values[i]);
    }
    std::fprintf(out, "]");
}

// One list per hash of one figure of its results, [hash][length].
template <class Result>
void write_per_hash(std::FILE* out, const std::vector<std::vector<Result>>& results,
                    double Result::*figure) {
    for (std::size_t h = 0; h < results.size(); ++h) {
        std::vector<double> values;
        for (const Result& r : results[h]) {
            values.push_back(r.*figure);
        }
        std::fprintf(out, h ? ", " : "");
        write_json_list(out, values, "%.6f");
    }
}

void write_results(std::FILE* out, bool smoke, const std::vector<std::size_t>& lengths,
                   const std::vector<std::vector<avalanche_result>>& aval,
                   const std::vector<std::size_t>& heat_hashes,
                   const std::vector<std::size_t>& bic_lengths,
                   const std::vector<std::vector<independence_result>>& bic,
                   const std::vector<key_set>& sets,
                   const std::vector<std::vector<collision_counts>>& coll, std::size_t cut_messages,
                   std::size_t cut_bad) {
    auto sizes = [](const std::vector<std::size_t>& v) {
        return std::vector<double>(v.begin(), v.end());
    };
#if defined(HASH2_QUALITY_BUILD)
    const std::string build = HASH2_QUALITY_BUILD;
#else
    const std::string build = "unknown";
#endif
    // The figures depend on the keys and the hashes, not on the machine; the
    // machine and build are named all the same, as the benchmarks name theirs.
    std::fprintf(out,
                 "{\n  \"cpu\": {\"model\": %s, \"family\": %s, \"model_number\": %s},\n"
                 "  \"build\": %s,\n  \"smoke\": %s,\n  \"false_alarm\": %g,\n  \"hashes\": [",
                 json_string(cpu_field("model name")).c_str(),
                 json_string(cpu_field("cpu family")).c_str(),
                 json_string(cpu_field("model")).c_str(), json_string(build).c_str(),
                 smoke ? "true" : "false", false_alarm);
    for (std::size_t h = 0; h < hash_count; ++h) {
        std::fprintf(out, "%s{\"name\": \"%s\", \"bits\": %d}", h ? ", " : "", hashes[h].name,
                     hashes[h].bits);
    }
    std::fprintf(out, "],\n  \"avalanche\": {\"lengths\": ");
    write_json_list(out, sizes(lengths), "%.0f");
    std::fprintf(out, ", \"worst_bias\": [");
    write_per_hash(out, aval, &avalanche_result::worst_bias);
    std::fprintf(out, "], \"threshold\": [");
    write_per_hash(out, aval, &avalanche_result::threshold);
    std::fprintf(out, "]},\n  \"heat_maps\": [");
    bool first = true;
    for (std::size_t h : heat_hashes) {
        for (const avalanche_result& a : aval[h]) {
            if (a.bias.empty()) {
                continue;
            }
            // Signed bias P(flip) - 0.5, [input bit][output bit].
            std::fprintf(out,
                         "%s\n    {\"hash\": \"%s\", \"length\": %zu, \"input_bits\": %zu, "
                         "\"output_bits\": %d, \"keys\": %zu, \"bias\": ",
                         first ? "" : ",", hashes[h].name, a.length, 8 * a.length, hashes[h].bits,
                         a.keys);
            write_json_list(out, a.bias, "%.5f");
            std::fprintf(out, "}");
            first = false;
        }
    }
    std::fprintf(out, "\n  ],\n  \"independence\": {\"lengths\": ");
    write_json_list(out, sizes(bic_lengths), "%.0f");
    std::fprintf(out, ", \"worst_correlation\": [");
    write_per_hash(out, bic, &independence_result::worst_correlation);
    std::fprintf(out, "], \"threshold\": [");
    write_per_hash(out, bic, &independence_result::threshold);
    std::fprintf(out, "]},\n  \"collisions\": [");
    for (std::size_t k = 0; k < sets.size(); ++k) {
        std::fprintf(out, "%s\n    {\"set\": %s, \"keys\": %zu, \"per_hash\": [", k ? "," : "",
                     json_string(sets[k].name).c_str(), coll[0][k].keys);
        for (std::size_t h = 0; h < hash_count; ++h) {
            const collision_counts& c = coll[h][k];
            const double expected = birthday(c.keys, hashes[h].bits);
            const double expected32 = birthday(c.keys, 32);
            const bool pass = collisions_plausible(c.full, expected) &&
                              collisions_plausible(c.low32, expected32) &&
                              collisions_plausible(c.high32, expected32);
            std::fprintf(out,
                         "%s{\"full\": %zu, \"low32\": %zu, \"high32\": %zu, \"expected_full\": "
                         "%.6g, \"expected_32\": %.6g, \"pass\": %s}",
                         h ? ", " : "", c.full, c.low32, c.high32, expected, expected32,
                         pass ? "true" : "false");
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "\n  ],\n  \"streaming\": {\"messages\": %zu, \"disagreements\": %zu}\n}\n",
                 cut_messages, cut_bad);
}

int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: quality_battery [--smoke] REPORT.md RESULTS.json\n");
        return 2;
    }
    std::FILE* report = std::fopen(paths[0].c_str(), "w");
    std::FILE* data = std::fopen(paths[1].c_str(), "w");
    if (report == nullptr || data == nullptr) {
        std::perror("quality_battery");
        return 1;
    }

    // Avalanche: lengths 1 to 64, 128, 256 and 1024 bytes.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 64; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {128u, 256u, 1024u}) {
        lengths.push_back(n);
    }
    if (smoke) {
        lengths = {1, 3, 8, 9, 32, 33, 64, 128};
    }
    auto keys_for = [smoke](std::size_t length) -> std::size_t {
        if (smoke) {
            return 64;
        }
        return length <= 64 ? 20000 : length <= 256 ? 4000 : 1000;
    };
    const std::vector<std::size_t> heat_lengths = {3, 8, 32};
    const std::vector<std::size_t> heat_hashes = {0, 6};  // hash2_atonce, XXH3_64

    std::vector<std::vector<avalanche_result>> aval(hash_count,
                                                    std::vector<avalanche_result>(lengths.size()));
    run_parallel(hash_count * lengths.size(), [&](std::size_t task) {
        const std::size_t h = task % hash_count, l = task / hash_count;
        const bool keep =
            std::find(heat_hashes.begin(), heat_hashes.end(), h) != heat_hashes.end() &&
            std::find(heat_lengths.begin(), heat_lengths.end(), lengths[l]) != heat_lengths.end();
        aval[h][l] = avalanche(hashes[h], lengths[l], keys_for(lengths[l]), keep);
    });

    const std::vector<std::size_t> bic_lengths =
        smoke ? std::vector<std::size_t>{4} : std::vector<std::size_t>{4, 16, 32};
    const std::size_t bic_keys = smoke ? 100 : 3000;
    std::vector<std::vector<independence_result>> bic(
        hash_count, std::vector<independence_result>(bic_lengths.size()));
    run_parallel(hash_count * bic_lengths.size(), [&](std::size_t task) {
        const std::size_t h = task % hash_count, l = task / hash_count;
        bic[h][l] = independence(hashes[h], bic_lengths[l], bic_keys);
    });

    const std::vector<key_set> sets = structured_keys(smoke);
    std::vector<std::vector<collision_counts>> coll(hash_count,
                                                    std::vector<collision_counts>(sets.size()));
    run_parallel(hash_count * sets.size(), [&](std::size_t task) {
        const std::size_t h = task % hash_count, s = task / hash_count;
        coll[h][s] = collide(hashes[h], sets[s]);
    });

    std::size_t cut_messages = 0;
    const std::size_t cut_bad = streaming_cut_disagreements(smoke ? 2000 : 200000, cut_messages);

    write_results(data, smoke, lengths, aval, heat_hashes, bic_lengths, bic, sets, coll,
                  cut_messages, cut_bad);

    // The report.
    auto header = [&](const char* first) {
        std::fprintf(report, "| %s |", first);
        for (const hash_def& h : hashes) {
            std::fprintf(report, " %s |", h.name);
        }
        std::fprintf(report, "\n|---|");
        for (std::size_t i = 0; i < hash_count; ++i) {
            std::fprintf(report, "---|");
        }
        std::fprintf(report, "\n");
    };
    std::vector<std::size_t> failures(hash_count, 0), tests(hash_count, 0);
    auto cell = [&](std::size_t h, const std::string& figure, bool pass) {
        ++tests[h];
        failures[h] += !pass;
        std::fprintf(report, " %s %s |", figure.c_str(), pass ? "pass" : "**FAIL**");
    };

    // A table with a row per key length, labelled with the thresholds of the
    // 64-bit and 128-bit results (hashes 0 and 1), and a cell per hash.
    struct measured {
        double figure;
        double threshold;
    };
    auto length_table = [&](const std::vector<std::size_t>& row_lengths, const char* number,
                            auto measure) {
        header("bytes (threshold 64-bit / 128-bit)");
        for (std::size_t l = 0; l < row_lengths.size(); ++l) {
            std::fprintf(report, "| %zu (%s / %s) |", row_lengths[l],
                         fmt(number, measure(0, l).threshold).c_str(),
                         fmt(number, measure(1, l).threshold).c_str());
            for (std::size_t h = 0; h < hash_count; ++h) {
                const measured m = measure(h, l);
                cell(h, fmt(number, m.figure), m.figure <= m.threshold);
            }
            std::fprintf(report, "\n");
        }
    };

    std::fprintf(report, "# Quality report\n\n");
    std::fprintf(report,
                 "Produced by `quality/run.sh`%s. Every hash sees the same keys. A test fails "
                 "when its figure lies beyond the threshold that an ideal random function "
                 "would exceed with probability %.1f %% (family-wise over all the pairs the "
                 "figure is the worst of), or, for collisions, when the count would occur with "
                 "probability below 1e-6. The 128-bit results are tested on all 128 bits; the "
                 "streamed results use the seed as the first seed word and 0 as the second "
                 "(as `hash2_init(ctx, seed, 0)`), and once more with 0x9E3779B97F4A7C15 as the "
                 "second.\n\n",
                 smoke ? " in its smoke mode (few keys: figures not meaningful)" : "",
                 100 * false_alarm);

    std::fprintf(report, "## Avalanche\n\n");
    std::fprintf(report,
                 "For random keys of each length, every input bit is flipped and every output "
                 "bit's flip counted. Figure: the worst |P(flip) - 0.5| over all (input bit, "
                 "output bit) pairs. Ideal: 0 plus sampling noise, sd = 0.5 / sqrt(keys); the "
                 "threshold is that noise's family-wise bound. Keys per length: 20000 up to 64 "
                 "bytes (all 256 of length 1, distinct ones of length 2), 4000 for 128 and 256, "
                 "1000 for 1024%s.\n\n",
                 smoke ? " (smoke: 64)" : "");
    length_table(lengths, "%.4f", [&](std::size_t h, std::size_t l) {
        return measured{aval[h][l].worst_bias, aval[h][l].threshold};
    });

    std::fprintf(report, "\n## Bit independence\n\n");
    std::fprintf(report,
                 "For each flipped input bit, the correlation over %zu random keys between the "
                 "flips of every pair of output bits. Figure: the worst absolute correlation. "
                 "Ideal: 0 plus noise, sd = 1 / sqrt(keys); the threshold is its family-wise "
                 "bound.\n\n",
                 bic_keys);
    length_table(bic_lengths, "%.3f", [&](std::size_t h, std::size_t l) {
        return measured{bic[h][l].worst_correlation, bic[h][l].threshold};
    });

    std::fprintf(report, "\n## Collisions on structured keys\n\n");
    std::fprintf(report,
                 "Collisions (pairs of equal adjacent values after sorting) among the full "
                 "results and among their low and high 32 bits, against the birthday "
                 "expectation n(n-1)/2 / 2^bits. Each cell: full / low 32 / high 32.\n\n");
    header("key set (keys; expected full 64 / 32 bits)");
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::size_t n = coll[0][s].keys;
        std::fprintf(report, "| %s (%zu; %.2g / %.1f) |", sets[s].name.c_str(), n, birthday(n, 64),
                     birthday(n, 32));
        for (std::size_t h = 0; h < hash_count; ++h) {
            const collision_counts& c = coll[h][s];
            const bool pass = collisions_plausible(c.full, birthday(c.keys, hashes[h].bits)) &&
                              collisions_plausible(c.low32, birthday(c.keys, 32)) &&
                              collisions_plausible(c.high32, birthday(c.keys, 32));
            char figure[96];
            std::snprintf(figure, sizeof figure, "%zu / %zu / %zu", c.full, c.low32, c.high32);
            cell(h, figure, pass);
        }
        std::fprintf(report, "\n");
    }

    std::fprintf(report, "\n## Streaming\n\n");
    std::fprintf(report,
                 "%zu random messages of 0 to 2048 bytes under random seeds, each streamed in "
                 "one piece and in random pieces of 0 to 99 bytes at random alignments: %zu "
                 "disagreements (64-bit and 128-bit results). The streamed results also pass "
                 "through every test above as \"hash2 stream 64\" and \"hash2 stream 128\".\n\n",
                 cut_messages, cut_bad);

    const pair_demo demo = block_pairs();
    std::fprintf(report, "## Structure of the block round\n\n");
    std::fprintf(report,
                 "Given the lanes c and d at the start of a 32-byte block, the blocks "
                 "(w0, w1, ~d, -c) and (w0, w1, -d, -c - 1), as little-endian words, leave the "
                 "same state, whatever w0, w1 and whatever follows: both sums of the round take "
                 "the same value. Anyone who knows the seed (and, for the one-shot functions, "
                 "the length) can so build colliding inputs longer than 32 bytes. Under the "
                 "stream's seeds (0, 0) c and d are all ones and the pair is (0, 1) and (1, 0): "
                 "natural inputs such as sparse keys and keys of a few non-zero bytes hit it, "
                 "which is what the stream's failures above are. Checked here: two 64-byte "
                 "messages built so %s under the stream's seeds (0, 0), and two built from the "
                 "one-shot lanes of 64 bytes under seed 0 %s.\n\n",
                 demo.stream_collides ? "collide" : "do not collide",
                 demo.one_shot_collides ? "collide" : "do not collide");

    std::fprintf(report,
                 "## Summary\n\nEach test may fail an ideal function with probability %.1f "
                 "%%: over the %zu tests of a hash about %.2f such false alarms are expected, "
                 "so a lone failure at the threshold's edge is weak evidence, while failures "
                 "many times beyond the expectation are not chance.\n\n"
                 "| hash | tests | failed |\n|---|---:|---:|\n",
                 100 * false_alarm, tests[0], false_alarm * static_cast<double>(tests[0]));
    for (std::size_t h = 0; h < hash_count; ++h) {
        std::fprintf(report, "| %s | %zu | %zu |\n", hashes[h].name, tests[h], failures[h]);
    }
    std::fprintf(report,
                 "\n## Charts\n\nDrawn from `results.json` by `quality/plot.py`.\n\n"
                 "![Worst avalanche bias against key length, per hash, beside the "
                 "thresholds](avalanche-worst.png)\n\n"
                 "![Collisions per structured key set and hash, beside the birthday "
                 "expectation](collisions.png)\n\n"
                 "![Avalanche bias heat maps: hash2_atonce and XXH3_64 at 3, 8 and 32 "
                 "bytes](avalanche.png)\n");
    std::fclose(report);
    if (std::fclose(data) != 0) {
        std::perror(paths[1].c_str());
        return 1;
    }

    for (std::size_t h = 0; h < hash_count; ++h) {
        std::printf("%-18s %zu tests, %zu failed\n", hashes[h].name, tests[h], failures[h]);
    }
    std::printf("streaming cuts: %zu messages, %zu disagreements\n", cut_messages, cut_bad);
    return cut_bad == 0 ? 0 : 1;
}
