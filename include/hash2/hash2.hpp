// hash2 for C++: the C interface of <hash2/hash2.h> plus overloads that take
// the bytes as one argument, 128-bit results as one value, and a hasher for
// unordered containers. Valid C++11; views from C++17, spans and other
// contiguous ranges of bytes from C++20.
//
// A pointer and a length always mean those bytes: hash2_atonce(p, n) is the
// hash of the n bytes at p under seed 0, whatever the pointer's type, and
// never reads p as a NUL-terminated string. A lone `const char*` or a
// character array, given where a view is taken, is a NUL-terminated string.
#ifndef HASH2_HASH2_HPP
#define HASH2_HASH2_HPP

#include <cstddef>
#include <cstdint>

#if __cplusplus >= 201703L
#include <string_view>
#include <type_traits>
#endif
#if __cplusplus >= 202002L
#include <ranges>
#endif

#include "hash2.h"

// The 128-bit hash as its two words.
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

// The n bytes at data under seed 0.
inline std::uint64_t hash2_atonce(const void* data, std::uint64_t length) noexcept {
    return hash2_atonce(data, length, 0);
}

inline hash2_128 hash2_atonce128(const void* data, std::uint64_t length,
                                 std::uint64_t seed = 0) noexcept {
    hash2_128 result{0, 0};
    result.first = hash2_atonce128(&result.second, data, length, seed);
    return result;
}

// Closes the message with the 128-bit result; see hash2_final.
inline hash2_128 hash2_final128(hash2_stream* ctx) noexcept {
    hash2_128 result{0, 0};
    result.first = hash2_final(ctx, &result.second);
    return result;
}

#if __cplusplus >= 201703L
inline std::uint64_t hash2_atonce(std::string_view text, std::uint64_t seed = 0) noexcept {
    return hash2_atonce(text.data(), text.size(), seed);
}

inline hash2_128 hash2_atonce128(std::string_view text, std::uint64_t seed = 0) noexcept {
    return hash2_atonce128(text.data(), text.size(), seed);
}

inline void hash2_update(hash2_stream* ctx, std::string_view text) noexcept {
    hash2_update(ctx, text.data(), text.size());
}
#endif

#if __cplusplus >= 202002L
namespace hash2 {

// Element types whose objects are single bytes of the input.
template <class T>
concept byte_like = std::is_same_v<T, std::byte> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, signed char> || std::is_same_v<T, char> || std::is_same_v<T, char8_t>;

// A contiguous, sized range of bytes, hashed whole. Arrays are not taken:
// an array decays to a pointer, so hash2_atonce(array, n) is the pointer and
// length call (n bytes, seed 0), and a character array alone is a string
// literal, read by the string_view overloads up to its NUL.
template <class R>
concept byte_range = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
    byte_like<std::remove_cv_t<std::ranges::range_value_t<R>>> &&
    !std::is_array_v<std::remove_cvref_t<R>>;

}  // namespace hash2

inline std::uint64_t hash2_atonce(std::u8string_view text, std::uint64_t seed = 0) noexcept {
    return hash2_atonce(text.data(), text.size(), seed);
}

inline hash2_128 hash2_atonce128(std::u8string_view text, std::uint64_t seed = 0) noexcept {
    return hash2_atonce128(text.data(), text.size(), seed);
}

inline void hash2_update(hash2_stream* ctx, std::u8string_view text) noexcept {
    hash2_update(ctx, text.data(), text.size());
}

template <hash2::byte_range R>
std::uint64_t hash2_atonce(R&& bytes, std::uint64_t seed = 0) noexcept {
    return hash2_atonce(std::ranges::data(bytes), std::ranges::size(bytes), seed);
}

template <hash2::byte_range R>
hash2_128 hash2_atonce128(R&& bytes, std::uint64_t seed = 0) noexcept {
    return hash2_atonce128(std::ranges::data(bytes), std::ranges::size(bytes), seed);
}

template <hash2::byte_range R>
void hash2_update(hash2_stream* ctx, R&& bytes) noexcept {
    hash2_update(ctx, std::ranges::data(bytes), std::ranges::size(bytes));
}
#endif

#if __cplusplus >= 201703L
namespace hash2 {

// A hasher for unordered containers. With std::equal_to<> it is transparent:
// a std::unordered_map<std::string, V, hash2::hasher, std::equal_to<>> is
// searched by std::string, std::string_view or const char* without building
// a std::string (C++20 lookup). A string's value is hash2_atonce of its bytes
// under seed 0, an integer's that of its little-endian bytes, truncated to
// size_t where size_t is narrower than 64 bits.
struct hasher {
    using is_transparent = void;
    // Every output bit depends on every input bit: tables that read this
    // need not mix the value again.
    using is_avalanching = void;

    std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(::hash2_atonce(text.data(), text.size(), 0));
    }

    template <class Int, std::enable_if_t<std::is_integral_v<Int>, int> = 0>
    std::size_t operator()(Int value) const noexcept {
        using Bits = std::conditional_t<std::is_same_v<Int, bool>, unsigned char, Int>;
        auto bits = static_cast<std::make_unsigned_t<Bits>>(value);
        unsigned char bytes[sizeof(Int)];
        for (std::size_t i = 0; i < sizeof(Int); ++i) {
            bytes[i] = static_cast<unsigned char>(bits & 0xFFu);
            bits = static_cast<std::make_unsigned_t<Bits>>(bits >> 8);
        }
        return static_cast<std::size_t>(::hash2_atonce(bytes, sizeof bytes, 0));
    }
};

}  // namespace hash2
#endif

#endif  // HASH2_HASH2_HPP
