// SPDX-License-Identifier: MIT
// Primitives of the hash core: multiplier constants, rotation, a barrier that
// keeps a sum's grouping, the widening multiply and the two mixing steps
// built on it, and the little-endian fetches through which every input byte
// is read.
//
// This header depends on the standard library only and needs C++20. Every
// value it computes is defined on bytes taken in little-endian order, so
// results are the same on every host byte order and at every input alignment.
//
// Everything here is constexpr: in constant evaluation the fetches read byte
// by byte, otherwise through std::memcpy, so that the compiled library and a
// hash computed at compile time run the same code. Fetches take a pointer to
// any byte-sized type: the library passes unsigned char, the inline C++
// calls the type of the caller's bytes.
//
// Internal to the library: not an interface, and it may change with any
// version.
#ifndef HASH2_DETAIL_HASH_BITS_HPP
#define HASH2_DETAIL_HASH_BITS_HPP

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hash2::bits {

// The definitions differ with HASH2_PORTABLE_MUL_WIDE, and the aligned
// fetches also with NDEBUG (their assertions); each combination gets its own
// names, so that code built one way and a library built another never share
// an inline definition.
#if defined(HASH2_PORTABLE_MUL_WIDE)
inline namespace portable_mul {
#else
inline namespace native_mul {
#endif
// Internal linkage, in the compiled library and in every object that
// includes this header: each keeps its own copies of what it instantiates
// (at its own optimisation level, with its own sanitizers), and no object's
// copy can replace the library's or another object's.
inline namespace {

using std::uintptr_t;

inline constexpr std::uint64_t K0 = 0xEC99BF0D8372CAABu;
inline constexpr std::uint64_t K1 = 0x82434FE90EDCEF39u;
inline constexpr std::uint64_t K2 = 0xD4F06DB99D67BE4Bu;
inline constexpr std::uint64_t K3 = 0xBD9CACC22C6E9571u;
inline constexpr std::uint64_t K4 = 0x9C06FAF4D023E3ABu;
inline constexpr std::uint64_t K5 = 0xC060724A8424F345u;
inline constexpr std::uint64_t K6 = 0xCB5AF53AE3AAAC31u;

// Alignments, in bytes, that the aligned fetches require of their address.
inline constexpr uintptr_t ALIGNMENT_16 = 2;
inline constexpr uintptr_t ALIGNMENT_32 = 4;
inline constexpr uintptr_t ALIGNMENT_64 = 8;

// Every helper here is forced inline: at -O2 and -Os the compilers would
// otherwise keep some out of line and pass the lanes through memory, which
// doubles the time of a short key. A plain `inline` is only a hint.

// Right rotation; s must be in 1..63.
[[gnu::always_inline]] constexpr std::uint64_t ror64(std::uint64_t v, unsigned s) noexcept {
    return (v >> s) | (v << (64 - s));
}

// Returns v unchanged, but the optimiser cannot see where it came from, so
// it keeps the grouping of the sum v is part of. Without it clang regroups a
// block round's sums as (rotated + w2) + w1, which puts a second add after the
// rotate on the round's longest chain (19 cycles every four rounds, not 18).
[[gnu::always_inline]] constexpr std::uint64_t opaque(std::uint64_t v) noexcept {
#if defined(__GNUC__) && UINTPTR_MAX == UINT64_MAX
    if (!std::is_constant_evaluated()) {
        asm("" : "+r"(v));
    }
#endif
    return v;
}

struct wide_product {
    std::uint64_t lo;
    std::uint64_t hi;
};

// The full 128-bit product composed from four 32 x 32 -> 64-bit partial
// products. Exact on every target; the reference for the native form.
[[gnu::always_inline]] constexpr wide_product mul_wide_portable(std::uint64_t u,
                                                                std::uint64_t v) noexcept {
    const std::uint64_t u_lo = u & 0xFFFFFFFFu;
    const std::uint64_t u_hi = u >> 32;
    const std::uint64_t v_lo = v & 0xFFFFFFFFu;
    const std::uint64_t v_hi = v >> 32;

    const std::uint64_t lo_lo = u_lo * v_lo;
    const std::uint64_t hi_lo = u_hi * v_lo;
    const std::uint64_t lo_hi = u_lo * v_hi;
    const std::uint64_t hi_hi = u_hi * v_hi;

    // At most (2^32 - 1) * 2 + (2^32 - 1)^2 = 2^64 - 1: the sum cannot wrap.
    const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
    return {(cross << 32) | (lo_lo & 0xFFFFFFFFu), hi_hi + (hi_lo >> 32) + (cross >> 32)};
}

#if defined(__SIZEOF_INT128__)
// One widening multiply instruction on 64-bit targets.
[[gnu::always_inline]] constexpr wide_product mul_wide_native(std::uint64_t u,
                                                              std::uint64_t v) noexcept {
    __extension__ using u128 = unsigned __int128;
    const u128 product = static_cast<u128>(u) * v;
    return {static_cast<std::uint64_t>(product), static_cast<std::uint64_t>(product >> 64)};
}
#endif

// HASH2_PORTABLE_MUL_WIDE forces the portable form, so that both forms can
// be run through the same tests on a host that has the native one.
[[gnu::always_inline]] constexpr wide_product mul_wide(std::uint64_t u, std::uint64_t v) noexcept {
#if defined(__SIZEOF_INT128__) && !defined(HASH2_PORTABLE_MUL_WIDE)
    return mul_wide_native(u, v);
#else
    return mul_wide_portable(u, v);
#endif
}

[[gnu::always_inline]] constexpr std::uint64_t mul_fold(std::uint64_t v, std::uint64_t k) noexcept {
    const wide_product p = mul_wide(v, k);
    return p.lo ^ p.hi;
}

// x and y must be distinct lanes. The product is formed from y's value
// before the step.
[[gnu::always_inline]] constexpr void mul_mix(std::uint64_t& x, std::uint64_t& y, std::uint64_t v,
                                              std::uint64_t k) noexcept {
    const wide_product p = mul_wide(y + v, k);
    x ^= p.lo;
    y += p.hi;
}

// Byte order is settled here and nowhere else: every fetch yields the
// little-endian value of the bytes it reads.
template <class Word>
[[gnu::always_inline]] constexpr Word from_le(Word w) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return w;
    } else {
        Word swapped = 0;
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
            swapped = static_cast<Word>((swapped << 8) | (w & 0xFFu));
            w = static_cast<Word>(w >> 8);
        }
        return swapped;
    }
}

// The types whose objects are single bytes of input.
template <class T>
concept byte_like = std::is_same_v<T, unsigned char> || std::is_same_v<T, char> ||
    std::is_same_v<T, signed char> || std::is_same_v<T, std::byte>
#if defined(__cpp_char8_t)
    || std::is_same_v<T, char8_t>
#endif
    ;

// A byte's value, 0 to 255, whatever its type's signedness.
template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t byte_value(Byte b) noexcept {
    return static_cast<unsigned char>(b);
}

// The little-endian value of sizeof(Word) bytes at p. At run time memcpy
// makes no alignment assumption and compiles to a single load where the
// target allows unaligned loads; constant evaluation cannot copy bytes into
// an integer, so it assembles the word.
template <class Word, byte_like Byte>
[[gnu::always_inline]] constexpr Word load_le(const Byte* p) noexcept {
    if (std::is_constant_evaluated()) {
        Word w = 0;
        for (std::size_t i = 0; i < sizeof(Word); ++i) {
            w = static_cast<Word>(w | byte_value(p[i]) << (8 * i));
        }
        return w;
    } else {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return from_le(w);
    }
}

template <byte_like Byte>
[[gnu::always_inline]] inline bool is_aligned(const Byte* p, uintptr_t alignment) noexcept {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// The aligned fetches assert their alignment at run time, in the words their
// assertion messages are known by; in constant evaluation there is no
// address to test. The messages' cast is the only old-style cast here.
struct bytewise_fetch;
#if defined(NDEBUG)
inline namespace unchecked {
#else
inline namespace checked {
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch16_le_aligned(const Byte* v) noexcept {
    if (!std::is_constant_evaluated()) {
        assert(((uintptr_t)v) % ALIGNMENT_16 == 0);
    }
    return load_le<std::uint16_t>(v);
}

template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch32_le_aligned(const Byte* v) noexcept {
    if (!std::is_constant_evaluated()) {
        assert(((uintptr_t)v) % ALIGNMENT_32 == 0);
    }
    return load_le<std::uint32_t>(v);
}

template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch64_le_aligned(const Byte* v) noexcept {
    if (!std::is_constant_evaluated()) {
        assert(((uintptr_t)v) % ALIGNMENT_64 == 0);
    }
    return load_le<std::uint64_t>(v);
}
#pragma GCC diagnostic pop

// The fetches that require alignment: one type per NDEBUG setting.
struct aligned_fetch {
    template <byte_like Byte>
    [[gnu::always_inline]] static constexpr std::uint64_t fetch64(const Byte* p) noexcept {
        return fetch64_le_aligned(p);
    }
    template <byte_like Byte>
    [[gnu::always_inline]] static constexpr std::uint64_t fetch32(const Byte* p) noexcept {
        return fetch32_le_aligned(p);
    }
};

// The two fetch families, as the types the core's templates take. The
// one-shot bodies are instantiated once per family and the choice between
// them is made once per run of input.
struct fetch_family {
    using aligned = aligned_fetch;
    using bytewise = bytewise_fetch;
};
}  // inline namespace checked or unchecked

template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch64_le_bytewise(const Byte* p) noexcept {
    return load_le<std::uint64_t>(p);
}

// The fetches that assume no alignment, the same whatever NDEBUG says: code
// instantiated with them alone has one definition in every build.
struct bytewise_fetch {
    template <byte_like Byte>
    [[gnu::always_inline]] static constexpr std::uint64_t fetch64(const Byte* p) noexcept {
        return fetch64_le_bytewise(p);
    }
    template <byte_like Byte>
    [[gnu::always_inline]] static constexpr std::uint64_t fetch32(const Byte* p) noexcept {
        return load_le<std::uint32_t>(p);
    }
};

template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch64_le(const Byte* p) noexcept {
    return F::fetch64(p);
}

template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch32_le(const Byte* p) noexcept {
    return F::fetch32(p);
}

// 1 to 3 bytes at q, little-endian, without a branch: the first, middle and
// last byte, which coincide where the count is below three.
template <byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch_short_le(const Byte* q,
                                                              unsigned count) noexcept {
    const unsigned mid = count >> 1;
    const unsigned last = count - 1;
    return byte_value(q[0]) | byte_value(q[mid]) << (8 * mid) | byte_value(q[last]) << (8 * last);
}

// c, hinted as likely to g++ only. A whole last word is g++'s straight path
// with the hint: on an Intel Xeon (family 6, model 167), -O2 and -O3 hash 4,
// 8 and 16 bytes 5-10 % faster (8 bytes: 2.52 -> 2.38 ns), other lengths
// within 2 %. Clang is left unhinted: the same hint costs it up to 20 % at 4
// bytes.
[[gnu::always_inline]] constexpr bool likely_for_gcc(bool c) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
    return __builtin_expect(c, 1);
#else
    return c;
#endif
}

// The last word of a tail of n bytes (1 <= n <= 32) starting a multiple of 8
// bytes into the tail at p: its k = n mod 8 bytes (8 when n is a multiple of
// 8), little-endian and zero-extended. Neither form reads a byte at or beyond
// p + k, so a tail that ends at the end of readable memory is safe.
//
// A partial word is a 4-byte fetch at its start when it has 4 bytes or more,
// and the 1 to 3 bytes left after that read singly. In the aligned family the
// 4-byte fetch is aligned; the bytewise family makes the same reads with no
// alignment assumption.
template <class F, byte_like Byte>
[[gnu::always_inline]] constexpr std::uint64_t fetch_tail_le(const Byte* p,
                                                             std::uint64_t n) noexcept {
    const unsigned k = static_cast<unsigned>(n % 8);
    if (likely_for_gcc(k == 0)) {
        return fetch64_le<F>(p);
    }
    if (k < 4) {
        return fetch_short_le(p, k);
    }
    std::uint64_t v = fetch32_le<F>(p);
    if (k > 4) {
        v |= fetch_short_le(p + 4, k - 4) << 32;
    }
    return v;
}

template <byte_like Byte>
[[gnu::always_inline]] inline bool is_aligned_64(const Byte* p) noexcept {
    return is_aligned(p, ALIGNMENT_64);
}

}  // each object's own copies
}  // inline namespace native_mul or portable_mul
}  // namespace hash2::bits

#endif  // HASH2_DETAIL_HASH_BITS_HPP
