// SPDX-License-Identifier: MIT
// The batch functions: many keys in one call, each key's result the one-shot
// function's. The layouts differ only in how key i's bytes are found.
//
// Keys are independent, so the work is arranged for the processor to overlap
// them: a loop over the one-shot function branches on each key's length
// (short or long, then how many tail words and how the last one is read),
// and with mixed lengths those branches are mispredicted often enough to
// drain the pipeline every few keys (half the loop's time at 1 to 64 bytes).
// Here keys go a chunk at a time: a first pass finds each key and takes its
// shape with no branch on its length or presence (offsets are tested by a
// branch that valid offsets never take), and prefetches it; then each
// shape's keys run through straight-line code for that shape, one after
// another, with nothing to mispredict and nothing linking one key's chain to
// the next. Keys of one length, which a loop predicts anyway, skip the
// chunks: they are hashed as they are found. The measurements are in
// bench/results/batch-*.md.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <hash2/detail/hash2_core.hpp>

namespace {

using namespace hash2::core;

// The caller's arrays need no alignment: every element is copied in or out.
template <class T>
[[gnu::always_inline]] inline T element(const void* array, std::size_t i) noexcept {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(array) + i * sizeof(T), sizeof value);
    return value;
}

[[gnu::always_inline]] inline void store_word(std::uint64_t* out, std::size_t i,
                                              std::uint64_t value) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(out) + i * sizeof value, &value, sizeof value);
}

// Which keys are present and under which seed.
struct key_options {
    std::uint64_t seed;
    const std::uint64_t* seeds;
    const std::uint8_t* validity;
    std::uint64_t validity_offset;

    std::uint64_t seed_of(std::size_t i) const noexcept {
        return seeds ? element<std::uint64_t>(seeds, i) : seed;
    }
    // 1 where key i is present, else 0.
    std::uint64_t presence(std::size_t i) const noexcept {
        if (validity == nullptr) {
            return 1;
        }
        const std::uint64_t bit = validity_offset + i;
        return (validity[bit / 8] >> (bit % 8)) & 1u;
    }
};

// What a key's hashing takes: whether it has whole blocks (more than 32
// bytes), how many words its tail has (the bytes after the blocks; all of a
// shorter key) and how the last of them is read.
enum key_shape : unsigned {
    // Up to 32 bytes. 0 to 4 tail words; with 1 to 4 the last one (possibly
    // partial) is read as the eight bytes that end the key, which has 8
    // bytes or more.
    short_tail_words = 0,
    one_to_three_bytes = 5,   // read as three single bytes
    four_to_seven_bytes = 6,  // read as two overlapping 4-byte words
    // More than 32 bytes: blocks, then 0 to 4 tail words, the last read as
    // the eight bytes that end the key.
    long_tail_words = 7,
    missing_key = 12,
    shape_count = 13,
};

// The 64-bit result: lanes a and b carry the tail; long keys collapse c and
// d into them after their blocks.
struct one_word {
    struct lanes {
        std::uint64_t a, b;
    };
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return {seed, length};  // lanes a and b of seed_lanes(seed, length)
    }
    [[gnu::always_inline]] static lanes after_blocks(const unsigned char* key, std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
        hash2_state s = seed_lanes(seed, length);
        absorb_blocks<fetch_family::bytewise>(s, key, length);
        collapse(s);
        return {s.a, s.b};
    }
    // The tail step with multiplier K<Step>, as tail_mix64 pairs the lanes.
    template <unsigned Step>
    [[gnu::always_inline]] static void step(lanes& s, std::uint64_t v) noexcept {
        if constexpr (Step % 2 == 0) {
            mul_mix(s.a, s.b, v, Step == 4 ? K4 : K2);
        } else {
            mul_mix(s.b, s.a, v, Step == 3 ? K3 : K1);
        }
    }
    static void finish(std::uint64_t* out, std::size_t i, const lanes& s) noexcept {
        store_word(out, i, digest64({s.a, s.b, 0, 0}));
    }
    // A missing key: the empty key under the seed's complement.
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        finish(out, i, seeded(~seed, 0));
    }
};

// The 128-bit result: all four lanes.
struct two_words {
    using lanes = hash2_state;
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return seed_lanes(seed, length);
    }
    [[gnu::always_inline]] static lanes after_blocks(const unsigned char* key, std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
        hash2_state s = seed_lanes(seed, length);
        absorb_blocks<fetch_family::bytewise>(s, key, length);
        return s;
    }
    // The tail step with multiplier K<Step>, as tail_mix128 pairs the lanes.
    template <unsigned Step>
    [[gnu::always_inline]] static void step(lanes& s, std::uint64_t v) noexcept {
        if constexpr (Step == 4) {
            mul_mix(s.a, s.d, v, K4);
        } else if constexpr (Step == 3) {
            mul_mix(s.b, s.a, v, K3);
        } else if constexpr (Step == 2) {
            mul_mix(s.c, s.b, v, K2);
        } else {
            mul_mix(s.d, s.c, v, K1);
        }
    }
    static void finish(std::uint64_t* out, std::size_t i, const lanes& s) noexcept {
        const digest_pair r = digest128(s);
        store_word(out, 2 * i, r.first);
        store_word(out, 2 * i + 1, r.second);
    }
    // A missing key: the empty key under the seed's complement.
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        finish(out, i, seeded(~seed, 0));
    }
};

// Key i's result, where its shape is Shape.
template <class Result, unsigned Shape>
[[gnu::always_inline]] inline void hash_key(std::uint64_t* out, std::size_t i,
                                            const unsigned char* p, std::uint64_t n,
                                            std::uint64_t seed) noexcept {
    if constexpr (Shape == missing_key) {
        Result::missing(out, i, seed);
        return;
    } else {
        constexpr bool is_long = Shape >= long_tail_words;
        constexpr unsigned words = is_long ? Shape - long_tail_words : Shape;
        typename Result::lanes s;
        if constexpr (is_long) {
            s = Result::after_blocks(p, n, seed);
            p += n - n % 32;
        } else {
            s = Result::seeded(seed, n);
        }
        if constexpr (Shape == one_to_three_bytes) {
            Result::template step<1>(s, fetch_short_le(p, static_cast<unsigned>(n)));
        } else if constexpr (Shape == four_to_seven_bytes) {
            const std::uint64_t low = load_le<std::uint32_t>(p);
            const std::uint64_t high = load_le<std::uint32_t>(p + n - 4);
            Result::template step<1>(s, low | high << (8 * (n - 4)));
        } else if constexpr (words > 0) {
            const std::uint64_t tail_n = is_long ? n % 32 : n;
            // All but the last word whole, taken as mix_tail takes them.
            if constexpr (words >= 4) {
                Result::template step<4>(s, load_le<std::uint64_t>(p + 8 * (words - 4)));
            }
            if constexpr (words >= 3) {
                Result::template step<3>(s, load_le<std::uint64_t>(p + 8 * (words - 3)));
            }
            if constexpr (words >= 2) {
                Result::template step<2>(s, load_le<std::uint64_t>(p + 8 * (words - 2)));
            }
            // The last word's n % 8 bytes (8 where that is 0) end the key,
            // which has 8 bytes or more: the eight bytes that end it,
            // shifted down.
            Result::template step<1>(
                s, load_le<std::uint64_t>(p + tail_n - 8) >> ((0 - tail_n) % 8 * 8));
        }
        Result::finish(out, i, s);
    }
}

// The shape of a present key of n bytes.
constexpr unsigned shape_by_length(std::uint64_t n) noexcept {
    if (n > 32) {
        return long_tail_words + static_cast<unsigned>((n % 32 + 7) / 8);
    }
    if (n >= 1 && n <= 7) {
        return n < 4 ? one_to_three_bytes : four_to_seven_bytes;
    }
    return static_cast<unsigned>((n + 7) / 8);
}

// The shapes of lengths 0 to 64, where every length has the shape of one of
// them: a table, since the plain form branches on the length, and mixed
// lengths mispredict such branches (compilers turn even its arithmetic form
// into jumps in places).
struct shape_table {
    std::uint8_t shapes[65];
    constexpr shape_table() noexcept : shapes() {
        for (unsigned n = 0; n <= 64; ++n) {
            shapes[n] = static_cast<std::uint8_t>(shape_by_length(n));
        }
    }
};
inline constexpr shape_table shapes_by_length;

[[gnu::always_inline]] inline unsigned shape_of(std::uint64_t n) noexcept {
    // A key of more than 32 bytes has the shape of the one of 33 to 64 bytes
    // with the same tail.
    const std::uint64_t is_long = 0 - static_cast<std::uint64_t>(n > 32);
    const std::uint64_t like = (n & ~is_long) | ((33 + (n - 1) % 32) & is_long);
    return shapes_by_length.shapes[like];
}

inline constexpr unsigned chunk_size = 255;

// Keys first + j of a chunk of one shape, for j = index(k), k < count.
template <class Result, unsigned Shape, class Index>
[[gnu::always_inline]] inline void hash_shape(std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index) noexcept {
    for (unsigned k = 0; k < count; ++k) {
        const unsigned j = index(k);
        hash_key<Result, Shape>(out, first + j, keys[j], lengths[j], options.seed_of(first + j));
    }
}

template <class Result, class Index, unsigned... Shapes>
[[gnu::always_inline]] inline void hash_shape(unsigned shape, std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index,
                                              std::integer_sequence<unsigned, Shapes...>) noexcept {
    ((shape == Shapes ? hash_shape<Result, Shapes>(out, first, keys, lengths, count, options, index)
                      : void()),
     ...);
}

template <class Result, class Index>
[[gnu::always_inline]] inline void hash_shape(unsigned shape, std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index) noexcept {
    hash_shape<Result>(shape, out, first, keys, lengths, count, options, index,
                       std::make_integer_sequence<unsigned, shape_count>());
}

// Hashes keys first..end-1 (at most chunk_size) as `key_at(i, p, n)` finds
// them, stopping at the first key it rejects; returns the index it stopped
// at. A key's seed is read just before its result is written, and no other
// key's result is written in between, so out may be the seeds.
template <class Result, class KeyAt>
[[gnu::always_inline]] inline std::size_t hash_chunk(std::uint64_t* out, std::size_t first,
                                                     std::size_t end, const key_options& options,
                                                     KeyAt key_at, bool& one_shape) noexcept {
    const unsigned char* keys[chunk_size];
    std::uint64_t lengths[chunk_size];
    std::uint8_t shapes[chunk_size];
    const key_options o = options;
    // Finds the keys and takes their shapes with no branch on a key's
    // length or presence; a rejected key is looked for only where the chunk
    // has one.
    const unsigned size = static_cast<unsigned>(end - first);
    bool all_found = true;
    unsigned any_shape = 0;
    unsigned every_shape = ~0u;
    for (unsigned j = 0; j < size; ++j) {
        all_found &= key_at(first + j, keys[j], lengths[j]);
        __builtin_prefetch(keys[j]);
        const unsigned present = static_cast<unsigned>(o.presence(first + j));
        const unsigned found = shape_of(lengths[j]);
        const unsigned shape = found ^ ((found ^ missing_key) & (present - 1));
        shapes[j] = static_cast<std::uint8_t>(shape);
        any_shape |= shape;
        every_shape &= shape;
    }
    unsigned count = size;
    if (!all_found) {
        const unsigned char* p = nullptr;
        std::uint64_t n = 0;
        count = 0;
        while (key_at(first + count, p, n)) {
            ++count;
        }
        every_shape = ~any_shape;  // not known to be one shape
    }
    one_shape = count > 0 && any_shape == every_shape;
    if (one_shape) {
        // One shape, as with keys of one width: in order, with no sorting.
        hash_shape<Result>(any_shape, out, first, keys, lengths, count, o,
                           [](unsigned k) { return k; });
        return first + count;
    }
    // Sorted by shape, each shape's keys through straight-line code in turn.
    std::uint8_t by_shape[shape_count][chunk_size];
    unsigned shape_counts[shape_count] = {};
    for (unsigned j = 0; j < count; ++j) {
        const unsigned shape = shapes[j];
        by_shape[shape][shape_counts[shape]++] = static_cast<std::uint8_t>(j);
    }
    for (unsigned shape = 0; shape < shape_count; ++shape) {
        const std::uint8_t* list = by_shape[shape];
        hash_shape<Result>(shape, out, first, keys, lengths, shape_counts[shape], o,
                           [list](unsigned k) { return list[k]; });
    }
    return first + count;
}

// Hashes keys from `first` on as long as each has `length` bytes (of shape
// Shape), as `key_at` finds them; returns the index of the first that has
// not, or `count`. For keys of one length: no chunk is gathered.
template <class Result, unsigned Shape, class KeyAt>
[[gnu::always_inline]] inline std::size_t hash_run(std::uint64_t* out, std::size_t first,
                                                   std::size_t count, std::uint64_t length,
                                                   const key_options& options,
                                                   KeyAt key_at) noexcept {
    // One loop for one seed and one for a seed per key: with the choice
    // made in the loop, clang 14 loads the seed through a chosen address
    // every key, which ran keys of 16 bytes at less than half the speed.
    const auto run = [&](auto seed_of) {
        std::size_t i = first;
        for (; i < count; ++i) {
            const unsigned char* p;
            std::uint64_t n;
            if (!key_at(i, p, n) || n != length) {
                break;
            }
            hash_key<Result, Shape>(out, i, p, length, seed_of(i));
        }
        return i;
    };
    if (options.seeds == nullptr) {
        const std::uint64_t seed = options.seed;
        return run([seed](std::size_t) { return seed; });
    }
    const std::uint64_t* seeds = options.seeds;
    return run([seeds](std::size_t i) { return element<std::uint64_t>(seeds, i); });
}

template <class Result, class KeyAt, unsigned... Shapes>
[[gnu::always_inline]] inline std::size_t hash_run(
    std::uint64_t* out, std::size_t first, std::size_t count, std::uint64_t length,
    const key_options& options, KeyAt key_at, std::integer_sequence<unsigned, Shapes...>) noexcept {
    const unsigned shape = shape_of(length);
    std::size_t stopped = first;
    ((shape == Shapes
          ? (stopped = hash_run<Result, Shapes>(out, first, count, length, options, key_at))
          : 0),
     ...);
    return stopped;
}

// Hashes keys 0..count-1; returns `count`, or the index of the first key
// `key_at` rejects, present or missing. Keys go a chunk at a time, except
// that after a chunk of one shape (and with every key present) the keys
// that follow are taken in a run for as long as they keep one length.
template <class Result, class KeyAt>
std::size_t hash_keys(std::uint64_t* out, std::size_t count, const key_options& options,
                      KeyAt key_at) noexcept {
    bool try_run = options.validity == nullptr;
    std::size_t first = 0;
    while (first < count) {
        if (try_run) {
            const unsigned char* p;
            std::uint64_t n;
            if (key_at(first, p, n)) {
                first = hash_run<Result>(out, first, count, n, options, key_at,
                                         std::make_integer_sequence<unsigned, missing_key>());
            }
            if (first == count) {
                break;
            }
        }
        const std::size_t end = count - first < chunk_size ? count : first + chunk_size;
        bool one_shape = false;
        const std::size_t stopped = hash_chunk<Result>(out, first, end, options, key_at, one_shape);
        if (stopped < end) {
            return stopped;
        }
        try_run = one_shape && options.validity == nullptr;
        first = end;
    }
    return count;
}

template <class Result, class Offset>
std::size_t hash_offsets(std::uint64_t* out, const void* data, std::uint64_t data_size,
                         const Offset* offsets, std::size_t count,
                         const key_options& options) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return hash_keys<Result>(out, count, options,
                             [=](std::size_t i, const unsigned char*& p, std::uint64_t& n) {
                                 // Signed offsets are sign-extended: a negative one is
                                 // above any buffer's size.
                                 const auto begin =
                                     static_cast<std::uint64_t>(element<Offset>(offsets, i));
                                 const auto end =
                                     static_cast<std::uint64_t>(element<Offset>(offsets, i + 1));
                                 // A rejected key is taken as empty at the buffer's start: no
                                 // address is formed outside the buffer. A branch, not a
                                 // select: as a select (clang 14 made one) the key's address
                                 // waits for both offsets and the test, a longer chain before
                                 // the key's first load (16-byte keys 0.72x the one-shot loop
                                 // in cache); the branch is predicted, as offsets are valid.
                                 if ((end < begin) | (end > data_size)) [[unlikely]] {
                                     p = bytes;
                                     n = 0;
                                     return false;
                                 }
                                 p = bytes + begin;
                                 n = end - begin;
                                 return true;
                             });
}

template <class Result>
void hash_fixed(std::uint64_t* out, const void* data, std::uint64_t width, std::size_t count,
                const key_options& options) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    hash_keys<Result>(out, count, options,
                      [=](std::size_t i, const unsigned char*& p, std::uint64_t& n) {
                          p = bytes + i * width;
                          n = width;
                          return true;
                      });
}

// Key pointers of type Pointer (const void* or const char*).
template <class Result, class Pointer>
void hash_pointers(std::uint64_t* out, const Pointer* keys, const std::uint64_t* lengths,
                   std::size_t count, const key_options& options) noexcept {
    hash_keys<Result>(out, count, options,
                      [=](std::size_t i, const unsigned char*& p, std::uint64_t& n) {
                          p = reinterpret_cast<const unsigned char*>(element<Pointer>(keys, i));
                          n = element<std::uint64_t>(lengths, i);
                          return true;
                      });
}

}  // namespace

std::size_t hash2_batch_offsets32(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                  const std::uint32_t* offsets, std::size_t count,
                                  std::uint64_t seed, const std::uint64_t* seeds,
                                  const std::uint8_t* validity,
                                  std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets64(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                  const std::uint64_t* offsets, std::size_t count,
                                  std::uint64_t seed, const std::uint64_t* seeds,
                                  const std::uint8_t* validity,
                                  std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets32(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                     const std::uint32_t* offsets, std::size_t count,
                                     std::uint64_t seed, const std::uint64_t* seeds,
                                     const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets64(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                     const std::uint64_t* offsets, std::size_t count,
                                     std::uint64_t seed, const std::uint64_t* seeds,
                                     const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets32_signed(std::uint64_t* out, const void* data,
                                         std::uint64_t data_size, const std::int32_t* offsets,
                                         std::size_t count, std::uint64_t seed,
                                         const std::uint64_t* seeds, const std::uint8_t* validity,
                                         std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets32_signed(std::uint64_t* out, const void* data,
                                            std::uint64_t data_size, const std::int32_t* offsets,
                                            std::size_t count, std::uint64_t seed,
                                            const std::uint64_t* seeds, const std::uint8_t* validity,
                                            std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets64_signed(std::uint64_t* out, const void* data,
                                         std::uint64_t data_size, const std::int64_t* offsets,
                                         std::size_t count, std::uint64_t seed,
                                         const std::uint64_t* seeds, const std::uint8_t* validity,
                                         std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets64_signed(std::uint64_t* out, const void* data,
                                            std::uint64_t data_size, const std::int64_t* offsets,
                                            std::size_t count, std::uint64_t seed,
                                            const std::uint64_t* seeds, const std::uint8_t* validity,
                                            std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

void hash2_batch_fixed(std::uint64_t* out, const void* data, std::uint64_t width, std::size_t count,
                       std::uint64_t seed, const std::uint64_t* seeds, const std::uint8_t* validity,
                       std::uint64_t validity_offset) noexcept {
    hash_fixed<one_word>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_fixed(std::uint64_t* out, const void* data, std::uint64_t width,
                          std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                          const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_fixed<two_words>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch_pointers(std::uint64_t* out, const void* const* keys, const std::uint64_t* lengths,
                          std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                          const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_pointers<one_word>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_pointers(std::uint64_t* out, const void* const* keys,
                             const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                             const std::uint64_t* seeds, const std::uint8_t* validity,
                             std::uint64_t validity_offset) noexcept {
    hash_pointers<two_words>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch_strings(std::uint64_t* out, const char* const* keys, const std::uint64_t* lengths,
                         std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                         const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_pointers<one_word>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_strings(std::uint64_t* out, const char* const* keys,
                            const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                            const std::uint64_t* seeds, const std::uint8_t* validity,
                            std::uint64_t validity_offset) noexcept {
    hash_pointers<two_words>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}
