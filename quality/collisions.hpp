// SPDX-License-Identifier: MIT
// Collisions on structured key sets (sparse, cyclic, zeros, text,
// permutations, seed sweeps) against the birthday expectation.
#ifndef HASH2_QUALITY_COLLISIONS_HPP
#define HASH2_QUALITY_COLLISIONS_HPP

#include "statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace quality {

// A family of keys, produced one at a time into `out` (cleared by the caller).
struct key_set {
    std::string name;
    // Calls the given function once per key. The generators reuse one buffer, so the pointer holds
    // good during that call alone, and a key to be kept must be copied. The empty key may come as
    // a null pointer with length 0.
    std::function<void(
        const std::function<void(const unsigned char*, std::size_t, std::uint64_t seed)>&)>
        each;
};

// Counts are of equal neighbours after sorting, so a value that occurs k times adds k - 1, not the
// k(k-1)/2 pairs it forms.
struct collision_counts {
    std::size_t keys;
    std::size_t full, low32, high32;
};

// Sorts the caller's vector in place, so its order is lost. {5, 7, 5, 5} becomes {5, 5, 5, 7} and
// gives 2; an empty vector gives 0.
inline std::size_t count_equal(std::vector<std::uint64_t>& values) {
    std::sort(values.begin(), values.end());
    std::size_t collisions = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        collisions += values[i] == values[i - 1];
    }
    return collisions;
}

// Hashes the whole set first and holds every digest in memory, then counts three times. The keys
// must be distinct as pairs of key and seed: a repeated pair would count as a collision under any
// hash.
inline collision_counts collide(const hash_def& h, const key_set& set) {
    std::vector<digest> all;
    set.each([&](const unsigned char* p, std::size_t n, std::uint64_t seed) {
        all.push_back(h.fn(p, n, seed));
    });
    collision_counts c{all.size(), 0, 0, 0};
    std::vector<digest> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // For 64-bit hashes low is 0 on both sides, so this comes down to comparing high.
        c.full += sorted[i] == sorted[i - 1];
    }
    // The low and high 32 bits of the value, the 128-bit value read as first
    // word high, second low.
    std::vector<std::uint64_t> part(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A 64-bit result lies wholly in high, so both halves are cut from it: 0x1122334455667788
        // gives 0x55667788 here and 0x11223344 below. A 128-bit result has its lowest bits in low.
        part[i] = h.bits == 64 ? all[i].high & 0xFFFFFFFFu : all[i].low & 0xFFFFFFFFu;
    }
    c.low32 = count_equal(part);
    // The vector is filled afresh from all, since count_equal has sorted the low halves in it.
    for (std::size_t i = 0; i < all.size(); ++i) {
        part[i] = all[i].high >> 32;
    }
    c.high32 = count_equal(part);
    return c;
}

// Expected number of colliding pairs. The 4000000 keys of the consecutive-seed set give about 8e12
// pairs, and so about 1862.6 collisions on 32 bits. Working in double keeps the product from
// overflowing and n - 1 from wrapping at n = 0, and ldexp reaches 2^128, which an integer shift
// could not.
inline double birthday(std::size_t n, int bits) {
    const double pairs = static_cast<double>(n) * (static_cast<double>(n) - 1) / 2;
    return pairs / std::ldexp(1.0, bits);
}

// Poisson(expected): fails when at least `seen` collisions would occur with
// probability below 1e-6 (too many; too few is not a fault of a hash).
inline bool collisions_plausible(std::size_t seen, double expected) {
    if (seen == 0) {
        return true;
    }
    // log P(X >= seen) <= log P(X = seen) + log(1 / (1 - expected / (seen + 1)))
    const double k = static_cast<double>(seen);
    // A count at or below the expectation passes. This also guards the formula below: from here on
    // expected is less than k, so the argument of log1p stays above -1.
    if (expected >= k) {
        return true;
    }
    // Logarithms are used because k! and the powers would soon overflow; lgamma(k + 1) is log k!.
    // For 2000 keys on 32 bits the expectation is about 0.000465: one collision gives about -7.7
    // and passes, two give about -16.0 and fail, the limit being log(1e-6), about -13.8.
    const double log_p =
        k * std::log(expected) - expected - std::lgamma(k + 1) - std::log1p(-expected / (k + 1));
    // log_p is an upper bound, so when it falls below the limit the true probability does too.
    return log_p > std::log(1e-6);
}

// Nothing is generated here: each set holds a function that makes its keys when called. Those
// functions outlive this call, so they capture their parameters by value. The random ones build
// their generator inside, from a fixed number, so that every hash gets the same keys.
inline std::vector<key_set> structured_keys(bool smoke) {
    std::vector<key_set> sets;
    const int scale = smoke ? 0 : 1;

    // All keys of a length with at most a few bits set.
    struct sparse_spec {
        std::size_t length;
        int max_bits;
    };
    // The sets grow fast with the bit limit: 8 bytes with up to 4 bits make 679121 keys, 32 bytes
    // with up to 3 bits 2796417.
    const std::vector<sparse_spec> sparse =
        smoke ? std::vector<sparse_spec>{{8, 2}, {32, 1}}
              : std::vector<sparse_spec>{{8, 4}, {32, 3}, {64, 2}, {256, 2}};
    for (const sparse_spec s : sparse) {
        sets.push_back({"sparse: " + std::to_string(s.length) + " bytes, at most " +
                            std::to_string(s.max_bits) + " bits set",
                        [s](const auto& emit) {
                            std::vector<unsigned char> key(s.length, 0);
                            const std::size_t bits = 8 * s.length;
                            // Emits the key as it stands, then adds one further bit at a time and
                            // recurses. Bits are added in rising order, from b + 1 on, so each
                            // combination appears once. It is a std::function because it has to
                            // call itself.
                            std::function<void(std::size_t, int)> place = [&](std::size_t from,
                                                                              int left) {
                                emit(key.data(), key.size(), 0);
                                if (left == 0) {
                                    return;
                                }
                                for (std::size_t b = from; b < bits; ++b) {
                                    // Bit 13, for example, is mask 0x20 in byte 1. The same flip
                                    // after the recursion takes it out again, so the caller finds
                                    // the key unchanged.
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
                                // Must run forwards, as each byte is copied from one already
                                // filled in. 80 is not a multiple of 3 or 13, so there the last
                                // repetition is cut short.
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
                     // Starts at 1, because 0 would give the all-zero key again at every position.
                     // v is an int since an unsigned char would wrap before reaching 256 and the
                     // loop would not end.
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
                     // With j above i each pair of positions is visited once; the two value loops
                     // then cover both orders of unequal values, 9 keys per pair.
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
                        // One buffer of the greatest length serves all keys, each being a prefix
                        // of it.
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
                        // Becomes 36^4 = 1679616 keys in a full run and 36^2 = 1296 in a smoke
                        // run.
                        std::size_t total = 1;
                        for (int i = 0; i < middle; ++i) {
                            total *= 36;
                        }
                        for (std::size_t v = 0; v < total; ++v) {
                            // Writes v in base 36 with the lowest digit first, so each v gives a
                            // different text: 37 has the digits 1, 1, 0, 0 and becomes "bbaa". The
                            // 5 below is the length of "user:".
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
    // The key count is the factorial of the block count: 9! = 362880 keys of 72 bytes and 10! =
    // 3628800 of 40 bytes.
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
                            // The order must start ascending, as next_permutation stops after the
                            // last arrangement and would miss those before its starting point.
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
                                // j starts above i so that no pair of bits comes twice. With seed
                                // 0 and the single bits this makes 1 + 64 + 2016 = 2081 seeds per
                                // key.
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
                 // A hash added to the battery must therefore accept a null pointer when the
                 // length is 0.
                 emit(nullptr, 0, s);
             }
         }});
    return sets;
}

}  // namespace quality

#endif  // HASH2_QUALITY_COLLISIONS_HPP
