// SPDX-License-Identifier: MIT
// The batch functions: many keys in one call, each key's result the one-shot
// function's. The layouts differ only in how key i's bytes are found.
//
// Keys are independent, so the work is arranged for the processor to overlap
// them: a loop over the one-shot function branches on each key's length
// (short or long, then how many tail words and how the last one is read),
// and with mixed lengths those branches are mispredicted often enough to
// drain the pipeline every few keys. Here the keys are taken a chunk at a
// time: a first pass finds each key, seeds its lanes and sorts it by its
// tail's shape without a branch on the length; long keys then absorb their
// blocks; last, each shape's keys run through straight-line code for that
// shape, one after another, with nothing to mispredict and nothing linking
// one key's chain to the next.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    bool is_present(std::size_t i) const noexcept {
        if (validity == nullptr) {
            return true;
        }
        const std::uint64_t bit = validity_offset + i;
        return (validity[bit / 8] >> (bit % 8)) & 1u;
    }
};

// The shape of a key's tail, the bytes after its whole blocks (all of a key
// of up to 32 bytes): how many words it has and how its last word is read.
enum tail_shape : unsigned {
    no_tail = 0,
    // 1 to 4: that many words, the last one (possibly partial) read as the
    // eight bytes that end the key, shifted; the key has 8 bytes or more.
    one_to_three_bytes = 5,   // the whole key, read as three single bytes
    four_to_seven_bytes = 6,  // the whole key, read as two overlapping 4-byte words
    missing_key = 7,
    shape_count = 8,
};

inline constexpr std::size_t chunk_size = 128;

// The 64-bit result: lanes a and b carry the tail; long keys collapse c and
// d into them after their blocks.
struct one_word {
    struct lanes {
        std::uint64_t a, b;
    };
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return {seed, length};  // lanes a and b of seed_lanes(seed, length)
    }
    static lanes after_blocks(const unsigned char* key, std::uint64_t length,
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
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        store_word(out, i, seed);
    }
};

// The 128-bit result: all four lanes.
struct two_words {
    using lanes = hash2_state;
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return seed_lanes(seed, length);
    }
    static lanes after_blocks(const unsigned char* key, std::uint64_t length,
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
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        store_word(out, 2 * i, seed);
        store_word(out, 2 * i + 1, seed);
    }
};

// Up to chunk_size keys, found and sorted by the shape of their tails.
template <class Result>
struct chunk {
    std::size_t first;  // index of key 0 of the chunk in the batch
    unsigned count = 0;
    unsigned shape_counts[shape_count] = {};
    unsigned long_count = 0;
    std::uint8_t by_shape[shape_count][chunk_size];
    std::uint8_t long_keys[chunk_size];  // present keys longer than 32 bytes
    const unsigned char* key[chunk_size];
    std::uint64_t length[chunk_size];
    const unsigned char* tail[chunk_size];
    std::uint64_t tail_length[chunk_size];
    std::uint64_t seed[chunk_size];
    typename Result::lanes lanes[chunk_size];

    // Takes in the next key. Every step is arithmetic or a store to a computed
    // place: nothing here branches on the key's length or presence.
    void add(const unsigned char* p, std::uint64_t n, std::uint64_t key_seed,
             bool present) noexcept {
        const unsigned j = count++;
        const bool is_long = n > 32;
        const std::uint64_t tail_start = is_long ? n - n % 32 : 0;
        const std::uint64_t tail_n = n - tail_start;
        unsigned shape = static_cast<unsigned>((tail_n + 7) / 8);
        shape = n - 1 < 7 ? (n < 4 ? one_to_three_bytes : four_to_seven_bytes) : shape;
        shape = present ? shape : missing_key;
        by_shape[shape][shape_counts[shape]++] = static_cast<std::uint8_t>(j);
        long_keys[long_count] = static_cast<std::uint8_t>(j);
        long_count += is_long;
        key[j] = p;
        length[j] = n;
        tail[j] = p + tail_start;
        tail_length[j] = tail_n;
        seed[j] = key_seed;
        lanes[j] = Result::seeded(key_seed, n);
    }

    void absorb_long_keys() noexcept {
        for (unsigned k = 0; k < long_count; ++k) {
            const unsigned j = long_keys[k];
            lanes[j] = Result::after_blocks(key[j], length[j], seed[j]);
        }
    }

    // The keys whose tails have Words words, the last read from the eight
    // bytes that end the key.
    template <unsigned Words>
    [[gnu::always_inline]] void finish_word_tails(std::uint64_t* out) noexcept {
        const unsigned shape = Words;
        for (unsigned k = 0; k < shape_counts[shape]; ++k) {
            const unsigned j = by_shape[shape][k];
            const unsigned char* p = tail[j];
            const std::uint64_t n = tail_length[j];
            typename Result::lanes s = lanes[j];
            if constexpr (Words >= 4) {
                Result::template step<Words>(s, load_le<std::uint64_t>(p + 8 * (Words - 4)));
            }
            if constexpr (Words >= 3) {
                Result::template step<3>(s, load_le<std::uint64_t>(p + 8 * (Words - 3)));
            }
            if constexpr (Words >= 2) {
                Result::template step<2>(s, load_le<std::uint64_t>(p + 8 * (Words - 2)));
            }
            // The last word's n % 8 bytes (8 if none) end the key: the eight
            // bytes before the key's end, shifted, are its value.
            const std::uint64_t last = load_le<std::uint64_t>(p + n - 8) >> (((0 - n) % 8) * 8);
            Result::template step<1>(s, last);
            Result::finish(out, first + j, s);
        }
    }

    void finish(std::uint64_t* out) noexcept {
        for (unsigned k = 0; k < shape_counts[no_tail]; ++k) {
            const unsigned j = by_shape[no_tail][k];
            Result::finish(out, first + j, lanes[j]);
        }
        finish_word_tails<1>(out);
        finish_word_tails<2>(out);
        finish_word_tails<3>(out);
        finish_word_tails<4>(out);
        for (unsigned k = 0; k < shape_counts[one_to_three_bytes]; ++k) {
            const unsigned j = by_shape[one_to_three_bytes][k];
            typename Result::lanes s = lanes[j];
            Result::template step<1>(s, fetch_short_le(key[j], static_cast<unsigned>(length[j])));
            Result::finish(out, first + j, s);
        }
        for (unsigned k = 0; k < shape_counts[four_to_seven_bytes]; ++k) {
            const unsigned j = by_shape[four_to_seven_bytes][k];
            const unsigned char* p = key[j];
            const std::uint64_t n = length[j];
            typename Result::lanes s = lanes[j];
            const std::uint64_t low = load_le<std::uint32_t>(p);
            const std::uint64_t high = load_le<std::uint32_t>(p + n - 4);
            Result::template step<1>(s, low | high << (8 * (n - 4)));
            Result::finish(out, first + j, s);
        }
        for (unsigned k = 0; k < shape_counts[missing_key]; ++k) {
            const unsigned j = by_shape[missing_key][k];
            Result::missing(out, first + j, seed[j]);
        }
    }
};

// Hashes keys 0..count-1 as `key_at(i, p, n)` finds them; stops at the first
// key `key_at` rejects, present or missing, and returns its index, else
// `count`. A chunk's seeds are all read before any of its results is
// written, and a result is written only over its own key's seed, so out may
// be the seeds array.
template <class Result, class KeyAt>
std::size_t hash_keys(std::uint64_t* out, std::size_t count, const key_options& options,
                      KeyAt key_at) noexcept {
    for (std::size_t first = 0; first < count; first += chunk_size) {
        chunk<Result> c;
        c.first = first;
        const std::size_t end = count - first < chunk_size ? count : first + chunk_size;
        std::size_t i = first;
        for (; i < end; ++i) {
            const unsigned char* p;
            std::uint64_t n;
            if (!key_at(i, p, n)) {
                break;
            }
            // A missing key's length is taken as 0: it may be anything, and
            // no address is formed from it.
            const bool present = options.is_present(i);
            c.add(p, present ? n : 0, options.seed_of(i), present);
        }
        c.absorb_long_keys();
        c.finish(out);
        if (i < end) {
            return i;
        }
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
                                 const std::uint64_t begin = element<Offset>(offsets, i);
                                 const std::uint64_t end = element<Offset>(offsets, i + 1);
                                 if (end < begin || end > data_size) {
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

template <class Result>
void hash_pointers(std::uint64_t* out, const void* const* keys, const std::uint64_t* lengths,
                   std::size_t count, const key_options& options) noexcept {
    hash_keys<Result>(out, count, options,
                      [=](std::size_t i, const unsigned char*& p, std::uint64_t& n) {
                          p = static_cast<const unsigned char*>(element<const void*>(keys, i));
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
