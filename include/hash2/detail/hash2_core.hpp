// SPDX-License-Identifier: MIT
// The hash core's algorithm: the four-lane state and its operations, and the
// bodies of the one-shot functions, as templates over the fetch family and
// the input's byte type. The compiled library (src/hash2.cpp), the inline C++
// calls and hashing at compile time all instantiate these; there is no other
// copy of the algorithm.
//
// Needs C++20. Internal to the library: not an interface, and it may change
// with any version.
#ifndef HASH2_DETAIL_HASH2_CORE_HPP
#define HASH2_DETAIL_HASH2_CORE_HPP

#include <cstdint>

#include "../hash2.h"
#include "hash_bits.hpp"

namespace hash2::core {

#if defined(HASH2_PORTABLE_MUL_WIDE)
inline namespace portable_mul {
#else
inline namespace native_mul {
#endif
// Internal linkage, in the compiled library and in every object that
// includes this header: each keeps its own copies of what it instantiates
// (at its own optimisation level, with its own sanitizers), and no object's
// copy can replace the library's or another object's.
inline namespace {

using namespace hash2::bits;

[[gnu::always_inline]] constexpr hash2_state seed_lanes(std::uint64_t x, std::uint64_t y) noexcept {
    return {x, y, ror64(y, 23) + ~x, ror64(x, 19) + ~y};
}

// Every right-hand side uses the lane values from the start of the round.
// The word sums are formed first, so that only one add follows each rotate.
// k5 and k6 are always K5 and K6; a loop passes them in registers.
//
// The statements follow the round's longest chain, c to b to d to a: b's
// product is started before the other lanes' work, as g++ -O2 and -O3
// schedule it whatever the order here. Clang keeps the order written. With
// the four lane updates written in turn it multiplied last, 1-2 % slower
// than this order on an Intel Xeon (family 6, model 167); on a Zen 3 that
// loop, which also rebuilt a multiplier every pass (see absorb_many_blocks),
// ran 11 % slower than g++'s.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr void absorb_block(hash2_state& s, const Byte* p,
                                                   std::uint64_t k5 = K5,
                                                   std::uint64_t k6 = K6) noexcept {
    const std::uint64_t w0 = fetch64_le<F>(p);
    const std::uint64_t w1 = fetch64_le<F>(p + 8);
    const std::uint64_t w2 = fetch64_le<F>(p + 16);
    const std::uint64_t w3 = fetch64_le<F>(p + 24);

    const std::uint64_t sum03 = opaque(w0 + w3);
    const std::uint64_t sum12 = opaque(w1 + w2);
    const std::uint64_t sum_b = sum12 + ror64(w3 + s.c, 19);
    const std::uint64_t product_b = k6 * sum_b;
    const std::uint64_t next_d = s.d ^ (s.b + ror64(w1, 38));
    const std::uint64_t sum_a = sum03 + ror64(w2 + s.d, 56);
    s.c ^= s.a + ror64(w0, 57);
    s.d = next_d;
    s.b ^= product_b;
    s.a ^= k5 * sum_a;
}

// Absorbs the zero to three whole blocks from p to end. Unrolled rather
// than a loop: the shape both compilers schedule best, as measured.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr void absorb_last_blocks(hash2_state& lanes, const Byte* p,
                                                         const Byte* end) noexcept {
    if (p != end) {
        absorb_block<F>(lanes, p);
        p += 32;
        if (p != end) {
            absorb_block<F>(lanes, p);
            p += 32;
            if (p != end) {
                absorb_block<F>(lanes, p);
            }
        }
    }
}

// Absorbs the whole blocks from p to end, four or more. The lanes are worked
// on in a local copy: the bytes may alias the state (a stream record), which
// would otherwise force every round through memory. Four rounds a pass: a
// round's longest chain of dependent operations reaches into the fourth
// round after it. Out of line and shared by the one-shot functions and the
// stream, so that both run the same machine code: each inlined copy of this
// loop used to be scheduled differently, up to 10 % apart on the same core.
template <class F, byte_like Byte>
[[gnu::noinline]] constexpr void absorb_many_blocks(hash2_state& s, const Byte* p,
                                                    const Byte* end) noexcept {
    hash2_state lanes = s;
    const Byte* const groups_end = end - static_cast<std::uint64_t>(end - p) % 128;
    // The multipliers pass through the barrier so that they are held in
    // registers for the whole loop. Short of a register, clang 14 otherwise
    // rebuilds one from its immediate every pass: one ALU operation more in
    // a loop bound by its ALU operations, 4.82 cycles a block against g++'s
    // 4.50 in llvm-mca's Zen 3 model (bench/loop_model.py). Not const: a
    // const initialiser is constant-evaluated, where the barrier does nothing.
    std::uint64_t k5 = opaque(K5);
    std::uint64_t k6 = opaque(K6);
    while (p != groups_end) {
        absorb_block<F>(lanes, p, k5, k6);
        absorb_block<F>(lanes, p + 32, k5, k6);
        absorb_block<F>(lanes, p + 64, k5, k6);
        absorb_block<F>(lanes, p + 96, k5, k6);
        p += 128;
    }
    absorb_last_blocks<F>(lanes, p, end);
    s = lanes;
}

// Absorbs the floor(length / 32) whole blocks at p, length >= 32, and returns
// the address just past the last of them. Fewer than four blocks make no
// call.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr const Byte* absorb_blocks(hash2_state& s, const Byte* p,
                                                           std::uint64_t length) noexcept {
    const Byte* const end = p + (length - length % 32);
    if (length >= 128) {
        absorb_many_blocks<F>(s, p, end);
    } else {
        hash2_state lanes = s;
        absorb_last_blocks<F>(lanes, p, end);
        s = lanes;
    }
    return end;
}

[[gnu::always_inline]] constexpr void collapse(hash2_state& s) noexcept {
    s.a ^= K6 * (s.c + ror64(s.d, 23));
    s.b ^= K5 * (ror64(s.c, 19) + s.d);
}

// The tail brackets shared by the two-lane and four-lane tails: up to three
// whole words, then the last (possibly partial) word, each mixed into its own
// pair of lanes. Reads exactly n bytes, 0 <= n <= 32.
struct lane_pair {
    std::uint64_t& x;
    std::uint64_t& y;
};

template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr void mix_tail(const Byte* p, std::uint64_t n, lane_pair k4,
                                               lane_pair k3, lane_pair k2, lane_pair k1) noexcept {
    // Nested so that an empty tail passes one test and short tails two on
    // their way to the last word; the steps still run in the order K4, K3,
    // K2, K1.
    if (n == 0) {
        return;
    }
    if (n > 8) {
        if (n > 16) {
            if (n > 24) {
                mul_mix(k4.x, k4.y, fetch64_le<F>(p), K4);
                p += 8;
            }
            mul_mix(k3.x, k3.y, fetch64_le<F>(p), K3);
            p += 8;
        }
        mul_mix(k2.x, k2.y, fetch64_le<F>(p), K2);
        p += 8;
    }
    mul_mix(k1.x, k1.y, fetch_tail_le<F>(p, n), K1);
}

template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr void tail_mix64(hash2_state& s, const Byte* p,
                                                 std::uint64_t n) noexcept {
    mix_tail<F>(p, n, {s.a, s.b}, {s.b, s.a}, {s.a, s.b}, {s.b, s.a});
}

// The lanes form a ring: a with d, b with a, c with b, d with c.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr void tail_mix128(hash2_state& s, const Byte* p,
                                                  std::uint64_t n) noexcept {
    mix_tail<F>(p, n, {s.a, s.d}, {s.b, s.a}, {s.c, s.b}, {s.d, s.c});
}

[[gnu::always_inline]] constexpr std::uint64_t digest64(hash2_state s) noexcept {
    const std::uint64_t t = ((s.a + ror64(s.b, 41)) * K0) ^ ((ror64(s.a, 23) + s.b) * K6);
    return mul_fold(t, K5);
}

struct digest_pair {
    std::uint64_t first;
    std::uint64_t second;
};

[[gnu::always_inline]] constexpr digest_pair digest128(hash2_state s) noexcept {
    mul_mix(s.a, s.b, ror64(s.c, 41) ^ s.d, K0);
    mul_mix(s.b, s.c, ror64(s.d, 23) ^ s.a, K6);
    mul_mix(s.c, s.d, ror64(s.a, 19) ^ s.b, K5);
    mul_mix(s.d, s.a, ror64(s.b, 31) ^ s.c, K4);
    return {s.a ^ s.b, s.c + s.d};
}

// Inputs longer than 32 bytes: their whole blocks, then the remaining tail.
// Kept out of line so that the short path, the common one for keys, is a
// leaf function that saves no registers for the block loop.
template <class F, byte_like Byte>
[[gnu::noinline]] constexpr std::uint64_t atonce64_blocks(const Byte* data, std::uint64_t length,
                                                          std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    const Byte* tail = absorb_blocks<F>(s, data, length);
    collapse(s);
    tail_mix64<F>(s, tail, length % 32);
    return digest64(s);
}

// An input of up to 32 bytes, 32 included, is all tail: no block is absorbed
// and lanes c and d are never needed.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t atonce64_short(const Byte* data,
                                                              std::uint64_t length,
                                                              std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    tail_mix64<F>(s, data, length);
    return digest64(s);
}

template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr digest_pair atonce128(const Byte* data, std::uint64_t length,
                                                       std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    std::uint64_t n = length;
    if (length > 32) {
        data = absorb_blocks<F>(s, data, length);
        n = length % 32;
    }
    tail_mix128<F>(s, data, n);
    return digest128(s);
}

// The one-shot hashes of an input that arrives in pieces, for a caller that
// knows the whole length first but cannot hold the input at once: start
// with the length, absorb every piece but the last (each a whole number of
// blocks, any number of them), and finish with the last piece (any length;
// the whole input where it has 32 bytes or fewer). Blocks are absorbed in
// order whatever the cuts, so the values are atonce64's and atonce128's.
struct pieces {
    hash2_state lanes;
    std::uint64_t length;
};

[[gnu::always_inline]] constexpr pieces start_pieces(std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
    return {seed_lanes(seed, length), length};
}

// n is a multiple of 32.
template <class F, byte_like Byte>
constexpr void absorb_piece(pieces& h, const Byte* p, std::uint64_t n) noexcept {
    if (n >= 32) {
        absorb_blocks<F>(h.lanes, p, n);
    }
}

template <class F, byte_like Byte>
constexpr std::uint64_t finish_pieces64(pieces h, const Byte* p, std::uint64_t n) noexcept {
    if (h.length > 32) {
        p = n >= 32 ? absorb_blocks<F>(h.lanes, p, n) : p;
        collapse(h.lanes);
        n %= 32;
    }
    tail_mix64<F>(h.lanes, p, n);
    return digest64(h.lanes);
}

template <class F, byte_like Byte>
constexpr digest_pair finish_pieces128(pieces h, const Byte* p, std::uint64_t n) noexcept {
    if (h.length > 32) {
        p = n >= 32 ? absorb_blocks<F>(h.lanes, p, n) : p;
        n %= 32;
    }
    tail_mix128<F>(h.lanes, p, n);
    return digest128(h.lanes);
}

// The 128-bit hash of an input of fewer than 128 bytes: at most three whole
// blocks, absorbed unrolled, then the tail; no loop and no call. The values
// are atonce128's.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr digest_pair atonce128_few_blocks(const Byte* data,
                                                                  std::uint64_t length,
                                                                  std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    std::uint64_t n = length;
    if (length > 32) {
        const Byte* const end = data + (length - length % 32);
        hash2_state lanes = s;
        absorb_last_blocks<F>(lanes, data, end);
        s = lanes;
        data = end;
        n = length % 32;
    }
    tail_mix128<F>(s, data, n);
    return digest128(s);
}

// The one-shot hashes with no alignment assumed: in constant evaluation,
// where every input is read byte by byte and the two families give the same
// values.
template <byte_like Byte>
constexpr std::uint64_t atonce64_bytewise(const Byte* bytes, std::uint64_t length,
                                          std::uint64_t seed) noexcept {
    return length > 32 ? atonce64_blocks<bytewise_fetch>(bytes, length, seed)
                       : atonce64_short<bytewise_fetch>(bytes, length, seed);
}

template <byte_like Byte>
constexpr digest_pair atonce128_bytewise(const Byte* bytes, std::uint64_t length,
                                         std::uint64_t seed) noexcept {
    return atonce128<bytewise_fetch>(bytes, length, seed);
}

// What follows names the aligned family, whose definition depends on NDEBUG.
#if defined(NDEBUG)
inline namespace unchecked {
#else
inline namespace checked {
#endif

// The 64-bit and 128-bit one-shot hashes with the alignment dispatch: one
// test chooses the fetch family for the whole call. Taking the length apart
// from it, rather than inside each family's body, lets g++ lay out the short
// keys' path with fewer jumps (up to 10 % faster). At run time only.
[[gnu::always_inline]] inline std::uint64_t atonce64(const unsigned char* bytes,
                                                     std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
    const bool aligned = is_aligned_64(bytes);
    if (length > 32) {
        return aligned ? atonce64_blocks<fetch_family::aligned>(bytes, length, seed)
                       : atonce64_blocks<fetch_family::bytewise>(bytes, length, seed);
    }
    return aligned ? atonce64_short<fetch_family::aligned>(bytes, length, seed)
                   : atonce64_short<fetch_family::bytewise>(bytes, length, seed);
}

[[gnu::always_inline]] inline digest_pair atonce128(const unsigned char* bytes,
                                                    std::uint64_t length,
                                                    std::uint64_t seed) noexcept {
    return is_aligned_64(bytes) ? core::atonce128<fetch_family::aligned>(bytes, length, seed)
                                : core::atonce128<fetch_family::bytewise>(bytes, length, seed);
}

}  // inline namespace checked or unchecked

}  // each object's own copies
}  // inline namespace native_mul or portable_mul
}  // namespace hash2::core

#endif  // HASH2_DETAIL_HASH2_CORE_HPP
