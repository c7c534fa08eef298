// A 64-bit and 128-bit non-cryptographic hash: one-shot functions and a
// streaming context.
//
// Results depend only on the bytes, their count and the seeds: not on the
// host's byte order, word size or the alignment of the input. No function
// allocates, keeps state between calls or reads a byte outside the input it is
// given. Functions may run on several threads at once as long as no thread
// writes the bytes being hashed, the result word or a stream record during a
// call on it.
//
// Every pointer and length is taken as valid; there is no error result. When a
// length is 0 the data pointer is never read and may be null.
#pragma once

#include <cstdint>
#if __cplusplus >= 202002L
#include <cstddef>
#include <span>
#include <string_view>
#endif

#if defined(__GNUC__)
#define HASH2_API __attribute__((visibility("default")))
#else
#define HASH2_API
#endif

// Four 64-bit lanes of hash state.
struct hash2_state {
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t c;
    std::uint64_t d;
};

// The 64-bit hash of the `length` bytes at `data` under `seed`.
HASH2_API std::uint64_t hash2_atonce(const void* data, std::uint64_t length,
                                     std::uint64_t seed) noexcept;

// The 128-bit hash of the `length` bytes at `data` under `seed`: returns the
// first word and stores the second through `second_out`. A null `second_out`
// is allowed: nothing is stored and the first word is still returned. The
// first word is unrelated to hash2_atonce of the same input.
HASH2_API std::uint64_t hash2_atonce128(std::uint64_t* second_out, const void* data,
                                        std::uint64_t length, std::uint64_t seed) noexcept;

// A caller-owned context for hashing a message passed in pieces. It is a
// plain record: copying it forks a message in progress, and both copies may
// be continued independently.
//
// Use: hash2_init, any number of hash2_update, then one hash2_final. The
// result depends on the bytes and the seeds, not on how the message is cut,
// and differs from the one-shot results for the same bytes.
//
// hash2_final changes the record in place (it appends the message's length
// word). A second hash2_final, or further updates and a final, continue from
// that spent state: they compute neither the first result again nor the hash
// of the longer message. Call hash2_init to start a new message.
struct alignas(16) hash2_stream {
    hash2_state lanes;
    unsigned char block[32];   // bytes of the incomplete block; the first `pending` are valid
    std::uint64_t pending;     // 0..31 between calls
    std::uint64_t byte_count;  // bytes passed since hash2_init, modulo 2^64
};

HASH2_API void hash2_init(hash2_stream* ctx, std::uint64_t seed_a, std::uint64_t seed_b) noexcept;

HASH2_API void hash2_update(hash2_stream* ctx, const void* data, std::uint64_t length) noexcept;

// Closes the message. With `second_out` null, returns the 64-bit hash;
// otherwise returns the first word of the 128-bit hash and stores the second
// through `second_out`.
HASH2_API std::uint64_t hash2_final(hash2_stream* ctx, std::uint64_t* second_out) noexcept;

#if __cplusplus >= 202002L
// C++20 conveniences over the functions above: the same results, taken from
// a string view or a span of bytes.

// The 128-bit hash as its two words.
struct hash2_128 {
    std::uint64_t first;
    std::uint64_t second;

    friend constexpr bool operator==(const hash2_128&, const hash2_128&) = default;
};

inline std::uint64_t hash2_atonce(std::string_view text, std::uint64_t seed = 0) noexcept {
    return hash2_atonce(text.data(), text.size(), seed);
}

inline std::uint64_t hash2_atonce(std::span<const std::byte> bytes,
                                  std::uint64_t seed = 0) noexcept {
    return hash2_atonce(bytes.data(), bytes.size(), seed);
}

inline hash2_128 hash2_atonce128(std::string_view text, std::uint64_t seed = 0) noexcept {
    hash2_128 result{};
    result.first = hash2_atonce128(&result.second, text.data(), text.size(), seed);
    return result;
}

inline hash2_128 hash2_atonce128(std::span<const std::byte> bytes,
                                 std::uint64_t seed = 0) noexcept {
    hash2_128 result{};
    result.first = hash2_atonce128(&result.second, bytes.data(), bytes.size(), seed);
    return result;
}

inline void hash2_update(hash2_stream* ctx, std::string_view text) noexcept {
    hash2_update(ctx, text.data(), text.size());
}

inline void hash2_update(hash2_stream* ctx, std::span<const std::byte> bytes) noexcept {
    hash2_update(ctx, bytes.data(), bytes.size());
}

// Closes the message with the 128-bit result; see hash2_final.
inline hash2_128 hash2_final128(hash2_stream* ctx) noexcept {
    hash2_128 result{};
    result.first = hash2_final(ctx, &result.second);
    return result;
}
#endif
