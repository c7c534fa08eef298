// SPDX-License-Identifier: MIT
// The rules the database extensions share (databases/sql_rules.h), here
// under the sanitizers and on every host the suite runs on, big-endian
// included: the keys' bytes, the missing key, the row steps, the buckets,
// the nanosecond range and the checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "../databases/sql_rules.h"

namespace {

// Pins the helpers shared by the SQL extensions with bytes, limits and words written out by hand,
// and ties the row steps to the one-shot hash. A key is built by one of the h2sql_key functions
// and then passed to a row step, where a null pointer stands for a missing key. The bucket, time
// and checksum tests need no key and build their own inputs. This first test fixes the key bytes,
// low byte first on every host, since a different order would change the hashes stored or compared
// between machines.
TEST(SqlRules, KeysAreLittleEndianWordsAndFloat64Bytes) {
    h2sql_key key;
    h2sql_key_word(&key, 0x0102030405060708u);
    const unsigned char expected[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    ASSERT_EQ(key.length, 8u);
    EXPECT_EQ(std::memcmp(h2sql_key_data(&key), expected, 8), 0);
    h2sql_key copy = key;  // a copy is a copy of its key
    EXPECT_EQ(std::memcmp(h2sql_key_data(&copy), expected, 8), 0);

    ASSERT_TRUE(h2sql_key_float(&key, 1.5));
    const unsigned char one_and_a_half[8] = {0, 0, 0, 0, 0, 0, 0xf8, 0x3f};
    EXPECT_EQ(std::memcmp(h2sql_key_data(&key), one_and_a_half, 8), 0);
    // In IEEE 754, -0.0 has its sign bit set and would end in the byte 0x80; all-zero bytes are
    // expected, so that the two zeros, which compare equal, make one key.
    ASSERT_TRUE(h2sql_key_float(&key, -0.0));
    const unsigned char zero[8] = {};
    EXPECT_EQ(std::memcmp(h2sql_key_data(&key), zero, 8), 0);
    // A NaN makes no key: the function reports it by returning false, so callers must check the
    // result before using the key.
    EXPECT_FALSE(h2sql_key_float(&key, __builtin_nan("")));
}

TEST(SqlRules, MissingKeyIsTheEmptyKeyUnderTheSeedsComplement) {
    const std::uint64_t seed = 0x9e3779b97f4a7c15u;
    EXPECT_EQ(h2sql_row64_step(seed, nullptr), hash2_atonce(nullptr, 0, ~seed));
    h2sql_key empty;
    h2sql_key_bytes(&empty, "", 0);
    // A missing key and an empty string must differ, or a NULL and '' would fall together in a row
    // hash.
    EXPECT_NE(h2sql_row64_step(seed, nullptr), h2sql_row64_step(seed, &empty));

    const h2sql_pair start = {seed, 7};
    const h2sql_pair missing = h2sql_row128_step(start, nullptr);
    std::uint64_t second;
    EXPECT_EQ(missing.first, hash2_atonce128(&second, nullptr, 0, ~seed));
    // Each half of the pair runs under its own seed: the first word comes from a call seeded with
    // ~seed, the second from this call seeded with ~7, whose return value is not needed.
    hash2_atonce128(&second, nullptr, 0, ~std::uint64_t{7});
    EXPECT_EQ(missing.second, second);
}

TEST(SqlRules, Row128StepWithEqualSeedsIsOneCall) {
    h2sql_key key;
    h2sql_key_bytes(&key, "abc", 3);
    const h2sql_pair row = h2sql_row128_step(h2sql_pair{0, 0}, &key);
    EXPECT_EQ(row.first, 0xa62a8987d5be9540u);
    EXPECT_EQ(row.second, 0xfeb7d424570ae06au);
    // The bytes are the first word and then the second, each high byte first, the opposite of the
    // order inside a word key.
    unsigned char bytes[16];
    h2sql_pair_bytes(row, bytes);
    const unsigned char digest[16] = {0xa6, 0x2a, 0x89, 0x87, 0xd5, 0xbe, 0x95, 0x40,
                                      0xfe, 0xb7, 0xd4, 0x24, 0x57, 0x0a, 0xe0, 0x6a};
    EXPECT_EQ(std::memcmp(bytes, digest, 16), 0);
}

TEST(SqlRules, PartitionIsTheHighWordOfTheProduct) {
    struct bucket_case {
        std::uint64_t h, n, bucket;
    };
    // The bucket is h * n / 2^64 rounded down. For h = 2^63 and n = 3 that is 1.5, so bucket 1;
    // for the largest h and n = 8 it is just under 8, so bucket 7. The result stays below n, also
    // for the n near 2^63 and 2^64, where the product needs all 128 bits.
    const bucket_case cases[] = {
        {0, 8, 0},
        {~std::uint64_t{0}, 8, 7},
        {std::uint64_t{1} << 63, 3, 1},
        {~std::uint64_t{0}, (std::uint64_t{1} << 63) - 1, (std::uint64_t{1} << 63) - 2},
        {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0} - 1},
        {0x0123456789abcdefu, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h2sql_partition(c.h, c.n), c.bucket) << c.h << " " << c.n;
    }
}

TEST(SqlRules, JumpIsTheListingsBucket) {
    // The values hash2.pandas.jump gives (databases/postgresql/expected).
    EXPECT_EQ(h2sql_jump(0, 1), 0);
    EXPECT_EQ(h2sql_jump(42, 2147483647), 1603940301);
    EXPECT_EQ(h2sql_jump(hash2_atonce("hello", 5, 0), 10), 7);
    // The multiplication wraps modulo 2^64 and spreads the small counters over the whole key
    // range; only the upper bound of the bucket is checked here.
    for (std::uint64_t key = 0; key < 1000; ++key) {
        EXPECT_LT(h2sql_jump(key * 0x9e3779b97f4a7c15u, 5), 5);
    }
}

TEST(SqlRules, NanosecondsFromPostgresMicrosecondsWithinInt64Only) {
    std::int64_t ns = 0;
    ASSERT_TRUE(h2sql_ns_from_pg_micros(0, &ns));
    EXPECT_EQ(ns, INT64_C(946684800000000000));
    const std::int64_t shift = INT64_C(946684800000000);
    // The largest microsecond count that still fits in int64 after multiplying by 1000 is
    // 9223372036854775. Subtracting the shift gives the last accepted input, and one more must be
    // refused.
    const std::int64_t limit = INT64_MAX / 1000;
    ASSERT_TRUE(h2sql_ns_from_pg_micros(limit - shift, &ns));
    EXPECT_EQ(ns, limit * 1000);
    EXPECT_FALSE(h2sql_ns_from_pg_micros(limit - shift + 1, &ns));
    ASSERT_TRUE(h2sql_ns_from_pg_micros(-limit - shift, &ns));
    EXPECT_EQ(ns, -limit * 1000);
    EXPECT_FALSE(h2sql_ns_from_pg_micros(-limit - shift - 1, &ns));
    EXPECT_FALSE(h2sql_ns_from_pg_micros(INT64_MAX, &ns));  // infinity
    EXPECT_FALSE(h2sql_ns_from_pg_micros(INT64_MIN, &ns));
}

TEST(SqlRules, ChecksumIsOfTheMultisetOfRows) {
    // The first words add up to 2^64, one more than 64 bits hold, so the order and merge checks
    // also cover a sum that carries.
    const h2sql_pair a = {1, 2}, b = {~std::uint64_t{0}, 5};
    h2sql_checksum ab = {0, 0, 0}, ba = {0, 0, 0}, parts = {0, 0, 0}, part = {0, 0, 0};
    h2sql_checksum_add(&ab, a);
    h2sql_checksum_add(&ab, b);
    h2sql_checksum_add(&ba, b);
    h2sql_checksum_add(&ba, a);
    h2sql_checksum_add(&parts, a);
    h2sql_checksum_add(&part, b);
    // Merges the second partial state into the first, as an aggregate run in parts would; only
    // `parts` is read afterwards.
    h2sql_checksum_combine(&parts, &part);
    const h2sql_pair value = h2sql_checksum_value(&ab);
    EXPECT_EQ(value.first, h2sql_checksum_value(&ba).first);
    EXPECT_EQ(value.first, h2sql_checksum_value(&parts).first);
    h2sql_checksum_add(&ab, b);  // a repeated row counts
    EXPECT_NE(h2sql_checksum_value(&ab).first, value.first);

    const h2sql_checksum empty = {0, 0, 0};
    const h2sql_pair none = h2sql_checksum_value(&empty);
    EXPECT_EQ(none.first, 0x8a1abf9d78765d50u);
    EXPECT_EQ(none.second, 0x13bd94e997d6d1cbu);
}

}  // namespace
