// SPDX-License-Identifier: MIT
// hash2 for C++: the C interface of <hash2/hash2.h>, and namespace hash2 with
// one-shot hashes that take the bytes as one argument, batch calls over many
// keys, a stream object, and hashers for unordered containers: the
// transparent hash2::hasher and the per-type hash2::hash<Key>.
//
// Two vocabularies that cannot be confused:
// - the global hash2_* names are the C interface (plus hash2_atonce(p, n),
//   the n bytes at pointer p under seed 0, for pointers only, and the batch
//   calls over Arrow's signed offsets and const char* keys); in C++ the data
//   pointer of every one of them must point to bytes, so that &s of a
//   std::string is refused;
// - in namespace hash2 every hash takes the bytes first and an optional seed
//   second, always, as its own type: hash2::atonce(bytes, hash2::seed{7}).
//   No function there takes a pointer and a length; std::string_view(p, n)
//   or std::span(p, n) says it.
//
// One rule for the bytes of an argument: a C array of char or char8_t (a
// string literal included) is text, its characters up to the first NUL and
// never past its end; everything else is all of its elements' bytes
// (std::string, views, std::array, vectors, spans). So a hasher agrees with
// its key's ==: a std::array or a string compares all its elements.
//
// Valid C++11 (the C interface, hash2_128 and hash2_atonce(p, n)); namespace
// hash2 from C++17 (bytes: character arrays, std::array of bytes and anything
// that converts to std::string_view); from C++20 also any contiguous sized
// range of byte-sized elements and the batch calls, and the one-shot hashes,
// the hashers and the _h2 literal are constexpr.
//
// The C++17 and C++20 forms are different code, so each is declared in its
// own inline namespace (hash2::cxx17, hash2::cxx20): translation units built
// under different standards never share a definition, and an interface that
// passes one of these types between them fails to link rather than mixing
// the two. hash2::seed is the same in both.
//
// Refused arguments are deleted overloads, so generic code sees them as not
// callable (std::is_invocable is false); the compiler's message names a
// detail::refusal value that says what to do instead.
#ifndef HASH2_HASH2_HPP
#define HASH2_HASH2_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if __cplusplus >= 201703L
#include <array>
#include <string_view>
#include <utility>
#endif
#if __cplusplus >= 202002L
// std::data, std::size, std::begin and std::end come with <array>, <span>
// and <string_view>: <iterator> alone takes about as long to compile as
// <string>, and <ranges> longer.
#include <span>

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
    // Ordered by the first word, then the second.
    friend constexpr bool operator<(const hash2_128& x, const hash2_128& y) noexcept {
        return x.first < y.first || (x.first == y.first && x.second < y.second);
    }
    friend constexpr bool operator>(const hash2_128& x, const hash2_128& y) noexcept {
        return y < x;
    }
    friend constexpr bool operator<=(const hash2_128& x, const hash2_128& y) noexcept {
        return !(y < x);
    }
    friend constexpr bool operator>=(const hash2_128& x, const hash2_128& y) noexcept {
        return !(x < y);
    }
};

namespace hash2 {
// The rules of the global C++ additions, the same in every language mode.
namespace c_layer {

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

template <class T>
struct points_to_bytes : is_byte_type<typename std::remove_cv<T>::type> {};

template <class T>
using if_not_bytes = typename std::enable_if<!points_to_bytes<T>::value, int>::type;

}  // namespace c_layer
}  // namespace hash2

// The n bytes at data under seed 0. Pointers to bytes only (void, char,
// signed or unsigned char, std::byte, char8_t): an array (a string literal
// included) is refused, so that hash2_atonce("hello", 42) cannot read past
// the literal, and so are nullptr and a pointer to any other object, so that
// hash2_atonce(&s, s.size()) cannot read past a std::string. Static, like
// all of this header's code that runs: in each object its own copy (see
// hash2::detail).
template <class Pointer,
          typename std::enable_if<hash2::c_layer::is_byte_pointer<typename std::remove_cv<
                                      typename std::remove_reference<Pointer>::type>::type>::value,
                                  int>::type = 0>
[[gnu::always_inline]] static inline std::uint64_t hash2_atonce(Pointer&& data,
                                                               std::uint64_t length) noexcept {
    return ::hash2_atonce(data, length, 0);
}

// The C one-shot functions take their data as const void*, which in C++
// would take a pointer to any object: &s of a std::string, &v of a vector.
// These overloads are chosen for pointers to objects other than bytes and
// refuse them; pass the bytes (s.data(), v.data() of bytes), or say it with
// a cast where the object's bytes are meant.
template <class T, typename std::enable_if<!hash2::c_layer::points_to_bytes<T>::value, int>::type = 0>
std::uint64_t hash2_atonce(const T* data,  // refused: a pointer to bytes only, not to an object
                           std::uint64_t length, std::uint64_t seed) = delete;
template <class T, typename std::enable_if<!hash2::c_layer::points_to_bytes<T>::value, int>::type = 0>
std::uint64_t hash2_atonce128(std::uint64_t* second_out,
                              const T* data,  // refused: a pointer to bytes only, not to an object
                              std::uint64_t length, std::uint64_t seed) = delete;
template <class T, hash2::c_layer::if_not_bytes<T> = 0>
void hash2_update(hash2_stream* ctx, const T* data,  // refused: a pointer to bytes only
                  std::uint64_t length) = delete;
template <class T, class Offset, hash2::c_layer::if_not_bytes<T> = 0>
std::size_t hash2_batch_offsets32(std::uint64_t*, const T* data,  // refused: a pointer to bytes only
                                  std::uint64_t, const Offset*, std::size_t, std::uint64_t,
                                  const std::uint64_t*, const std::uint8_t*, std::uint64_t) = delete;
template <class T, class Offset, hash2::c_layer::if_not_bytes<T> = 0>
std::size_t hash2_batch_offsets64(std::uint64_t*, const T* data,  // refused: a pointer to bytes only
                                  std::uint64_t, const Offset*, std::size_t, std::uint64_t,
                                  const std::uint64_t*, const std::uint8_t*, std::uint64_t) = delete;
template <class T, class Offset, hash2::c_layer::if_not_bytes<T> = 0>
std::size_t hash2_batch128_offsets32(std::uint64_t*, const T* data,  // refused: a pointer to bytes only
                                     std::uint64_t, const Offset*, std::size_t, std::uint64_t,
                                     const std::uint64_t*, const std::uint8_t*, std::uint64_t) = delete;
template <class T, class Offset, hash2::c_layer::if_not_bytes<T> = 0>
std::size_t hash2_batch128_offsets64(std::uint64_t*, const T* data,  // refused: a pointer to bytes only
                                     std::uint64_t, const Offset*, std::size_t, std::uint64_t,
                                     const std::uint64_t*, const std::uint8_t*, std::uint64_t) = delete;
template <class T, hash2::c_layer::if_not_bytes<T> = 0>
void hash2_batch_fixed(std::uint64_t* out, const T* data,  // refused: a pointer to bytes only
                       std::uint64_t width, std::size_t count, std::uint64_t seed,
                       const std::uint64_t* seeds, const std::uint8_t* validity,
                       std::uint64_t validity_offset) = delete;
template <class T, hash2::c_layer::if_not_bytes<T> = 0>
void hash2_batch128_fixed(std::uint64_t* out, const T* data,  // refused: a pointer to bytes only
                          std::uint64_t width, std::size_t count, std::uint64_t seed,
                          const std::uint64_t* seeds, const std::uint8_t* validity,
                          std::uint64_t validity_offset) = delete;

#pragma push_macro("HASH2_CXX_NODISCARD")
#undef HASH2_CXX_NODISCARD
#if __cplusplus >= 201703L
#define HASH2_CXX_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define HASH2_CXX_NODISCARD __attribute__((warn_unused_result))
#else
#define HASH2_CXX_NODISCARD
#endif

// Arrow's own types under the C names, with no cast: signed offsets (the
// _signed functions) and keys as an array of const char* (the _strings ones).
[[gnu::always_inline]] HASH2_CXX_NODISCARD static inline std::size_t hash2_batch_offsets32(
    std::uint64_t* out, const void* data, std::uint64_t data_size, const std::int32_t* offsets,
    std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
    const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    return hash2_batch_offsets32_signed(out, data, data_size, offsets, count, seed, seeds, validity,
                                        validity_offset);
}
[[gnu::always_inline]] HASH2_CXX_NODISCARD static inline std::size_t hash2_batch128_offsets32(
    std::uint64_t* out, const void* data, std::uint64_t data_size, const std::int32_t* offsets,
    std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
    const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    return hash2_batch128_offsets32_signed(out, data, data_size, offsets, count, seed, seeds,
                                           validity, validity_offset);
}
[[gnu::always_inline]] HASH2_CXX_NODISCARD static inline std::size_t hash2_batch_offsets64(
    std::uint64_t* out, const void* data, std::uint64_t data_size, const std::int64_t* offsets,
    std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
    const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    return hash2_batch_offsets64_signed(out, data, data_size, offsets, count, seed, seeds, validity,
                                        validity_offset);
}
[[gnu::always_inline]] HASH2_CXX_NODISCARD static inline std::size_t hash2_batch128_offsets64(
    std::uint64_t* out, const void* data, std::uint64_t data_size, const std::int64_t* offsets,
    std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
    const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    return hash2_batch128_offsets64_signed(out, data, data_size, offsets, count, seed, seeds,
                                           validity, validity_offset);
}
[[gnu::always_inline]] static inline void hash2_batch_pointers(
    std::uint64_t* out, const char* const* keys, const std::uint64_t* lengths, std::size_t count,
    std::uint64_t seed, const std::uint64_t* seeds, const std::uint8_t* validity,
    std::uint64_t validity_offset) noexcept {
    hash2_batch_strings(out, keys, lengths, count, seed, seeds, validity, validity_offset);
}
[[gnu::always_inline]] static inline void hash2_batch128_pointers(
    std::uint64_t* out, const char* const* keys, const std::uint64_t* lengths, std::size_t count,
    std::uint64_t seed, const std::uint64_t* seeds, const std::uint8_t* validity,
    std::uint64_t validity_offset) noexcept {
    hash2_batch128_strings(out, keys, lengths, count, seed, seeds, validity, validity_offset);
}

#pragma pop_macro("HASH2_CXX_NODISCARD")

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
    [[gnu::always_inline]] constexpr seed() noexcept = default;
    [[gnu::always_inline]] constexpr explicit seed(std::uint64_t value) noexcept : value_(value) {}
    [[gnu::always_inline]] constexpr std::uint64_t value() const noexcept { return value_; }

    friend constexpr bool operator==(seed x, seed y) noexcept { return x.value_ == y.value_; }
    friend constexpr bool operator!=(seed x, seed y) noexcept { return !(x == y); }
    // Ordered by value, so that seeds can key ordered containers.
    friend constexpr bool operator<(seed x, seed y) noexcept { return x.value_ < y.value_; }
    friend constexpr bool operator>(seed x, seed y) noexcept { return y < x; }
    friend constexpr bool operator<=(seed x, seed y) noexcept { return !(y < x); }
    friend constexpr bool operator>=(seed x, seed y) noexcept { return !(x < y); }

private:
    std::uint64_t value_ = 0;
};

#if __cplusplus >= 202002L
inline namespace cxx20 {
#else
inline namespace cxx17 {
#endif

namespace detail {

// Why an argument or a key is refused. Each name says what to do instead:
// the refusing overloads take it as a template argument, so it is what the
// compiler's message shows.
enum class refusal {
    none,
    incomplete_type_include_its_definition_first,
    array_of_unknown_bound_pass_a_span_or_string_view_with_its_length,
    volatile_bytes_copy_them_to_plain_bytes_first,
    wide_string_hash_its_utf8_bytes_as_char_or_char8_t,
    pointer_is_not_bytes_say_string_view_p_or_span_p_n,
    not_bytes_pass_std_as_bytes_of_a_span_over_the_object,
    unsigned_of_32_to_63_bits_equals_negative_ints_widen_the_key_to_std_uint64_t_or_use_hash2_hash,
    the_hashers_take_strings_integers_enumerations_std_byte_and_containers_of_bytes,
    pointer_key_would_be_hashed_by_its_characters_but_the_table_compares_the_pointers_key_it_by_std_string,
    batch_keys_are_a_range_of_bytes_or_data_with_offsets,
    batch_key_is_bytes_apart_collect_each_into_a_string_or_use_views_split,
    batch_offsets_of_std_uint64_t_must_be_const_so_that_out_cannot_take_their_place_pass_std_as_const,
};

template <class T, class = void>
struct is_complete : std::false_type {};
template <class T>
struct is_complete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <class T>
inline constexpr bool is_unbounded_array_v = std::is_array_v<T> && std::extent_v<T> == 0;

template <class T>
struct is_std_array : std::false_type {};
template <class E, std::size_t N>
struct is_std_array<std::array<E, N>> : std::true_type {};

template <class C>
inline constexpr bool is_char_v = std::is_same_v<C, char>
#if defined(__cpp_char8_t)
                                  || std::is_same_v<C, char8_t>
#endif
    ;

template <class C>
inline constexpr bool is_wide_char_v = std::is_same_v<std::remove_cv_t<C>, wchar_t> ||
                                       std::is_same_v<std::remove_cv_t<C>, char16_t> ||
                                       std::is_same_v<std::remove_cv_t<C>, char32_t>;

// C arrays of char or char8_t with a bound, const or not, hold strings: each
// is read up to its first NUL and never past its end, so a string literal and
// a buffer with the same characters hash alike.
template <class T>
constexpr bool is_char_array() noexcept {
    if constexpr (std::is_array_v<T> && std::rank_v<T> == 1 && std::extent_v<T> > 0) {
        return is_char_v<std::remove_const_t<std::remove_extent_t<T>>>;
    } else {
        return false;
    }
}
template <class T>
inline constexpr bool is_char_array_v = is_char_array<T>();

// Text: a character array, or whatever converts to a string view of char (or
// char8_t), read through that view; but never a pointer, which must say what
// it means, as std::string_view(p) or std::string_view(p, n).
template <class T>
inline constexpr bool is_char_text_v = !std::is_array_v<T> && !std::is_pointer_v<T> &&
                                       !std::is_null_pointer_v<T> &&
                                       std::is_convertible_v<const T&, std::string_view>;
#if defined(__cpp_char8_t)
template <class T>
inline constexpr bool is_u8_text_v = !std::is_array_v<T> && !std::is_pointer_v<T> &&
                                     !std::is_null_pointer_v<T> &&
                                     std::is_convertible_v<const T&, std::u8string_view>;
#else
template <class T>
inline constexpr bool is_u8_text_v = false;
#endif
template <class T>
inline constexpr bool is_text_v = is_char_array_v<T> || is_char_text_v<T> || is_u8_text_v<T>;

template <class T>
constexpr bool is_wide_text() noexcept {
    if constexpr (std::is_array_v<T>) {
        return is_wide_char_v<std::remove_all_extents_t<T>>;
    } else if constexpr (std::is_pointer_v<T>) {
        return is_wide_char_v<std::remove_pointer_t<T>>;
    } else {
        return std::is_convertible_v<const T&, std::wstring_view> ||
               std::is_convertible_v<const T&, std::u16string_view> ||
               std::is_convertible_v<const T&, std::u32string_view>;
    }
}

template <class T>
constexpr bool has_volatile_elements() noexcept {
    if constexpr (std::is_array_v<T>) {
        return std::is_volatile_v<std::remove_all_extents_t<T>>;
    } else if constexpr (std::is_pointer_v<T>) {
        return std::is_volatile_v<std::remove_pointer_t<T>>;
    } else if constexpr (is_std_array<T>::value) {
        return std::is_volatile_v<typename T::value_type>;
#if __cplusplus >= 202002L
    } else if constexpr (requires(const T& t) { std::data(t); }) {
        return std::is_volatile_v<
            std::remove_pointer_t<decltype(std::data(std::declval<const T&>()))>>;
#endif
    } else {
        return false;
    }
}

// The refusals every surface shares, tested in this order: no test below one
// is instantiated for a type it refuses (an incomplete type reaches no trait
// that needs its definition).
template <class T>
constexpr refusal common_refusal() noexcept {
    if constexpr (is_unbounded_array_v<T> ||
                  (std::is_pointer_v<T> && is_unbounded_array_v<std::remove_pointer_t<T>>)) {
        return refusal::array_of_unknown_bound_pass_a_span_or_string_view_with_its_length;
    } else if constexpr (!is_complete<T>::value) {
        return refusal::incomplete_type_include_its_definition_first;
    } else if constexpr (has_volatile_elements<T>()) {
        return refusal::volatile_bytes_copy_them_to_plain_bytes_first;
    } else if constexpr (is_wide_text<T>()) {
        return refusal::wide_string_hash_its_utf8_bytes_as_char_or_char8_t;
    } else {
        return refusal::none;
    }
}

// The bytes of one argument: where they start and how many there are.
template <class Byte>
struct byte_view {
    const Byte* data;
    std::size_t size;
};

// The code that runs has internal linkage: each object that includes this
// header runs its own copy, built as it is built (its optimisation level,
// sanitizers, macros, LTO or not), and no other object's can take its place.
// The classes' members that run it are always expanded inline, so no
// out-of-line copy of them is ever called either.
inline namespace {

// The characters before the first NUL among the first `bound`.
template <class Char>
constexpr std::size_t chars_before_nul(const Char* chars, std::size_t bound) noexcept {
    std::size_t n = 0;
    while (n < bound && chars[n] != 0) {
        ++n;
    }
    return n;
}

}  // the code that runs
}  // namespace detail

#if __cplusplus >= 202002L

// Element types whose objects are single bytes of input.
template <class T>
concept byte_like = bits::byte_like<T>;

// A contiguous sized range of byte-like elements that is not text
// (std::vector, std::span, std::array or a C array of char, unsigned char or
// std::byte): hashed whole.
template <class R>
concept byte_range = requires(const R& r) {
    std::data(r);
    std::size(r);
} && byte_like<std::remove_const_t<std::remove_pointer_t<decltype(std::data(
         std::declval<const R&>()))>>> && !detail::is_text_v<R>;

namespace detail {
template <class B>
inline constexpr bool is_byte_container_v = byte_range<B>;
}  // namespace detail

#else

namespace detail {
template <class B>
constexpr bool is_byte_std_array() noexcept {
    if constexpr (is_std_array<B>::value) {
        return c_layer::is_byte_type<std::remove_const_t<typename B::value_type>>::value;
    } else {
        return false;
    }
}
template <class B>
inline constexpr bool is_byte_container_v = is_byte_std_array<B>();
}  // namespace detail

#endif

namespace detail {

// Bytes: what the one-shot hashes, the stream and the batch calls take.
template <class T>
constexpr refusal bytes_refusal() noexcept {
    constexpr refusal common = common_refusal<T>();
    if constexpr (common != refusal::none) {
        return common;
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return refusal::pointer_is_not_bytes_say_string_view_p_or_span_p_n;
    } else if constexpr (is_text_v<T> || is_byte_container_v<T>) {
        return refusal::none;
    } else {
        return refusal::not_bytes_pass_std_as_bytes_of_a_span_over_the_object;
    }
}

template <class B>
using if_bytes = std::enable_if_t<bytes_refusal<B>() == refusal::none, int>;

// The refusing overloads take the refusal as a defaulted template argument,
// which the compilers print, and exist only where it is not none.
template <refusal Why>
using if_refused = std::enable_if_t<Why != refusal::none, int>;

inline namespace {

template <class B>
constexpr auto bytes_of(const B& b) noexcept {
    if constexpr (is_char_array_v<B>) {
        using Char = std::remove_const_t<std::remove_extent_t<B>>;
        return byte_view<Char>{b, chars_before_nul(b, std::extent_v<B>)};
    } else if constexpr (is_char_text_v<B>) {
        const std::string_view view(b);
        return byte_view<char>{view.data(), view.size()};
#if defined(__cpp_char8_t)
    } else if constexpr (is_u8_text_v<B>) {
        const std::u8string_view view(b);
        return byte_view<char8_t>{view.data(), view.size()};
#endif
    } else {
#if __cplusplus >= 202002L
        using Byte = std::remove_const_t<std::remove_pointer_t<decltype(std::data(b))>>;
        return byte_view<Byte>{std::data(b), std::size(b)};
#else
        using Byte = std::remove_const_t<typename B::value_type>;
        return byte_view<Byte>{b.data(), b.size()};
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

// The hashes of a byte view. In constant evaluation (C++20) they run the
// core's templates byte by byte. At run time the inputs that the core hashes
// without its block loop are expanded inline from it: up to 32 bytes for the
// 64-bit hash (longer ones the core itself hashes out of line), up to 127
// for the 128-bit one (at most three blocks, unrolled). Longer inputs go to
// the compiled library, whose loop is its own, so no object's copy of the
// loop can take its place or another's; the call costs nothing measurable
// there. The inline code reads with the fetches that assume no alignment,
// whose code is the same in every build, NDEBUG or not. Before C++20 every
// input goes to the library.
//
// The test is the compilers' builtin, which g++ folds even at -O0, so the
// constant-evaluation branch leaves no out-of-line copy of the core's loop in
// a caller's object; through std::is_constant_evaluated() it would.
inline constexpr std::size_t inline_limit64 = 32;
inline constexpr std::size_t inline_limit128 = 127;

template <class Byte>
HASH2_CONSTEXPR20 std::uint64_t hash64(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (__builtin_is_constant_evaluated()) {
        return core::atonce64_bytewise(b.data, b.size, seed);
    }
    if (b.size <= inline_limit64) {
        return core::atonce64_short<bits::bytewise_fetch>(b.data, b.size, seed);
    }
#endif
    return ::hash2_atonce(b.data, b.size, seed);
}

template <class Byte>
HASH2_CONSTEXPR20 hash2_128 hash128(byte_view<Byte> b, std::uint64_t seed) noexcept {
#if __cplusplus >= 202002L
    if (__builtin_is_constant_evaluated()) {
        const core::digest_pair d = core::atonce128_bytewise(b.data, b.size, seed);
        return {d.first, d.second};
    }
    if (b.size <= inline_limit128) {
        const core::digest_pair d =
            core::atonce128_few_blocks<bits::bytewise_fetch>(b.data, b.size, seed);
        return {d.first, d.second};
    }
#endif
    hash2_128 result{0, 0};
    result.first = ::hash2_atonce128(&result.second, b.data, b.size, seed);
    return result;
}

}  // the code that runs

// Pointers to strings: char and char8_t, const or not.
template <class P>
inline constexpr bool is_string_pointer_v =
    std::is_pointer_v<P> && is_char_v<std::remove_const_t<std::remove_pointer_t<P>>>;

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
inline namespace {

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
template <class T>
HASH2_CONSTEXPR20 std::size_t hash_word_key(T key) noexcept {
    const std::uint64_t word = key_word(key);
    unsigned char le[8] = {};
    for (unsigned i = 0; i < 8; ++i) {
        le[i] = static_cast<unsigned char>(word >> (8 * i));
    }
    return to_size(hash64(byte_view<unsigned char>{le, 8}, 0));
}

// A string pointer hashed as the string it points to; null as the empty one.
template <class P>
HASH2_CONSTEXPR20 std::size_t hash_string_pointer(P text) noexcept {
    using Char = std::remove_const_t<std::remove_pointer_t<P>>;
    const std::size_t n = text != nullptr ? std::char_traits<Char>::length(text) : 0;
    return to_size(hash64(byte_view<Char>{text, n}, 0));
}

}  // the code that runs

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

// The keys of hash2::hasher: strings and string pointers, bytes, and word
// keys that have one word for every value they equal.
template <class T>
constexpr refusal hasher_refusal() noexcept {
    constexpr refusal common = common_refusal<T>();
    if constexpr (common != refusal::none) {
        return common;
    } else if constexpr (is_string_pointer_v<T>) {
        return refusal::none;
    } else if constexpr (is_word_key_v<T>) {
        return has_one_word_for_every_equal_value<T>()
                   ? refusal::none
                   : refusal::
                         unsigned_of_32_to_63_bits_equals_negative_ints_widen_the_key_to_std_uint64_t_or_use_hash2_hash;
    } else if constexpr (bytes_refusal<T>() == refusal::none) {
        return refusal::none;
    } else {
        return refusal::the_hashers_take_strings_integers_enumerations_std_byte_and_containers_of_bytes;
    }
}

// The keys of hash2::hash<Key>: every word key (with one key type no lookup
// can miss) and bytes; never a pointer, which the table compares as such.
template <class T>
constexpr refusal hash_refusal() noexcept {
    constexpr refusal common = common_refusal<T>();
    if constexpr (common != refusal::none) {
        return common;
    } else if constexpr (std::is_pointer_v<T>) {
        return refusal::
            pointer_key_would_be_hashed_by_its_characters_but_the_table_compares_the_pointers_key_it_by_std_string;
    } else if constexpr (is_word_key_v<T> || bytes_refusal<T>() == refusal::none) {
        return refusal::none;
    } else {
        return refusal::the_hashers_take_strings_integers_enumerations_std_byte_and_containers_of_bytes;
    }
}

// A key the hashers take: a string pointer by its string, a word key by its
// word, bytes as hash2::atonce reads them, all under seed 0.
inline namespace {
template <class Key>
HASH2_CONSTEXPR20 std::size_t hash_key(const Key& key) noexcept {
    if constexpr (is_string_pointer_v<Key>) {
        return hash_string_pointer(key);
    } else if constexpr (is_word_key_v<Key>) {
        return hash_word_key(key);
    } else {
        return to_size(hash64(bytes_of(key), 0));
    }
}
}  // the code that runs

template <class Key, refusal Why>
struct key_hash {
    template <refusal Refused = Why>
    std::size_t operator()(const Key&) const = delete;  // refused: Refused says what to do
};
template <class Key>
struct key_hash<Key, refusal::none> {
    [[gnu::always_inline]] HASH2_CONSTEXPR20 std::size_t operator()(
        const Key& key) const noexcept {
        return hash_key(key);
    }
};

}  // namespace detail

inline namespace {  // the code that runs (see detail)

// The 64-bit hash of bytes under a seed (0 by default).
template <class Bytes, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 std::uint64_t atonce(const Bytes& bytes, seed s = seed{}) noexcept {
    return detail::hash64(detail::bytes_of(bytes), s.value());
}
template <class Bytes, detail::refusal Why = detail::bytes_refusal<Bytes>(),
          detail::if_refused<Why> = 0>
std::uint64_t atonce(const Bytes&, seed = seed{}) = delete;  // refused: Why says what to do

// The 128-bit hash of bytes under a seed (0 by default), as its two words.
template <class Bytes, detail::if_bytes<Bytes> = 0>
HASH2_CONSTEXPR20 hash2_128 atonce128(const Bytes& bytes, seed s = seed{}) noexcept {
    return detail::hash128(detail::bytes_of(bytes), s.value());
}
template <class Bytes, detail::refusal Why = detail::bytes_refusal<Bytes>(),
          detail::if_refused<Why> = 0>
hash2_128 atonce128(const Bytes&, seed = seed{}) = delete;  // refused: Why says what to do

}  // the code that runs

#if __cplusplus >= 202002L

namespace detail {
template <class T>
inline constexpr bool is_span_v = false;
template <class T, std::size_t N>
inline constexpr bool is_span_v<std::span<T, N>> = true;
}  // namespace detail

// Which keys of a batch are present: Apache Arrow's validity bitmap, key i
// present when bit (offset + i) is set, bit j being bit j % 8 of byte j / 8.
// hash2::validity{} has every key present. A bitmap must have a bit for
// every key of a call (see atonce_many). A call never reads a missing key's
// bytes: a missing key's result is the empty key's under the complement of
// its seed (~seed), 64-bit or 128-bit, so a missing value counts in a row's
// hash where it stands.
class validity {
public:
    [[gnu::always_inline]] constexpr validity() noexcept = default;
    [[gnu::always_inline]] constexpr explicit validity(std::span<const std::uint8_t> bitmap,
                                                       std::uint64_t offset = 0) noexcept
        : bits_(bitmap.data()), bytes_(bitmap.size()), offset_(offset), given_(true) {}
    // A bitmap that would be gone at the end of the statement (a temporary
    // vector or array) is refused: name it, or pass a span of it.
    template <class Bitmap>
        requires(!std::is_lvalue_reference_v<Bitmap> &&
                 !detail::is_span_v<std::remove_cv_t<Bitmap>>)
    validity(Bitmap&&, std::uint64_t = 0) = delete;

    // The bitmap, or null where every key is present, as the C calls take it.
    [[gnu::always_inline]] constexpr const std::uint8_t* bits() const noexcept {
        return given_ ? bits_ : nullptr;
    }
    [[gnu::always_inline]] constexpr std::uint64_t offset() const noexcept { return offset_; }

    // How many of `count` keys have a bit in the bitmap.
    [[gnu::always_inline]] constexpr std::size_t keys_covered(std::size_t count) const noexcept {
        if (!given_) {
            return count;
        }
        const std::uint64_t bits = std::uint64_t{bytes_} * 8;
        const std::uint64_t covered = offset_ < bits ? bits - offset_ : 0;
        return covered < count ? static_cast<std::size_t>(covered) : count;
    }
    // Whether key i is present; i below keys_covered().
    [[gnu::always_inline]] constexpr bool present(std::size_t i) const noexcept {
        if (!given_) {
            return true;
        }
        const std::uint64_t bit = offset_ + i;
        return ((bits_[bit / 8] >> (bit % 8)) & 1u) != 0;
    }

private:
    const std::uint8_t* bits_ = nullptr;
    std::size_t bytes_ = 0;
    std::uint64_t offset_ = 0;
    bool given_ = false;
};

// The batch calls' seeds where out holds each key's seed on entry and its
// result on return: the row-hash step, one column at a time. One span is
// both, so no other overlap can be passed.
struct results_over_seeds_t {
    explicit results_over_seeds_t() = default;
};
inline constexpr results_over_seeds_t results_over_seeds{};

namespace detail {

// Keys is the type a range of keys is passed as, const or not: the range is
// read as that, so views that are iterable only when not const (a filter, a
// split) are taken, and so are ranges that can be read only once.
template <class Keys>
concept iterable = requires(Keys& keys) {
    std::begin(keys);
    std::end(keys);
};

// The element type of a range of keys.
template <class Keys>
using key_of = std::remove_cvref_t<decltype(*std::begin(std::declval<Keys&>()))>;

template <class Keys>
concept range_of_bytes =
    iterable<std::remove_reference_t<Keys>> &&
    (bytes_refusal<key_of<std::remove_reference_t<Keys>>>() == refusal::none);

// A key that is a range of byte-like elements not held in one array (a
// std::list<char>, a view of lazy_split): its bytes are not contiguous.
template <class Key>
constexpr bool is_range_of_bytes_apart() noexcept {
    if constexpr (iterable<const Key>) {
        return byte_like<std::remove_cvref_t<decltype(*std::begin(std::declval<const Key&>()))>>;
    } else {
        return false;
    }
}

// What the batch calls refuse as their keys; none for bytes, which the
// offsets forms take as their data.
template <class Keys>
constexpr refusal keys_refusal() noexcept {
    if constexpr (is_unbounded_array_v<Keys>) {
        return refusal::array_of_unknown_bound_pass_a_span_or_string_view_with_its_length;
    } else if constexpr (!is_complete<Keys>::value) {
        return refusal::incomplete_type_include_its_definition_first;
    } else if constexpr (bytes_refusal<Keys>() == refusal::none) {
        return refusal::none;
    } else if constexpr (iterable<Keys>) {
        using Key = key_of<Keys>;
        constexpr refusal why = bytes_refusal<Key>();
        if constexpr (why == refusal::not_bytes_pass_std_as_bytes_of_a_span_over_the_object &&
                      is_range_of_bytes_apart<Key>()) {
            return refusal::batch_key_is_bytes_apart_collect_each_into_a_string_or_use_views_split;
        } else {
            return why;
        }
    } else {
        return refusal::batch_keys_are_a_range_of_bytes_or_data_with_offsets;
    }
}

// Keys in one array (std::vector, std::array, std::span, a C array): they
// exist for the whole call, so the C batch calls can take groups of views of
// them. Keys of any other range (a list, or values made as it is read) are
// hashed one by one as they are reached.
template <class Keys>
concept keys_in_one_array = requires(Keys& keys) {
    std::data(keys);
    std::size(keys);
};

// Keys go to the C batch calls in groups of this many, gathered on the
// stack (4 KiB of pointers and lengths): no allocation, whatever the count.
// The library sorts mixed keys by shape up to 255 at a time, at a cost for
// each such chunk, so a group is one whole chunk: smaller groups cut every
// chunk short (bench/results/cxx-batch-*.md).
inline constexpr std::size_t batch_group = 255;

// The seeds of a batch: every key's `one`, or key i's per_key[i]; for the
// 128-bit calls over their seeds, key i's pair pairs[i], its result's first
// word from the first seed and its second word from the second.
struct batch_seeds {
    std::uint64_t one = 0;
    const std::uint64_t* per_key = nullptr;
    const hash2_128* pairs = nullptr;

    [[gnu::always_inline]] constexpr std::uint64_t of(std::size_t i) const noexcept {
        return per_key != nullptr ? per_key[i] : one;
    }
    [[gnu::always_inline]] constexpr hash2_128 pair_of(std::size_t i) const noexcept {
        if (pairs != nullptr) {
            return pairs[i];
        }
        const std::uint64_t s = of(i);
        return {s, s};
    }
};

inline namespace {  // the code that runs

constexpr std::size_t smaller(std::size_t a, std::size_t b) noexcept { return a < b ? a : b; }

// Whether the first `count` words of out and of seeds overlap other than as
// the same words (results over the seeds), which the C calls do not allow.
constexpr bool partly_overlap(const std::uint64_t* out, const std::uint64_t* seeds,
                              std::size_t count) noexcept {
    if (out == seeds || count == 0) {
        return false;
    }
    if (__builtin_is_constant_evaluated()) {
        for (std::size_t i = 1; i < count; ++i) {
            if (out + i == seeds || seeds + i == out) {
                return true;
            }
        }
        return false;
    }
    const auto o = reinterpret_cast<std::uintptr_t>(out);
    const auto s = reinterpret_cast<std::uintptr_t>(seeds);
    const std::uintptr_t bytes = count * sizeof(std::uint64_t);
    return o < s + bytes && s < o + bytes;
}
// The 128-bit results against 64-bit seeds: only at run time, as no constant
// can alias the two.
constexpr bool partly_overlap(const hash2_128* out, const std::uint64_t* seeds,
                              std::size_t count) noexcept {
    if (__builtin_is_constant_evaluated() || count == 0) {
        return false;
    }
    const auto o = reinterpret_cast<std::uintptr_t>(out);
    const auto s = reinterpret_cast<std::uintptr_t>(seeds);
    return o < s + count * sizeof(std::uint64_t) && s < o + count * sizeof(hash2_128);
}

// One key's results, as the batch calls define them: a missing key is the
// empty key under the complement of its seed.
template <class Byte>
constexpr std::uint64_t key_hash64(byte_view<Byte> key, bool present,
                                   std::uint64_t seed) noexcept {
    return present ? hash64(key, seed) : hash64(byte_view<Byte>{nullptr, 0}, ~seed);
}
template <class Byte>
constexpr hash2_128 key_hash128(byte_view<Byte> key, bool present, hash2_128 seeds) noexcept {
    if (!present) {
        const byte_view<Byte> empty{nullptr, 0};
        return {hash128(empty, ~seeds.first).first, hash128(empty, ~seeds.second).second};
    }
    const hash2_128 by_first = hash128(key, seeds.first);
    if (seeds.first == seeds.second) {
        return by_first;
    }
    return {by_first.first, hash128(key, seeds.second).second};
}

// The 128-bit results as the C calls write them: two words a key, first
// then second, through the bytes of the records (the library copies each
// word in with memcpy), so results go straight to out, with no copy.
static_assert(sizeof(hash2_128) == 2 * sizeof(std::uint64_t) &&
                  offsetof(hash2_128, second) == sizeof(std::uint64_t),
              "hash2_128 is the C calls' pair of words");
// A cast, not &out->first: out is null where a call has no keys.
[[gnu::always_inline]] inline std::uint64_t* words_of(hash2_128* out) noexcept {
    return reinterpret_cast<std::uint64_t*>(out);
}

// Results first .. first + n of a 128-bit batch, written into out by
// hash_group(words, seed, seeds), a C 128-bit call over those keys that
// returns how many it hashed. Where a key's two seeds differ, the group is
// hashed twice, once under each, the first words kept from the first pass.
template <class HashGroup>
inline std::size_t group_hash128(hash2_128* out, std::size_t first, std::size_t n,
                                 const batch_seeds& s, HashGroup hash_group) noexcept {
    if (s.pairs == nullptr) {
        return hash_group(words_of(out + first), s.one,
                          s.per_key != nullptr ? s.per_key + first : nullptr);
    }
    // The seeds are out's words, so they are copied out before out is
    // written. Zeroed (4 KiB a group, little beside hashing its keys) so
    // that no optimiser sees a word passed unset: g++ -O3 warns of one
    // otherwise.
    std::uint64_t seeds_a[batch_group] = {};
    std::uint64_t seeds_b[batch_group] = {};
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
        seeds_a[i] = s.pairs[first + i].first;
        seeds_b[i] = s.pairs[first + i].second;
        same = same && seeds_a[i] == seeds_b[i];
    }
    const std::size_t hashed = hash_group(words_of(out + first), 0, seeds_a);
    if (same) {
        return hashed;
    }
    for (std::size_t i = 0; i < hashed; ++i) {
        seeds_a[i] = out[first + i].first;
    }
    hash_group(words_of(out + first), 0, seeds_b);
    for (std::size_t i = 0; i < hashed; ++i) {
        out[first + i].first = seeds_a[i];
    }
    return hashed;
}

// A batch call given less room than its keys need (out, the seeds or the
// bitmap), or seeds that overlap out other than as the same words: a broken
// contract, which stops the program in every build rather than leave results
// unwritten, and in constant evaluation does not compile.
[[noreturn, gnu::cold]] inline void batch_contract_broken() noexcept { __builtin_abort(); }

constexpr void require_room(std::size_t keys, std::size_t room) noexcept {
    if (keys > room) {
        batch_contract_broken();
    }
}

// Hashes the `count` keys with `one_key(i, view)` one by one, or at run
// time, where they are in one array, with `group(first, data, lengths, n)` a
// group at a time. A range whose size is not known beforehand is read once,
// as it goes: a key past `count` breaks the contract. Returns the number of
// keys.
template <class Keys, class OneKey, class Group>
constexpr std::size_t hash_each_key(Keys& keys, std::size_t count, OneKey one_key,
                             Group group) noexcept {
    if constexpr (keys_in_one_array<Keys>) {
        const auto* key = std::data(keys);
        if (__builtin_is_constant_evaluated()) {
            for (std::size_t i = 0; i < count; ++i) {
                one_key(i, bytes_of(key[i]));
            }
            return count;
        }
        // Not zeroed: a call passes only the n entries just written, and
        // zeroing both arrays (4 KiB) would cost a small batch more than
        // its keys' gathering.
        const void* data[batch_group];
        std::uint64_t lengths[batch_group];
        for (std::size_t first = 0; first < count; first += batch_group) {
            const std::size_t n = smaller(count - first, batch_group);
            for (std::size_t i = 0; i < n; ++i) {
                const auto b = bytes_of(key[first + i]);
                data[i] = b.data;
                lengths[i] = b.size;
            }
            group(first, data, lengths, n);
        }
        return count;
    } else {
        std::size_t i = 0;
        for (auto&& key : keys) {
            require_room(i + 1, count);
            one_key(i, bytes_of(key));
            ++i;
        }
        return i;
    }
}

// How many keys a batch may hold: all of them must fit. A range with a size
// is checked before anything is hashed; one without is checked as it is read.
template <class Keys>
constexpr std::size_t room_for_keys(Keys& keys, std::size_t room) noexcept {
    if constexpr (requires { std::size(keys); }) {
        const auto n = static_cast<std::size_t>(std::size(keys));
        require_room(n, room);
        return n;
    } else {
        return room;
    }
}

template <class Keys>
constexpr std::size_t keys_hash64(Keys& keys, std::uint64_t* out, std::size_t room, const batch_seeds& s,
                           const validity& v) noexcept {
    const std::size_t count = room_for_keys(keys, v.keys_covered(room));
    return hash_each_key(
        keys, count,
        [&](std::size_t i, auto key) { out[i] = key_hash64(key, v.present(i), s.of(i)); },
        [&](std::size_t first, const void* const* data, const std::uint64_t* lengths,
            std::size_t n) {
            ::hash2_batch_pointers(out + first, data, lengths, n, s.one,
                                   s.per_key != nullptr ? s.per_key + first : nullptr, v.bits(),
                                   v.offset() + first);
        });
}

template <class Keys>
constexpr std::size_t keys_hash128(Keys& keys, hash2_128* out, std::size_t room, const batch_seeds& s,
                            const validity& v) noexcept {
    const std::size_t count = room_for_keys(keys, v.keys_covered(room));
    return hash_each_key(
        keys, count,
        [&](std::size_t i, auto key) { out[i] = key_hash128(key, v.present(i), s.pair_of(i)); },
        [&](std::size_t first, const void* const* data, const std::uint64_t* lengths,
            std::size_t n) {
            group_hash128(out, first, n, s,
                          [&](std::uint64_t* words, std::uint64_t seed,
                              const std::uint64_t* seeds) {
                              ::hash2_batch128_pointers(words, data, lengths, n, seed, seeds,
                                                        v.bits(), v.offset() + first);
                              return n;
                          });
        });
}

// Offsets of 32 or 64 bits, unsigned or signed (Arrow's own are int32_t and
// int64_t), as a span. A negative offset is out of order or past the data.
template <class O, class Offset>
inline constexpr bool offsets_as_v = std::is_convertible_v<O&, std::span<const Offset>>;

template <class O>
concept offsets_of_32_or_64_bits =
    offsets_as_v<O, std::uint32_t> || offsets_as_v<O, std::int32_t> ||
    offsets_as_v<O, std::uint64_t> || offsets_as_v<O, std::int64_t>;

// Offsets passed as writable 64-bit words (a vector of std::uint64_t that is
// not const) are refused: they are what out is, and with the two swapped the
// hashes would be written over the offsets.
template <class O>
inline constexpr bool offsets_could_be_out_v =
    std::is_convertible_v<O&, std::span<std::uint64_t>> && !std::is_rvalue_reference_v<O&&>;

template <class O>
constexpr refusal offsets_refusal() noexcept {
    if constexpr (offsets_could_be_out_v<O>) {
        return refusal::
            batch_offsets_of_std_uint64_t_must_be_const_so_that_out_cannot_take_their_place_pass_std_as_const;
    } else {
        return refusal::none;
    }
}

template <class O>
constexpr auto offsets_span(O& offsets) noexcept {
    if constexpr (offsets_as_v<O, std::uint32_t>) {
        return std::span<const std::uint32_t>(offsets);
    } else if constexpr (offsets_as_v<O, std::int32_t>) {
        return std::span<const std::int32_t>(offsets);
    } else if constexpr (offsets_as_v<O, std::uint64_t>) {
        return std::span<const std::uint64_t>(offsets);
    } else {
        return std::span<const std::int64_t>(offsets);
    }
}

// The data buffer of the offsets layout: all of its bytes, a character array
// whole, NULs included, since the offsets bound the keys.
template <class Data>
constexpr auto data_bytes_of(const Data& data) noexcept {
    if constexpr (is_char_array_v<Data>) {
        using Char = std::remove_const_t<std::remove_extent_t<Data>>;
        return byte_view<Char>{data, std::extent_v<Data>};
    } else {
        return bytes_of(data);
    }
}

// Key i of the offsets layout, or false where its offsets are out of order
// or past the data.
template <class Byte, class Offset>
constexpr bool offsets_key(byte_view<Byte> data, std::span<const Offset> offsets, std::size_t i,
                           byte_view<Byte>& key) noexcept {
    if constexpr (std::is_signed_v<Offset>) {
        if (offsets[i] < 0 || offsets[i + 1] < 0) {
            return false;
        }
    }
    const std::uint64_t begin = static_cast<std::uint64_t>(offsets[i]);
    const std::uint64_t end = static_cast<std::uint64_t>(offsets[i + 1]);
    if (end < begin || end > data.size) {
        return false;
    }
    key = {data.data + begin, to_size(end - begin)};
    return true;
}

// The number of keys of an offsets layout, all of which must fit.
template <class Offset>
constexpr std::size_t offsets_count(std::span<const Offset> offsets, std::size_t room,
                                    const validity& v) noexcept {
    const std::size_t keys = offsets.empty() ? 0 : offsets.size() - 1;
    require_room(keys, v.keys_covered(room));
    return keys;
}

// The C offsets calls, by the results' width and the offsets' type: the
// signed ones reach the _signed calls through the overloads above.
template <bool Wide, class Offset>
inline std::size_t c_offsets(std::uint64_t* out, const void* data, std::uint64_t size,
                             const Offset* offsets, std::size_t count, std::uint64_t seed,
                             const std::uint64_t* seeds, const validity& v,
                             std::size_t first) noexcept {
    const std::uint8_t* const bits = v.bits();
    const std::uint64_t at = v.offset() + first;
    if constexpr (sizeof(Offset) == 4) {
        return Wide ? ::hash2_batch128_offsets32(out, data, size, offsets, count, seed, seeds,
                                                 bits, at)
                    : ::hash2_batch_offsets32(out, data, size, offsets, count, seed, seeds, bits,
                                              at);
    } else {
        return Wide ? ::hash2_batch128_offsets64(out, data, size, offsets, count, seed, seeds,
                                                 bits, at)
                    : ::hash2_batch_offsets64(out, data, size, offsets, count, seed, seeds, bits,
                                              at);
    }
}

template <class Byte, class Offset>
constexpr std::size_t offsets_hash64(byte_view<Byte> data, std::span<const Offset> offsets,
                                     std::uint64_t* out, std::size_t room, const batch_seeds& s,
                                     const validity& v) noexcept {
    const std::size_t count = offsets_count(offsets, room, v);
    if (__builtin_is_constant_evaluated()) {
        for (std::size_t i = 0; i < count; ++i) {
            byte_view<Byte> key{};
            if (!offsets_key(data, offsets, i, key)) {
                return i;
            }
            out[i] = key_hash64(key, v.present(i), s.of(i));
        }
        return count;
    }
    return c_offsets<false>(out, data.data, data.size, offsets.data(), count, s.one, s.per_key, v,
                            0);
}

template <class Byte, class Offset>
constexpr std::size_t offsets_hash128(byte_view<Byte> data, std::span<const Offset> offsets,
                                      hash2_128* out, std::size_t room, const batch_seeds& s,
                                      const validity& v) noexcept {
    const std::size_t count = offsets_count(offsets, room, v);
    if (__builtin_is_constant_evaluated()) {
        for (std::size_t i = 0; i < count; ++i) {
            byte_view<Byte> key{};
            if (!offsets_key(data, offsets, i, key)) {
                return i;
            }
            out[i] = key_hash128(key, v.present(i), s.pair_of(i));
        }
        return count;
    }
    if (s.pairs == nullptr) {
        return c_offsets<true>(words_of(out), data.data, data.size, offsets.data(), count, s.one,
                               s.per_key, v, 0);
    }
    for (std::size_t first = 0; first < count; first += batch_group) {
        const std::size_t n = smaller(count - first, batch_group);
        const std::size_t hashed = group_hash128(
            out, first, n, s,
            [&](std::uint64_t* words, std::uint64_t seed, const std::uint64_t* seeds) {
                return c_offsets<true>(words, data.data, data.size, offsets.data() + first, n,
                                       seed, seeds, v, first);
            });
        if (hashed < n) {
            return first + hashed;
        }
    }
    return count;
}

// The seeds of a batch as given: out and a span of seeds may be the same
// words but not overlap otherwise.
template <class Out>
constexpr batch_seeds per_key_seeds(Out* out, std::span<const std::uint64_t> seeds,
                                    std::size_t keys) noexcept {
    if (partly_overlap(out, seeds.data(), smaller(keys, seeds.size()))) {
        batch_contract_broken();
    }
    return {0, seeds.data()};
}

}  // the code that runs
}  // namespace detail

// Key i's seed in a batch, for each key: a span of one seed a key, as its own
// type, so that it cannot be passed where out goes.
class seeds_per_key {
public:
    [[gnu::always_inline]] constexpr explicit seeds_per_key(
        std::span<const std::uint64_t> seeds) noexcept
        : seeds_(seeds) {}
    // Seeds that would be gone at the end of the statement (a temporary
    // vector or array) are refused: name them, or pass a span of them.
    template <class Seeds>
        requires(!std::is_lvalue_reference_v<Seeds> &&
                 !detail::is_span_v<std::remove_cv_t<Seeds>>)
    seeds_per_key(Seeds&&) = delete;

    [[gnu::always_inline]] constexpr std::span<const std::uint64_t> words() const noexcept {
        return seeds_;
    }

private:
    std::span<const std::uint64_t> seeds_;
};

inline namespace {  // the code that runs (see detail)

// Many keys in one call: out[i] is hash2::atonce(key i, s) (atonce128_many:
// hash2::atonce128), for each key of a range whose elements are bytes as the
// one-key calls take them (std::string, std::string_view, std::span<const
// std::byte>, std::vector<char>, std::array<char, N>, character arrays up
// to their first NUL, ...). The range is read as it is passed, once: views
// that are iterable only when not const, and ranges that can be read only
// once, are taken.
//
// The seeds: one for every key (hash2::seed), or key i's seeds[i]
// (hash2::seeds_per_key over a span of one a key), or
// hash2::results_over_seeds: out holds key i's seed on entry and its result
// on return (for the 128-bit calls each pair holds two seeds: the result's
// first word is the first word of the key's hash under .first, its second
// word the second under .second; with both seeds equal that is
// hash2::atonce128(key, seed)). That is how a row of several columns is
// hashed, column by column. out must not overlap the keys.
//
// Which keys are present: a hash2::validity bitmap (see above).
//
// Every key is hashed: out, the seeds and the bitmap must have room for all
// of them, and out and the seeds may be the same words but not overlap
// otherwise. A call given less, or such an overlap, stops the program
// (__builtin_abort) in every build, and in constant evaluation does not
// compile; nothing is ever read or written past any of them. The result is
// the number of keys, all of them. At run time
// keys in one array (std::vector, std::array, std::span, a C array) go to
// the compiled library's batch calls (hash2_batch_pointers) in groups
// gathered on the stack, with no allocation; keys of other ranges are hashed
// one by one.
template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce_many(Keys&& keys, std::span<std::uint64_t> out, seed s = seed{},
                                  validity v = validity{}) noexcept {
    return detail::keys_hash64(keys, out.data(), out.size(), {s.value()}, v);
}
template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce_many(Keys&& keys, std::span<std::uint64_t> out, seeds_per_key seeds,
                                  validity v = validity{}) noexcept {
    const std::span<const std::uint64_t> w = seeds.words();
    const std::size_t room = detail::smaller(out.size(), w.size());
    return detail::keys_hash64(keys, out.data(), room, detail::per_key_seeds(out.data(), w, room),
                               v);
}
template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce_many(Keys&& keys, std::span<std::uint64_t> seeds_then_results,
                                  results_over_seeds_t, validity v = validity{}) noexcept {
    return detail::keys_hash64(keys, seeds_then_results.data(), seeds_then_results.size(),
                               {0, seeds_then_results.data()}, v);
}

template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce128_many(Keys&& keys, std::span<hash2_128> out, seed s = seed{},
                                     validity v = validity{}) noexcept {
    return detail::keys_hash128(keys, out.data(), out.size(), {s.value()}, v);
}
template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce128_many(Keys&& keys, std::span<hash2_128> out, seeds_per_key seeds,
                                     validity v = validity{}) noexcept {
    const std::span<const std::uint64_t> w = seeds.words();
    const std::size_t room = detail::smaller(out.size(), w.size());
    return detail::keys_hash128(keys, out.data(), room, detail::per_key_seeds(out.data(), w, room),
                                v);
}
template <class Keys>
    requires detail::range_of_bytes<Keys>
constexpr std::size_t atonce128_many(Keys&& keys, std::span<hash2_128> seeds_then_results,
                                     results_over_seeds_t, validity v = validity{}) noexcept {
    return detail::keys_hash128(keys, seeds_then_results.data(), seeds_then_results.size(),
                                {0, nullptr, seeds_then_results.data()}, v);
}

// Keys the batch calls refuse: ranges of what the one-key calls refuse
// (pointers, wide strings, integers, ...), arrays of keys of unknown bound.
template <class Keys, class... Rest,
          detail::refusal Why = detail::keys_refusal<std::remove_reference_t<Keys>>(),
          detail::if_refused<Why> = 0>
std::size_t atonce_many(Keys&&, Rest&&...) = delete;  // refused: Why says what to do
template <class Keys, class... Rest,
          detail::refusal Why = detail::keys_refusal<std::remove_reference_t<Keys>>(),
          detail::if_refused<Why> = 0>
std::size_t atonce128_many(Keys&&, Rest&&...) = delete;  // refused: Why says what to do

// The offsets layout of Apache Arrow's string and binary arrays: key i is
// the bytes of data from offsets[i] to offsets[i + 1], for offsets.size() - 1
// keys (32-bit offsets: Arrow's string; 64-bit: large_string; signed, as
// Arrow's own, or unsigned; 64-bit unsigned ones const, so that out cannot
// take their place). data is all the bytes of its argument, a character
// array included whole (the offsets bound the keys); the seeds and the
// bitmap as above, with room for every key. Returns the number of keys
// hashed: all of them, or the index of the first key whose end is before
// its start or past the data, where that key and the later ones are not
// written, which is why the result must be read. Every key's offsets are
// checked, a missing key's too.
template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce_many(const Data& data, Offsets&& offsets,
                                                std::span<std::uint64_t> out, seed s = seed{},
                                                validity v = validity{}) noexcept {
    return detail::offsets_hash64(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                  out.data(), out.size(), {s.value()}, v);
}
template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce_many(const Data& data, Offsets&& offsets,
                                                std::span<std::uint64_t> out, seeds_per_key seeds,
                                                validity v = validity{}) noexcept {
    const std::span<const std::uint64_t> w = seeds.words();
    const std::size_t room = detail::smaller(out.size(), w.size());
    return detail::offsets_hash64(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                  out.data(), room, detail::per_key_seeds(out.data(), w, room), v);
}
template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce_many(const Data& data, Offsets&& offsets,
                                                std::span<std::uint64_t> seeds_then_results,
                                                results_over_seeds_t,
                                                validity v = validity{}) noexcept {
    return detail::offsets_hash64(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                  seeds_then_results.data(), seeds_then_results.size(),
                                  {0, seeds_then_results.data()}, v);
}

template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce128_many(const Data& data, Offsets&& offsets,
                                                   std::span<hash2_128> out, seed s = seed{},
                                                   validity v = validity{}) noexcept {
    return detail::offsets_hash128(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                   out.data(), out.size(), {s.value()}, v);
}
template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce128_many(const Data& data, Offsets&& offsets,
                                                   std::span<hash2_128> out, seeds_per_key seeds,
                                                   validity v = validity{}) noexcept {
    const std::span<const std::uint64_t> w = seeds.words();
    const std::size_t room = detail::smaller(out.size(), w.size());
    return detail::offsets_hash128(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                   out.data(), room, detail::per_key_seeds(out.data(), w, room), v);
}
template <class Data, detail::offsets_of_32_or_64_bits Offsets, detail::if_bytes<Data> = 0>
    requires(detail::offsets_refusal<Offsets>() == detail::refusal::none)
[[nodiscard]] constexpr std::size_t atonce128_many(const Data& data, Offsets&& offsets,
                                                   std::span<hash2_128> seeds_then_results,
                                                   results_over_seeds_t,
                                                   validity v = validity{}) noexcept {
    return detail::offsets_hash128(detail::data_bytes_of(data), detail::offsets_span(offsets),
                                   seeds_then_results.data(), seeds_then_results.size(),
                                   {0, nullptr, seeds_then_results.data()}, v);
}

// Writable std::uint64_t offsets, refused (see above).
template <class Data, detail::offsets_of_32_or_64_bits Offsets, class... Rest,
          detail::refusal Why = detail::offsets_refusal<Offsets>(), detail::if_refused<Why> = 0,
          detail::if_bytes<Data> = 0>
std::size_t atonce_many(const Data&, Offsets&&, Rest&&...) = delete;  // refused: Why says what
template <class Data, detail::offsets_of_32_or_64_bits Offsets, class... Rest,
          detail::refusal Why = detail::offsets_refusal<Offsets>(), detail::if_refused<Why> = 0,
          detail::if_bytes<Data> = 0>
std::size_t atonce128_many(const Data&, Offsets&&, Rest&&...) = delete;  // refused: Why says what

}  // the code that runs

#endif  // C++20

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

    [[gnu::always_inline]] stream() noexcept
        : stream(seed{default_seed_a}, seed{default_seed_b}) {}
    [[gnu::always_inline]] stream(seed seed_a, seed seed_b) noexcept
        : seed_a_(seed_a.value()), seed_b_(seed_b.value()) {
        reset();
    }

    template <class Bytes, detail::if_bytes<Bytes> = 0>
    [[gnu::always_inline]] void update(const Bytes& bytes) noexcept {
        const auto b = detail::bytes_of(bytes);
        hash2_update(record(), b.data, b.size);
    }
    template <class Bytes, detail::refusal Why = detail::bytes_refusal<Bytes>(),
              detail::if_refused<Why> = 0>
    void update(const Bytes&) = delete;  // refused: Why says what to do

    [[gnu::always_inline]] std::uint64_t digest64() const noexcept {
        record_bytes closing = record_;
        return hash2_final(closing.record(), nullptr);
    }

    [[gnu::always_inline]] hash2_128 digest128() const noexcept {
        record_bytes closing = record_;
        hash2_128 result{0, 0};
        result.first = hash2_final(closing.record(), &result.second);
        return result;
    }

    // Starts a new message under the same seeds.
    [[gnu::always_inline]] void reset() noexcept { hash2_init(record(), seed_a_, seed_b_); }

private:
    // The record's bytes, at no particular alignment: the C functions take a
    // record at any address. A plain array keeps the stream trivially
    // copyable and its digest independent of where its bytes sit, so a
    // container may relocate it with a byte copy.
    struct record_bytes {
        unsigned char bytes[sizeof(hash2_stream)];
        [[gnu::always_inline]] hash2_stream* record() noexcept {
            return static_cast<hash2_stream*>(static_cast<void*>(bytes));
        }
    };
    [[gnu::always_inline]] hash2_stream* record() noexcept { return record_.record(); }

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
// - containers of bytes (std::array, std::vector, ...) by all their bytes,
//   as hash2::atonce reads them;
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

    // Taken by reference, so that an array argument deduces an array and is
    // read within its bound.
    template <class Key,
              std::enable_if_t<detail::hasher_refusal<Key>() == detail::refusal::none, int> = 0>
    [[gnu::always_inline]] HASH2_CONSTEXPR20 std::size_t operator()(
        const Key& key) const noexcept {
        return detail::hash_key(key);
    }
    template <class Key, detail::refusal Why = detail::hasher_refusal<Key>(),
              detail::if_refused<Why> = 0>
    std::size_t operator()(const Key&) const = delete;  // refused: Why says what to do
};

// A hasher for one key type, in the shape of std::hash<Key>, for tables that
// compare Key with Key: strings (std::string, std::string_view and their
// char8_t forms), containers of bytes, integers of up to 64 bits (all of
// them: with one key type no lookup can miss), enumerations and std::byte.
// Where hash2::hasher takes the same type it gives the same value. A key
// type it refuses leaves the call deleted.
template <class Key>
struct hash : detail::key_hash<Key, detail::hash_refusal<Key>()> {
    using is_avalanching = std::true_type;
};

#if __cplusplus >= 202002L
inline namespace literals {
inline namespace {  // the code that runs (see detail)

// "get"_h2 and u8"get"_h2: hash2::atonce of the literal under seed 0, at
// compile time wherever a constant is needed. A literal is a character
// array: its characters up to the first NUL, as hash2::atonce reads it.
constexpr std::uint64_t operator""_h2(const char* text, std::size_t length) noexcept {
    return detail::hash64(detail::byte_view<char>{text, detail::chars_before_nul(text, length)},
                          0);
}

#if defined(__cpp_char8_t)
constexpr std::uint64_t operator""_h2(const char8_t* text, std::size_t length) noexcept {
    return detail::hash64(
        detail::byte_view<char8_t>{text, detail::chars_before_nul(text, length)}, 0);
}
#endif

}  // the code that runs
}  // namespace literals
#endif

}  // inline namespace cxx20 or cxx17
}  // namespace hash2

// std::hash of a seed and of a 128-bit hash, for the standard unordered
// containers: a seed as hash2::hash<std::uint64_t> of its value, a 128-bit
// hash by its first word, already uniform. The same code in every language
// mode: these are not in the per-standard namespaces.
namespace hash2::c_layer {
inline namespace {
template <class Size = std::size_t>
[[gnu::always_inline]] constexpr Size word_to_size(std::uint64_t word) noexcept {
    if constexpr (sizeof(Size) < sizeof(std::uint64_t)) {
        return static_cast<Size>(word);
    } else {
        return word;
    }
}
}  // namespace
}  // namespace hash2::c_layer

template <>
struct std::hash<hash2::seed> {
    [[gnu::always_inline]] std::size_t operator()(hash2::seed s) const noexcept {
        unsigned char le[8] = {};
        for (unsigned i = 0; i < 8; ++i) {
            le[i] = static_cast<unsigned char>(s.value() >> (8 * i));
        }
        return hash2::c_layer::word_to_size(::hash2_atonce(le, 8, 0));
    }
};
template <>
struct std::hash<hash2_128> {
    [[gnu::always_inline]] std::size_t operator()(const hash2_128& h) const noexcept {
        return hash2::c_layer::word_to_size(h.first);
    }
};

#pragma pop_macro("HASH2_CONSTEXPR20")

#endif  // C++17

#endif  // HASH2_HASH2_HPP
