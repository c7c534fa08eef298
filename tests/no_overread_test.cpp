// SPDX-License-Identifier: MIT
// Inputs placed against an inaccessible page: a read of any byte outside the
// input faults, so these tests pass only if none is read.
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "test_bytes.hpp"

namespace {

using hash2_test::guarded_pages;
using hash2_test::pattern;

// Hashes the same bytes twice through the one-shot, streaming and batch calls, once from a
// std::string and once from a copy laid against an inaccessible page, and compares the two sets of
// words. hash_everything gathers the words of one input in a results record, and the tests compare
// records with the defaulted equality, so a difference in one field is enough to fail. The
// expected record comes from the same calls, so the tests show that placement changes nothing, not
// that the values are right.
struct results {
    std::uint64_t h64;
    std::uint64_t first;
    std::uint64_t second;
    std::uint64_t streamed;
    // The C++ calls: inline up to 32 bytes, the library's beyond; the batch
    // calls over a range and over offsets.
    std::uint64_t cxx64;
    hash2_128 cxx128;
    std::uint64_t many64;
    hash2_128 many128;
    std::uint64_t offsets64;
    std::size_t offsets_hashed;

    bool operator==(const results&) const = default;
};

results hash_everything(const unsigned char* p, std::uint64_t length) {
    // Zeroed first, so that every field has a defined value when two records are compared.
    results r{};
    r.h64 = hash2_atonce(p, length, 3);
    r.first = hash2_atonce128(&r.second, p, length, 3);
    hash2_stream ctx;
    hash2_init(&ctx, 3, 4);
    hash2_update(&ctx, p, length);
    r.streamed = hash2_final(&ctx, nullptr);
    const std::span<const unsigned char> bytes(p, length);
    r.cxx64 = hash2::atonce(bytes, hash2::seed{3});
    r.cxx128 = hash2::atonce128(bytes, hash2::seed{3});
    const std::span<const unsigned char> keys[1] = {bytes};
    hash2::atonce_many(keys, std::span(&r.many64, 1), hash2::seed{3});
    hash2::atonce128_many(keys, std::span(&r.many128, 1), hash2::seed{3});
    // Two offsets bound one key, the whole input; the narrowing cast keeps the value because the
    // tests stop at 300 bytes.
    const std::uint32_t offsets[2] = {0, static_cast<std::uint32_t>(length)};
    r.offsets_hashed = hash2::atonce_many(bytes, offsets, std::span(&r.offsets64, 1), hash2::seed{3});
    return r;
}

TEST(NoOverread, InputEndingAtAnInaccessiblePage) {
    guarded_pages pages;
    ASSERT_TRUE(pages.ok());
    const std::string bytes = pattern(300);
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string input = bytes.substr(0, length);
        const results expected =
            hash_everything(reinterpret_cast<const unsigned char*>(input.data()), length);
        // At length 0 the pointer is the first address of the upper guard page, so reading even
        // one byte faults.
        EXPECT_EQ(hash_everything(pages.at_end(input), length), expected);
    }
}

TEST(NoOverread, InputStartingAfterAnInaccessiblePage) {
    guarded_pages pages;
    ASSERT_TRUE(pages.ok());
    const std::string bytes = pattern(300);
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string input = bytes.substr(0, length);
        const results expected =
            hash_everything(reinterpret_cast<const unsigned char*>(input.data()), length);
        // The page start is a multiple of 8, so the offsets 0 to 7 give each alignment; only
        // offset 0 touches the guard page directly.
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("length " + std::to_string(length) + ", offset " + std::to_string(offset));
            EXPECT_EQ(hash_everything(pages.at_start(input, offset), length), expected);
        }
    }
}

}  // namespace
