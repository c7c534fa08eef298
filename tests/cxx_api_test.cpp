#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// "ab\0cd": hashed as 5 bytes, never as the string "ab".
constexpr unsigned char with_nul[] = {'a', 'b', 0, 'c', 'd'};
constexpr std::uint64_t with_nul_hash = 0x28cd766e33b79df0u;
constexpr std::uint64_t ab_under_seed_5 = 0xe5a9a707ee2fa68au;

template <class Pointer, class Length>
void expect_pointer_and_length_mean_those_bytes() {
    const auto p = (Pointer)(with_nul);
    const auto n = static_cast<Length>(sizeof with_nul);
    SCOPED_TRACE(testing::Message() << typeid(Pointer).name() << ", " << typeid(Length).name());

    EXPECT_EQ(hash2_atonce(p, n), with_nul_hash);
    EXPECT_EQ(hash2_atonce(p, n, 7), hash2_atonce(with_nul, 5, 7));

    std::uint64_t second = 0;
    const std::uint64_t first = hash2_atonce128(&second, with_nul, 5, 0);
    EXPECT_EQ(hash2_atonce128(p, n), (hash2_128{first, second}));
    EXPECT_EQ(hash2_atonce128(p, n, 7).first, hash2_atonce128(nullptr, with_nul, 5, 7));

    hash2_stream by_overload, by_c_call;
    hash2_init(&by_overload, 0, 0);
    hash2_init(&by_c_call, 0, 0);
    hash2_update(&by_overload, p, n);
    hash2_update(&by_c_call, static_cast<const void*>(with_nul), 5);
    EXPECT_EQ(hash2_final(&by_overload, nullptr), hash2_final(&by_c_call, nullptr));
}

template <class Pointer, class... Lengths>
void expect_for_lengths() {
    (expect_pointer_and_length_mean_those_bytes<Pointer, Lengths>(), ...);
}

TEST(CxxApi, APointerAndALengthMeanThoseBytesForEveryPointerAndIntegerType) {
    using Lengths = std::tuple<int, unsigned, short, long, unsigned long long, std::size_t,
                               std::uint64_t, std::uint8_t>;
    auto each_length = [](auto pointer_tag) {
        using Pointer = typename decltype(pointer_tag)::type;
        std::apply([](auto... lengths) { expect_for_lengths<Pointer, decltype(lengths)...>(); },
                   Lengths{});
    };
    each_length(std::type_identity<const char*>{});
    each_length(std::type_identity<char*>{});
    each_length(std::type_identity<const unsigned char*>{});
    each_length(std::type_identity<unsigned char*>{});
    each_length(std::type_identity<const signed char*>{});
    each_length(std::type_identity<const std::byte*>{});
    each_length(std::type_identity<const std::uint8_t*>{});
    each_length(std::type_identity<const char8_t*>{});
    each_length(std::type_identity<const void*>{});
    each_length(std::type_identity<void*>{});
}

// The call that once reached the string-view overload, read up to the NUL
// and took the length as the seed.
TEST(CxxApi, ACharPointerAndLengthIsNeverReadAsAString) {
    const char* p = "ab\0cd";
    ASSERT_EQ(hash2_atonce(std::string_view("ab"), 5), ab_under_seed_5);
    EXPECT_EQ(hash2_atonce(p, 5), with_nul_hash);
    EXPECT_EQ(hash2_atonce(p, std::size_t{5}), with_nul_hash);
    EXPECT_EQ(hash2_atonce128(p, 5), hash2_atonce128(with_nul, 5, 0));
}

TEST(CxxApi, ContiguousRangesOfBytesAreHashedWhole) {
    const std::string text = "hello";
    constexpr std::uint64_t hello = 0x2a5f2abd74df73b4u;
    const std::vector<std::uint8_t> vector(text.begin(), text.end());
    const std::array<std::byte, 5> array{std::byte{'h'}, std::byte{'e'}, std::byte{'l'},
                                         std::byte{'l'}, std::byte{'o'}};
    const unsigned char raw[5] = {'h', 'e', 'l', 'l', 'o'};
    const std::u8string utf8 = u8"hello";

    EXPECT_EQ(hash2_atonce(text), hello);
    EXPECT_EQ(hash2_atonce(std::string_view(text)), hello);
    EXPECT_EQ(hash2_atonce(vector), hello);
    EXPECT_EQ(hash2_atonce(std::span<const unsigned char>(vector)), hello);
    EXPECT_EQ(hash2_atonce(std::span(vector).first(5)), hello);
    EXPECT_EQ(hash2_atonce(array), hello);
    EXPECT_EQ(hash2_atonce(std::as_bytes(std::span(text))), hello);
    EXPECT_EQ(hash2_atonce(std::span(raw)), hello);
    EXPECT_EQ(hash2_atonce(utf8), hello);
    EXPECT_EQ(hash2_atonce(vector, 9), hash2_atonce(text.data(), text.size(), 9));
}

// An array decays to a pointer: with a length it is the pointer and length
// call, never the array as a range under that seed.
TEST(CxxApi, AnArrayAndALengthMeanThatManyBytes) {
    const unsigned char bytes[8] = {'h', 'e', 'l', 'l', 'o', 'x', 'y', 'z'};
    const char chars[8] = {'h', 'e', 'l', 'l', 'o', 'x', 'y', 'z'};
    EXPECT_EQ(hash2_atonce(bytes, 5), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce(chars, 5), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce128(bytes, 3), hash2_atonce128("hel", 3));
}

// A character array or a lone const char* is a NUL-terminated string: the
// literal's terminating NUL is not hashed.
TEST(CxxApi, StringLiteralsAreHashedWithoutTheirTerminator) {
    const char* pointer = "hello";
    EXPECT_EQ(hash2_atonce("hello"), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce(pointer), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_atonce(u8"hello"), hash2_atonce("hello"));
}

TEST(CxxApi, OneHundredTwentyEightBitOverloads) {
    const hash2_128 abc{0xa62a8987d5be9540u, 0xfeb7d424570ae06au};
    const std::vector<unsigned char> bytes{'a', 'b', 'c'};
    EXPECT_EQ(hash2_atonce128("abc"), abc);
    EXPECT_EQ(hash2_atonce128("abc", 3), abc);
    EXPECT_EQ(hash2_atonce128(bytes), abc);
    EXPECT_EQ(hash2_atonce128(std::as_bytes(std::span("abc", 3))), abc);
    EXPECT_EQ(hash2_atonce128(std::string_view(), 0).first, 0x4ec7f6a48e33b00au);
    EXPECT_NE(hash2_atonce128(bytes, 1), abc);
}

TEST(CxxApi, StreamingOverloads) {
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, "a");
    hash2_update(&ctx, std::vector<std::uint8_t>{'b', 'c'});
    hash2_stream copy = ctx;
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
    EXPECT_EQ(hash2_final128(&copy), (hash2_128{0xa217e53c902c29f3u, 0x89968569442c760au}));
}

TEST(CxxApi, HasherFindsByEveryStringTypeWithoutBuildingAString) {
    std::unordered_map<std::string, int, hash2::hasher, std::equal_to<>> table{{"hello", 1},
                                                                               {"abc", 2}};
    const std::string key = "hello";
    EXPECT_EQ(table.find(key)->second, 1);
    EXPECT_EQ(table.find(std::string_view("abc"))->second, 2);
    EXPECT_EQ(table.find("abc")->second, 2);
    EXPECT_EQ(table.find("absent"), table.end());

    const hash2::hasher hash;
    EXPECT_EQ(hash(key), static_cast<std::size_t>(0x2a5f2abd74df73b4u));
    EXPECT_EQ(hash(""), 0u);
    static_assert(std::is_void_v<hash2::hasher::is_avalanching>);
    static_assert(std::is_void_v<hash2::hasher::is_transparent>);
}

TEST(CxxApi, HasherHashesIntegersAsTheirLittleEndianBytes) {
    const hash2::hasher hash;
    const unsigned char le32[] = {0x04, 0x03, 0x02, 0x01};
    const unsigned char le64[] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(hash(std::uint32_t{0x01020304}), static_cast<std::size_t>(hash2_atonce(le32, 4)));
    EXPECT_EQ(hash(std::int64_t{-8}), static_cast<std::size_t>(hash2_atonce(le64, 8)));
    EXPECT_EQ(hash(0), static_cast<std::size_t>(hash2_atonce("\0\0\0\0", 4)));
    EXPECT_EQ(hash('a'), hash("a"));
}

TEST(CxxApi, VersionOfTheLinkedLibrary) {
    EXPECT_EQ(hash2_version(), static_cast<unsigned>(HASH2_VERSION_NUMBER));
    EXPECT_EQ(HASH2_VERSION_NUMBER,
              HASH2_VERSION_MAJOR * 10000 + HASH2_VERSION_MINOR * 100 + HASH2_VERSION_PATCH);
}

}  // namespace
