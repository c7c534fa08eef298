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

// A caller's record, read and written only through byte copies at its
// fields' offsets. An FFI may place a record at any address (ctypes, Go and
// Java allocate at 8 modulo 16), where a typed access would be undefined and
// would let the compiler use 16-byte aligned moves on it. The block buffer is
// read with the bytewise fetches for the same reason.
class record_access {
public:
    explicit record_access(hash2_stream* ctx) noexcept
        : base_(reinterpret_cast<unsigned char*>(ctx)) {}

    // The lanes move as four words, never as one wider copy: a record's
    // words are stored and read back within a few instructions, and a load
    // wider than the stores it reads cannot be forwarded from them (a stall
    // that had made short streamed messages twice as slow).
    hash2_state lanes() const noexcept {
        constexpr std::size_t at = offsetof(hash2_stream, lanes);
        return {load<std::uint64_t>(at), load<std::uint64_t>(at + 8), load<std::uint64_t>(at + 16),
                load<std::uint64_t>(at + 24)};
    }
    std::uint64_t pending() const noexcept {
        return load<std::uint64_t>(offsetof(hash2_stream, pending));
    }
    std::uint64_t byte_count() const noexcept {
        return load<std::uint64_t>(offsetof(hash2_stream, byte_count));
    }
    unsigned char* block() const noexcept { return base_ + offsetof(hash2_stream, block); }

    void set_lanes(const hash2_state& s) noexcept {
        constexpr std::size_t at = offsetof(hash2_stream, lanes);
        store(at, s.a);
        store(at + 8, s.b);
        store(at + 16, s.c);
        store(at + 24, s.d);
    }
    void set_pending(std::uint64_t n) noexcept { store(offsetof(hash2_stream, pending), n); }
    void set_byte_count(std::uint64_t n) noexcept { store(offsetof(hash2_stream, byte_count), n); }

    // The precondition hash2_update states; checked in builds with assertions.
    [[maybe_unused]] bool is_apart_from(const unsigned char* p,
                                        std::uint64_t length) const noexcept {
        const uintptr_t record = reinterpret_cast<uintptr_t>(base_);
        const uintptr_t data = reinterpret_cast<uintptr_t>(p);
        return data >= record + sizeof(hash2_stream) || (data < record && length <= record - data);
    }

private:
    template <class T>
    T load(std::size_t offset) const noexcept {
        T value;
        std::memcpy(&value, base_ + offset, sizeof value);
        return value;
    }

    template <class T>
    void store(std::size_t offset, const T& value) noexcept {
        std::memcpy(base_ + offset, &value, sizeof value);
    }

    unsigned char* base_;
};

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
    record_access record(ctx);
    record.set_lanes(seed_lanes(seed_a, seed_b));
    record.set_pending(0);
    record.set_byte_count(0);
}

void hash2_update(hash2_stream* ctx, const void* data, std::uint64_t length) noexcept {
    if (length == 0) {
        return;  // changes nothing and reads no byte; data may be null
    }
    const auto* p = static_cast<const unsigned char*>(data);
    record_access record(ctx);
    assert(record.is_apart_from(p, length));
    record.set_byte_count(record.byte_count() + length);

    std::uint64_t pending = record.pending();
    unsigned char* const block = record.block();
    if (pending > 0) {
        const std::uint64_t left = 32 - pending;
        const std::uint64_t take = left < length ? left : length;
        std::memcpy(block + pending, p, take);
        pending += take;
        if (pending < 32) {
            assert(left >= length);
            record.set_pending(pending);
            return;  // only buffered: the lanes are not touched
        }
        p += take;
        length -= take;
    }

    hash2_state lanes = record.lanes();
    if (pending == 32) {
        absorb_block<fetch_family::bytewise>(lanes, block);
    }
    // Whole blocks are absorbed where they lie, one alignment test per call.
    if (length >= 32) {
        p = is_aligned_64(p) ? absorb_blocks<fetch_family::aligned>(lanes, p, length)
                             : absorb_blocks<fetch_family::bytewise>(lanes, p, length);
        length %= 32;
    }
    record.set_lanes(lanes);

    if (length > 0) {
        std::memcpy(block, p, length);
    }
    record.set_pending(length);
}

std::uint64_t hash2_final(hash2_stream* ctx, std::uint64_t* second_out) noexcept {
    record_access record(ctx);
    // The message length in bits, modulo 2^64, with the top bit inverted.
    const std::uint64_t length_word = (record.byte_count() << 3) ^ (std::uint64_t{1} << 63);
    unsigned char length_bytes[8];
    for (unsigned i = 0; i < 8; ++i) {
        length_bytes[i] = static_cast<unsigned char>(length_word >> (8 * i));
    }
    hash2_update(ctx, length_bytes, sizeof length_bytes);

    // The lanes are worked on in a local copy and stored back: the record is
    // left in its spent state.
    hash2_state s = record.lanes();
    const std::uint64_t pending = record.pending();
    if (second_out == nullptr) {
        collapse(s);
        tail_mix64<fetch_family::bytewise>(s, record.block(), pending);
        record.set_lanes(s);
        return digest64(s);
    }
    tail_mix128<fetch_family::bytewise>(s, record.block(), pending);
    record.set_lanes(s);
    const digest_pair result = digest128(s);
    *second_out = result.second;
    return result.first;
}
