// SPDX-License-Identifier: MIT
// The batch functions: many keys in one call, each key's result the one-shot
// function's. The layouts differ only in how key i's bytes are found.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <cstddef>
#include <cstdint>

#include <hash2/detail/hash2_core.hpp>

namespace {

using namespace hash2::core;

struct key_view {
    const unsigned char* data;
    std::uint64_t length;
};

// Which keys are present and under which seed.
struct key_options {
    std::uint64_t seed;
    const std::uint64_t* seeds;
    const std::uint8_t* validity;
    std::uint64_t validity_offset;

    std::uint64_t seed_of(std::size_t i) const noexcept { return seeds ? seeds[i] : seed; }
    bool is_present(std::size_t i) const noexcept {
        if (validity == nullptr) {
            return true;
        }
        const std::uint64_t bit = validity_offset + i;
        return (validity[bit / 8] >> (bit % 8)) & 1u;
    }
};

struct one_word {
    static void hash(std::uint64_t* out, std::size_t i, key_view key, std::uint64_t seed) noexcept {
        out[i] = atonce64(key.data, key.length, seed);
    }
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        out[i] = seed;
    }
};

struct two_words {
    static void hash(std::uint64_t* out, std::size_t i, key_view key, std::uint64_t seed) noexcept {
        const digest_pair r = atonce128(key.data, key.length, seed);
        out[2 * i] = r.first;
        out[2 * i + 1] = r.second;
    }
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        out[2 * i] = seed;
        out[2 * i + 1] = seed;
    }
};

// Hashes keys 0..count-1 as `key_at(i)` finds them; stops at the first key
// `key_at` rejects and returns its index, else `count`. The seed is read
// before the result is written, so out may be the seeds array.
template <class Result, class KeyAt>
std::size_t hash_keys(std::uint64_t* out, std::size_t count, const key_options& options,
                      KeyAt key_at) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t seed = options.seed_of(i);
        if (!options.is_present(i)) {
            Result::missing(out, i, seed);
            continue;
        }
        key_view key;
        if (!key_at(i, key)) {
            return i;
        }
        Result::hash(out, i, key, seed);
    }
    return count;
}

template <class Result, class Offset>
std::size_t hash_offsets(std::uint64_t* out, const void* data, std::uint64_t data_size,
                         const Offset* offsets, std::size_t count,
                         const key_options& options) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return hash_keys<Result>(out, count, options, [=](std::size_t i, key_view& key) {
        const std::uint64_t begin = offsets[i];
        const std::uint64_t end = offsets[i + 1];
        if (end < begin || end > data_size) {
            return false;
        }
        key = {bytes + begin, end - begin};
        return true;
    });
}

template <class Result>
void hash_fixed(std::uint64_t* out, const void* data, std::uint64_t width, std::size_t count,
                const key_options& options) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    hash_keys<Result>(out, count, options, [=](std::size_t i, key_view& key) {
        key = {bytes + i * width, width};
        return true;
    });
}

template <class Result>
void hash_pointers(std::uint64_t* out, const void* const* keys, const std::uint64_t* lengths,
                   std::size_t count, const key_options& options) noexcept {
    hash_keys<Result>(out, count, options, [=](std::size_t i, key_view& key) {
        key = {static_cast<const unsigned char*>(keys[i]), lengths[i]};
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

std::size_t hash2_batch128_offsets32(std::uint64_t* out, const void* data,
                                     std::uint64_t data_size, const std::uint32_t* offsets,
                                     std::size_t count, std::uint64_t seed,
                                     const std::uint64_t* seeds, const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets64(std::uint64_t* out, const void* data,
                                     std::uint64_t data_size, const std::uint64_t* offsets,
                                     std::size_t count, std::uint64_t seed,
                                     const std::uint64_t* seeds, const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

void hash2_batch_fixed(std::uint64_t* out, const void* data, std::uint64_t width,
                       std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                       const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_fixed<one_word>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_fixed(std::uint64_t* out, const void* data, std::uint64_t width,
                          std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                          const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_fixed<two_words>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch_pointers(std::uint64_t* out, const void* const* keys,
                          const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                          const std::uint64_t* seeds, const std::uint8_t* validity,
                          std::uint64_t validity_offset) noexcept {
    hash_pointers<one_word>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_pointers(std::uint64_t* out, const void* const* keys,
                             const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                             const std::uint64_t* seeds, const std::uint8_t* validity,
                             std::uint64_t validity_offset) noexcept {
    hash_pointers<two_words>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}
