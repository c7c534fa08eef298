/* SPDX-License-Identifier: MIT */
/* hash2: a 64-bit and 128-bit non-cryptographic hash, one-shot and streaming.
 *
 * The C interface: plain functions with C linkage over plain records,
 * needing only <stddef.h> and <stdint.h>. Valid C11 and C++11 for any
 * compiler; valid C99 for compilers that can align a member in C99 mode,
 * through GNU's aligned attribute or _Alignas as an extension (GCC, Clang
 * and TCC are tested). Any other C99 compiler stops at an #error rather than
 * lay out hash2_stream with the wrong alignment. C++ callers may prefer
 * <hash2/hash2.hpp>, which includes this header and adds overloads over
 * views, spans and a hasher for unordered containers.
 *
 * Results depend only on the bytes, their count and the seeds: not on the
 * host's byte order, word size or the alignment of the input. No function
 * allocates, keeps state between calls or reads a byte outside the input it
 * is given. Functions may run on several threads at once as long as no thread
 * writes the bytes being hashed, the result word or a stream record during a
 * call on it.
 *
 * Every pointer and length is taken as valid; there is no error result. When
 * a length is 0 the data pointer is never read and may be null.
 *
 * Within a major version the functions, the records' layout and every hash
 * value stay the same.
 *
 * Not for passwords, message authentication or any use where an adversary
 * chooses inputs: the hash is not cryptographic. */
#ifndef HASH2_HASH2_H
#define HASH2_HASH2_H

#include <stddef.h>
#include <stdint.h>

#define HASH2_VERSION_MAJOR 1
#define HASH2_VERSION_MINOR 0
#define HASH2_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, as hash2_version() returns it. */
#define HASH2_VERSION_NUMBER \
    (HASH2_VERSION_MAJOR * 10000 + HASH2_VERSION_MINOR * 100 + HASH2_VERSION_PATCH)

/* The helper macros below are restored to the includer's definitions at the
 * end of this header, so they neither clash with nor leak into user code. */
#pragma push_macro("HASH2_API")
#pragma push_macro("HASH2_NOEXCEPT")
#pragma push_macro("HASH2_ALIGN16")
#pragma push_macro("HASH2_NODISCARD")
#undef HASH2_API
#undef HASH2_NOEXCEPT
#undef HASH2_ALIGN16
#undef HASH2_NODISCARD

/* Declarations have default visibility, so that code built with hidden
 * visibility (-fvisibility=hidden, or this header included inside
 * `#pragma GCC visibility push(hidden)`) still links the shared library. The
 * library's own sources define HASH2_BUILDING_LIBRARY: a static copy's
 * definitions are then hidden, and since the linker keeps the stricter
 * visibility, a user's shared object that links it exports nothing of it. */
#if defined(__GNUC__) && (!defined(HASH2_BUILDING_LIBRARY) || defined(HASH2_BUILDING_SHARED))
#define HASH2_API __attribute__((visibility("default")))
#else
#define HASH2_API
#endif

#if defined(__cplusplus)
#define HASH2_NOEXCEPT noexcept
#define HASH2_ALIGN16 alignas(16)
#elif defined(__GNUC__)
#define HASH2_NOEXCEPT
#define HASH2_ALIGN16 __attribute__((aligned(16)))
#elif (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L) || defined(__TINYC__)
#define HASH2_NOEXCEPT
#define HASH2_ALIGN16 _Alignas(16)
#else
#error "<hash2/hash2.h> needs C11, C++11 or a C99 compiler with GNU attributes or _Alignas"
#endif

/* On the calls whose result says how much of the work was done: ignoring it
 * draws a warning (C++17's [[nodiscard]], which a cast to void silences;
 * in C and older C++, GNU's warn_unused_result, which under GCC it does
 * not). */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define HASH2_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define HASH2_NODISCARD __attribute__((warn_unused_result))
#else
#define HASH2_NODISCARD
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* Four 64-bit lanes of hash state. */
typedef struct hash2_state {
    uint64_t a;
    uint64_t b;
    uint64_t c;
    uint64_t d;
} hash2_state;

/* A caller-owned context for hashing a message passed in pieces; 80 bytes,
 * aligned to 16. It is a plain record: copying it forks a message in
 * progress, and both copies may be continued independently.
 *
 * The type is declared aligned to 16, and that is part of the ABI, but the
 * library assumes no alignment of a record: it may be at any address, as an
 * FFI that mirrors the struct or allocates 80 bytes places it, and its bytes
 * may be copied to any other address and continued there.
 *
 * Use: hash2_init, any number of hash2_update, then one hash2_final. The
 * result depends on the bytes and the seeds, not on how the message is cut,
 * and differs from the one-shot results for the same bytes.
 *
 * hash2_final changes the record in place (it appends the message's length
 * word). A second hash2_final, or further updates and a final, continue from
 * that spent state: they compute neither the first result again nor the hash
 * of the longer message. Call hash2_init to start a new message; to read a
 * result and go on, close a copy. */
typedef struct hash2_stream {
    HASH2_ALIGN16 hash2_state lanes;
    unsigned char block[32]; /* bytes of the incomplete block; the first `pending` are valid */
    uint64_t pending;        /* 0..31 between calls */
    uint64_t byte_count;     /* bytes passed since hash2_init, modulo 2^64 */
} hash2_stream;

/* The 64-bit hash of the `length` bytes at `data` under `seed`. The empty
 * input under seed 0 hashes to 0. */
HASH2_API uint64_t hash2_atonce(const void* data, uint64_t length, uint64_t seed) HASH2_NOEXCEPT;

/* The 128-bit hash of the `length` bytes at `data` under `seed`: returns the
 * first word and stores the second through `second_out`. A null `second_out`
 * is allowed: nothing is stored and the first word is still returned. The
 * first word is unrelated to hash2_atonce of the same input. */
HASH2_API uint64_t hash2_atonce128(uint64_t* second_out, const void* data, uint64_t length,
                                   uint64_t seed) HASH2_NOEXCEPT;

/* Starts a message under two seed words; they are not interchangeable.
 * Under seeds (0, 0) messages that differ only in a first block of the form
 * (x, y, 0, 1) against (x, y, 1, 0), as little-endian words, collide: where
 * keys may be sparse, choose the seed words at random. */
HASH2_API void hash2_init(hash2_stream* ctx, uint64_t seed_a, uint64_t seed_b) HASH2_NOEXCEPT;

/* Adds `length` bytes at `data`, any alignment, to the message. The bytes
 * must not overlap the record itself (builds with assertions check it). */
HASH2_API void hash2_update(hash2_stream* ctx, const void* data, uint64_t length) HASH2_NOEXCEPT;

/* Closes the message. With `second_out` null, returns the 64-bit hash;
 * otherwise returns the first word of the 128-bit hash and stores the second
 * through `second_out`. */
HASH2_API uint64_t hash2_final(hash2_stream* ctx, uint64_t* second_out) HASH2_NOEXCEPT;

/* Batches: many keys in one call, key i's result the same as the one-shot
 * function's for the same bytes and seed.
 *
 * Seeds: with `seeds` null every key is hashed under `seed`; otherwise key i
 * is hashed under seeds[i] and `seed` is ignored. The 64-bit forms may write
 * their results over the seeds (out == seeds), which is how a row of several
 * columns is hashed: column by column, each key seeded by its row's hash so
 * far. Any other overlap between `out` and what the call reads is not
 * allowed, and the 128-bit forms' results must not overlap the seeds.
 *
 * Missing keys: with `validity` null every key is present; otherwise key i
 * is present when bit (validity_offset + i) of the bitmap is set, bit j
 * being bit (j % 8) of byte j / 8, least significant first (Apache Arrow's
 * order). A missing key's bytes are never read; its result is the empty
 * key's under the complement of its seed (~seed), 64-bit or 128-bit: it
 * differs from a present empty key's and from its seed, so a missing value
 * counts in a row's hash where it stands.
 *
 * 128-bit results are pairs: out[2 * i] is key i's first word (the value
 * hash2_atonce128 returns) and out[2 * i + 1] its second.
 *
 * No alignment is needed of any array. With `count` 0 nothing is read or
 * written, and every pointer may be null. */

/* Keys as one data buffer of `data_size` bytes and `count + 1` offsets, the
 * layout of Apache Arrow's binary and string arrays (32-bit offsets) and
 * large arrays (64-bit): key i is the bytes from offsets[i] to
 * offsets[i + 1]. Offsets need not start at 0 (a slice of an array). Every
 * key's offsets are checked, a missing key's too, as Arrow requires them in
 * order for null entries as well: the call returns `count` when every key
 * was in order and within the buffer, or else the index of the first key
 * whose end is below its start or above `data_size`; the keys before it are
 * hashed, and that key and those after it are not and their results not
 * written. The result must be read: it is the only sign of a bad key.
 *
 * Arrow's own offsets are signed (int32_t, int64_t): the _signed forms take
 * them as they are, a negative offset being out of order; the plain forms
 * take unsigned offsets. */
HASH2_NODISCARD HASH2_API size_t hash2_batch_offsets32(
    uint64_t* out, const void* data, uint64_t data_size, const uint32_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch_offsets64(
    uint64_t* out, const void* data, uint64_t data_size, const uint64_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch128_offsets32(
    uint64_t* out, const void* data, uint64_t data_size, const uint32_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch128_offsets64(
    uint64_t* out, const void* data, uint64_t data_size, const uint64_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch_offsets32_signed(
    uint64_t* out, const void* data, uint64_t data_size, const int32_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch_offsets64_signed(
    uint64_t* out, const void* data, uint64_t data_size, const int64_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch128_offsets32_signed(
    uint64_t* out, const void* data, uint64_t data_size, const int32_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_NODISCARD HASH2_API size_t hash2_batch128_offsets64_signed(
    uint64_t* out, const void* data, uint64_t data_size, const int64_t* offsets, size_t count,
    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
    uint64_t validity_offset) HASH2_NOEXCEPT;

/* `count` keys of `width` bytes each, back to back from `data` (integers,
 * fixed-size binary, NumPy's S arrays). */
HASH2_API void hash2_batch_fixed(uint64_t* out, const void* data, uint64_t width, size_t count,
                                 uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
                                 uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_API void hash2_batch128_fixed(uint64_t* out, const void* data, uint64_t width, size_t count,
                                    uint64_t seed, const uint64_t* seeds, const uint8_t* validity,
                                    uint64_t validity_offset) HASH2_NOEXCEPT;

/* Key i is the lengths[i] bytes at keys[i]; a key of length 0 may be null.
 * The _strings forms take the keys as an array of `const char*` (names, Arrow
 * or argv-style arrays) with no cast; the bytes are the same. */
HASH2_API void hash2_batch_pointers(uint64_t* out, const void* const* keys, const uint64_t* lengths,
                                    size_t count, uint64_t seed, const uint64_t* seeds,
                                    const uint8_t* validity, uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_API void hash2_batch128_pointers(uint64_t* out, const void* const* keys,
                                       const uint64_t* lengths, size_t count, uint64_t seed,
                                       const uint64_t* seeds, const uint8_t* validity,
                                       uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_API void hash2_batch_strings(uint64_t* out, const char* const* keys, const uint64_t* lengths,
                                   size_t count, uint64_t seed, const uint64_t* seeds,
                                   const uint8_t* validity, uint64_t validity_offset) HASH2_NOEXCEPT;
HASH2_API void hash2_batch128_strings(uint64_t* out, const char* const* keys,
                                      const uint64_t* lengths, size_t count, uint64_t seed,
                                      const uint64_t* seeds, const uint8_t* validity,
                                      uint64_t validity_offset) HASH2_NOEXCEPT;

/* HASH2_VERSION_NUMBER of the library that is linked, which may differ from
 * the header a program was compiled with. */
HASH2_API unsigned hash2_version(void) HASH2_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#pragma pop_macro("HASH2_NODISCARD")
#pragma pop_macro("HASH2_ALIGN16")
#pragma pop_macro("HASH2_NOEXCEPT")
#pragma pop_macro("HASH2_API")

#endif /* HASH2_HASH2_H */
