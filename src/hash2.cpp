// SPDX-License-Identifier: MIT
// The public hash functions: the one-shot ones instantiate the core's
// templates, the streaming ones add the record's buffering.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <cassert>
#include <cstddef>
#include <cstring>

#include <hash2/detail/hash2_core.hpp>

// The records are shared with C and every FFI: their layout is the ABI.
static_assert(sizeof(hash2_state) == 32);
static_assert(sizeof(hash2_stream) == 80 && alignof(hash2_stream) == 16);
static_assert(offsetof(hash2_stream, block) == 32 && offsetof(hash2_stream, pending) == 64 &&
              offsetof(hash2_stream, byte_count) == 72);

namespace {

using namespace hash2::core;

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
#if defined(__clang__) || defined(__OPTIMIZE_SIZE__)
    // The empty input first, for clang and -Os builds: without it they test
    // the alignment and then reach the digest through two more jumps. On an
    // Intel Xeon (family 6, model 167) this takes clang's empty input from
    // 2.25-2.30 to 1.7-2.0 ns and g++ -Os's from 2.25 to 1.7 (and its 4, 8
    // and 12 bytes 10-25 % faster), other lengths within 2 %; at g++ -O2 and
    // -O3 it costs 1 to 4 bytes up to 0.8 ns, so they go without.
    if (length == 0) {
        return digest64(seed_lanes(seed, 0));
    }
#endif
    return atonce64(static_cast<const unsigned char*>(data), length, seed);
}

std::uint64_t hash2_atonce128(std::uint64_t* second_out, const void* data, std::uint64_t length,
                              std::uint64_t seed) noexcept {
    const digest_pair result = atonce128(static_cast<const unsigned char*>(data), length, seed);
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
