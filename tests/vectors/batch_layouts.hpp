// SPDX-License-Identifier: MIT
// One list of keys laid out in every form the batch functions take, and the
// calls that hash them, for the tests that compare the layouts with each
// other and with the one-shot functions.
#ifndef HASH2_TESTS_BATCH_LAYOUTS_HPP
#define HASH2_TESTS_BATCH_LAYOUTS_HPP

#include <hash2/hash2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hash2_test {

// A key's bytes, or a missing key.
using key_bytes = std::optional<std::span<const unsigned char>>;

enum class batch_layout { offsets32, offsets64, fixed, pointers };

inline const char* layout_name(batch_layout layout) {
    switch (layout) {
    case batch_layout::offsets32: return "offsets32";
    case batch_layout::offsets64: return "offsets64";
    case batch_layout::fixed: return "fixed";
    case batch_layout::pointers: return "pointers";
    }
    return "?";
}

// The keys in every layout. Buffers are allocated to their exact size, the
// last key ending at the end of the allocation, so that a sanitizer sees any
// read past a key. Missing keys hold filler bytes in the offsets and fixed
// layouts and a null pointer with a huge length in the pointers layout: a
// call that read one would hash garbage or fault.
struct batch_layouts {
    std::size_t count = 0;
    // `lead` bytes, then the keys back to back: the offsets start at `lead`.
    std::vector<unsigned char> data;
    std::vector<std::uint32_t> offsets32;
    std::vector<std::uint64_t> offsets64;
    // Where every present key has the same width: `lead` bytes, then the keys.
    std::optional<std::uint64_t> width;
    std::vector<unsigned char> fixed;
    std::size_t lead = 0;
    std::vector<const void*> pointers;
    std::vector<std::uint64_t> lengths;
    // Bit (validity_offset + i) is key i's; empty when every key is present.
    std::vector<std::uint8_t> validity;
    std::uint64_t validity_offset = 0;

    const std::uint8_t* validity_bits() const {
        return validity.empty() ? nullptr : validity.data();
    }
    bool has(batch_layout layout) const { return layout != batch_layout::fixed || width; }
};

inline constexpr std::size_t missing_filler = 3;

inline batch_layouts layouts_of(const std::vector<key_bytes>& keys, std::size_t lead = 1,
                                std::uint64_t validity_offset = 5) {
    batch_layouts l;
    l.count = keys.size();
    l.lead = lead;
    l.validity_offset = validity_offset;
    bool any_missing = false;
    bool uniform = true;
    std::optional<std::uint64_t> width;
    std::size_t total = lead;
    for (const key_bytes& k : keys) {
        total += k ? k->size() : missing_filler;
        any_missing = any_missing || !k;
        if (k) {
            uniform = uniform && (!width || *width == k->size());
            width = k->size();
        }
    }
    if (uniform) {
        l.width = width.value_or(7);  // with no key present any width serves
    }

    l.data.assign(total, 0xA5);
    l.offsets32.push_back(static_cast<std::uint32_t>(lead));
    l.offsets64.push_back(lead);
    std::size_t at = lead;
    for (const key_bytes& k : keys) {
        if (k && !k->empty()) {
            std::memcpy(l.data.data() + at, k->data(), k->size());
        }
        at += k ? k->size() : missing_filler;
        l.offsets32.push_back(static_cast<std::uint32_t>(at));
        l.offsets64.push_back(at);
        l.pointers.push_back(k ? static_cast<const void*>(k->data()) : nullptr);
        l.lengths.push_back(k ? k->size() : std::uint64_t{1} << 62);
    }
    if (l.width) {
        l.fixed.assign(lead + *l.width * keys.size(), 0x5A);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] && *l.width != 0) {
                std::memcpy(l.fixed.data() + lead + i * *l.width, keys[i]->data(), *l.width);
            }
        }
    }
    if (any_missing) {
        l.validity.assign((validity_offset + keys.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::uint64_t bit = validity_offset + i;
            l.validity[bit / 8] =
                static_cast<std::uint8_t>(l.validity[bit / 8] | (keys[i] ? 1u << (bit % 8) : 0u));
        }
        // Bits outside the keys' are set, so a call that read them as its own would see a key.
        for (std::uint64_t bit = 0; bit < validity_offset; ++bit) {
            l.validity[bit / 8] = static_cast<std::uint8_t>(l.validity[bit / 8] | 1u << (bit % 8));
        }
    }
    return l;
}

// A batch call's result words (one a key, or two), and the index the
// offsets forms returned (the count for the other forms).
struct batch_output {
    std::vector<std::uint64_t> words;
    std::size_t returned = 0;
};

// Hashes the keys through `layout` under `seed`, or the per-key `seeds`
// where not empty; with `over_seeds` the 64-bit form writes over a copy of
// the seeds it reads.
inline batch_output run_batch(const batch_layouts& l, batch_layout layout, bool wide,
                              std::uint64_t seed, const std::vector<std::uint64_t>& seeds,
                              bool over_seeds = false) {
    batch_output r;
    r.words.assign(wide ? 2 * l.count : l.count, 0xDEADBEEFu);
    r.returned = l.count;
    if (over_seeds) {
        r.words = seeds;
    }
    std::uint64_t* out = r.words.data();
    const std::uint64_t* s = seeds.empty() ? nullptr : over_seeds ? out : seeds.data();
    const std::uint8_t* v = l.validity_bits();
    const std::uint64_t vo = l.validity_offset;
    const unsigned char* fixed = l.fixed.empty() ? nullptr : l.fixed.data() + l.lead;
    const std::uint64_t data_size = l.data.size();
    switch (layout) {
    case batch_layout::offsets32:
        r.returned = wide ? hash2_batch128_offsets32(out, l.data.data(), data_size,
                                                     l.offsets32.data(), l.count, seed, s, v, vo)
                          : hash2_batch_offsets32(out, l.data.data(), data_size, l.offsets32.data(),
                                                  l.count, seed, s, v, vo);
        break;
    case batch_layout::offsets64:
        r.returned = wide ? hash2_batch128_offsets64(out, l.data.data(), data_size,
                                                     l.offsets64.data(), l.count, seed, s, v, vo)
                          : hash2_batch_offsets64(out, l.data.data(), data_size, l.offsets64.data(),
                                                  l.count, seed, s, v, vo);
        break;
    case batch_layout::fixed:
        if (wide) {
            hash2_batch128_fixed(out, fixed, *l.width, l.count, seed, s, v, vo);
        } else {
            hash2_batch_fixed(out, fixed, *l.width, l.count, seed, s, v, vo);
        }
        break;
    case batch_layout::pointers:
        if (wide) {
            hash2_batch128_pointers(out, l.pointers.data(), l.lengths.data(), l.count, seed, s, v,
                                    vo);
        } else {
            hash2_batch_pointers(out, l.pointers.data(), l.lengths.data(), l.count, seed, s, v, vo);
        }
        break;
    }
    return r;
}

}  // namespace hash2_test

#endif  // HASH2_TESTS_BATCH_LAYOUTS_HPP
