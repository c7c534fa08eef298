// SPDX-License-Identifier: MIT
// hash2 for C++: the C interface of <hash2/hash2.h>, and namespace hash2 with
// one-shot hashes that take the bytes as one argument, a stream object and a
// hasher for unordered containers.
//
// Two vocabularies that cannot be confused:
// - the global hash2_* names are the C interface (plus hash2_atonce(p, n),
//   the n bytes at pointer p under seed 0, for pointers only);
// - in namespace hash2 every hash takes the bytes first and an optional seed
//   second, always: hash2::atonce(bytes, seed = 0). No function there takes
//   a pointer and a length; std::string_view(p, n) or std::span(p, n) says it.
//
// Valid C++11 (the C interface, hash2_128 and hash2_atonce(p, n)); namespace
// hash2 from C++17 (bytes: anything that converts to std::string_view);
// from C++20 also any contiguous sized range of byte-sized elements, and the
// one-shot hashes, the hasher's string path and the _h2 literal are
// constexpr.
#ifndef HASH2_HASH2_HPP
#define HASH2_HASH2_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if __cplusplus >= 201703L
#include <string_view>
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

namespace detail {

// Text: whatever converts to a string view of char (or char8_t), read through
// that view, but never a pointer: a const char* must say what it means, as
// std::string_view(p) or std::string_view(p, n).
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
inline constexpr bool is_text_v = is_char_text_v<T> || is_u8_text_v<T>;

template <class T>
struct char_array : std::false_type {};
template <std::size_t N>
struct char_array<char[N]> : std::true_type {};
#if defined(__cpp_char8_t)
template <std::size_t N>
struct char_array<char8_t[N]> : std::true_type {};
#endif

// A text's bytes as a view. A character array is a string: its characters up
// to the first NUL, and never past its end, so a string literal is hashed
// without its terminator and a full buffer without a NUL is not overread.
template <class Text>
constexpr auto text_view(const Text& text) noexcept {
    if constexpr (char_array<std::remove_cv_t<Text>>::value) {
        std::size_t n = 0;
        while (n < std::extent_v<Text> && text[n] != 0) {
            ++n;
        }
        return std::basic_string_view<std::remove_cv_t<std::remove_extent_t<Text>>>(text, n);
    } else if constexpr (is_char_text_v<Text>) {
        return std::string_view(text);
    } else {
#if defined(__cpp_char8_t)
        return std::u8string_view(text);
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

// The bytes of one argument: where they start and how many there are.
template <class Byte>
struct byte_view {
    const Byte* data;
    std::size_t size;
};

template <class Text>
constexpr auto text_bytes(const Text& text) noexcept {
    const auto view = text_view(text);
    return byte_view<typename decltype(view)::value_type>{view.data(), view.size()};
}

}  // namespace detail

#if __cplusplus >= 202002L

// Element types whose objects are single bytes of input.
template <class T>
concept byte_like = bits::byte_like<T>;

// A contiguous sized range of byte-like elements that is not text
// (std::vector, std::array, std::span, a C array of unsigned char or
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
// inline, or, with HASH2_CALL_LIBRARY defined, a call to the compiled
// library.
template <class Byte>
HASH2_CONSTEXPR20 std::uint64_t hash64(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (std::is_constant_evaluated()) {
        return core::atonce64_bytewise(b.data, b.size, seed);
    }
#endif
#if __cplusplus >= 202002L && !defined(HASH2_CALL_LIBRARY)
    return core::atonce64(reinterpret_cast<const unsigned char*>(b.data), b.size, seed);
#else
    return ::hash2_atonce(b.data, b.size, seed);
#endif
}

template <class Byte>
HASH2_CONSTEXPR20 hash2_128 hash128(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (std::is_constant_evaluated()) {
        const core::digest_pair d = core::atonce128_bytewise(b.data, b.size, seed);
        return {d.first, d.second};
    }
#endif
#if __cplusplus >= 202002L && !defined(HASH2_CALL_LIBRARY)
    const core::digest_pair d =
        core::atonce128(reinterpret_cast<const unsigned char*>(b.data), b.size, seed);
    return {d.first, d.second};
#else
    hash2_128 result{0, 0};
    result.first = ::hash2_atonce128(&result.second, b.data, b.size, seed);
    return result;
#endif
}

// Integers the hasher takes, and the 64-bit word it hashes for each: the
// value in two's complement (sign-extended from signed types, zero-extended
// from unsigned ones), so that equal values of any width and signedness give
// the same word wherever C++ compares them by value. Refused: unsigned types
// of 32 up to 63 bits (unsigned int, char32_t, and unsigned long where long
// has 32 bits), which C++ compares with a negative int after converting it
// (-1 == 0xFFFFFFFFu), so no single word can match every lookup; and types
// wider than 64 bits.
template <class Int>
inline constexpr bool is_hashed_integer_v = std::is_integral_v<Int> &&
                                            sizeof(Int) <= sizeof(std::uint64_t) &&
                                            !(std::is_unsigned_v<Int> &&
                                              sizeof(Int) >= sizeof(int) &&
                                              sizeof(Int) < sizeof(std::uint64_t));

template <class Int>
constexpr std::uint64_t integer_word(Int value) noexcept {
    if constexpr (std::is_signed_v<Int>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

}  // namespace detail

// The 64-bit hash of bytes under seed.
template <class Bytes, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 std::uint64_t atonce(const Bytes& bytes, std::uint64_t seed = 0) noexcept {
    return detail::hash64(detail::bytes_of(bytes), seed);
}

// The 128-bit hash of bytes under seed, as its two words.
template <class Bytes, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 hash2_128 atonce128(const Bytes& bytes, std::uint64_t seed = 0) noexcept {
    return detail::hash128(detail::bytes_of(bytes), seed);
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

    stream() noexcept : stream(default_seed_a, default_seed_b) {}
    stream(std::uint64_t seed_a, std::uint64_t seed_b) noexcept : seed_a_(seed_a), seed_b_(seed_b) {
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

// A hasher for unordered containers. With std::equal_to<> it is transparent,
// and keys that compare equal hash equal for every pair of types it takes:
// - strings by their bytes, whatever their type: std::string,
//   std::string_view, a literal, a const char* (null hashes as the empty
//   string); the value is hash2_atonce of the bytes under seed 0;
// - integers by their value, as the 64-bit word detail::integer_word gives
//   (bool and character types as the integers they are), hashed as its 8
//   little-endian bytes under seed 0. Unsigned types of 32 to 63 bits are
//   refused, so a lookup that could miss does not compile.
// Values are truncated to size_t where it is narrower than 64 bits.
struct hasher {
    using is_transparent = void;
    // Every output bit depends on every input bit: tables that read this
    // need not mix the value again.
    using is_avalanching = void;

    template <class Text, std::enable_if_t<detail::is_text_v<Text>, int> = 0>
    HASH2_CONSTEXPR20 std::size_t operator()(const Text& text) const noexcept {
        return detail::to_size(detail::hash64(detail::text_bytes(text), 0));
    }

    HASH2_CONSTEXPR20 std::size_t operator()(const char* text) const noexcept {
        return (*this)(text != nullptr ? std::string_view(text) : std::string_view());
    }

    template <class Int, std::enable_if_t<detail::is_hashed_integer_v<Int>, int> = 0>
    HASH2_CONSTEXPR20 std::size_t operator()(Int value) const noexcept {
        const std::uint64_t word = detail::integer_word(value);
        unsigned char le[8] = {};
        for (unsigned i = 0; i < 8; ++i) {
            le[i] = static_cast<unsigned char>(word >> (8 * i));
        }
        return detail::to_size(detail::hash64(detail::byte_view<unsigned char>{le, 8}, 0));
    }
};

#if __cplusplus >= 202002L
inline namespace literals {

// "get"_h2: hash2::atonce of the literal's characters under seed 0, at
// compile time.
constexpr std::uint64_t operator""_h2(const char* text, std::size_t length) noexcept {
    return detail::hash64(detail::byte_view<char>{text, length}, 0);
}

}  // namespace literals
#endif

}  // namespace hash2

#pragma pop_macro("HASH2_CONSTEXPR20")

#endif  // C++17

#endif  // HASH2_HASH2_HPP
