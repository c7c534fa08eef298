// State operations and the public hash functions.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <cassert>
#include <cstddef>
#include <cstring>

#include "hash_bits.hpp"

// The records are shared with C and every FFI: their layout is the ABI.
static_assert(sizeof(hash2_state) == 32);
static_assert(sizeof(hash2_stream) == 80 && alignof(hash2_stream) == 16);
static_assert(offsetof(hash2_stream, block) == 32 && offsetof(hash2_stream, pending) == 64 &&
              offsetof(hash2_stream, byte_count) == 72);

namespace {

using namespace hash2::bits;

[[gnu::always_inline]] constexpr hash2_state seed_lanes(std::uint64_t x, std::uint64_t y) noexcept {
    return {x, y, ror64(y, 23) + ~x, ror64(x, 19) + ~y};
}

// Every right-hand side uses the lane values from the start of the round.
// The word sums are formed first, so that only one add follows each rotate.
template <fetch_family F>
[[gnu::always_inline]] inline void absorb_block(hash2_state& s, const unsigned char* p) noexcept {
    const std::uint64_t w0 = fetch64_le<F>(p);
    const std::uint64_t w1 = fetch64_le<F>(p + 8);
    const std::uint64_t w2 = fetch64_le<F>(p + 16);
    const std::uint64_t w3 = fetch64_le<F>(p + 24);

    const std::uint64_t sum_b = opaque(w1 + w2) + ror64(w3 + s.c, 19);
    const std::uint64_t sum_a = opaque(w0 + w3) + ror64(w2 + s.d, 56);
    s.d ^= s.b + ror64(w1, 38);
    s.c ^= s.a + ror64(w0, 57);
    s.b ^= K6 * sum_b;
    s.a ^= K5 * sum_a;
}

// Absorbs the zero to three whole blocks from p to end. Unrolled rather
// than a loop: the shape both compilers schedule best, as measured.
template <fetch_family F>
[[gnu::always_inline]] inline void absorb_last_blocks(hash2_state& lanes, const unsigned char* p,
                                                      const unsigned char* end) noexcept {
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
template <fetch_family F>
[[gnu::noinline]] void absorb_many_blocks(hash2_state& s, const unsigned char* p,
                                          const unsigned char* end) noexcept {
    hash2_state lanes = s;
    const unsigned char* const groups_end = end - static_cast<std::uint64_t>(end - p) % 128;
    while (p != groups_end) {
        absorb_block<F>(lanes, p);
        absorb_block<F>(lanes, p + 32);
        absorb_block<F>(lanes, p + 64);
        absorb_block<F>(lanes, p + 96);
        p += 128;
    }
    absorb_last_blocks<F>(lanes, p, end);
    s = lanes;
}

// Absorbs the floor(length / 32) whole blocks at p, length >= 32, and returns
// the address just past the last of them. Fewer than four blocks make no
// call.
template <fetch_family F>
[[gnu::always_inline]] inline const unsigned char* absorb_blocks(hash2_state& s,
                                                                 const unsigned char* p,
                                                                 std::uint64_t length) noexcept {
    const unsigned char* const end = p + (length - length % 32);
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

template <fetch_family F>
[[gnu::always_inline]] inline void mix_tail(const unsigned char* p, std::uint64_t n, lane_pair k4,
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

template <fetch_family F>
[[gnu::always_inline]] inline void tail_mix64(hash2_state& s, const unsigned char* p,
                                              std::uint64_t n) noexcept {
    mix_tail<F>(p, n, {s.a, s.b}, {s.b, s.a}, {s.a, s.b}, {s.b, s.a});
}

// The lanes form a ring: a with d, b with a, c with b, d with c.
template <fetch_family F>
[[gnu::always_inline]] inline void tail_mix128(hash2_state& s, const unsigned char* p,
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
template <fetch_family F>
[[gnu::noinline]] std::uint64_t atonce64_blocks(const unsigned char* data, std::uint64_t length,
                                                std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    const unsigned char* tail = absorb_blocks<F>(s, data, length);
    collapse(s);
    tail_mix64<F>(s, tail, length % 32);
    return digest64(s);
}

// An input of up to 32 bytes, 32 included, is all tail: no block is absorbed
// and lanes c and d are never needed.
template <fetch_family F>
[[gnu::always_inline]] inline std::uint64_t atonce64_short(const unsigned char* data,
                                                           std::uint64_t length,
                                                           std::uint64_t seed) noexcept {
    hash2_state s = seed_lanes(seed, length);
    tail_mix64<F>(s, data, length);
    return digest64(s);
}

template <fetch_family F>
[[gnu::always_inline]] inline digest_pair atonce128(const unsigned char* data, std::uint64_t length,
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

// Preconditions of the streaming functions that the header states; checked
// in builds with assertions only.
[[maybe_unused]] inline bool is_record_aligned(const hash2_stream* ctx) noexcept {
    return reinterpret_cast<uintptr_t>(ctx) % alignof(hash2_stream) == 0;
}

[[maybe_unused]] inline bool is_apart_from_record(const hash2_stream* ctx, const unsigned char* p,
                                                  std::uint64_t length) noexcept {
    const uintptr_t record = reinterpret_cast<uintptr_t>(ctx);
    const uintptr_t data = reinterpret_cast<uintptr_t>(p);
    return data >= record + sizeof *ctx || (data < record && length <= record - data);
}

}  // namespace

std::uint64_t hash2_atonce(const void* data, std::uint64_t length, std::uint64_t seed) noexcept {
    // One alignment test chooses the fetch family for the whole call. Taking
    // the length apart from it, rather than inside each family's body, lets
    // g++ lay out the short keys' path with fewer jumps (up to 10 % faster).
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool aligned = is_aligned_64(bytes);
    if (length > 32) {
        return aligned ? atonce64_blocks<fetch_family::aligned>(bytes, length, seed)
                       : atonce64_blocks<fetch_family::bytewise>(bytes, length, seed);
    }
    return aligned ? atonce64_short<fetch_family::aligned>(bytes, length, seed)
                   : atonce64_short<fetch_family::bytewise>(bytes, length, seed);
}

std::uint64_t hash2_atonce128(std::uint64_t* second_out, const void* data, std::uint64_t length,
                              std::uint64_t seed) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const digest_pair result = is_aligned_64(bytes)
                                   ? atonce128<fetch_family::aligned>(bytes, length, seed)
                                   : atonce128<fetch_family::bytewise>(bytes, length, seed);
    if (second_out != nullptr) {
        *second_out = result.second;
    }
    return result.first;
}

unsigned hash2_version() noexcept {
    return HASH2_VERSION_NUMBER;
}

void hash2_init(hash2_stream* ctx, std::uint64_t seed_a, std::uint64_t seed_b) noexcept {
    assert(is_record_aligned(ctx));
    ctx->lanes = seed_lanes(seed_a, seed_b);
    ctx->pending = 0;
    ctx->byte_count = 0;
}

void hash2_update(hash2_stream* ctx, const void* data, std::uint64_t length) noexcept {
    assert(is_record_aligned(ctx));
    if (length == 0) {
        return;  // changes nothing and reads no byte; data may be null
    }
    const auto* p = static_cast<const unsigned char*>(data);
    assert(is_apart_from_record(ctx, p, length));
    ctx->byte_count += length;

    if (ctx->pending > 0) {
        const std::uint64_t left = 32 - ctx->pending;
        const std::uint64_t take = left < length ? left : length;
        std::memcpy(ctx->block + ctx->pending, p, take);
        ctx->pending += take;
        if (ctx->pending < 32) {
            assert(left >= length);
            return;
        }
        ctx->pending = 0;
        p += take;
        length -= take;
        absorb_block<fetch_family::aligned>(ctx->lanes, ctx->block);
    }

    // Whole blocks are absorbed where they lie, one alignment test per call.
    if (length >= 32) {
        p = is_aligned_64(p) ? absorb_blocks<fetch_family::aligned>(ctx->lanes, p, length)
                             : absorb_blocks<fetch_family::bytewise>(ctx->lanes, p, length);
        length %= 32;
    }

    if (length > 0) {
        std::memcpy(ctx->block, p, length);
        ctx->pending = length;
    }
}

std::uint64_t hash2_final(hash2_stream* ctx, std::uint64_t* second_out) noexcept {
    assert(is_record_aligned(ctx));
    // The message length in bits, modulo 2^64, with the top bit inverted.
    const std::uint64_t length_word = (ctx->byte_count << 3) ^ (std::uint64_t{1} << 63);
    unsigned char length_bytes[8];
    for (unsigned i = 0; i < 8; ++i) {
        length_bytes[i] = static_cast<unsigned char>(length_word >> (8 * i));
    }
    hash2_update(ctx, length_bytes, sizeof length_bytes);

    // The record's alignment puts `block` on an 8-byte boundary. The lanes
    // are worked on in a local copy and stored back: the record is left in
    // its spent state.
    hash2_state s = ctx->lanes;
    if (second_out == nullptr) {
        collapse(s);
        tail_mix64<fetch_family::aligned>(s, ctx->block, ctx->pending);
        ctx->lanes = s;
        return digest64(s);
    }
    tail_mix128<fetch_family::aligned>(s, ctx->block, ctx->pending);
    ctx->lanes = s;
    const digest_pair result = digest128(s);
    *second_out = result.second;
    return result.first;
}
