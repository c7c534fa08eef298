// SPDX-License-Identifier: MIT
// What every test shares: the keys' random source, an output bit, and the
// threshold that an ideal random function exceeds with a given probability.
#ifndef HASH2_QUALITY_STATISTICS_HPP
#define HASH2_QUALITY_STATISTICS_HPP

#include "hashes.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quality {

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

inline bool bit(const digest& d, int j) {
    return j < 64 ? (d.high >> j) & 1 : (d.low >> (j - 64)) & 1;
}

// The z above which the largest of m independent |N(0,1)| variables lies
// with probability `alpha`: the threshold an ideal function fails with
// probability about alpha.
inline double family_z(double m, double alpha) {
    const double tail = alpha / (2 * m);
    double lo = 0, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (0.5 * std::erfc(mid / std::sqrt(2.0)) > tail ? lo : hi) = mid;
    }
    return hi;
}
inline constexpr double false_alarm = 0.001;

}  // namespace quality

#endif  // HASH2_QUALITY_STATISTICS_HPP
