// SPDX-License-Identifier: MIT
// Avalanche (how often each output bit flips with each input bit) and bit
// independence (how the flips of pairs of output bits correlate).
#ifndef HASH2_QUALITY_AVALANCHE_HPP
#define HASH2_QUALITY_AVALANCHE_HPP

#include "statistics.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace quality {

// Which output bits flip when input bit i of the key is flipped; the key is
// left as it was.
inline digest flip_difference(const hash_def& h, unsigned char* key, std::size_t length,
                              std::size_t i, const digest& base) {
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
inline void distinct_key(rng& r, std::size_t k, unsigned char* key, std::size_t length) {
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
inline std::size_t key_count(std::size_t length, std::size_t wanted) {
    return length >= 3 ? wanted : std::min<std::size_t>(wanted, std::size_t{1} << (8 * length));
}

inline avalanche_result avalanche(const hash_def& h, std::size_t length, std::size_t wanted,
                                  bool keep) {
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
inline independence_result independence(const hash_def& h, std::size_t length, std::size_t keys) {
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

}  // namespace quality

#endif  // HASH2_QUALITY_AVALANCHE_HPP
