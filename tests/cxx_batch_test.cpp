// SPDX-License-Identifier: MIT
// The C++ batch calls: every layout and range of keys gives, key by key, the
// one-key calls' values, at run time and in constant evaluation.
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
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

TEST(CxxBatch, KeysPastTheEndOfOutAreNotHashed) {
    const std::vector<std::string> keys{"a", "b", "c"};
    std::uint64_t out[2] = {0, 0};
    EXPECT_EQ(hash2::atonce_many(keys, out), 2u);
    EXPECT_EQ(out[1], hash2::atonce(keys[1]));
    EXPECT_EQ(hash2::atonce_many(std::vector<std::string>{}, out), 0u);
    EXPECT_EQ(hash2::atonce_many(keys, std::span<std::uint64_t>()), 0u);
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
    return same;
}
static_assert(batch_agrees_at_compile_time());

TEST(CxxBatch, CompileTimeValuesAreTheLibrarys) {
    EXPECT_TRUE(batch_agrees_at_compile_time());
    constexpr std::array<std::string_view, 1> key{"hello"};
    std::array<std::uint64_t, 1> out{};
    hash2::atonce_many(key, out);
    EXPECT_EQ(out[0], 0x2a5f2abd74df73b4u);
}

}  // namespace
