// SPDX-License-Identifier: MIT
// The WebAssembly module under the JavaScript package: the library's
// functions over buffers in the module's own memory, which never grows, so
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

alignas(16) unsigned char input[input_size];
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
    return static_cast<std::uint32_t>(hash2_batch_offsets32(
        batch_out, input, input_size, batch_offsets, count, seed,
        per_key_seeds ? batch_seeds : nullptr, validity_offset >= 0 ? batch_validity : nullptr,
        validity_offset >= 0 ? static_cast<std::uint64_t>(validity_offset) : 0));
}
[[clang::export_name("batch128")]] std::uint32_t batch128(std::uint32_t count, std::uint64_t seed,
                                                         std::uint32_t per_key_seeds,
                                                         std::int32_t validity_offset) noexcept {
    return static_cast<std::uint32_t>(hash2_batch128_offsets32(
        batch_out, input, input_size, batch_offsets, count, seed,
        per_key_seeds ? batch_seeds : nullptr, validity_offset >= 0 ? batch_validity : nullptr,
        validity_offset >= 0 ? static_cast<std::uint64_t>(validity_offset) : 0));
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
