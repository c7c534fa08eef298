// SPDX-License-Identifier: MIT
#include <hash2/detail/hash2_core.hpp>
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_bytes.hpp"

namespace {

using hash2_test::pattern;
using hash2_test::placed_bytes;

// Checks the one-shot 64-bit and 128-bit hashes against tables of expected words, then against
// themselves with the input moved or fed in pieces. A table row carries an input, a seed and the
// result, and placed_bytes copies the input to a chosen distance past an 8-byte boundary. The
// tables pin the values at a few lengths. The OneShot tests then run through each length up to 300
// or 400 and take their expected words from a call on the aligned or undivided input, so they need
// no stored values.
struct reference64 {
    std::string input;
    std::uint64_t seed;
    std::uint64_t expected;
};

// The lengths sit on both sides of 8, 16, 24, 32 and 64 bytes, where a wrong length comparison
// would show. The empty input hashes to 0 under seed 0, so the rows with other seeds are what show
// that the seed counts even without input.
const reference64 references64[] = {
    {pattern(0), 0, 0x0000000000000000u},
    {pattern(0), 1, 0x0ac7b1167e58e257u},
    {pattern(0), 0xffffffffffffffffu, 0x772c7311be32ff42u},
    {pattern(1), 0, 0x5d7010803eaca6d3u},
    {pattern(3), 0, 0xdd9eb2fa48095a19u},
    {pattern(7), 0, 0xf9dd5886d6652edau},
    {pattern(8), 0, 0xef651c74eb6396f8u},
    {pattern(9), 0, 0xfa1a99ee9f2c4221u},
    {pattern(16), 0, 0x5e7543c6cdf8a46eu},
    {pattern(17), 0, 0x8147ef75fabd9557u},
    {pattern(24), 0, 0x7967ba2114612421u},
    {pattern(25), 0, 0xe62f3672269c89d3u},
    {pattern(32), 0, 0x0c70515570773008u},
    {pattern(33), 0, 0xb260289a424bb4c6u},
    {pattern(32), 0x0123456789abcdefu, 0x8266e92193bd5d8cu},
    {pattern(33), 0x0123456789abcdefu, 0x4a308194fee3dc76u},
    {pattern(63), 0, 0x5544b58d0ab1c1d6u},
    {pattern(64), 0, 0xaae598ed4f666040u},
    {pattern(65), 0, 0x5fde28576b9d1d4eu},
    {pattern(128), 0, 0xfd21b1be675e3fe5u},
    {pattern(255), 0, 0x87b8c6dc4ee4cb32u},
    {"hello", 0, 0x2a5f2abd74df73b4u},
    {"abc", 0, 0x16bae0f716c45f2eu},
};

// `first` is the call's return value and `second` the word it stores through its pointer argument.
struct reference128 {
    std::string input;
    std::uint64_t seed;
    std::uint64_t first;
    std::uint64_t second;
};

// The all-ones seed is tried on the empty input and on 33 bytes, one more than a 32-byte block.
const reference128 references128[] = {
    {pattern(0), 0, 0x4ec7f6a48e33b00au, 0x87971bdcefd96b8du},
    {pattern(1), 0, 0xd36e728b128f618au, 0x3e5c05989bf11a09u},
    {pattern(8), 0, 0x0ed49ca0e854e1b1u, 0x7208ff105272ab15u},
    {pattern(9), 0, 0x9db7bdba7c7eaf95u, 0xca0c7338e2af91feu},
    {pattern(17), 0, 0x671750fe6236bbe3u, 0xf32d04f9544a75aau},
    {pattern(25), 0, 0xfa9b59252097aa49u, 0x88d31af2fd57867fu},
    {pattern(32), 0, 0x3e8ec2cffe4ff72du, 0x8f3351488cfa7c63u},
    {pattern(33), 0, 0x25d3b32f6b448f5eu, 0x2029ffadd30dbb3bu},
    {pattern(64), 0, 0xc6aa08d9ae94826cu, 0xcb00fc68284d736cu},
    {pattern(100), 0, 0xec6555e628661a7fu, 0x7831dc947a80615du},
    {pattern(0), 0xffffffffffffffffu, 0xb7b7faa5bd7d8c1eu, 0x16bf9d84963ea5a7u},
    {pattern(33), 0xffffffffffffffffu, 0x44f6352494fb3c86u, 0x012f06183658bb79u},
    {"abc", 0, 0xa62a8987d5be9540u, 0xfeb7d424570ae06au},
};

// Names the failing case in a SCOPED_TRACE, since the assertions inside the loops show only the
// two words.
std::string label(const std::string& input, std::uint64_t seed, std::size_t offset) {
    return "length " + std::to_string(input.size()) + ", seed " + std::to_string(seed) +
           ", offset " + std::to_string(offset);
}

TEST(Atonce64, ReferenceValuesAtEveryAlignment) {
    for (const reference64& row : references64) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(label(row.input, row.seed, offset));
            placed_bytes bytes(row.input, offset);
            EXPECT_EQ(hash2_atonce(bytes.data(), bytes.size(), row.seed), row.expected);
        }
    }
}

// The expected words are those of the first two rows of references64, so a null pointer with
// length 0 must act like an empty buffer.
TEST(Atonce64, EmptyInputMayBeNull) {
    EXPECT_EQ(hash2_atonce(nullptr, 0, 0), 0u);
    EXPECT_EQ(hash2_atonce(nullptr, 0, 1), 0x0ac7b1167e58e257u);
}

TEST(Atonce128, ReferenceValuesAtEveryAlignment) {
    for (const reference128& row : references128) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(label(row.input, row.seed, offset));
            placed_bytes bytes(row.input, offset);
            // Cleared for each call, so a word left from the previous offset cannot pass for a
            // stored one.
            std::uint64_t second = 0;
            EXPECT_EQ(hash2_atonce128(&second, bytes.data(), bytes.size(), row.seed), row.first);
            EXPECT_EQ(second, row.second);
        }
    }
}

// The same empty input and seed give 0 from one call and a nonzero first word from the other, so a
// caller cannot get the 64-bit hash by cutting the 128-bit one short.
TEST(Atonce128, FirstWordIsNotThe64BitHash) {
    std::uint64_t second = 0;
    EXPECT_EQ(hash2_atonce(nullptr, 0, 0), 0u);
    EXPECT_EQ(hash2_atonce128(&second, nullptr, 0, 0), 0x4ec7f6a48e33b00au);
}

TEST(Atonce128, NullSecondOutStoresNothingAndStillReturnsTheFirstWord) {
    for (const reference128& row : references128) {
        SCOPED_TRACE(label(row.input, row.seed, 0));
        EXPECT_EQ(hash2_atonce128(nullptr, row.input.data(), row.input.size(), row.seed),
                  row.first);
    }
}

// Every length across the block boundaries, at every alignment, agrees with
// the aligned placement: the two fetch families give the same words.
TEST(OneShot, ResultsDoNotDependOnAlignment) {
    const std::string bytes = pattern(300);
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string input = bytes.substr(0, length);
        placed_bytes aligned(input, 0);
        std::uint64_t second_aligned = 0;
        const std::uint64_t h64 = hash2_atonce(aligned.data(), length, 7);
        const std::uint64_t h128 = hash2_atonce128(&second_aligned, aligned.data(), length, 7);
        for (std::size_t offset = 1; offset < 8; ++offset) {
            SCOPED_TRACE(label(input, 7, offset));
            placed_bytes moved(input, offset);
            std::uint64_t second = 0;
            // ASSERT ends the test at the first mismatch; with EXPECT, one broken fetch could
            // report up to 2107 cases, 301 lengths at 7 offsets.
            ASSERT_EQ(hash2_atonce(moved.data(), length, 7), h64);
            ASSERT_EQ(hash2_atonce128(&second, moved.data(), length, 7), h128);
            ASSERT_EQ(second, second_aligned);
        }
    }
}

// The one-shot hashes driven in pieces with the length first give the
// one-shot values, for every length across the block boundaries and pieces
// of one to five blocks.
TEST(OneShot, PiecesWithTheLengthFirstGiveTheOneShotValues) {
    using namespace hash2::core;
    const std::string bytes = pattern(400);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::uint64_t length = 0; length <= 400; ++length) {
        std::uint64_t second = 0;
        const std::uint64_t h64 = hash2_atonce(data, length, 7);
        const std::uint64_t first = hash2_atonce128(&second, data, length, 7);
        for (std::uint64_t piece = 32; piece <= 160; piece += 32) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", pieces of " << piece);
            // The total length goes in before any byte does, so a caller must know it at the
            // start, unlike with hash2_stream.
            pieces h = start_pieces(length, 7);
            std::uint64_t at = 0;
            // The comparison is strict so that the last piece is left for the finishing call even
            // when it is full: length 64 in pieces of 32 absorbs one piece and finishes with 32
            // bytes, while length 0 absorbs none and finishes with 0 bytes.
            while (length - at > piece) {
                absorb_piece<fetch_family::bytewise>(h, data + at, piece);
                at += piece;
            }
            // Both finishing calls start from the same `h`, so the 128-bit check below holds only
            // if this call leaves `h` as it was.
            ASSERT_EQ(finish_pieces64<fetch_family::bytewise>(h, data + at, length - at), h64);
            const digest_pair pair =
                finish_pieces128<fetch_family::bytewise>(h, data + at, length - at);
            ASSERT_EQ(pair.first, first);
            ASSERT_EQ(pair.second, second);
        }
    }
}

}  // namespace
