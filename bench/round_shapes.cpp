// SPDX-License-Identifier: MIT
// What sets the block loop's speed on the machine at hand: the library's own
// block loop, and a copy of its round beside variants that each take away one
// suspected limit. Every variant absorbs the same 16 KiB four rounds a pass;
// rounds are interleaved and the fastest kept; figures are cycles per
// 32-byte block from the measured core clock.
//
//   round_shapes [--repetitions N]
//
// The variants compute other values: only their time means anything.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hash2/hash2.h>
#include <hash2/detail/hash2_core.hpp>
#include <hash2/detail/hash_bits.hpp>

#include "core_clock.hpp"
#include "pseudo_random.hpp"

namespace {

using hash2::bits::K5;
using hash2::bits::K6;
using hash2::bits::opaque;
using hash2::bits::ror64;
using std::uint64_t;

uint64_t load(const unsigned char* p) {
    return hash2::bits::fetch64_le_bytewise(p);
}

enum class shape {
    // The library's round, copied.
    library,
    // Every rotate an xor with a constant: as many operations, none of them
    // on the shift pipes.
    rotates_as_xors,
    // w0 + w3, w1 + w2 and the two word rotates read from a table: four
    // operations fewer, the lanes' dependency cycle intact.
    word_terms_loaded,
    // Every multiply an add: the dependency cycle 14 cycles every four
    // rounds instead of 18.
    multiplies_as_adds,
    // Every multiply three dependent adds: the library's cycle, with no
    // multiplier in it.
    multiplies_as_three_adds,
};

template <shape S>
[[gnu::always_inline]] inline uint64_t rot(uint64_t v, unsigned s) {
    if constexpr (S == shape::rotates_as_xors) {
        return v ^ s;
    } else {
        return ror64(v, s);
    }
}

template <shape S>
[[gnu::always_inline]] inline uint64_t mul(uint64_t k, uint64_t v) {
    if constexpr (S == shape::multiplies_as_adds) {
        return k + v;
    } else if constexpr (S == shape::multiplies_as_three_adds) {
        return opaque(opaque(k + v) + k) + k;
    } else {
        return k * v;
    }
}

// terms: for word_terms_loaded, this block's w0 + w3, w1 + w2, ror(w0, 57)
// and ror(w1, 38). The statements and the multipliers in registers are the
// library's (include/hash2/detail/hash2_core.hpp).
template <shape S>
[[gnu::always_inline]] inline void round(hash2_state& s, const unsigned char* p,
                                         const unsigned char* terms, uint64_t k5, uint64_t k6) {
    const uint64_t w2 = load(p + 16);
    const uint64_t w3 = load(p + 24);
    uint64_t sum03, sum12, rot0, rot1;
    if constexpr (S == shape::word_terms_loaded) {
        sum03 = load(terms);
        sum12 = load(terms + 8);
        rot0 = load(terms + 16);
        rot1 = load(terms + 24);
    } else {
        const uint64_t w0 = load(p);
        const uint64_t w1 = load(p + 8);
        sum03 = opaque(w0 + w3);
        sum12 = opaque(w1 + w2);
        rot0 = rot<S>(w0, 57);
        rot1 = rot<S>(w1, 38);
    }
    const uint64_t sum_b = sum12 + rot<S>(w3 + s.c, 19);
    const uint64_t product_b = mul<S>(k6, sum_b);
    const uint64_t next_d = s.d ^ (s.b + rot1);
    const uint64_t sum_a = sum03 + rot<S>(w2 + s.d, 56);
    s.c ^= s.a + rot0;
    s.d = next_d;
    s.b ^= product_b;
    s.a ^= mul<S>(k5, sum_a);
}

// n: a multiple of 128.
template <shape S>
[[gnu::noinline]] hash2_state absorb(const unsigned char* p, const unsigned char* terms,
                                     std::size_t n) {
    hash2_state s{1, 2, 3, 4};
    uint64_t k5 = opaque(K5);
    uint64_t k6 = opaque(K6);
    for (std::size_t i = 0; i < n; i += 128) {
        round<S>(s, p + i, terms + i, k5, k6);
        round<S>(s, p + i + 32, terms + i + 32, k5, k6);
        round<S>(s, p + i + 64, terms + i + 64, k5, k6);
        round<S>(s, p + i + 96, terms + i + 96, k5, k6);
    }
    return s;
}

// The library's loop itself, compiled here.
[[gnu::noinline]] hash2_state absorb_as_library(const unsigned char* p, const unsigned char*,
                                                std::size_t n) {
    hash2_state s{1, 2, 3, 4};
    hash2::core::absorb_many_blocks<hash2::bits::fetch_family::bytewise>(s, p, p + n);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 501;
    if (argc == 3 && std::string(argv[1]) == "--repetitions") {
        repetitions = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: round_shapes [--repetitions N]\n");
        return 2;
    }

    constexpr std::size_t size = 16384;
    const std::vector<uint64_t> words = bench::pseudo_random_words(size / 8);
    const auto* input = reinterpret_cast<const unsigned char*>(words.data());
    std::vector<unsigned char> terms(size);
    for (std::size_t i = 0; i < size; i += 32) {
        const uint64_t w[4] = {load(input + i), load(input + i + 8), load(input + i + 16),
                               load(input + i + 24)};
        const uint64_t t[4] = {w[0] + w[3], w[1] + w[2], ror64(w[0], 57), ror64(w[1], 38)};
        std::memcpy(&terms[i], t, sizeof t);
    }

    struct variant {
        const char* name;
        hash2_state (*run)(const unsigned char*, const unsigned char*, std::size_t);
        double best_ns;
    };
    variant variants[] = {
        {"library's loop", absorb_as_library, 1e300},
        {"library round", absorb<shape::library>, 1e300},
        {"rotates as xors", absorb<shape::rotates_as_xors>, 1e300},
        {"word terms loaded", absorb<shape::word_terms_loaded>, 1e300},
        {"multiplies as adds", absorb<shape::multiplies_as_adds>, 1e300},
        {"multiplies as 3 adds", absorb<shape::multiplies_as_three_adds>, 1e300},
    };

    const double ghz = bench::measure_ghz();
    volatile uint64_t sink = 0;
    for (int r = 0; r < repetitions; ++r) {
        for (auto& v : variants) {
            const double ns = bench::time_ns([&] {
                const hash2_state s = v.run(input, terms.data(), size);
                sink = s.a ^ s.b ^ s.c ^ s.d;
            });
            v.best_ns = std::min(v.best_ns, ns);
        }
    }
    (void)sink;

    std::printf("core clock %.2f GHz; cycles per 32-byte block, fastest of %d rounds\n", ghz,
                repetitions);
    for (const auto& v : variants) {
        std::printf("%-20s %5.2f\n", v.name, v.best_ns * ghz / (size / 32.0));
    }
    return 0;
}
