#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

TEST(CxxApi, ViewsGiveThePointerAndLengthResults) {
    const std::string text = "hello";
    const auto bytes = std::as_bytes(std::span(text));
    EXPECT_EQ(hash2_atonce(std::string_view(text)), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce(bytes), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce(bytes, 9), hash2_atonce(text.data(), text.size(), 9));

    const hash2_128 abc{0xa62a8987d5be9540u, 0xfeb7d424570ae06au};
    EXPECT_EQ(hash2_atonce128(std::string_view("abc")), abc);
    EXPECT_EQ(hash2_atonce128(std::as_bytes(std::span("abc", 3))), abc);
    EXPECT_EQ(hash2_atonce128(std::string_view(), 0).first, 0x4ec7f6a48e33b00au);
}

TEST(CxxApi, StreamingOverloads) {
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, std::string_view("a"));
    hash2_update(&ctx, std::as_bytes(std::span("bc", 2)));
    hash2_stream copy = ctx;
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
    EXPECT_EQ(hash2_final128(&copy), (hash2_128{0xa217e53c902c29f3u, 0x89968569442c760au}));
}

}  // namespace
