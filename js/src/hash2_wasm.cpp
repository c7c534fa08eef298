// SPDX-License-Identifier: MIT
// The WebAssembly module under the JavaScript package: the library's
// functions, and a batch loop of its own over the core's one-shot hash,
// over buffers in the module's own memory, which never grows, so
// a view of it stays valid for the module's life. JavaScript writes the
// input into the input buffer and calls; a stream's record lives in
// JavaScript and is copied into the record buffer around each call. The
// module is single-threaded: the pieces state below is the caller's.
#include <hash2/hash2.h>
#include <hash2/detail/hash2_core.hpp>

#include <cstdint>

namespace {

// A piece of input: as large as keeps the module small and a long input
// moves through it in few calls.
constexpr std::uint64_t input_size = 64 * 1024;
// The most keys of one batch call: their offsets, seeds and results fit
// beside the input buffer, which holds their bytes.
constexpr std::uint32_t batch_keys = 4096;

// Eight bytes past the input buffer that a key's last word may read.
alignas(16) unsigned char input[input_size + 8];
alignas(16) std::uint32_t batch_offsets[batch_keys + 1];
alignas(16) std::uint64_t batch_seeds[batch_keys];
alignas(16) std::uint64_t batch_out[2 * batch_keys];
alignas(16) std::uint8_t batch_validity[batch_keys / 8 + 1];
alignas(16) unsigned char record[sizeof(hash2_stream)];
std::uint64_t second_word;
hash2::core::pieces pieces_state;

hash2_stream* stream_record() noexcept {
    return static_cast<hash2_stream*>(static_cast<void*>(record));
}

// The batch's keys are read with no alignment assumed: WebAssembly loads any
// address at the same cost, so choosing a family by the key's address would
// only add a branch that keys at mixed offsets mispredict.
struct key_fetch {
    template <hash2::bits::byte_like Byte>
    [[gnu::always_inline]] static std::uint64_t fetch64(const Byte* p) noexcept {
        return hash2::bits::load_le<std::uint64_t>(p);
    }
    template <hash2::bits::byte_like Byte>
    [[gnu::always_inline]] static std::uint64_t fetch32(const Byte* p) noexcept {
        return hash2::bits::load_le<std::uint32_t>(p);
    }
};

}  // namespace

// The last word of a key's tail of n bytes, its k = n mod 8 bytes at p (8
// where n is a multiple of 8), as one 8-byte load masked to them: no branch
// on k, which keys of mixed lengths mispredict. The load may pass the key's
// end by up to 7 bytes, which the input buffer's padding keeps inside it.
template <>
[[gnu::always_inline]] constexpr std::uint64_t hash2::bits::fetch_tail_le<key_fetch, unsigned char>(
    const unsigned char* p, std::uint64_t n) noexcept {
    const unsigned missing_bytes = static_cast<unsigned>(-n % 8);
    return load_le<std::uint64_t>(p) & (~std::uint64_t{0} >> (8 * missing_bytes));
}

namespace {

[[gnu::always_inline]] inline std::uint64_t atonce64_key(const unsigned char* key,
                                                         std::uint32_t length,
                                                         std::uint64_t seed) noexcept {
    return length > 32 ? hash2::core::atonce64_blocks<key_fetch>(key, length, seed)
                       : hash2::core::atonce64_short<key_fetch>(key, length, seed);
}

// The keys at batch_offsets under `seed`, or batch_seeds with
// `per_key_seeds`; with `validity_offset` >= 0 a clear bit of batch_validity
// from that bit on marks a missing key. Returns the count of keys hashed:
// the first whose offsets decrease or pass the input buffer stops it.
template <class Hash, class Missing>
[[gnu::always_inline]] inline std::uint32_t hash_batch(std::uint32_t count, std::uint64_t seed,
                                                       std::uint32_t per_key_seeds,
                                                       std::int32_t validity_offset, Hash hash,
                                                       Missing missing) noexcept {
    const std::uint32_t bit0 =
        validity_offset >= 0 ? static_cast<std::uint32_t>(validity_offset) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = batch_offsets[i];
        const std::uint32_t end = batch_offsets[i + 1];
        if (end < start || end > input_size) {
            return i;
        }
        const std::uint64_t s = per_key_seeds ? batch_seeds[i] : seed;
        const std::uint32_t bit = bit0 + i;
        if (validity_offset >= 0 && ((batch_validity[bit / 8] >> (bit % 8)) & 1u) == 0) {
            missing(s, i);
        } else {
            hash(input + start, end - start, s, i);
        }
    }
    return count;
}

}  // namespace

extern "C" {

[[clang::export_name("input")]] unsigned char* input_buffer() noexcept {
    return input;
}
[[clang::export_name("input_size")]] std::uint32_t input_buffer_size() noexcept {
    return input_size;
}
[[clang::export_name("version")]] std::uint32_t version() noexcept {
    return hash2_version();
}
[[clang::export_name("record")]] unsigned char* record_buffer() noexcept {
    return record;
}

// A batch: keys in the input buffer at batch_offsets, under `seed` or,
// with `per_key_seeds`, batch_seeds; with `validity_offset` >= 0 the
// missing keys are the clear bits of batch_validity from that bit on.
// Results in batch_out (pairs for the 128-bit form); returns the count of
// keys hashed, as the C call.
[[clang::export_name("batch_offsets")]] std::uint32_t* batch_offsets_buffer() noexcept {
    return batch_offsets;
}
[[clang::export_name("batch_seeds")]] std::uint64_t* batch_seeds_buffer() noexcept {
    return batch_seeds;
}
[[clang::export_name("batch_out")]] std::uint64_t* batch_out_buffer() noexcept {
    return batch_out;
}
[[clang::export_name("batch_validity")]] std::uint8_t* batch_validity_buffer() noexcept {
    return batch_validity;
}
[[clang::export_name("batch_keys")]] std::uint32_t batch_keys_limit() noexcept {
    return batch_keys;
}
[[clang::export_name("batch64")]] std::uint32_t batch64(std::uint32_t count, std::uint64_t seed,
                                                        std::uint32_t per_key_seeds,
                                                        std::int32_t validity_offset) noexcept {
    return hash_batch(
        count, seed, per_key_seeds, validity_offset,
        [](const unsigned char* key, std::uint32_t length, std::uint64_t s,
           std::uint32_t i) noexcept { batch_out[i] = atonce64_key(key, length, s); },
        // A missing key: the empty key under the seed's complement.
        [](std::uint64_t s, std::uint32_t i) noexcept { batch_out[i] = atonce64_key(input, 0, ~s); });
}
[[clang::export_name("batch128")]] std::uint32_t batch128(std::uint32_t count, std::uint64_t seed,
                                                          std::uint32_t per_key_seeds,
                                                          std::int32_t validity_offset) noexcept {
    return hash_batch(
        count, seed, per_key_seeds, validity_offset,
        [](const unsigned char* key, std::uint32_t length, std::uint64_t s,
           std::uint32_t i) noexcept {
            const auto d = hash2::core::atonce128<key_fetch>(key, length, s);
            batch_out[2 * i] = d.first;
            batch_out[2 * i + 1] = d.second;
        },
        [](std::uint64_t s, std::uint32_t i) noexcept {
            const auto d = hash2::core::atonce128<key_fetch>(input, 0, ~s);
            batch_out[2 * i] = d.first;
            batch_out[2 * i + 1] = d.second;
        });
}

// The one-shot hashes of the first length bytes of the input buffer; the
// 128-bit one returns its first word, and second() the second.
[[clang::export_name("h64")]] std::uint64_t h64(std::uint32_t length, std::uint64_t seed) noexcept {
    return hash2_atonce(input, length, seed);
}
[[clang::export_name("h128")]] std::uint64_t h128(std::uint32_t length,
                                                  std::uint64_t seed) noexcept {
    return hash2_atonce128(&second_word, input, length, seed);
}
[[clang::export_name("second")]] std::uint64_t second() noexcept {
    return second_word;
}

// The one-shot hashes of an input longer than the buffer, which passes
// through it in pieces: start with the whole length, absorb each full
// buffer but the last, finish with what remains.
[[clang::export_name("pieces_start")]] void pieces_start(std::uint64_t length,
                                                         std::uint64_t seed) noexcept {
    pieces_state = hash2::core::start_pieces(length, seed);
}
[[clang::export_name("pieces_absorb")]] void pieces_absorb(std::uint32_t length) noexcept {
    hash2::core::absorb_piece<hash2::bits::fetch_family::aligned>(pieces_state, input, length);
}
[[clang::export_name("pieces_finish64")]] std::uint64_t pieces_finish64(
    std::uint32_t length) noexcept {
    return hash2::core::finish_pieces64<hash2::bits::fetch_family::aligned>(pieces_state, input,
                                                                            length);
}
[[clang::export_name("pieces_finish128")]] std::uint64_t pieces_finish128(
    std::uint32_t length) noexcept {
    const auto d = hash2::core::finish_pieces128<hash2::bits::fetch_family::aligned>(pieces_state,
                                                                                     input, length);
    second_word = d.second;
    return d.first;
}

// The stream's functions over the record buffer.
[[clang::export_name("stream_init")]] void stream_init(std::uint64_t seed_a,
                                                       std::uint64_t seed_b) noexcept {
    hash2_init(stream_record(), seed_a, seed_b);
}
[[clang::export_name("stream_update")]] void stream_update(std::uint32_t length) noexcept {
    hash2_update(stream_record(), input, length);
}
// Closes the record buffer: the caller keeps its own copy of the open one.
[[clang::export_name("stream_final64")]] std::uint64_t stream_final64() noexcept {
    return hash2_final(stream_record(), nullptr);
}
[[clang::export_name("stream_final128")]] std::uint64_t stream_final128() noexcept {
    return hash2_final(stream_record(), &second_word);
}

}  // extern "C"
