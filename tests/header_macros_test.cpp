// SPDX-License-Identifier: MIT
// The headers' helper macros neither clash with a user's own definitions nor
// leak into the including file. This file must include the headers first.
#define HASH2_API 41
#define HASH2_NOEXCEPT 42
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

static_assert(HASH2_API == 41 && HASH2_NOEXCEPT == 42, "a user's macros are restored");
#if defined(HASH2_ALIGN16)
#error "HASH2_ALIGN16 leaks from <hash2/hash2.h>"
#endif

TEST(Header, DeclarationsAreUsableBesideTheUsersMacros) {
    EXPECT_EQ(hash2_atonce("hello", 5, 0), 0x2a5f2abd74df73b4u);
}
