// SPDX-License-Identifier: MIT
// The batch functions against the one-shot functions key by key, in every
// layout, and their contracts: seeds per key and written over, missing keys,
// offsets out of order or past the buffer, empty batches, unaligned arrays
// and no read outside the keys.
#include <hash2/hash2.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "test_bytes.hpp"
#include "vectors/batch_layouts.hpp"

namespace {

using hash2_test::batch_layout;
using hash2_test::key_bytes;

constexpr batch_layout all_layouts[] = {batch_layout::offsets32, batch_layout::offsets64,
                                        batch_layout::fixed, batch_layout::pointers};

// The one-shot results, one word a key or two, each key under seeds[i] (a
// missing key's result is the empty key's under ~seeds[i]).
std::vector<std::uint64_t> one_shot(const std::vector<key_bytes>& keys,
                                    const std::vector<std::uint64_t>& seeds, bool wide) {
    std::vector<std::uint64_t> words;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const key_bytes& k = keys[i];
        const unsigned char* p = k ? k->data() : nullptr;
        const std::size_t n = k ? k->size() : 0;
        const std::uint64_t seed = k ? seeds[i] : ~seeds[i];
        std::uint64_t second = 0;
        const std::uint64_t first =
            wide ? hash2_atonce128(&second, p, n, seed) : hash2_atonce(p, n, seed);
        words.push_back(first);
        if (wide) {
            words.push_back(second);
        }
    }
    return words;
}

std::vector<std::uint64_t> seed_list(std::size_t count) {
    std::vector<std::uint64_t> seeds;
    for (std::size_t i = 0; i < count; ++i) {
        seeds.push_back(0xA0761D6478BD642Fu * (i + 1) ^ (i % 3 == 0 ? 0 : ~std::uint64_t{0}));
    }
    return seeds;
}

struct batch_case {
    const char* name;
    std::vector<std::size_t> lengths;
    std::size_t missing_every;  // key i is missing where i % missing_every == 1; 0: none
    bool per_key_seeds;
    std::size_t lead;  // bytes before the first key, so keys start at odd addresses
    std::uint64_t validity_offset;
};

std::vector<std::size_t> lengths_0_to_300() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    return lengths;
}

std::vector<batch_case> cases() {
    std::vector<std::size_t> mixed = lengths_0_to_300();
    mixed.insert(mixed.end(), {1000, 4096, 65543, 5, 0, 33});
    return {
        {"lengths 0 to 300, one seed", lengths_0_to_300(), 0, false, 1, 0},
        {"lengths 0 to 300, a seed per key", lengths_0_to_300(), 0, true, 3, 0},
        {"large keys between short ones", mixed, 0, true, 7, 0},
        {"missing keys, validity from bit 0", mixed, 3, false, 1, 0},
        {"missing keys, validity from bit 13", mixed, 2, true, 5, 13},
        {"missing keys, validity from bit 64", lengths_0_to_300(), 5, true, 1, 64},
        {"all 8 bytes", std::vector<std::size_t>(37, 8), 0, false, 1, 0},
        {"all 16 bytes, missing keys", std::vector<std::size_t>(45, 16), 4, true, 3, 7},
        {"all 64 bytes", std::vector<std::size_t>(11, 64), 0, true, 1, 0},
        {"all empty", std::vector<std::size_t>(9, 0), 0, true, 1, 0},
        {"one key", {17}, 0, false, 1, 0},
    };
}

std::vector<key_bytes> keys_for(const batch_case& c, const std::string& bytes) {
    std::vector<key_bytes> keys;
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        if (c.missing_every != 0 && i % c.missing_every == 1) {
            keys.emplace_back();
            continue;
        }
        // Slices of one pattern at every alignment.
        at = (at + 5) % 61;
        keys.emplace_back(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + at, c.lengths[i]));
    }
    return keys;
}

TEST(Batch, EveryLayoutGivesTheOneShotResults) {
    const std::string bytes = hash2_test::pattern(65543 + 64);
    for (const batch_case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<key_bytes> keys = keys_for(c, bytes);
        const auto layouts = hash2_test::layouts_of(keys, c.lead, c.validity_offset);
        const std::uint64_t seed = 0x0123456789ABCDEFu;
        const std::vector<std::uint64_t> seeds =
            c.per_key_seeds ? seed_list(keys.size()) : std::vector<std::uint64_t>{};
        const std::vector<std::uint64_t> key_seeds =
            c.per_key_seeds ? seeds : std::vector<std::uint64_t>(keys.size(), seed);
        for (batch_layout layout : all_layouts) {
            if (!layouts.has(layout)) {
                continue;
            }
            SCOPED_TRACE(hash2_test::layout_name(layout));
            for (bool wide : {false, true}) {
                const auto r = hash2_test::run_batch(layouts, layout, wide, seed, seeds);
                EXPECT_EQ(r.returned, keys.size());
                EXPECT_EQ(r.words, one_shot(keys, key_seeds, wide)) << (wide ? "128" : "64");
            }
            if (c.per_key_seeds) {
                EXPECT_EQ(hash2_test::run_batch(layouts, layout, false, seed, seeds, true).words,
                          one_shot(keys, key_seeds, false))
                    << "written over the seeds";
            }
        }
    }
}

// Three columns hashed one after another, each call writing over the seeds
// it reads, give the row's chain of one-shot calls.
TEST(Batch, ResultsWrittenOverTheSeedsChainARow) {
    const std::string bytes = hash2_test::pattern(400);
    const std::size_t rows = 50;
    std::vector<std::vector<key_bytes>> columns(3);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        columns[0].emplace_back(std::span(p + r, 8));
        columns[1].emplace_back(std::span(p + 2 * r, r * 7 % 90));
        columns[2].emplace_back(r % 4 == 0 ? key_bytes{} : key_bytes{std::span(p + r, r)});
    }
    for (batch_layout layout : all_layouts) {
        SCOPED_TRACE(hash2_test::layout_name(layout));
        std::vector<std::uint64_t> chained = seed_list(rows), hashed = chained;
        for (const auto& column : columns) {
            chained = one_shot(column, chained, false);
            const auto layouts = hash2_test::layouts_of(column);
            const batch_layout used = layouts.has(layout) ? layout : batch_layout::offsets32;
            hashed = hash2_test::run_batch(layouts, used, false, 0, hashed, true).words;
        }
        EXPECT_EQ(hashed, chained);
    }
}

// Offsets that go back or end past the buffer: the call returns the first
// such key's index and writes no result from there on, whether the key is
// present or missing; the keys before it are hashed. Beside 12 keys, 600,
// where keys are taken in chunks and groups of eight: faults in a later
// chunk, inside a group and in the last key.
TEST(Batch, OffsetsOutOfOrderOrPastTheBufferStopTheCall) {
    const std::string bytes = hash2_test::pattern(200);
    struct fault {
        const char* name;
        std::size_t keys;
        std::size_t key;
        bool decrease;  // else: end past data_size
        bool missing;
    };
    const fault faults[] = {
        {"first key goes back", 12, 0, true, false},
        {"key 5 goes back", 12, 5, true, false},
        {"key 5 ends past the buffer", 12, 5, false, false},
        {"last key ends past the buffer", 12, 11, false, false},
        {"missing key 7 goes back", 12, 7, true, true},
        {"missing key 7 ends past the buffer", 12, 7, false, true},
        {"key 300 of 600 goes back", 600, 300, true, false},
        {"key 517 of 600 ends past the buffer", 600, 517, false, false},
        {"missing key 263 of 600 goes back", 600, 263, true, true},
        {"last key of 600 ends past the buffer", 600, 599, false, false},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        std::vector<key_bytes> these;
        for (std::size_t i = 0; i < f.keys; ++i) {
            these.emplace_back(std::span(
                reinterpret_cast<const unsigned char*>(bytes.data()) + i % 50, 3 * i % 64));
        }
        if (f.missing) {
            these[f.key].reset();
        }
        auto layouts = hash2_test::layouts_of(these, 2);
        // The key's end: below its start, or past the buffer but not below
        // its start, so that only the bound can catch it.
        layouts.offsets64[f.key + 1] =
            f.decrease ? layouts.offsets64[f.key] - 1 : layouts.data.size() + 1;
        for (std::size_t i = 0; i < layouts.offsets64.size(); ++i) {
            layouts.offsets32[i] = static_cast<std::uint32_t>(layouts.offsets64[i]);
        }
        const std::vector<std::uint64_t> seeds(these.size(), 9);
        for (batch_layout layout : {batch_layout::offsets32, batch_layout::offsets64}) {
            SCOPED_TRACE(hash2_test::layout_name(layout));
            for (bool wide : {false, true}) {
                const auto r = hash2_test::run_batch(layouts, layout, wide, 9, {});
                EXPECT_EQ(r.returned, f.key);
                const std::size_t per_key = wide ? 2 : 1;
                auto expected = one_shot(these, seeds, wide);
                for (std::size_t i = f.key * per_key; i < expected.size(); ++i) {
                    expected[i] = 0xDEADBEEFu;  // what run_batch put there
                }
                EXPECT_EQ(r.words, expected);
            }
        }
    }
}

// 32-bit offsets near 2^32 and 64-bit offsets near 2^64, compared with a
// data size that is not: no sum or difference may wrap into range.
TEST(Batch, OffsetsAtTheTopOfTheirRange) {
    const unsigned char data[4] = {1, 2, 3, 4};
    std::uint64_t out[4] = {};
    const std::uint32_t high32[] = {0, 2, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(hash2_batch_offsets32(out, data, 4, high32, 3, 0, nullptr, nullptr, 0), 1u);
    const std::uint64_t high64[] = {0, 2, ~std::uint64_t{0}, 1};
    EXPECT_EQ(hash2_batch_offsets64(out, data, 4, high64, 3, 0, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(hash2_batch128_offsets64(out, data, 4, high64, 2, 0, nullptr, nullptr, 0), 1u);
    const std::uint64_t start_past[] = {5, 5};
    EXPECT_EQ(hash2_batch_offsets64(out, data, 4, start_past, 1, 0, nullptr, nullptr, 0), 0u);
}

// Unsigned 32-bit offsets of 2^31 and more into a buffer that large are
// valid keys like any other, unlike signed ones. The buffer is a mapping
// never written, so no memory is used but the page the keys read.
TEST(Batch, ThirtyTwoBitOffsetsPastTwoToThe31) {
    const std::size_t size = (std::size_t{1} << 31) + 4096;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (mapped == MAP_FAILED) {
        GTEST_SKIP() << "no 2 GiB mapping here";
    }
    const auto* data = static_cast<const unsigned char*>(mapped);
    std::vector<std::uint32_t> offsets{0x80000000u};
    for (std::uint32_t i = 0; i < 20; ++i) {
        offsets.push_back(offsets.back() + i % 40);
    }
    std::vector<std::uint64_t> out(offsets.size() - 1), out128(2 * out.size());
    const std::size_t keys = out.size();
    EXPECT_EQ(hash2_batch_offsets32(out.data(), data, size, offsets.data(), keys, 5, nullptr,
                                    nullptr, 0),
              keys);
    EXPECT_EQ(hash2_batch128_offsets32(out128.data(), data, size, offsets.data(), keys, 5,
                                       nullptr, nullptr, 0),
              keys);
    for (std::size_t i = 0; i < keys; ++i) {
        const unsigned char* key = data + offsets[i];
        const std::size_t n = offsets[i + 1] - offsets[i];
        EXPECT_EQ(out[i], hash2_atonce(key, n, 5)) << i;
        std::uint64_t second = 0;
        EXPECT_EQ(out128[2 * i], hash2_atonce128(&second, key, n, 5)) << i;
        EXPECT_EQ(out128[2 * i + 1], second) << i;
    }
    munmap(mapped, size);
}

// Arrow's own types: signed offsets give the unsigned ones' results, and a
// negative offset is out of order wherever it is (as a start, as an end, a
// 32-bit one under a buffer past 2^31 bytes); const char* keys give the void
// pointers' results.
TEST(Batch, SignedOffsetsAndStringKeys) {
    const std::string data = "applefigkiwi";
    const std::uint32_t offsets[] = {0, 5, 5, 8, 12};
    const std::int32_t signed32[] = {0, 5, 5, 8, 12};
    const std::int64_t signed64[] = {0, 5, 5, 8, 12};
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "128-bit" : "64-bit");
        std::uint64_t expected[8] = {}, got32[8] = {}, got64[8] = {};
        const auto call32 = wide ? hash2_batch128_offsets32_signed : hash2_batch_offsets32_signed;
        const auto call64 = wide ? hash2_batch128_offsets64_signed : hash2_batch_offsets64_signed;
        const auto unsigned32 = wide ? hash2_batch128_offsets32 : hash2_batch_offsets32;
        ASSERT_EQ(unsigned32(expected, data.data(), 12, offsets, 4, 7, nullptr, nullptr, 0), 4u);
        EXPECT_EQ(call32(got32, data.data(), 12, signed32, 4, 7, nullptr, nullptr, 0), 4u);
        EXPECT_EQ(call64(got64, data.data(), 12, signed64, 4, 7, nullptr, nullptr, 0), 4u);
        EXPECT_EQ(std::memcmp(got32, expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(got64, expected, sizeof expected), 0);

        const std::int32_t negative32[][3] = {{0, -1, 4}, {-2, 3, 4}, {0, 2, -2147483647 - 1}};
        const std::int64_t negative64[][3] = {{0, -1, 4}, {-2, 3, 4}, {0, 2, INT64_MIN}};
        const std::size_t hashed[] = {0, 0, 1};
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "case " << c);
            // A data size past 2^31 (and 2^40): a negative offset is still out.
            EXPECT_EQ(call32(got32, data.data(), 0x80000001u, negative32[c], 2, 0, nullptr,
                             nullptr, 0),
                      hashed[c]);
            EXPECT_EQ(call64(got64, data.data(), std::uint64_t{1} << 40, negative64[c], 2, 0,
                             nullptr, nullptr, 0),
                      hashed[c]);
        }
    }
    const char* names[] = {"ada", "alan", "grace"};
    const void* pointers[] = {names[0], names[1], names[2]};
    const std::uint64_t lengths[] = {3, 4, 5};
    std::uint64_t by_string[6] = {}, by_pointer[6] = {};
    hash2_batch_strings(by_string, names, lengths, 3, 7, nullptr, nullptr, 0);
    hash2_batch_pointers(by_pointer, pointers, lengths, 3, 7, nullptr, nullptr, 0);
    EXPECT_EQ(std::memcmp(by_string, by_pointer, sizeof by_string), 0);
    EXPECT_EQ(by_string[2], hash2_atonce("grace", 5, 7));
    hash2_batch128_strings(by_string, names, lengths, 3, 7, nullptr, nullptr, 0);
    hash2_batch128_pointers(by_pointer, pointers, lengths, 3, 7, nullptr, nullptr, 0);
    EXPECT_EQ(std::memcmp(by_string, by_pointer, sizeof by_string), 0);
}

TEST(Batch, NoKeysReadAndWriteNothingThroughNullPointers) {
    EXPECT_EQ(hash2_batch_offsets32(nullptr, nullptr, 0, nullptr, 0, 1, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(hash2_batch_offsets64(nullptr, nullptr, 0, nullptr, 0, 1, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(hash2_batch128_offsets32(nullptr, nullptr, 0, nullptr, 0, 1, nullptr, nullptr, 0),
              0u);
    EXPECT_EQ(hash2_batch128_offsets64(nullptr, nullptr, 0, nullptr, 0, 1, nullptr, nullptr, 0),
              0u);
    hash2_batch_fixed(nullptr, nullptr, 8, 0, 1, nullptr, nullptr, 0);
    hash2_batch128_fixed(nullptr, nullptr, 8, 0, 1, nullptr, nullptr, 0);
    hash2_batch_pointers(nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr, 0);
    hash2_batch128_pointers(nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr, 0);
}

// Empty keys need no data: a null buffer with width 0, null key pointers.
TEST(Batch, EmptyKeysNeedNoData) {
    const std::uint64_t empty64 = hash2_atonce(nullptr, 0, 5);
    std::uint64_t second = 0;
    const std::uint64_t empty_first = hash2_atonce128(&second, nullptr, 0, 5);
    std::uint64_t out[6] = {};
    hash2_batch_fixed(out, nullptr, 0, 3, 5, nullptr, nullptr, 0);
    EXPECT_EQ(std::vector<std::uint64_t>(out, out + 3), std::vector<std::uint64_t>(3, empty64));
    hash2_batch128_fixed(out, nullptr, 0, 3, 5, nullptr, nullptr, 0);
    EXPECT_EQ(out[4], empty_first);
    EXPECT_EQ(out[5], second);
    const void* const keys[] = {nullptr, nullptr};
    const std::uint64_t lengths[] = {0, 0};
    hash2_batch_pointers(out, keys, lengths, 2, 5, nullptr, nullptr, 0);
    EXPECT_EQ(out[1], empty64);
    const std::uint32_t offsets[] = {0, 0, 0};
    EXPECT_EQ(hash2_batch_offsets32(out, nullptr, 0, offsets, 2, 5, nullptr, nullptr, 0), 2u);
    EXPECT_EQ(out[1], empty64);
}

// Keys each in an allocation of its own size, where the sanitizers see a
// read past one, and every length alone ending at an inaccessible page,
// where such a read faults in every build.
TEST(Batch, NoReadPastTheKeys) {
    const std::string bytes = hash2_test::pattern(300);
    std::vector<std::unique_ptr<unsigned char[]>> owned;
    std::vector<key_bytes> keys;
    for (std::size_t n = 0; n <= 300; n += 1 + n / 25) {
        owned.emplace_back(new unsigned char[n]);
        if (n > 0) {
            std::memcpy(owned.back().get(), bytes.data(), n);
        }
        keys.emplace_back(std::span<const unsigned char>(owned.back().get(), n));
    }
    const std::vector<std::uint64_t> seeds(keys.size(), 3);
    const auto layouts = hash2_test::layouts_of(keys);
    for (bool wide : {false, true}) {
        EXPECT_EQ(hash2_test::run_batch(layouts, batch_layout::pointers, wide, 3, {}).words,
                  one_shot(keys, seeds, wide));
    }

    // Every length once, in each layout, ending at the inaccessible page.
    hash2_test::guarded_pages pages;
    ASSERT_TRUE(pages.ok());
    for (std::size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        const unsigned char* key = pages.at_end(bytes.substr(0, n));
        const std::vector<key_bytes> one{std::span(key, n)};
        const auto l = hash2_test::layouts_of(one);
        const std::vector<std::uint64_t> expected[] = {one_shot(one, {3}, false),
                                                       one_shot(one, {3}, true)};
        const std::uint32_t offsets[] = {0, static_cast<std::uint32_t>(n)};
        for (bool wide : {false, true}) {
            std::uint64_t out[2] = {};
            const auto words = [&] { return std::vector<std::uint64_t>(out, out + 1 + wide); };
            (wide ? hash2_batch128_offsets32 : hash2_batch_offsets32)(out, key, n, offsets, 1, 3,
                                                                      nullptr, nullptr, 0);
            EXPECT_EQ(words(), expected[wide]);
            (wide ? hash2_batch128_fixed : hash2_batch_fixed)(out, key, n, 1, 3, nullptr, nullptr,
                                                              0);
            EXPECT_EQ(words(), expected[wide]);
            EXPECT_EQ(hash2_test::run_batch(l, batch_layout::pointers, wide, 3, {}).words,
                      expected[wide]);
        }
    }
}

// No array needs any alignment: every one at an odd address.
TEST(Batch, ArraysAtOddAddresses) {
    const std::string bytes = hash2_test::pattern(100);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    constexpr std::size_t count = 5;
    const std::uint64_t lengths[count] = {0, 7, 8, 31, 40};
    const std::uint64_t seeds[count] = {1, 2, 3, 4, 5};
    const void* pointers[count];
    std::uint64_t offsets64[count + 1] = {};
    std::uint32_t offsets32[count + 1] = {};
    std::uint64_t expected[count];
    for (std::size_t i = 0; i < count; ++i) {
        pointers[i] = p + offsets64[i];
        offsets64[i + 1] = offsets64[i] + lengths[i];
        offsets32[i + 1] = static_cast<std::uint32_t>(offsets64[i + 1]);
        expected[i] = hash2_atonce(p + offsets64[i], lengths[i], seeds[i]);
    }
    // Copies of each array one byte past an 8-byte boundary.
    alignas(8) unsigned char storage[6][8 * (count + 2)];
    const auto odd_copy = [&](int slot, const void* from, std::size_t size) {
        std::memcpy(storage[slot] + 1, from, size);
        return storage[slot] + 1;
    };
    const auto* odd_lengths =
        reinterpret_cast<const std::uint64_t*>(odd_copy(0, lengths, sizeof lengths));
    auto* odd_seeds = reinterpret_cast<std::uint64_t*>(odd_copy(1, seeds, sizeof seeds));
    const auto* odd_pointers =
        reinterpret_cast<const void* const*>(odd_copy(2, pointers, sizeof pointers));
    const auto* odd64 =
        reinterpret_cast<const std::uint64_t*>(odd_copy(3, offsets64, sizeof offsets64));
    const auto* odd32 =
        reinterpret_cast<const std::uint32_t*>(odd_copy(4, offsets32, sizeof offsets32));
    auto* odd_out = reinterpret_cast<std::uint64_t*>(storage[5] + 1);
    const auto out_words = [&] {
        std::uint64_t words[count];
        std::memcpy(words, storage[5] + 1, sizeof words);
        return std::vector<std::uint64_t>(words, words + count);
    };
    const std::vector<std::uint64_t> want(expected, expected + count);

    hash2_batch_pointers(odd_out, odd_pointers, odd_lengths, count, 0, odd_seeds, nullptr, 0);
    EXPECT_EQ(out_words(), want);
    EXPECT_EQ(hash2_batch_offsets64(odd_out, p, 100, odd64, count, 0, odd_seeds, nullptr, 0),
              count);
    EXPECT_EQ(out_words(), want);
    EXPECT_EQ(hash2_batch_offsets32(odd_out, p, 100, odd32, count, 0, odd_seeds, nullptr, 0),
              count);
    EXPECT_EQ(out_words(), want);
    // Over the seeds, both at the same odd address.
    hash2_batch_pointers(odd_seeds, odd_pointers, odd_lengths, count, 0, odd_seeds, nullptr, 0);
    std::uint64_t over[count];
    std::memcpy(over, storage[1] + 1, sizeof over);
    EXPECT_EQ(std::vector<std::uint64_t>(over, over + count), want);
}

}  // namespace
