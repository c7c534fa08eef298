// SPDX-License-Identifier: MIT
// hash2 for C++: the C interface of <hash2/hash2.h>, and namespace hash2 with
// one-shot hashes that take the bytes as one argument, a stream object, and
// hashers for unordered containers: the transparent hash2::hasher and the
// per-type hash2::hash<Key>.
//
// Two vocabularies that cannot be confused:
// - the global hash2_* names are the C interface (plus hash2_atonce(p, n),
//   the n bytes at pointer p under seed 0, for pointers only);
// - in namespace hash2 every hash takes the bytes first and an optional seed
//   second, always, as its own type: hash2::atonce(bytes, hash2::seed{7}).
//   No function there takes a pointer and a length; std::string_view(p, n)
//   or std::span(p, n) says it.
//
// Valid C++11 (the C interface, hash2_128 and hash2_atonce(p, n)); namespace
// hash2 from C++17 (bytes: character arrays and anything that converts to
// std::string_view); from C++20 also any contiguous sized range of
// byte-sized elements, and the one-shot hashes, the hashers and the _h2
// literal are constexpr.
#ifndef HASH2_HASH2_HPP
#define HASH2_HASH2_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if __cplusplus >= 201703L
#include <array>
#include <iterator>
#include <string_view>
#include <utility>
#endif
#if __cplusplus >= 202002L
#include <ranges>

#include "detail/hash2_core.hpp"
#endif

#include "hash2.h"

// The 128-bit hash as its two words, in the order the C functions give them.
struct hash2_128 {
    std::uint64_t first;
    std::uint64_t second;

    friend constexpr bool operator==(const hash2_128& x, const hash2_128& y) noexcept {
        return x.first == y.first && x.second == y.second;
    }
    friend constexpr bool operator!=(const hash2_128& x, const hash2_128& y) noexcept {
        return !(x == y);
    }
};

namespace hash2 {
namespace detail {

// The types a pointer to bytes points to: void and the byte-sized character
// and byte types, const or not.
template <class T>
struct is_byte_type : std::false_type {};
template <>
struct is_byte_type<void> : std::true_type {};
template <>
struct is_byte_type<char> : std::true_type {};
template <>
struct is_byte_type<signed char> : std::true_type {};
template <>
struct is_byte_type<unsigned char> : std::true_type {};
#if __cplusplus >= 201703L
template <>
struct is_byte_type<std::byte> : std::true_type {};
#endif
#if defined(__cpp_char8_t)
template <>
struct is_byte_type<char8_t> : std::true_type {};
#endif

template <class P>
struct is_byte_pointer : std::false_type {};
template <class T>
struct is_byte_pointer<T*> : is_byte_type<typename std::remove_cv<T>::type> {};

}  // namespace detail
}  // namespace hash2

// The n bytes at data under seed 0. Pointers to bytes only (void, char,
// signed or unsigned char, std::byte, char8_t): an array (a string literal
// included) is refused, so that hash2_atonce("hello", 42) cannot read past
// the literal, and so are nullptr and a pointer to any other object, so that
// hash2_atonce(&s, s.size()) cannot read past a std::string.
template <class Pointer,
          typename std::enable_if<hash2::detail::is_byte_pointer<typename std::remove_cv<
                                      typename std::remove_reference<Pointer>::type>::type>::value,
                                  int>::type = 0>
inline std::uint64_t hash2_atonce(Pointer&& data, std::uint64_t length) noexcept {
    return hash2_atonce(data, length, 0);
}

#if __cplusplus >= 201703L

#pragma push_macro("HASH2_CONSTEXPR20")
#undef HASH2_CONSTEXPR20
#if __cplusplus >= 202002L
#define HASH2_CONSTEXPR20 constexpr
#else
#define HASH2_CONSTEXPR20 inline
#endif

namespace hash2 {

// A seed: built explicitly from its value, so that a length, a bool or a
// character passed where a seed goes does not compile. hash2::seed{} is 0.
class seed {
public:
    constexpr seed() noexcept = default;
    constexpr explicit seed(std::uint64_t value) noexcept : value_(value) {}
    constexpr std::uint64_t value() const noexcept { return value_; }

private:
    std::uint64_t value_ = 0;
};

namespace detail {

// Which code the calls below run, as a type. Every template whose body
// depends on it takes it as a template parameter, so translation units built
// different ways (C++17 or C++20, HASH2_CALL_LIBRARY, NDEBUG) instantiate
// differently named functions, never two definitions of one.
struct library_calls_cxx17 {};
struct library_calls {};
#if __cplusplus < 202002L
using call_path = library_calls_cxx17;
#elif defined(HASH2_CALL_LIBRARY)
using call_path = library_calls;
#else
using call_path = core::inline_calls;
#endif

// Character arrays, C arrays and std::array of char or char8_t, hold strings:
// each is read up to its first NUL and never past its end, so a string
// literal, a buffer and a std::array with the same characters hash alike.
template <class T>
struct char_array : std::false_type {};
template <std::size_t N>
struct char_array<char[N]> : std::true_type {};
template <std::size_t N>
struct char_array<std::array<char, N>> : std::true_type {};
#if defined(__cpp_char8_t)
template <std::size_t N>
struct char_array<char8_t[N]> : std::true_type {};
template <std::size_t N>
struct char_array<std::array<char8_t, N>> : std::true_type {};
#endif
template <class T>
inline constexpr bool is_char_array_v = char_array<std::remove_cv_t<T>>::value;

// Text: a character array, or whatever converts to a string view of char (or
// char8_t), read through that view; but never a pointer, which must say what
// it means, as std::string_view(p) or std::string_view(p, n).
template <class T>
inline constexpr bool is_char_text_v = std::is_convertible_v<const T&, std::string_view> &&
                                       !std::is_pointer_v<T> && !std::is_null_pointer_v<T>;
#if defined(__cpp_char8_t)
template <class T>
inline constexpr bool is_u8_text_v = std::is_convertible_v<const T&, std::u8string_view> &&
                                     !std::is_pointer_v<T> && !std::is_null_pointer_v<T>;
#else
template <class T>
inline constexpr bool is_u8_text_v = false;
#endif
template <class T>
inline constexpr bool is_text_v = is_char_array_v<T> || is_char_text_v<T> || is_u8_text_v<T>;

// The bytes of one argument: where they start and how many there are.
template <class Byte>
struct byte_view {
    const Byte* data;
    std::size_t size;
};

// The characters before the first NUL among the first `bound`.
template <class Char>
constexpr std::size_t chars_before_nul(const Char* chars, std::size_t bound) noexcept {
    std::size_t n = 0;
    while (n < bound && chars[n] != 0) {
        ++n;
    }
    return n;
}

template <class Text>
constexpr auto text_bytes(const Text& text) noexcept {
    if constexpr (is_char_array_v<Text>) {
        const auto* chars = std::data(text);
        using Char = std::remove_cv_t<std::remove_pointer_t<decltype(chars)>>;
        return byte_view<Char>{chars, chars_before_nul(chars, std::size(text))};
    } else if constexpr (is_char_text_v<Text>) {
        const std::string_view view(text);
        return byte_view<char>{view.data(), view.size()};
    } else {
#if defined(__cpp_char8_t)
        const std::u8string_view view(text);
        return byte_view<char8_t>{view.data(), view.size()};
#endif
    }
}

// size_t from a 64-bit hash: the value itself, or its low bits where size_t
// is narrower.
template <class Size = std::size_t>
constexpr Size to_size(std::uint64_t value) noexcept {
    if constexpr (sizeof(Size) < sizeof(std::uint64_t)) {
        return static_cast<Size>(value);
    } else {
        return value;
    }
}

}  // namespace detail

#if __cplusplus >= 202002L

// Element types whose objects are single bytes of input.
template <class T>
concept byte_like = bits::byte_like<T>;

// A contiguous sized range of byte-like elements that is not text
// (std::vector, std::span, std::array or a C array of unsigned char or
// std::byte): hashed whole.
template <class R>
concept byte_range =
    std::ranges::contiguous_range<const R&> && std::ranges::sized_range<const R&> &&
    byte_like<std::remove_cv_t<std::ranges::range_value_t<const R&>>> && !detail::is_text_v<R>;

namespace detail {
template <class B>
inline constexpr bool is_bytes_v = is_text_v<B> || byte_range<B>;

template <class B>
constexpr auto bytes_of(const B& b) noexcept {
    if constexpr (is_text_v<B>) {
        return text_bytes(b);
    } else {
        using Byte = std::remove_cv_t<std::ranges::range_value_t<const B&>>;
        return byte_view<Byte>{std::ranges::data(b), std::ranges::size(b)};
    }
}
}  // namespace detail

#else

namespace detail {
template <class B>
inline constexpr bool is_bytes_v = is_text_v<B>;

template <class B>
constexpr auto bytes_of(const B& b) noexcept {
    return text_bytes(b);
}
}  // namespace detail

#endif

namespace detail {

template <class B>
using if_bytes = std::enable_if_t<is_bytes_v<B>, int>;

// The hashes of a byte view. In constant evaluation (C++20) they run the
// core's templates byte by byte; at run time the same templates expanded
// inline (core::inline_calls), or a call to the compiled library.
template <class Path, class Byte>
HASH2_CONSTEXPR20 std::uint64_t hash64(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (std::is_constant_evaluated()) {
        return core::atonce64_bytewise(b.data, b.size, seed);
    }
    if constexpr (std::is_same_v<Path, core::inline_calls>) {
        return core::atonce64(reinterpret_cast<const unsigned char*>(b.data), b.size, seed);
    }
#endif
    return ::hash2_atonce(b.data, b.size, seed);
}

template <class Path, class Byte>
HASH2_CONSTEXPR20 hash2_128 hash128(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (std::is_constant_evaluated()) {
        const core::digest_pair d = core::atonce128_bytewise(b.data, b.size, seed);
        return {d.first, d.second};
    }
    if constexpr (std::is_same_v<Path, core::inline_calls>) {
        const core::digest_pair d =
            core::atonce128(reinterpret_cast<const unsigned char*>(b.data), b.size, seed);
        return {d.first, d.second};
    }
#endif
    hash2_128 result{0, 0};
    result.first = ::hash2_atonce128(&result.second, b.data, b.size, seed);
    return result;
}

// Pointers to strings: char and char8_t, const or not.
template <class P>
inline constexpr bool is_string_pointer_v =
    std::is_same_v<P, const char*> || std::is_same_v<P, char*>
#if defined(__cpp_char8_t)
    || std::is_same_v<P, const char8_t*> || std::is_same_v<P, char8_t*>
#endif
    ;

// Keys hashed as a 64-bit word: integers up to 64 bits (bool and the
// character types as the integers they are), enumerations by their value,
// and std::byte.
template <class T>
inline constexpr bool is_word_key_v =
    (std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t)) || std::is_enum_v<T>;

template <class T>
constexpr bool is_scoped_enum() noexcept {
    if constexpr (std::is_enum_v<T>) {
        return !std::is_convertible_v<T, std::underlying_type_t<T>>;
    } else {
        return false;
    }
}

// The type a word key compares as: an integer or a scoped enumeration (and
// std::byte) itself, an unscoped enumeration the integer it promotes to.
template <class T, bool = std::is_enum_v<T> && !is_scoped_enum<T>()>
struct compared_type {
    using type = T;
};
template <class T>
struct compared_type<T, true> {
    using type = decltype(+std::declval<T>());
};

// The word of a key: its value in two's complement (sign-extended from
// signed types, zero-extended from unsigned ones), so equal values of any
// width and signedness give the same word.
template <class T>
constexpr std::uint64_t key_word(T key) noexcept {
    if constexpr (std::is_enum_v<T>) {
        return key_word(static_cast<std::underlying_type_t<T>>(key));
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(key));
    } else {
        return static_cast<std::uint64_t>(key);
    }
}

// A word key hashed as its 8 little-endian bytes under seed 0.
template <class Path, class T>
HASH2_CONSTEXPR20 std::size_t hash_word_key(T key) noexcept {
    const std::uint64_t word = key_word(key);
    unsigned char le[8] = {};
    for (unsigned i = 0; i < 8; ++i) {
        le[i] = static_cast<unsigned char>(word >> (8 * i));
    }
    return to_size(hash64<Path>(byte_view<unsigned char>{le, 8}, 0));
}

// A string pointer hashed as the string it points to; null as the empty one.
template <class Path, class P>
HASH2_CONSTEXPR20 std::size_t hash_string_pointer(P text) noexcept {
    using Char = std::remove_cv_t<std::remove_pointer_t<P>>;
    const std::size_t n = text != nullptr ? std::char_traits<Char>::length(text) : 0;
    return to_size(hash64<Path>(byte_view<Char>{text, n}, 0));
}

// The transparent hasher's rule for word keys: refused are unsigned types of
// 32 up to 63 bits, compared as such (unsigned int, char32_t, unsigned long
// where long has 32 bits, an unscoped enumeration that promotes to one),
// which C++ finds equal to a negative int after converting it (-1 ==
// 0xFFFFFFFFu), so that no single word can match every lookup.
template <class T>
constexpr bool has_one_word_for_every_equal_value() noexcept {
    using C = typename compared_type<T>::type;
    if constexpr (std::is_enum_v<C>) {
        return true;
    } else {
        return !(std::is_unsigned_v<C> && sizeof(C) >= sizeof(int) &&
                 sizeof(C) < sizeof(std::uint64_t));
    }
}

template <class T>
inline constexpr bool is_transparent_word_key_v =
    is_word_key_v<T>&& has_one_word_for_every_equal_value<T>();

}  // namespace detail

// The 64-bit hash of bytes under a seed (0 by default).
template <class Bytes, class Path = detail::call_path, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 std::uint64_t atonce(const Bytes& bytes, seed s = seed{}) noexcept {
    return detail::hash64<Path>(detail::bytes_of(bytes), s.value());
}

// The 128-bit hash of bytes under a seed (0 by default), as its two words.
template <class Bytes, class Path = detail::call_path, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 hash2_128 atonce128(const Bytes& bytes, seed s = seed{}) noexcept {
    return detail::hash128<Path>(detail::bytes_of(bytes), s.value());
}

// A message hashed in pieces, over a hash2_stream record: the result depends
// on the seeds and the bytes, not on the cuts, and differs from the one-shot
// hashes of the same bytes. The digests close a copy of the record, so they
// can be read at any point, repeatedly, and the message goes on.
//
// Without seeds the stream uses default_seed_a and default_seed_b, the pair
// the Python module's Stream() uses too; they are not the seeds (0, 0), under
// which sparse messages collide (see hash2_init). Where keys may be chosen to
// collide, pick the seeds at random instead.
class stream {
public:
    static constexpr std::uint64_t default_seed_a = 0;
    static constexpr std::uint64_t default_seed_b = 0x9E3779B97F4A7C15u;

    stream() noexcept : stream(seed{default_seed_a}, seed{default_seed_b}) {}
    stream(seed seed_a, seed seed_b) noexcept : seed_a_(seed_a.value()), seed_b_(seed_b.value()) {
        reset();
    }

    template <class Bytes, detail::if_bytes<Bytes> = 0>
    void update(const Bytes& bytes) noexcept {
        const auto b = detail::bytes_of(bytes);
        hash2_update(record(), b.data, b.size);
    }

    std::uint64_t digest64() const noexcept {
        record_bytes closing = record_;
        return hash2_final(closing.record(), nullptr);
    }

    hash2_128 digest128() const noexcept {
        record_bytes closing = record_;
        hash2_128 result{0, 0};
        result.first = hash2_final(closing.record(), &result.second);
        return result;
    }

    // Starts a new message under the same seeds.
    void reset() noexcept { hash2_init(record(), seed_a_, seed_b_); }

private:
    // The record's bytes, at no particular alignment: the C functions take a
    // record at any address. A plain array keeps the stream trivially
    // copyable and its digest independent of where its bytes sit, so a
    // container may relocate it with a byte copy.
    struct record_bytes {
        unsigned char bytes[sizeof(hash2_stream)];
        hash2_stream* record() noexcept {
            return static_cast<hash2_stream*>(static_cast<void*>(bytes));
        }
    };
    hash2_stream* record() noexcept { return record_.record(); }

    std::uint64_t seed_a_;
    std::uint64_t seed_b_;
    record_bytes record_;
};

// A transparent hasher for unordered containers: with std::equal_to<> a
// table is searched by any type that compares equal to its keys, and keys
// that compare equal hash equal for every pair of types it takes:
// - strings by their bytes, whatever their type: std::string,
//   std::string_view, their char8_t forms, a character array (up to its
//   first NUL), a const char* or const char8_t* (null as the empty string);
//   the value is hash2_atonce of the bytes under seed 0;
// - integers by their value, as the 64-bit word detail::key_word gives (bool
//   and character types as the integers they are), hashed as its 8
//   little-endian bytes under seed 0; enumerations by their value and
//   std::byte as the integer it is. Unsigned types of 32 to 63 bits are
//   refused (see has_one_word_for_every_equal_value), so a lookup that could
//   miss does not compile: widen such keys, or use hash2::hash<Key>.
// Values are truncated to size_t where it is narrower than 64 bits.
struct hasher {
    using is_transparent = void;
    // Every output bit depends on every input bit: tables that read this
    // need not mix the value again.
    using is_avalanching = std::true_type;

    template <class Text, class Path = detail::call_path,
              std::enable_if_t<detail::is_text_v<Text>, int> = 0>
    HASH2_CONSTEXPR20 std::size_t operator()(const Text& text) const noexcept {
        return detail::to_size(detail::hash64<Path>(detail::text_bytes(text), 0));
    }

    // Taken by reference, so that an array argument deduces an array and
    // takes the bounded path above, const or not.
    template <class Pointer, class Path = detail::call_path,
              std::enable_if_t<detail::is_string_pointer_v<Pointer>, int> = 0>
    HASH2_CONSTEXPR20 std::size_t operator()(const Pointer& text) const noexcept {
        return detail::hash_string_pointer<Path>(text);
    }

    template <class Key, class Path = detail::call_path,
              std::enable_if_t<detail::is_transparent_word_key_v<Key>, int> = 0>
    HASH2_CONSTEXPR20 std::size_t operator()(Key key) const noexcept {
        return detail::hash_word_key<Path>(key);
    }

    // Everything else, with a message that says what to do.
    template <class Key,
              std::enable_if_t<!detail::is_text_v<Key> && !detail::is_string_pointer_v<Key> &&
                                   !detail::is_transparent_word_key_v<Key>,
                               int> = 0>
    std::size_t operator()(const Key&) const noexcept {
        static_assert(!detail::is_word_key_v<Key>,
                      "hash2::hasher refuses unsigned integers of 32 to 63 bits: C++ finds them "
                      "equal to negative ints (-1 == 0xFFFFFFFFu), so no one hash can find every "
                      "equal key; widen the key to std::uint64_t, or use hash2::hash<Key> in a "
                      "table that compares Key with Key");
        static_assert(detail::is_word_key_v<Key>,
                      "hash2::hasher takes strings, integers of up to 64 bits, enumerations and "
                      "std::byte; hash other keys with hash2::atonce of their bytes");
        return 0;
    }
};

// A hasher for one key type, in the shape of std::hash<Key>, for tables that
// compare Key with Key: strings (std::string, std::string_view and their
// char8_t forms), integers of up to 64 bits (all of them: with one key type
// no lookup can miss), enumerations and std::byte. Where hash2::hasher takes
// the same type it gives the same value.
template <class Key>
struct hash {
    using is_avalanching = std::true_type;

    template <class Path = detail::call_path>
    HASH2_CONSTEXPR20 std::size_t operator()(const Key& key) const noexcept {
        static_assert(!std::is_pointer_v<Key>,
                      "hash2::hash<const char*> would hash the characters while the table "
                      "compares the pointers: key the table by std::string or std::string_view");
        static_assert(
            std::is_pointer_v<Key> || detail::is_text_v<Key> || detail::is_word_key_v<Key>,
            "hash2::hash<Key> takes strings, integers of up to 64 bits, enumerations "
            "and std::byte; hash other keys with hash2::atonce of their bytes");
        if constexpr (detail::is_text_v<Key>) {
            return detail::to_size(detail::hash64<Path>(detail::text_bytes(key), 0));
        } else if constexpr (detail::is_word_key_v<Key>) {
            return detail::hash_word_key<Path>(key);
        } else {
            return 0;
        }
    }
};

#if __cplusplus >= 202002L
inline namespace literals {

// "get"_h2 and u8"get"_h2: hash2::atonce of the literal under seed 0, at
// compile time. A literal is a character array: its characters up to the
// first NUL, as hash2::atonce reads it.
constexpr std::uint64_t operator""_h2(const char* text, std::size_t length) noexcept {
    return core::atonce64_bytewise(text, detail::chars_before_nul(text, length), 0);
}

#if defined(__cpp_char8_t)
constexpr std::uint64_t operator""_h2(const char8_t* text, std::size_t length) noexcept {
    return core::atonce64_bytewise(text, detail::chars_before_nul(text, length), 0);
}
#endif

}  // namespace literals
#endif

}  // namespace hash2

#pragma pop_macro("HASH2_CONSTEXPR20")

#endif  // C++17

#endif  // HASH2_HASH2_HPP
