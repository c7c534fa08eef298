// SPDX-License-Identifier: MIT
#include <hash2/detail/hash_bits.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

using namespace hash2::bits;

// Checks the low-level word reads, rotation and 64-by-64-bit multiply helpers against plain
// arithmetic and worked constants. Fetches are compared with a value summed byte by byte, so the
// expectation doesn't rest on the host's byte order. The portable product is compared with the
// native one where the compiler has 128-bit integers, and the mixing tests then pin how the two
// product halves are combined.
constexpr std::uint64_t all_k[] = {K0, K1, K2, K3, K4, K5, K6};

// A 40-byte, 8-aligned buffer holding 0x01, 0x02, ...: the tail word that
// starts at `word_start` of an n-byte tail holds bytes word_start + 1 ...
struct tail_buffer {
    // Tails reach 32 bytes at most, so nonzero bytes follow even the longest one and a fetch that
    // takes in a byte too many gives a different value.
    alignas(8) std::array<unsigned char, 40> bytes;
    tail_buffer() {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i + 1);
        }
    }
};

std::uint64_t expected_tail_word(const unsigned char* p, unsigned k) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < k; ++i) {
        // The cast comes before the shift because a promoted int can't be shifted by up to 56
        // bits. Bytes 01 02 03 give 0x030201.
        v += static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

TEST(FetchTail, BothFormsReadExactlyTheLastWordOfEveryTailLength) {
    tail_buffer buffer;
    for (std::uint64_t n = 1; n <= 32; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        // Subtracting 1 first keeps a full last word in the tail: n = 8 gives start 0 and k = 8, n
        // = 9 gives start 8 and k = 1. The start is a multiple of 8, so p suits the aligned form.
        const std::uint64_t word_start = (n - 1) / 8 * 8;
        const unsigned k = n % 8 == 0 ? 8 : static_cast<unsigned>(n % 8);
        const unsigned char* p = buffer.bytes.data() + word_start;
        const std::uint64_t expected = expected_tail_word(p, k);
        EXPECT_EQ(fetch_tail_le<fetch_family::aligned>(p, n), expected);
        EXPECT_EQ(fetch_tail_le<fetch_family::bytewise>(p, n), expected);
    }
}

TEST(FetchTail, KnownWords) {
    alignas(8) const unsigned char three[8] = {0x01, 0x02, 0x03};
    alignas(8) const unsigned char seven[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    EXPECT_EQ(fetch_tail_le<fetch_family::aligned>(three, 3), 0x030201u);
    EXPECT_EQ(fetch_tail_le<fetch_family::bytewise>(three, 3), 0x030201u);
    EXPECT_EQ(fetch_tail_le<fetch_family::aligned>(seven, 7), 0x07060504030201u);
    EXPECT_EQ(fetch_tail_le<fetch_family::bytewise>(seven, 7), 0x07060504030201u);
    // Byte values above 0x7F enter zero-extended.
    alignas(8) const unsigned char high[8] = {0xFF, 0x80};
    EXPECT_EQ(fetch_tail_le<fetch_family::aligned>(high, 2), 0x80FFu);
    EXPECT_EQ(fetch_tail_le<fetch_family::bytewise>(high, 2), 0x80FFu);
}

TEST(FetchWord, BytewiseMatchesAlignedAtEveryOffset) {
    alignas(8) unsigned char bytes[24];
    for (unsigned i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>(0xF0 - 7 * i);
    }
    for (unsigned offset = 0; offset < 8; ++offset) {
        alignas(8) unsigned char moved[8];
        // The copy gives the aligned fetch an address it accepts while the bytewise one reads the
        // same eight bytes at the odd offset.
        std::memcpy(moved, bytes + offset, 8);
        EXPECT_EQ(fetch64_le_bytewise(bytes + offset), fetch64_le_aligned(moved));
        EXPECT_EQ(fetch64_le_aligned(moved), expected_tail_word(moved, 8));
    }
}

#ifndef NDEBUG
// Each offset meets the next smaller alignment but not the one required: bytes + 4 is 4-aligned,
// not 8-aligned. With NDEBUG, assert expands to nothing, so there would be no death to expect.
TEST(FetchDeathTest, AlignedFetchesAssertTheirAlignment) {
    alignas(8) static unsigned char bytes[16] = {};
    EXPECT_DEATH(fetch16_le_aligned(bytes + 1), "\\(\\(uintptr_t\\)v\\) % ALIGNMENT_16 == 0");
    EXPECT_DEATH(fetch32_le_aligned(bytes + 2), "\\(\\(uintptr_t\\)v\\) % ALIGNMENT_32 == 0");
    EXPECT_DEATH(fetch64_le_aligned(bytes + 4), "\\(\\(uintptr_t\\)v\\) % ALIGNMENT_64 == 0");
    EXPECT_DEATH(fetch64_le_aligned(bytes + 4), "include/hash2/detail/hash_bits.hpp.*fetch64_le_aligned");
}
#endif

TEST(Rotation, RightRotationIsTheComplementaryLeftRotation) {
    const std::uint64_t v = 0x0123456789ABCDEFu;
    for (unsigned s : {19u, 23u, 31u, 38u, 41u, 56u, 57u}) {
        // Every s lies between 19 and 57, so neither shift count reaches 64, which would be
        // undefined.
        const unsigned left = 64 - s;
        EXPECT_EQ(ror64(v, s), (v << left) | (v >> s)) << s;
        EXPECT_EQ(ror64(ror64(v, s), left), v) << s;
    }
    EXPECT_EQ(ror64(1, 1), std::uint64_t{1} << 63);
}

void expect_same_product([[maybe_unused]] std::uint64_t u, [[maybe_unused]] std::uint64_t v) {
#if defined(__SIZEOF_INT128__)
    const wide_product native = mul_wide_native(u, v);
    const wide_product portable = mul_wide_portable(u, v);
    ASSERT_EQ(portable.lo, native.lo) << u << " * " << v;
    ASSERT_EQ(portable.hi, native.hi) << u << " * " << v;
#else
    GTEST_SKIP() << "this target has no native 128-bit product";
#endif
}

TEST(MulWide, PortableEqualsNativeOnEdgeAndRandomValues) {
    const std::uint64_t edges[] = {
        0,
        1,
        2,
        0xFFFFFFFFu,
        0x100000000u,
        0xFFFFFFFFFFFFFFFFu,
        0x8000000000000000u,
        0x7FFFFFFFFFFFFFFFu,
        K0,
        K5,
    };
    for (std::uint64_t u : edges) {
        for (std::uint64_t v : edges) {
            expect_same_product(u, v);
        }
    }
    std::mt19937_64 random(20261218);
    // A fatal failure or skip in the helper returns only from the helper, so the loop has to check
    // for both itself.
    for (int i = 0; i < 100000 && !HasFatalFailure() && !IsSkipped(); ++i) {
        expect_same_product(random(), random());
    }
}

TEST(MulWide, KnownProducts) {
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1
    const wide_product max = mul_wide_portable(~std::uint64_t{0}, ~std::uint64_t{0});
    EXPECT_EQ(max.lo, 1u);
    EXPECT_EQ(max.hi, 0xFFFFFFFFFFFFFFFEu);
    const wide_product carry = mul_wide(std::uint64_t{1} << 32, std::uint64_t{1} << 32);
    EXPECT_EQ(carry.lo, 0u);
    EXPECT_EQ(carry.hi, 1u);
}

TEST(Mixing, ZeroInputsLeaveLanesAlone) {
    for (std::uint64_t k : all_k) {
        EXPECT_EQ(mul_fold(0, k), 0u);
        std::uint64_t x = 0x1122334455667788u;
        std::uint64_t y = 0x99AABBCCDDEEFF00u;
        // ~y + 1 is y negated modulo 2^64, making the product zero whatever k is.
        mul_mix(x, y, ~y + 1, k);  // y + v = 0
        EXPECT_EQ(x, 0x1122334455667788u);
        EXPECT_EQ(y, 0x99AABBCCDDEEFF00u);
    }
}

TEST(Mixing, MulMixTakesLowWordIntoXAndHighWordIntoY) {
    std::uint64_t x = 5;
    std::uint64_t y = 1;
    mul_mix(x, y, 1, 0x8000000000000001u);  // (1 + 1) * K = 2^64 + 2
    EXPECT_EQ(x, 5u ^ 2u);
    // The high word, 1, is added to y: 1 + 1 = 2, where an XOR would leave 0.
    EXPECT_EQ(y, 2u);
    EXPECT_EQ(mul_fold(2, 0x8000000000000001u), 2u ^ 1u);
}

}  // namespace
