// SPDX-License-Identifier: MIT
// The C++ batch calls: every layout and range of keys gives, key by key, the
// one-key calls' values, at run time and in constant evaluation.
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#if !defined(__clang__) || __clang_major__ >= 15
#include <ranges>
#endif
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "test_bytes.hpp"

namespace {

using hash2_test::pattern;

constexpr hash2::seed seed{0x0123456789ABCDEFu};

// Keys of every length from 0 to 300 and three long ones, cut from one
// pattern, in more than one group of the C calls.
std::vector<std::string> keys_of_every_length() {
    const std::string bytes = pattern(5000);
    std::vector<std::string> keys;
    for (std::size_t n = 0; n <= 300; ++n) {
        keys.push_back(bytes.substr(n % 7, n));
    }
    for (std::size_t n : {1000u, 4096u, 4999u}) {
        keys.push_back(bytes.substr(1, n));
    }
    return keys;
}

// A range whose keys are made as it is read: each a new std::string.
struct made_keys {
    const std::vector<std::string>* from;

    struct iterator {
        std::vector<std::string>::const_iterator at;
        std::string operator*() const { return *at + "!"; }
        iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const iterator& other) const { return at != other.at; }
    };
    iterator begin() const { return {from->begin()}; }
    iterator end() const { return {from->end()}; }
};

template <class Keys>
void expect_one_key_values(const Keys& keys, std::size_t count) {
    std::vector<std::uint64_t> h64(count + 1, 0);
    std::vector<hash2_128> h128(count + 1, hash2_128{0, 0});
    ASSERT_EQ(hash2::atonce_many(keys, std::span(h64).first(count), seed), count);
    ASSERT_EQ(hash2::atonce128_many(keys, std::span(h128).first(count), seed), count);
    std::size_t i = 0;
    for (const auto& key : keys) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        ASSERT_EQ(h64[i], hash2::atonce(key, seed));
        ASSERT_EQ(h128[i], hash2::atonce128(key, seed));
        ++i;
    }
    EXPECT_EQ(h64[count], 0u);  // nothing past out's end
}

TEST(CxxBatch, EveryRangeOfKeysGivesTheOneKeyValues) {
    const std::vector<std::string> strings = keys_of_every_length();
    const std::size_t n = strings.size();
    expect_one_key_values(strings, n);
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    expect_one_key_values(views, n);
    std::vector<std::span<const std::byte>> spans;
    std::vector<std::vector<unsigned char>> vectors;
    for (const std::string& s : strings) {
        spans.push_back(std::as_bytes(std::span(s)));
        vectors.emplace_back(s.begin(), s.end());
    }
    expect_one_key_values(spans, n);
    expect_one_key_values(vectors, n);
    expect_one_key_values(std::list<std::string>(strings.begin(), strings.end()), n);
    // Keys made on the way, each gone before the next is made.
    expect_one_key_values(made_keys{&strings}, n);
    // Character arrays by the one-key calls' rule: up to the first NUL.
    const char names[3][6] = {"get", "put", "close"};
    expect_one_key_values(names, 3);
    const std::array<std::array<char, 4>, 2> ids{{{'a', 0, 0, 0}, {0, 'b', 0, 0}}};
    expect_one_key_values(ids, 2);
}

// The offsets layout (Arrow's string and large_string): the same keys as
// their slices, 32- and 64-bit offsets, and offsets the call stops at.
TEST(CxxBatch, OffsetsGiveTheOneKeyValuesAndStopAtABadKey) {
    const std::vector<std::string> keys = keys_of_every_length();
    std::string data;
    std::vector<std::uint32_t> offsets32{0};
    for (const std::string& key : keys) {
        data += key;
        offsets32.push_back(static_cast<std::uint32_t>(data.size()));
    }
    const std::vector<std::uint64_t> offsets64(offsets32.begin(), offsets32.end());
    const std::size_t n = keys.size();
    std::vector<std::uint64_t> h64(n), from64(n);
    std::vector<hash2_128> h128(n), wide64(n);
    ASSERT_EQ(hash2::atonce_many(data, offsets32, h64, seed), n);
    ASSERT_EQ(hash2::atonce_many(std::as_bytes(std::span(data)), offsets64, from64, seed), n);
    ASSERT_EQ(hash2::atonce128_many(data, offsets32, h128, seed), n);
    ASSERT_EQ(hash2::atonce128_many(data, offsets64, wide64, seed), n);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        ASSERT_EQ(h64[i], hash2::atonce(keys[i], seed));
        ASSERT_EQ(from64[i], h64[i]);
        ASSERT_EQ(h128[i], hash2::atonce128(keys[i], seed));
        ASSERT_EQ(wide64[i], h128[i]);
    }

    struct bad_case {
        std::vector<std::uint32_t> offsets;
        std::size_t hashed;
    };
    const std::string abc = "abcdef";
    const bad_case cases[] = {
        {{}, 0},              // no offsets: no keys
        {{0}, 0},             // one offset: no keys
        {{0, 2, 1, 6}, 1},    // key 1 ends before it starts
        {{0, 3, 7}, 1},       // key 1 ends past the data
        {{0, 6, 6}, 2},       // an empty last key is a key
        {{1, 0, 6}, 0},       // key 0 ends before it starts
    };
    for (const bad_case& c : cases) {
        std::vector<std::uint64_t> out(8, 7);
        std::vector<hash2_128> wide(8, hash2_128{7, 7});
        EXPECT_EQ(hash2::atonce_many(abc, c.offsets, out), c.hashed);
        EXPECT_EQ(hash2::atonce128_many(abc, c.offsets, wide), c.hashed);
        EXPECT_EQ(out[c.hashed], 7u);  // the bad key is not written
        EXPECT_EQ(wide[c.hashed], (hash2_128{7, 7}));
    }

    // A bad key past the first group of the 128-bit calls over seeds whose
    // words differ (two passes a group): the keys before it hashed, it and
    // the later ones left holding their seeds.
    constexpr std::size_t bad = 280;
    std::vector<std::uint32_t> broken = offsets32;
    broken[bad + 1] = broken[bad] - 1;  // key `bad` ends before it starts
    std::vector<hash2_128> rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back({i + 1, ~(i + 1)});
    }
    const std::vector<hash2_128> seeds = rows;
    ASSERT_EQ(hash2::atonce128_many(data, broken, rows, hash2::results_over_seeds), bad);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        const hash2_128 expected =
            i < bad ? hash2_128{hash2::atonce128(keys[i], hash2::seed{seeds[i].first}).first,
                                hash2::atonce128(keys[i], hash2::seed{seeds[i].second}).second}
                    : seeds[i];
        ASSERT_EQ(rows[i], expected);
    }
}

// Per-key seeds, a missing-key bitmap at a bit offset, and results over the
// seeds, through every form: each key's value is the one-key call's under its
// own seed, a missing key's the empty key's under the seed's complement.
struct batch_fixture {
    std::vector<std::string> keys = keys_of_every_length();
    std::size_t n = keys.size();
    std::vector<std::uint64_t> seeds;
    // Bit (3 + i) is key i's; every third key missing, and the bits before
    // key 0's set, so that a call reading them as its own would see a key.
    std::vector<std::uint8_t> bitmap;
    std::string data;
    std::vector<std::uint32_t> offsets32{0};
    std::vector<std::int32_t> arrow_offsets{0};
    std::vector<std::uint64_t> offsets64{0};

    batch_fixture() : bitmap((n + 3 + 7) / 8, 0) {
        for (std::size_t i = 0; i < n; ++i) {
            seeds.push_back(0x9E3779B97F4A7C15u * (i + 1));
            if (i % 3 != 1) {
                bitmap[(i + 3) / 8] = static_cast<std::uint8_t>(bitmap[(i + 3) / 8] | 1u << ((i + 3) % 8));
            }
            data += keys[i];
            offsets32.push_back(static_cast<std::uint32_t>(data.size()));
            arrow_offsets.push_back(static_cast<std::int32_t>(data.size()));
            offsets64.push_back(data.size());
        }
        bitmap[0] = static_cast<std::uint8_t>(bitmap[0] | 0x07);
    }
    hash2::validity valid() const { return hash2::validity(bitmap, 3); }
    bool present(std::size_t i) const { return i % 3 != 1; }
    std::uint64_t expected64(std::size_t i) const {
        return present(i) ? hash2::atonce(keys[i], hash2::seed{seeds[i]})
                          : hash2::atonce(std::string_view(), hash2::seed{~seeds[i]});
    }
    hash2_128 expected128(std::size_t i) const { return expected128(i, seeds[i]); }
    hash2_128 expected128(std::size_t i, std::uint64_t s) const {
        return present(i) ? hash2::atonce128(keys[i], hash2::seed{s})
                          : hash2::atonce128(std::string_view(), hash2::seed{~s});
    }
};

// Every form of the 64-bit and 128-bit calls over the fixture's keys under
// its seeds and bitmap, as `call(keys_or_offsets_form, out, ...)`.
template <class Call64, class Call128>
void expect_seeded_values(const batch_fixture& f, Call64 call64, Call128 call128) {
    std::vector<std::uint64_t> h64(f.n + 1, 0), over = f.seeds;
    std::vector<hash2_128> h128(f.n + 1, hash2_128{0, 0}), pairs;
    for (std::uint64_t s : f.seeds) {
        pairs.push_back({s, s});
    }
    const hash2::seeds_per_key seeds(f.seeds);
    ASSERT_EQ(call64(std::span(h64).first(f.n), seeds), f.n);
    ASSERT_EQ(call64(std::span(over), hash2::results_over_seeds), f.n);
    ASSERT_EQ(call128(std::span(h128).first(f.n), seeds), f.n);
    ASSERT_EQ(call128(std::span(pairs), hash2::results_over_seeds), f.n);
    for (std::size_t i = 0; i < f.n; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        ASSERT_EQ(h64[i], f.expected64(i));
        ASSERT_EQ(over[i], h64[i]);
        ASSERT_EQ(h128[i], f.expected128(i));
        ASSERT_EQ(pairs[i], h128[i]);
    }
    EXPECT_EQ(h64[f.n], 0u);
    // 128-bit results over pairs whose two seeds differ: each word from the
    // hash under its own seed.
    std::vector<hash2_128> apart;
    for (std::uint64_t s : f.seeds) {
        apart.push_back({s, s * 3});
    }
    ASSERT_EQ(call128(std::span(apart), hash2::results_over_seeds), f.n);
    for (std::size_t i = 0; i < f.n; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i << ", seeds apart");
        ASSERT_EQ(apart[i], (hash2_128{f.expected128(i, f.seeds[i]).first,
                                       f.expected128(i, f.seeds[i] * 3).second}));
    }
    // The same words as out and as the seeds are results over the seeds.
    std::vector<std::uint64_t> same = f.seeds;
    ASSERT_EQ(call64(std::span(same), hash2::seeds_per_key(same)), f.n);
    EXPECT_EQ(same, over);
}

TEST(CxxBatch, PerKeySeedsAndMissingKeysInEveryForm) {
    const batch_fixture f;
    const std::list<std::string> listed(f.keys.begin(), f.keys.end());
    const auto v = f.valid();
    const auto over_range = [&](const auto& keys) {
        return [&](auto out, auto seeds) { return hash2::atonce_many(keys, out, seeds, v); };
    };
    const auto wide_over_range = [&](const auto& keys) {
        return [&](auto out, auto seeds) { return hash2::atonce128_many(keys, out, seeds, v); };
    };
    const auto over_offsets = [&](const auto& offsets) {
        return [&](auto out, auto seeds) {
            return hash2::atonce_many(f.data, offsets, out, seeds, v);
        };
    };
    const auto wide_over_offsets = [&](const auto& offsets) {
        return [&](auto out, auto seeds) {
            return hash2::atonce128_many(f.data, offsets, out, seeds, v);
        };
    };
    {
        SCOPED_TRACE("a vector of strings");
        expect_seeded_values(f, over_range(f.keys), wide_over_range(f.keys));
    }
    {
        SCOPED_TRACE("a list, key by key");
        expect_seeded_values(f, over_range(listed), wide_over_range(listed));
    }
    {
        SCOPED_TRACE("32-bit offsets");
        expect_seeded_values(f, over_offsets(f.offsets32), wide_over_offsets(f.offsets32));
    }
    {
        SCOPED_TRACE("Arrow's signed 32-bit offsets");
        expect_seeded_values(f, over_offsets(f.arrow_offsets), wide_over_offsets(f.arrow_offsets));
    }
    {
        SCOPED_TRACE("64-bit offsets");
        expect_seeded_values(f, over_offsets(f.offsets64), wide_over_offsets(f.offsets64));
    }
}

// The row hashes, column by column over the results: 64-bit, and 128-bit as
// two chains whose seeds differ after the first column.
TEST(CxxBatch, RowsColumnByColumnOverTheSeeds) {
    const std::vector<std::string> names{"ada", "", "grace", "alan"};
    const std::array<std::string_view, 4> cities{"london", "paris", "", "wilmslow"};
    const std::uint8_t city_bits[] = {0b1011};  // row 2's city is missing
    const std::uint64_t seed = 42;
    std::vector<std::uint64_t> row64(4, seed);
    std::vector<hash2_128> row128(4, hash2_128{seed, seed});
    const hash2::validity city_valid(city_bits);
    ASSERT_EQ(hash2::atonce_many(names, row64, hash2::results_over_seeds), 4u);
    ASSERT_EQ(hash2::atonce_many(cities, row64, hash2::results_over_seeds, city_valid), 4u);
    ASSERT_EQ(hash2::atonce128_many(names, row128, hash2::results_over_seeds), 4u);
    ASSERT_EQ(hash2::atonce128_many(cities, row128, hash2::results_over_seeds, city_valid), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        std::uint64_t h = hash2::atonce(names[r], hash2::seed{seed});
        const hash2_128 name = hash2::atonce128(names[r], hash2::seed{seed});
        // Row 2's missing city is the empty key under the complement of its seeds.
        const std::string_view city = r == 2 ? std::string_view() : cities[r];
        const std::uint64_t flip = r == 2 ? ~std::uint64_t{0} : 0;
        h = hash2::atonce(city, hash2::seed{h ^ flip});
        const hash2_128 expected = {
            hash2::atonce128(city, hash2::seed{name.first ^ flip}).first,
            hash2::atonce128(city, hash2::seed{name.second ^ flip}).second};
        EXPECT_EQ(row64[r], h);
        EXPECT_EQ(row128[r], expected);
    }
}

// Every key is hashed: out, the seeds and the bitmap with room for exactly
// the keys are enough, and less room, or seeds that overlap out other than as
// the same words, stop the program rather than leave keys unhashed. The
// cases of the batches that fell short silently: 400 keys into an out of
// 10, a bitmap one byte short at bit offset 3, overlapping seeds.
TEST(CxxBatch, EveryKeyIsHashedOrTheProgramStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> keys(400, "key");
    std::string data;
    std::vector<std::uint32_t> offsets{0};
    for (const std::string& key : keys) {
        data += key;
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
    }
    std::vector<std::uint64_t> out(400), seeds(400, 5);
    std::vector<hash2_128> wide(400);
    const std::vector<std::uint8_t> bitmap((400 + 3 + 7) / 8, 0xFF);
    const hash2::validity valid(bitmap, 3);
    EXPECT_EQ(hash2::atonce_many(keys, out, hash2::seeds_per_key(seeds), valid), 400u);
    EXPECT_EQ(hash2::atonce128_many(keys, wide, hash2::seeds_per_key(seeds), valid), 400u);
    EXPECT_EQ(hash2::atonce_many(data, offsets, out, hash2::seeds_per_key(seeds), valid), 400u);
    EXPECT_EQ(out[399], hash2::atonce(keys[399], hash2::seed{5}));
    const std::list<std::string> listed(keys.begin(), keys.end());
    EXPECT_EQ(hash2::atonce_many(listed, out), 400u);

    const std::span<std::uint64_t> ten = std::span(out).first(10);
    const std::span<hash2_128> wide_ten = std::span(wide).first(10);
    const std::span<const std::uint8_t> short_bits = std::span(bitmap).first(bitmap.size() - 1);
    const hash2::validity short_bitmap(short_bits, 3);
    const std::span<std::uint64_t> words(seeds);
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(keys, ten)), "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce128_many(keys, wide_ten)), "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(listed, ten)), "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(data, offsets, ten)), "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce128_many(data, offsets, wide_ten)), "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(keys, out, hash2::seeds_per_key(ten))),
                 "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(keys, out, hash2::seed{}, short_bitmap)),
                 "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(data, offsets, out, hash2::seed{},
                                                      short_bitmap)),
                 "");
    // Out one word past the seeds: each result would be the next key's seed.
    const std::span<const std::string> first_keys = std::span(keys).first(399);
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(first_keys, words.subspan(1),
                                                      hash2::seeds_per_key(words))),
                 "");
    EXPECT_DEATH(static_cast<void>(hash2::atonce_many(data, std::span(offsets).first(400),
                                                      words.subspan(1),
                                                      hash2::seeds_per_key(words))),
                 "");
    // The same words as out and as the seeds are results over the seeds, and
    // words past the keys are not theirs.
    std::vector<std::uint64_t> row(3, 9);
    EXPECT_EQ(hash2::atonce_many(std::span(keys).first(1), std::span(row).first(1),
                                 hash2::seeds_per_key(std::span(row).subspan(1))),
              1u);
    EXPECT_EQ(row[0], hash2::atonce(keys[0], hash2::seed{9}));
    EXPECT_EQ(hash2::atonce_many(std::span(keys).first(2), std::span(row).first(2),
                                 hash2::seeds_per_key(std::span(row).first(2))),
              2u);
}

// Arrow's offsets are signed: a negative one is out of order or past the
// data, as the unsigned ones past it are.
TEST(CxxBatch, NegativeOffsetsStopTheCall) {
    const std::string data = "abcdef";
    const std::array<std::int32_t, 4> ends_negative{0, 2, -1, 6};
    const std::array<std::int64_t, 4> starts_negative{0, 2, -4, 6};
    std::vector<std::uint64_t> out(3, 7);
    std::vector<hash2_128> wide(3, hash2_128{7, 7});
    EXPECT_EQ(hash2::atonce_many(data, ends_negative, out), 1u);
    EXPECT_EQ(hash2::atonce128_many(data, ends_negative, wide), 1u);
    EXPECT_EQ(hash2::atonce_many(data, starts_negative, out), 1u);
    EXPECT_EQ(hash2::atonce128_many(data, starts_negative, wide), 1u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(wide[1], (hash2_128{7, 7}));
}

// The offsets form's data is all its bytes: a character array whole, NULs
// included, as the offsets bound the keys.
TEST(CxxBatch, OffsetsDataIsBytesWhateverItsType) {
    const char data[] = "ab\0cd";
    const std::array<std::uint32_t, 3> offsets{0, 2, 5};
    std::array<std::uint64_t, 2> out{};
    std::array<hash2_128, 2> wide{};
    ASSERT_EQ(hash2::atonce_many(data, offsets, out), 2u);
    ASSERT_EQ(hash2::atonce128_many(data, offsets, wide), 2u);
    EXPECT_EQ(out[1], hash2::atonce(std::string_view("\0cd", 3)));
    EXPECT_EQ(wide[1], hash2::atonce128(std::string_view("\0cd", 3)));
    std::array<std::uint64_t, 2> viewed{};
    ASSERT_EQ(hash2::atonce_many(std::string_view(data, 5), offsets, viewed), 2u);
    EXPECT_EQ(out, viewed);
    // The terminating NUL is a byte of the buffer too.
    const std::array<std::int64_t, 2> to_the_end{0, 6};
    ASSERT_EQ(hash2::atonce_many(data, to_the_end, std::span(out).first(1)), 1u);
    EXPECT_EQ(out[0], hash2::atonce(std::string_view(data, 6)));
}

// Keys as a range read only once, and iterable only when not const: hashed
// as they are read, each key once.
struct read_once_keys {
    const std::vector<std::string>* from;
    std::size_t next = 0;
    std::size_t reads = 0;

    struct sentinel {};
    struct iterator {
        read_once_keys* keys;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        std::string operator*() const {
            ++keys->reads;
            return (*keys->from)[keys->next];
        }
        iterator& operator++() {
            ++keys->next;
            return *this;
        }
        bool operator!=(sentinel) const { return keys->next != keys->from->size(); }
    };
    iterator begin() { return {this}; }
    sentinel end() { return {}; }
};

TEST(CxxBatch, KeysReadOnceOrOnlyWhenNotConst) {
    const std::vector<std::string> strings = keys_of_every_length();
    std::vector<std::uint64_t> out(strings.size());
    std::vector<hash2_128> wide(strings.size());
    read_once_keys once{&strings};
    ASSERT_EQ(hash2::atonce_many(once, out, seed), strings.size());
    EXPECT_EQ(once.reads, strings.size());
    read_once_keys again{&strings};
    ASSERT_EQ(hash2::atonce128_many(again, wide, seed), strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        ASSERT_EQ(out[i], hash2::atonce(strings[i], seed));
        ASSERT_EQ(wide[i], hash2::atonce128(strings[i], seed));
    }
    static_assert(!std::is_invocable_v<decltype(&read_once_keys::begin), const read_once_keys&>);
#if !defined(__clang__) || __clang_major__ >= 15
    // The standard views that are not const-iterable (clang 14 cannot
    // compile libstdc++ 12's <ranges>).
    const auto longer = [](const std::string& k) { return k.size() > 100; };
    auto filtered = strings | std::views::filter(longer);
    ASSERT_EQ(hash2::atonce_many(filtered, out), strings.size() - 101);
    EXPECT_EQ(out[0], hash2::atonce(strings[101]));
    const std::string_view text = "get,put,,close";
    ASSERT_EQ(hash2::atonce_many(text | std::views::split(','), out), 4u);
    EXPECT_EQ(out[3], hash2::atonce(std::string_view("close")));
    EXPECT_EQ(out[2], hash2::atonce(std::string_view()));
    ASSERT_EQ(hash2::atonce_many(strings | std::views::drop_while(longer), out), strings.size());
#endif
}

// What users pass as keys: each by the one-key calls' rules, prvalue ranges
// and char8_t included.
TEST(CxxBatch, KeysAsUsersHoldThem) {
    const std::vector<std::vector<char>> vectors{{'a', 0, 'b'}, {}, {'x'}};
    expect_one_key_values(vectors, 3);
    const std::vector<std::array<char, 4>> ids{{'a', 0, 0, 0}, {0, 0, 0, 1}};
    expect_one_key_values(ids, 2);
    std::array<std::uint64_t, 2> out{};
    ASSERT_EQ(hash2::atonce_many(std::vector<std::string>{"ab", std::string("a\0b", 3)}, out), 2u);
    EXPECT_EQ(out[1], hash2::atonce(std::string_view("a\0b", 3)));
    EXPECT_NE(out[0], out[1]);
#if defined(__cpp_char8_t)
    const std::vector<std::u8string> u8{u8"caf\u00e9", u8""};
    expect_one_key_values(u8, 2);
    const char8_t u8_names[2][6] = {u8"get", u8"put"};
    ASSERT_EQ(hash2::atonce_many(u8_names, out), 2u);
    EXPECT_EQ(out[0], hash2::atonce(std::string_view("get")));
#endif
}

// In constant evaluation the batch calls run the core, as the one-key calls
// do.
constexpr bool batch_agrees_at_compile_time() {
    const std::array<std::string_view, 3> keys{"", "hello", "a key longer than thirty-two bytes"};
    std::array<std::uint64_t, 3> h64{};
    std::array<hash2_128, 3> h128{};
    hash2::atonce_many(keys, h64, seed);
    hash2::atonce128_many(keys, h128, seed);
    const std::array<std::uint32_t, 3> offsets{0, 2, 5};
    std::array<std::uint64_t, 2> sliced{};
    const std::size_t hashed = hash2::atonce_many(std::string_view("hello"), offsets, sliced);
    bool same = hashed == 2 && sliced[0] == hash2::atonce(std::string_view("he")) &&
                sliced[1] == hash2::atonce(std::string_view("llo"));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        same = same && h64[i] == hash2::atonce(keys[i], seed) &&
               h128[i] == hash2::atonce128(keys[i], seed);
    }
    // Per-key seeds, a bitmap (key 1 missing) and results over the seeds.
    const std::array<std::uint8_t, 1> bits{0b101};
    std::array<std::uint64_t, 3> row{1, 2, 3};
    std::array<hash2_128, 3> pairs{{{1, 1}, {2, 2}, {3, 4}}};
    hash2::atonce_many(keys, row, hash2::results_over_seeds, hash2::validity(bits));
    hash2::atonce128_many(keys, pairs, hash2::results_over_seeds, hash2::validity(bits));
    same = same && row[0] == hash2::atonce(keys[0], hash2::seed{1}) && row[1] == hash2::atonce(std::string_view(), hash2::seed{~std::uint64_t{2}}) &&
           row[2] == hash2::atonce(keys[2], hash2::seed{3}) && pairs[1] == hash2::atonce128(std::string_view(), hash2::seed{~std::uint64_t{2}}) &&
           pairs[2].first == hash2::atonce128(keys[2], hash2::seed{3}).first &&
           pairs[2].second == hash2::atonce128(keys[2], hash2::seed{4}).second;
    return same;
}
static_assert(batch_agrees_at_compile_time());

// A table of hashes made at compile time from a prvalue range of keys.
constexpr auto command_hashes = [] {
    std::array<std::uint64_t, 2> out{};
    hash2::atonce_many(std::array<std::string_view, 2>{"get", "put"}, out);
    return out;
}();
static_assert(command_hashes[0] == hash2::atonce(std::string_view("get")) &&
              command_hashes[1] == hash2::atonce(std::string_view("put")));

TEST(CxxBatch, CompileTimeValuesAreTheLibrarys) {
    EXPECT_TRUE(batch_agrees_at_compile_time());
    constexpr std::array<std::string_view, 1> key{"hello"};
    std::array<std::uint64_t, 1> out{};
    hash2::atonce_many(key, out);
    EXPECT_EQ(out[0], 0x2a5f2abd74df73b4u);
}

}  // namespace
