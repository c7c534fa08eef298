// SPDX-License-Identifier: MIT
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace hash2::literals;

constexpr std::uint64_t hello_hash = 0x2a5f2abd74df73b4u;
constexpr hash2_128 abc_128{0xa62a8987d5be9540u, 0xfeb7d424570ae06au};

// Calls that would mean something else than they seem do not compile.
template <class... Args>
concept can_atonce = requires(Args&&... args) {
    hash2::atonce(std::forward<Args>(args)...);
};
template <class... Args>
concept can_atonce128 = requires(Args&&... args) {
    hash2::atonce128(std::forward<Args>(args)...);
};
template <class... Args>
concept can_c_atonce = requires(Args&&... args) {
    hash2_atonce(std::forward<Args>(args)...);
};
template <class... Args>
concept can_c_atonce128 = requires(Args&&... args) {
    hash2_atonce128(std::forward<Args>(args)...);
};
template <class Arg>
concept can_update = requires(hash2::stream& s, Arg&& arg) {
    s.update(std::forward<Arg>(arg));
};
template <class Arg>
concept can_hash_key = requires(const hash2::hasher& h, Arg&& arg) {
    h(std::forward<Arg>(arg));
};
template <class Keys>
concept can_atonce_many = requires(Keys&& keys, std::span<std::uint64_t> out) {
    hash2::atonce_many(std::forward<Keys>(keys), out);
};
template <class Data>
concept can_c_update = requires(hash2_stream* ctx, Data data) { hash2_update(ctx, data, 1); };
template <class Data, class Offsets = const std::uint32_t*>
concept can_c_offsets32 = requires(std::uint64_t* out, Data data, Offsets offsets) {
    hash2_batch_offsets32(out, data, 1, offsets, 1, 0, nullptr, nullptr, 0);
    hash2_batch128_offsets32(out, data, 1, offsets, 1, 0, nullptr, nullptr, 0);
};
template <class Data, class Offsets = const std::uint64_t*>
concept can_c_offsets64 = requires(std::uint64_t* out, Data data, Offsets offsets) {
    hash2_batch_offsets64(out, data, 1, offsets, 1, 0, nullptr, nullptr, 0);
    hash2_batch128_offsets64(out, data, 1, offsets, 1, 0, nullptr, nullptr, 0);
};
template <class Data>
concept can_c_fixed = requires(std::uint64_t* out, Data data) {
    hash2_batch_fixed(out, data, 1, 1, 0, nullptr, nullptr, 0);
    hash2_batch128_fixed(out, data, 1, 1, 0, nullptr, nullptr, 0);
};
template <class Keys>
concept can_c_pointers = requires(std::uint64_t* out, Keys keys, const std::uint64_t* lengths) {
    hash2_batch_pointers(out, keys, lengths, 1, 0, nullptr, nullptr, 0);
    hash2_batch128_pointers(out, keys, lengths, 1, 0, nullptr, nullptr, 0);
};
template <class... Args>
concept can_batch = requires(Args&&... args) {
    hash2::atonce_many(std::forward<Args>(args)...);
};
template <class... Args>
concept can_batch128 = requires(Args&&... args) {
    hash2::atonce128_many(std::forward<Args>(args)...);
};

template <class... Types>
struct type_list {};

// Pointers with a length, or alone, and nullptr: say std::string_view(p, n).
static_assert(!can_atonce<const char*, std::size_t> && !can_atonce<const char*, hash2::seed>);
static_assert(!can_atonce<const unsigned char*, hash2::seed> && !can_atonce<const void*, int>);
static_assert(!can_atonce<const char*> && !can_atonce<std::nullptr_t>);
static_assert(!can_atonce128<const char*, std::size_t> && !can_atonce128<std::nullptr_t>);
static_assert(!can_atonce<const std::string*, std::size_t> && !can_atonce<const std::string*>);
static_assert(!can_update<const char*> && !can_update<std::nullptr_t>);
// The bytes and a seed, which is its own type: a length, a bool, a character
// or a plain integer where the seed goes does not compile.
static_assert(can_atonce<const std::string&, hash2::seed> &&
              can_atonce<const char (&)[6], hash2::seed>);
static_assert(can_atonce128<std::string_view, hash2::seed> && can_atonce<std::string_view>);
static_assert(!can_atonce<char (&)[64], std::size_t> && !can_atonce<std::string_view, std::size_t>);
static_assert(!can_atonce<const std::vector<char>&, std::size_t> &&
              !can_atonce<std::string, bool> && !can_atonce<std::string, char>);
static_assert(!can_atonce<std::string, std::uint64_t> && !can_atonce128<std::string, int>);
static_assert(!std::is_constructible_v<hash2::stream, std::uint64_t, std::uint64_t>);
static_assert(!std::is_convertible_v<std::uint64_t, hash2::seed>);
static_assert(can_atonce<std::span<const std::byte>> && can_update<const std::vector<char>&>);
// The global two-argument form takes pointers to bytes only: not a string,
// nor an array that a length could overrun, nor nullptr, nor a pointer to
// any other object.
static_assert(can_c_atonce<const char*, std::size_t> && can_c_atonce<const void*, int>);
static_assert(can_c_atonce<unsigned char*, std::size_t> && can_c_atonce<const std::byte*, int>);
static_assert(can_c_atonce<const signed char* const&, std::size_t> &&
              can_c_atonce<const char8_t*, std::size_t>);
static_assert(!can_c_atonce<const std::string*, std::size_t> && !can_c_atonce<int*, int>);
static_assert(!can_c_atonce<const std::uint64_t*, std::size_t> &&
              !can_c_atonce<const char**, std::size_t>);
static_assert(!can_c_atonce<const std::string&, std::size_t>);
// Every C function that takes data takes it as bytes: a pointer to an object
// (&s of a std::string, &v of a vector) is refused, a null pointer is not.
static_assert(can_c_update<const char*> && can_c_update<const void*> &&
              can_c_update<std::nullptr_t> && can_c_update<const std::byte*>);
static_assert(!can_c_update<const std::string*> && !can_c_update<std::vector<char>*>);
static_assert(can_c_fixed<const unsigned char*> && !can_c_fixed<const std::vector<char>*> &&
              !can_c_fixed<const std::uint64_t*>);
static_assert(can_c_offsets32<const char*> && !can_c_offsets32<const std::string*> &&
              !can_c_offsets32<const std::vector<char>*, const std::int32_t*> &&
              can_c_offsets64<const void*> && !can_c_offsets64<const std::string*>);
// Arrow's own types under the C names: signed offsets and const char* keys,
// the unsigned offsets and void pointers as well.
static_assert(can_c_offsets32<const char*, const std::int32_t*> &&
              can_c_offsets64<const void*, const std::int64_t*> &&
              can_c_offsets64<const char*, std::uint64_t*> &&
              !can_c_offsets32<const char*, const std::int64_t*>);
static_assert(can_c_pointers<const char* const*> && can_c_pointers<char**> &&
              can_c_pointers<const void* const*> && !can_c_pointers<const std::string*>);
static_assert(!can_c_atonce<std::string_view, std::size_t>);
static_assert(!can_c_atonce<const char (&)[6], int> && !can_c_atonce<std::nullptr_t, int>);
static_assert(!can_c_atonce<const std::vector<unsigned char>&, std::size_t>);
// The three-argument C functions too: pointers to bytes, and arrays of bytes
// as C passes them; not a pointer to another object.
static_assert(can_c_atonce<const char*, std::size_t, int> && can_c_atonce<const void*, int, int>);
static_assert(can_c_atonce<const char (&)[6], int, int> && can_c_atonce<std::nullptr_t, int, int>);
static_assert(!can_c_atonce<const std::string*, std::size_t, int> &&
              !can_c_atonce<std::string*, std::size_t, int>);
static_assert(!can_c_atonce<const std::uint64_t*, std::size_t, int> &&
              !can_c_atonce<const std::vector<char>*, std::size_t, int>);
static_assert(!can_c_atonce128<std::uint64_t*, const std::string*, std::size_t, int> &&
              can_c_atonce128<std::nullptr_t, const unsigned char*, std::size_t, int>);

// Arrays of unknown bound have no length to read up to: refused everywhere,
// as are pointers to them (reinterpret_cast<const char (*)[]>(p)).
// (`extern const char blob[];` is such an array; `blob` is a const char (&)[].)
using unknown_bound_refs =
    type_list<const char (&)[], const char8_t (&)[], const unsigned char (&)[], const char (*)[]>;
// Volatile bytes: no conversion reads them as plain bytes.
using volatile_refs = type_list<volatile char (&)[4], const volatile unsigned char (&)[4],
                                volatile char*, std::span<volatile char>,
                                std::array<volatile char, 4>>;
// Wide strings: there is no one byte encoding of them to hash.
using wide_refs = type_list<const wchar_t (&)[4], std::wstring, std::u16string_view,
                            const char32_t (&)[3], const wchar_t*>;

template <class... Refused>
constexpr bool nothing_takes(type_list<Refused...>) {
    return (... && (!can_atonce<Refused> && !can_atonce128<Refused> && !can_update<Refused> &&
                    !can_hash_key<Refused>));
}
static_assert(nothing_takes(unknown_bound_refs{}) && nothing_takes(volatile_refs{}) &&
              nothing_takes(wide_refs{}));
static_assert(!can_c_atonce<const char (&)[], int> &&
              !can_c_atonce<volatile char*, int, int>);

// Refused keys are not callable, so generic code can detect them:
// std::is_invocable is false for the hasher (unsigned types of 32 to 63
// bits, which C++ finds equal to negative ints; wider ones; floating point;
// pointers other than strings) and for hash2::hash<Key> (floating point,
// pointers, which a table compares as such). The messages are checked by
// tests/refused_keys.cpp.
struct not_a_key {};
static_assert(can_hash_key<int> && can_hash_key<std::uint64_t> && can_hash_key<bool>);
static_assert(can_hash_key<char> && can_hash_key<std::uint16_t> && can_hash_key<long long>);
static_assert(can_hash_key<std::byte> && can_hash_key<const char8_t*> && can_hash_key<char8_t*>);
static_assert(can_hash_key<std::array<char, 4>> && can_hash_key<std::vector<unsigned char>>);
static_assert(!std::is_invocable_v<hash2::hasher, double> &&
              !std::is_invocable_v<hash2::hasher, unsigned> &&
              !std::is_invocable_v<hash2::hasher, std::uint32_t> &&
              !std::is_invocable_v<hash2::hasher, char32_t> &&
              !std::is_invocable_v<hash2::hasher, const int*> &&
              !std::is_invocable_v<hash2::hasher, not_a_key> &&
              !std::is_invocable_v<hash2::hasher, std::nullptr_t>);
static_assert(!std::is_invocable_v<hash2::hash<double>, double> &&
              !std::is_invocable_v<hash2::hash<const char*>, const char*> &&
              !std::is_invocable_v<hash2::hash<not_a_key>, not_a_key> &&
              !std::is_invocable_v<hash2::hash<std::wstring>, std::wstring>);
static_assert(std::is_invocable_v<hash2::hash<std::uint32_t>, std::uint32_t> &&
              std::is_invocable_v<hash2::hash<std::array<char, 8>>, std::array<char, 8>> &&
              std::is_invocable_v<hash2::hasher, const char (&)[4]>);
// Not bytes: the one-key calls take no integer, no object, no container of
// wider elements.
static_assert(!can_atonce<int> && !can_atonce<not_a_key> && !can_atonce<std::vector<int>>);
// The batch calls take ranges of what the one-key calls take.
static_assert(can_atonce_many<std::vector<std::string>> &&
              can_atonce_many<std::span<const std::span<const std::byte>>>);
static_assert(!can_atonce_many<std::vector<const char*>> &&
              !can_atonce_many<std::vector<std::wstring>> &&
              !can_atonce_many<std::vector<int>> && !can_atonce_many<std::string>);
// Keys of unknown bound, and ranges of volatile bytes, are refused too.
static_assert(!can_batch<const std::string_view (&)[], std::span<std::uint64_t>> &&
              !can_batch128<const std::string_view (&)[], std::span<hash2_128>> &&
              !can_atonce_many<std::vector<std::span<volatile char>>> &&
              !can_atonce_many<std::array<const char (*)[], 2>>);
// Seeds: one hash2::seed, a span of one a key, or the results over the seeds,
// which need out to be writable words (pairs of them for 128 bits); never a
// plain integer. Which keys are present follows the seeds.
using keys_t = const std::vector<std::string>&;
using out64 = std::vector<std::uint64_t>&;
using out128 = std::vector<hash2_128>&;
using seeds_t = hash2::seeds_per_key;
using seed_words_t = std::vector<std::uint64_t>&;
using over_t = const hash2::results_over_seeds_t&;
using valid_t = hash2::validity;
static_assert(can_batch<keys_t, out64, hash2::seed, valid_t> &&
              can_batch<keys_t, out64, seeds_t, valid_t> && can_batch<keys_t, out64, over_t> &&
              can_batch128<keys_t, out128, seeds_t> && can_batch128<keys_t, out128, over_t>);
static_assert(!can_batch<keys_t, out64, int> && !can_batch<keys_t, out64, bool> &&
              !can_batch<keys_t, out64, valid_t> &&
              !can_batch<keys_t, const std::vector<std::uint64_t>&, over_t> &&
              !can_batch<keys_t, std::vector<std::uint64_t>&&> &&
              !can_batch128<keys_t, out64, over_t> && !can_batch128<keys_t, out128, int>);
// Seeds per key are their own type: a vector of words where the seeds go, or
// the seeds and out swapped, does not compile.
static_assert(!can_batch<keys_t, out64, seed_words_t> &&
              !can_batch<keys_t, out64, const std::vector<std::uint64_t>&> &&
              !can_batch<keys_t, seed_words_t, out64> &&
              !can_batch128<keys_t, out128, seed_words_t> &&
              !std::is_convertible_v<std::span<const std::uint64_t>, hash2::seeds_per_key> &&
              !std::is_constructible_v<hash2::seeds_per_key, std::vector<std::uint64_t>>);
// A bitmap is held by its address: one that a temporary holds is refused.
static_assert(std::is_constructible_v<hash2::validity, const std::vector<std::uint8_t>&> &&
              std::is_constructible_v<hash2::validity, std::span<const std::uint8_t>> &&
              std::is_constructible_v<hash2::validity, std::span<std::uint8_t, 2>> &&
              !std::is_constructible_v<hash2::validity, std::vector<std::uint8_t>> &&
              !std::is_constructible_v<hash2::validity, std::array<std::uint8_t, 1>> &&
              !std::is_convertible_v<std::span<const std::uint8_t>, hash2::validity>);
// Offsets of 32 or 64 bits, signed (Arrow's) or not; no other width.
using data_t = const std::string&;
static_assert(can_batch<data_t, const std::vector<std::int32_t>&, out64, seeds_t, valid_t> &&
              can_batch128<data_t, const std::vector<std::int64_t>&, out128, over_t> &&
              can_batch<data_t, std::span<const std::uint64_t>, out64> &&
              can_batch<data_t, const std::vector<std::uint64_t>&, out64> &&
              can_batch<data_t, std::vector<std::uint32_t>&, out64> &&
              !can_batch<data_t, const std::vector<std::uint16_t>&, out64> &&
              !can_batch<const char*, const std::vector<std::uint32_t>&, out64>);
// Offsets of std::uint64_t are const: with out and the offsets swapped, the
// hashes would be written over the offsets.
static_assert(!can_batch<data_t, out64, std::vector<std::uint64_t>&> &&
              !can_batch<data_t, out64, std::vector<std::uint32_t>&> &&
              !can_batch128<data_t, out64, out128>);

// The C function over the same bytes.
std::uint64_t c_hash(std::string_view bytes, std::uint64_t seed = 0) {
    return hash2_atonce(bytes.data(), bytes.size(), seed);
}

hash2_128 c_hash128(std::string_view bytes, std::uint64_t seed = 0) {
    hash2_128 r{0, 0};
    r.first = hash2_atonce128(&r.second, bytes.data(), bytes.size(), seed);
    return r;
}

TEST(CxxApi, EveryKindOfBytesIsHashedAsItsBytes) {
    const std::string text = "hello";
    const std::vector<std::uint8_t> vector(text.begin(), text.end());
    const std::array<std::byte, 5> array{std::byte{'h'}, std::byte{'e'}, std::byte{'l'},
                                         std::byte{'l'}, std::byte{'o'}};
    const unsigned char raw[5] = {'h', 'e', 'l', 'l', 'o'};
    const char full[5] = {'h', 'e', 'l', 'l', 'o'};  // no NUL: read to the array's end
    const char padded[8] = "hello";                  // read up to the NUL
    const std::u8string utf8 = u8"hello";
    const std::vector<char> chars(text.begin(), text.end());

    const std::uint64_t each[] = {
        hash2::atonce(text),
        hash2::atonce(std::string_view(text)),
        hash2::atonce("hello"),
        hash2::atonce(vector),
        hash2::atonce(std::span(vector)),
        hash2::atonce(array),
        hash2::atonce(std::as_bytes(std::span(text))),
        hash2::atonce(raw),
        hash2::atonce(full),
        hash2::atonce(padded),
        hash2::atonce(utf8),
        hash2::atonce(u8"hello"),
        hash2::atonce(chars),
    };
    for (std::size_t i = 0; i < std::size(each); ++i) {
        EXPECT_EQ(each[i], hello_hash) << "case " << i;
    }
    // A literal is its characters up to the first NUL, as std::string_view
    // reads it; std::string_view(p, n) takes all n.
    EXPECT_EQ(hash2::atonce("ab\0cd"), c_hash("ab"));
    EXPECT_EQ(hash2::atonce(std::string_view("ab\0cd", 5)), 0x28cd766e33b79df0u);
    EXPECT_EQ(hash2::atonce(std::string_view()), 0u);
}

// C arrays of char or char8_t, const or not, hold strings: up to the first
// NUL, never past the end; a literal and its _h2 are such arrays. Every
// other container is all its bytes, std::array of char included, as its ==
// compares them. Run under AddressSanitizer, and in constant evaluation,
// where a read past an array does not compile.
struct record {
    const char name[4];
    char next[12];
};

template <class Array>
constexpr bool hashes_as(const Array& array, std::string_view expected) {
    return hash2::atonce(array) == hash2::atonce(expected) &&
           hash2::hasher{}(array) == hash2::hasher{}(expected) &&
           hash2::atonce128(array) == hash2::atonce128(expected);
}

TEST(CxxApi, CharacterArraysAreReadUpToTheFirstNulAndNoFurther) {
    static constexpr record r = {{'a', 'b', 'c', 'd'}, "efgh"};
    const char full[4] = {'w', 'x', 'y', 'z'};
    char writable[4] = {'w', 'x', 'y', 'z'};
    const char padded[8] = "abc";
    const char8_t u8_full[3] = {u8'a', u8'b', u8'c'};
    static_assert(hashes_as(r.name, "abcd") && hashes_as(r.next, "efgh"));
    static_assert(hashes_as("ab\0cd", "ab") && "ab\0cd"_h2 == hash2::atonce("ab\0cd"));
    static_assert(u8"é"_h2 == hash2::atonce(u8"é") && u8"abc"_h2 == "abc"_h2);
    EXPECT_TRUE(hashes_as(r.name, "abcd"));
    EXPECT_TRUE(hashes_as(full, "wxyz"));
    EXPECT_TRUE(hashes_as(writable, "wxyz"));
    EXPECT_TRUE(hashes_as(padded, "abc"));
    EXPECT_TRUE(hashes_as(u8_full, "abc"));
    hash2::stream a, b;
    a.update(padded);
    b.update("abc");
    EXPECT_EQ(a.digest64(), b.digest64());
}

TEST(CxxApi, StdArraysOfCharactersAreAllTheirBytes) {
    using namespace std::string_view_literals;
    const std::array<char, 8> padded{'a', 'b', 'c'};
    const std::array<const char, 4> const_elements{'a', 'b', 0, 0};
    const std::array<char, 4> leading_nul{0, 'x', 'y', 'z'};
    const std::array<char8_t, 3> utf8{u8'a', 0, u8'c'};
    static_assert(hashes_as(std::array<char, 4>{'w', 'x'}, "wx\0\0"sv));
    EXPECT_TRUE(hashes_as(padded, "abc\0\0\0\0\0"sv));
    EXPECT_TRUE(hashes_as(const_elements, "ab\0\0"sv));
    EXPECT_TRUE(hashes_as(std::array<char, 4>{'a', 'b', 0, 0}, "ab\0\0"sv));
    EXPECT_TRUE(hashes_as(leading_nul, "\0xyz"sv));
    EXPECT_TRUE(hashes_as(utf8, "a\0c"sv));
    EXPECT_EQ((hash2::hash<std::array<char, 4>>{}(leading_nul)), hash2::hasher{}("\0xyz"sv));
    hash2::stream a, b;
    a.update(padded);
    b.update("abc\0\0\0\0\0"sv);
    EXPECT_EQ(a.digest64(), b.digest64());
}

// Tables keyed by std::array<char, N> find every key, whatever NULs it
// holds, and spread ids that are counters (bytes led by zeros) over the
// buckets rather than into one.
TEST(CxxHash, TablesOfCharacterArraysSpreadTheirKeys) {
    using id = std::array<char, 16>;
    auto counter_id = [](std::uint32_t n) {
        id key{};
        for (unsigned i = 0; i < 4; ++i) {
            key[15 - i] = static_cast<char>(n >> (8 * i));
        }
        return key;
    };
    std::unordered_set<id, hash2::hash<id>> by_hash;
    std::unordered_set<id, hash2::hasher, std::equal_to<>> by_hasher;
    constexpr std::uint32_t count = 4000;
    for (std::uint32_t n = 0; n < count; ++n) {
        by_hash.insert(counter_id(n));
        by_hasher.insert(counter_id(n));
    }
    ASSERT_EQ(by_hash.size(), count);
    std::size_t largest = 0;
    for (std::size_t b = 0; b < by_hash.bucket_count(); ++b) {
        largest = std::max(largest, by_hash.bucket_size(b));
    }
    EXPECT_LE(largest, 12u);  // random placement: about 7 at this load
    for (std::uint32_t n = 0; n < count; ++n) {
        ASSERT_TRUE(by_hash.contains(counter_id(n)) && by_hasher.contains(counter_id(n))) << n;
    }
    EXPECT_FALSE(by_hash.contains(counter_id(count)));
    const id embedded{'a', 0, 'b'};
    std::unordered_map<id, int, hash2::hash<id>> values{{embedded, 1}, {id{'a'}, 2}};
    EXPECT_EQ(values.at(embedded), 1);
    EXPECT_EQ(values.at(id{'a'}), 2);
}

TEST(CxxApi, TheSeedIsAlwaysTheSecondArgument) {
    const std::string text = "ab";
    constexpr hash2::seed five{5};
    EXPECT_EQ(hash2::atonce(text, five), 0xe5a9a707ee2fa68au);
    EXPECT_EQ(hash2::atonce(text, five), c_hash("ab", 5));
    EXPECT_EQ(hash2::atonce(std::vector<unsigned char>{'a', 'b'}, five), c_hash("ab", 5));
    EXPECT_EQ(hash2::atonce(text, hash2::seed{}), hash2::atonce(text));
    EXPECT_EQ(hash2::atonce128("abc"), abc_128);
    EXPECT_EQ(hash2::atonce128(std::string("abc"), hash2::seed{9}), c_hash128("abc", 9));
    static_assert(hash2::atonce(std::string_view("hello"), hash2::seed{0}) == hello_hash);
    EXPECT_EQ(hash2::atonce128(std::string_view()).first, 0x4ec7f6a48e33b00au);
    static_assert(hash2::seed{5} == five && hash2::seed{} == hash2::seed{0} &&
                  hash2::seed{5} != hash2::seed{6});
    // The global pointer-and-length form: those n bytes, seed 0.
    const char* p = "ab\0cd";
    EXPECT_EQ(hash2_atonce(p, 5), 0x28cd766e33b79df0u);
}

// Seeds and 128-bit hashes order and hash for the standard containers, and
// the C functions' addresses are taken with their types.
TEST(CxxApi, SeedsAndWideHashesKeyContainers) {
    static_assert(hash2::seed{1} < hash2::seed{2} && hash2::seed{2} > hash2::seed{1} &&
                  hash2::seed{2} <= hash2::seed{2} && !(hash2::seed{3} >= hash2::seed{4}));
    static_assert(hash2_128{1, 9} < hash2_128{2, 0} && hash2_128{1, 2} < hash2_128{1, 3} &&
                  !(hash2_128{1, 3} < hash2_128{1, 3}) && hash2_128{1, 3} >= hash2_128{1, 3} &&
                  hash2_128{2, 0} > hash2_128{1, 9} && hash2_128{0, 5} <= hash2_128{1, 0});
    const std::unordered_set<hash2::seed> seeds{hash2::seed{1}, hash2::seed{2}, hash2::seed{1}};
    EXPECT_EQ(seeds.size(), 2u);
    EXPECT_EQ(std::hash<hash2::seed>{}(hash2::seed{5}), hash2::hash<std::uint64_t>{}(5));
    const hash2_128 abc = hash2::atonce128("abc");
    const std::unordered_set<hash2_128> wide{abc, hash2::atonce128("abd"), abc};
    EXPECT_EQ(wide.size(), 2u);
    EXPECT_EQ(std::hash<hash2_128>{}(abc), static_cast<std::size_t>(abc.first));

    std::uint64_t (*one_shot)(const void*, std::uint64_t, std::uint64_t) = &hash2_atonce;
    void (*update)(hash2_stream*, const void*, std::uint64_t) = &hash2_update;
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    update(&ctx, "abc", 3);
    EXPECT_EQ(one_shot("hello", 5, 0), 0x2a5f2abd74df73b4u);
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
}

// A pseudo-random buffer, the same at compile time and at run time.
constexpr std::array<unsigned char, 200> pseudo_random_bytes() {
    std::array<unsigned char, 200> bytes{};
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (unsigned char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x >> 56);
    }
    return bytes;
}

constexpr std::uint64_t seeds[] = {0, 1, 0xFEDCBA9876543210u};

struct compile_time_results {
    std::uint64_t h64[3][201];
    hash2_128 h128[3][201];
};

constexpr compile_time_results compile_time_table() {
    constexpr auto bytes = pseudo_random_bytes();
    compile_time_results r{};
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t n = 0; n <= 200; ++n) {
            const std::span<const unsigned char> piece(bytes.data(), n);
            r.h64[s][n] = hash2::atonce(piece, hash2::seed{seeds[s]});
            r.h128[s][n] = hash2::atonce128(piece, hash2::seed{seeds[s]});
        }
    }
    return r;
}

TEST(CxxApi, CompileTimeHashesEqualTheLibrarysForEveryLength) {
    static_assert(hash2::atonce(std::string_view("hello")) == hello_hash);
    static_assert("hello"_h2 == hello_hash && ""_h2 == 0);
    static_assert(hash2::atonce128("abc") == abc_128);
    static constexpr compile_time_results at_compile_time = compile_time_table();
    const auto bytes = pseudo_random_bytes();
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t n = 0; n <= 200; ++n) {
            SCOPED_TRACE(testing::Message() << "length " << n << ", seed " << seeds[s]);
            const std::string_view piece(reinterpret_cast<const char*>(bytes.data()), n);
            ASSERT_EQ(at_compile_time.h64[s][n], c_hash(piece, seeds[s]));
            ASSERT_EQ(at_compile_time.h128[s][n], c_hash128(piece, seeds[s]));
        }
    }
}

int command_number(std::string_view command) {
    switch (hash2::atonce(command)) {
    case "get"_h2: return 1;
    case "put"_h2: return 2;
    default: return 0;
    }
}

TEST(CxxApi, SwitchOnStrings) {
    EXPECT_EQ(command_number("get"), 1);
    EXPECT_EQ(command_number(std::string("put")), 2);
    EXPECT_EQ(command_number("delete"), 0);
}

TEST(CxxStream, DigestsAreRepeatableAndTheMessageGoesOn) {
    hash2::stream s(hash2::seed{0}, hash2::seed{0});
    s.update("a");
    s.update(std::vector<std::uint8_t>{'b', 'c'});
    const hash2::stream& view = s;
    EXPECT_EQ(view.digest64(), 0xd03ef8122bc05eddu);
    EXPECT_EQ(view.digest64(), 0xd03ef8122bc05eddu);
    EXPECT_EQ(view.digest128(), (hash2_128{0xa217e53c902c29f3u, 0x89968569442c760au}));
    s.update(std::string_view());
    EXPECT_EQ(s.digest64(), 0xd03ef8122bc05eddu);
    // The same seeds and bytes through the C functions.
    s.update("def");
    hash2_stream c;
    hash2_init(&c, 0, 0);
    hash2_update(&c, "abcdef", 6);
    EXPECT_EQ(s.digest64(), hash2_final(&c, nullptr));
    s.reset();
    s.update("abc");
    EXPECT_EQ(s.digest64(), 0xd03ef8122bc05eddu);
    hash2::stream seeded(hash2::seed{1}, hash2::seed{2});
    seeded.update("abc");
    EXPECT_EQ(seeded.digest64(), 0xaab27e398a8a84f9u);
}

// The stream works wherever it is placed and its digest does not depend on
// where its bytes sit: one moved by a byte copy, as containers that relocate
// trivially copyable objects move it, goes on as the original would.
TEST(CxxStream, WorksAtEveryPlacementAndWhenRelocated) {
    static_assert(std::is_trivially_copyable_v<hash2::stream>);
    alignas(16) unsigned char memory[2][sizeof(hash2::stream) + 16];
    const hash2::seed one{1}, two{2};
    hash2::stream reference(one, two);
    reference.update("ab");
    for (std::size_t offset = 0; offset < 16; offset += alignof(hash2::stream)) {
        auto* placed = ::new (memory[0] + offset) hash2::stream(one, two);
        placed->update("ab");
        auto* copied = ::new (memory[1] + (offset + 8) % 16) hash2::stream(*placed);
        copied->update("c");
        EXPECT_EQ(copied->digest64(), 0xaab27e398a8a84f9u) << "offset " << offset;
        *placed = *copied;
        EXPECT_EQ(placed->digest128(), copied->digest128());
        EXPECT_NE(reference.digest64(), placed->digest64());
        placed->~stream();
        copied->~stream();
    }
    // 16-aligned to 8 modulo 16: the move that used to change the digest.
    auto* original = ::new (memory[0]) hash2::stream(one, two);
    original->update("ab");
    std::memcpy(memory[1] + 8, memory[0], sizeof(hash2::stream));
    auto* relocated = std::launder(reinterpret_cast<hash2::stream*>(memory[1] + 8));
    relocated->update("c");
    EXPECT_EQ(relocated->digest64(), 0xaab27e398a8a84f9u);
}

// Under seeds (0, 0) a first block (x, y, 0, 1) and (x, y, 1, 0), as
// little-endian words, leave the same state; the default seeds must not.
TEST(CxxStream, DefaultSeedsKeepTheSparsePairApart) {
    auto message = [](std::uint64_t w2, std::uint64_t w3) {
        std::array<unsigned char, 40> bytes{};
        for (unsigned i = 0; i < 8; ++i) {
            bytes[16 + i] = static_cast<unsigned char>(w2 >> (8 * i));
            bytes[24 + i] = static_cast<unsigned char>(w3 >> (8 * i));
        }
        bytes[0] = 'x';
        bytes[8] = 'y';
        bytes[32] = 'z';
        return bytes;
    };
    auto digests = [&](hash2::stream s, std::uint64_t w2, std::uint64_t w3) {
        s.update(message(w2, w3));
        return s.digest128();
    };
    const hash2::stream weak(hash2::seed{}, hash2::seed{});
    ASSERT_EQ(digests(weak, 0, 1), digests(weak, 1, 0));  // the reason for the defaults
    const hash2::stream defaults;
    EXPECT_NE(digests(defaults, 0, 1), digests(defaults, 1, 0));
    EXPECT_NE(digests(defaults, 0, 1).first, digests(defaults, 1, 0).first);
    EXPECT_EQ(
        digests(defaults, 0, 1),
        digests(hash2::stream(hash2::seed{hash2::stream::default_seed_a},
                              hash2::seed{hash2::stream::default_seed_b}),
                0, 1));
    EXPECT_NE(hash2::stream::default_seed_a | hash2::stream::default_seed_b, 0u);
}

TEST(CxxHasher, FindsStringsByEveryStringType) {
    std::unordered_map<std::string, int, hash2::hasher, std::equal_to<>> table{
        {"hello", 1}, {"", 2}, {std::string("a\0b", 3), 3}};
    const std::string key = "hello";
    const char* pointer = "hello";
    EXPECT_EQ(table.find(key)->second, 1);
    EXPECT_EQ(table.find(std::string_view("hello"))->second, 1);
    EXPECT_EQ(table.find("hello")->second, 1);
    EXPECT_EQ(table.find(pointer)->second, 1);
    EXPECT_EQ(table.find("")->second, 2);
    EXPECT_EQ(table.find(std::string_view("a\0b", 3))->second, 3);
    EXPECT_EQ(table.find("absent"), table.end());
    EXPECT_EQ(table.find(std::string_view("hell")), table.end());

    const hash2::hasher hash;
    EXPECT_EQ(hash(key), static_cast<std::size_t>(hello_hash));
    EXPECT_EQ(hash(static_cast<const char*>(nullptr)), hash(""));
    static_assert(hash2::hasher{}(std::string_view("hello")) ==
                  static_cast<std::size_t>(hello_hash));
    static_assert(hash2::hasher::is_avalanching::value);
    static_assert(std::is_void_v<hash2::hasher::is_transparent>);

    // char8_t strings find and are found by the same bytes.
    std::unordered_set<std::u8string, hash2::hasher, std::equal_to<>> utf8{u8"é", u8"hello"};
    const char8_t* u8_pointer = u8"é";
    EXPECT_TRUE(utf8.contains(u8"é") && utf8.contains(u8_pointer));
    EXPECT_TRUE(utf8.contains(std::u8string_view(u8"hello")));
    EXPECT_EQ(hash(u8_pointer), hash("\xC3\xA9"));
    EXPECT_EQ(hash(static_cast<const char8_t*>(nullptr)), hash(""));
}

enum plain_enum { zero, one, minus_one = -1 };
enum class scoped_enum : std::uint32_t { low = 1, high = 0xFFFFFFFFu };

TEST(CxxHasher, FindsEnumerationsAndBytesByTheirValues) {
    // An unscoped enumeration compares with integers as the int it promotes
    // to, and is found by them.
    std::unordered_set<plain_enum, hash2::hasher, std::equal_to<>> plain{zero, one, minus_one};
    EXPECT_TRUE(plain.contains(1) && plain.contains(-1) && plain.contains(std::int64_t{-1}));
    EXPECT_FALSE(plain.contains(2));
    std::unordered_set<long, hash2::hasher, std::equal_to<>> longs{1, -1};
    EXPECT_TRUE(longs.contains(one) && longs.contains(minus_one) && !longs.contains(zero));
    // A scoped enumeration compares only with itself, so any width is taken.
    std::unordered_set<scoped_enum, hash2::hasher, std::equal_to<>> scoped{scoped_enum::high};
    EXPECT_TRUE(scoped.contains(scoped_enum::high) && !scoped.contains(scoped_enum::low));
    std::unordered_set<std::byte, hash2::hasher, std::equal_to<>> bytes{std::byte{0xFF}};
    EXPECT_TRUE(bytes.contains(std::byte{0xFF}) && !bytes.contains(std::byte{0x7F}));
    const hash2::hasher hash;
    EXPECT_EQ(hash(minus_one), hash(-1));
    EXPECT_EQ(hash(scoped_enum::high), hash(std::uint64_t{0xFFFFFFFFu}));
    EXPECT_EQ(hash(std::byte{0xFF}), hash(255));
}

// hash2::hash<Key>: one key type, every integer width, the hasher's values.
TEST(CxxHash, HashesOneKeyTypeWithTheHashersValues) {
    std::unordered_set<std::uint32_t, hash2::hash<std::uint32_t>> ids{1, 0xFFFFFFFFu};
    EXPECT_TRUE(ids.contains(0xFFFFFFFFu) && !ids.contains(2));
    std::unordered_map<std::string, int, hash2::hash<std::string>> names{{"hello", 1}};
    EXPECT_EQ(names.at("hello"), 1);
    const hash2::hasher hasher;
    EXPECT_EQ(hash2::hash<std::uint32_t>{}(0xFFFFFFFFu), hasher(std::uint64_t{0xFFFFFFFFu}));
    EXPECT_EQ(hash2::hash<unsigned>{}(7u), hasher(7));
    EXPECT_EQ(hash2::hash<std::string>{}("hello"), static_cast<std::size_t>(hello_hash));
    EXPECT_EQ(hash2::hash<std::u8string_view>{}(u8"hello"), hasher("hello"));
    EXPECT_EQ(hash2::hash<int>{}(-1), hasher(-1));
    EXPECT_EQ(hash2::hash<plain_enum>{}(minus_one), hasher(-1));
    EXPECT_EQ(hash2::hash<scoped_enum>{}(scoped_enum::low), hasher(1));
    EXPECT_EQ(hash2::hash<std::byte>{}(std::byte{3}), hasher(3));
    static_assert(hash2::hash<std::string_view>{}("hello") == static_cast<std::size_t>(hello_hash));
    static_assert(hash2::hash<std::uint32_t>::is_avalanching::value);
}

// For every pair of integer types the hasher takes, a table keyed by one and
// searched by the other finds exactly the keys that compare equal.
template <class Key, class Lookup>
void expect_lookups_match_comparison() {
    constexpr long long samples[] = {0,
                                     1,
                                     2,
                                     -1,
                                     -2,
                                     5,
                                     97,
                                     127,
                                     128,
                                     255,
                                     256,
                                     -128,
                                     -129,
                                     32767,
                                     65535,
                                     65536,
                                     2147483647LL,
                                     -2147483648LL,
                                     4294967295LL,
                                     4294967296LL,
                                     -4294967296LL};
    std::unordered_set<Key, hash2::hasher, std::equal_to<>> keys;
    for (long long v : samples) {
        keys.insert(static_cast<Key>(v));
    }
    for (long long w : samples) {
        const Lookup probe = static_cast<Lookup>(w);
        bool equal_key = false;
        for (const Key& k : keys) {
            equal_key = equal_key || std::equal_to<>{}(k, probe);
        }
        ASSERT_EQ(keys.contains(probe), equal_key)
            << typeid(Key).name() << " keys, " << typeid(Lookup).name() << " lookup of " << w;
    }
}

template <class Key, class... Lookups>
void expect_for_lookups(type_list<Lookups...>) {
    (expect_lookups_match_comparison<Key, Lookups>(), ...);
}

TEST(CxxHasher, FindsIntegersByEveryAcceptedTypePair) {
    using accepted = type_list<bool, char, signed char, unsigned char, short, std::uint16_t, int,
                               long, long long, std::int64_t, std::uint64_t, char8_t, char16_t>;
    [&]<class... Keys>(type_list<Keys...>) {
        (expect_for_lookups<Keys>(accepted{}), ...);
    }(accepted{});
    // The cases, by name.
    std::unordered_map<std::uint64_t, int, hash2::hasher, std::equal_to<>> m;
    m[5] = 1;
    EXPECT_NE(m.find(5), m.end());
    EXPECT_TRUE((std::unordered_set<long long, hash2::hasher, std::equal_to<>>{-1}.contains(-1)));
    EXPECT_TRUE((std::unordered_set<int, hash2::hasher, std::equal_to<>>{1}.contains(true)));
}

TEST(CxxHasher, AnIntegerIsHashedAsTheLittleEndianBytesOfItsValue) {
    const hash2::hasher hash;
    const unsigned char minus_eight[] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char value[] = {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(hash(std::int64_t{-8}), static_cast<std::size_t>(hash2_atonce(minus_eight, 8, 0)));
    EXPECT_EQ(hash(static_cast<signed char>(-8)), hash(std::int64_t{-8}));
    EXPECT_EQ(hash(0x01020304), static_cast<std::size_t>(hash2_atonce(value, 8, 0)));
    EXPECT_EQ(hash(std::uint64_t{0x01020304}), hash(0x01020304));
    EXPECT_EQ(hash('a'), hash(97));
    EXPECT_EQ(hash(true), hash(1));
}

TEST(CxxApi, VersionOfTheLinkedLibrary) {
    EXPECT_EQ(hash2_version(), static_cast<unsigned>(HASH2_VERSION_NUMBER));
    EXPECT_EQ(HASH2_VERSION_NUMBER,
              HASH2_VERSION_MAJOR * 10000 + HASH2_VERSION_MINOR * 100 + HASH2_VERSION_PATCH);
}

}  // namespace
