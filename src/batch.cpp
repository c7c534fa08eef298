// SPDX-License-Identifier: MIT
// The batch functions: many keys in one call, each key's result the one-shot
// function's. The layouts differ only in how key i's bytes are found.
//
// Keys are independent, so the work is arranged for the processor to overlap
// them: a loop over the one-shot function branches on each key's length
// (short or long, then how many tail words and how the last one is read),
// and with mixed lengths those branches are mispredicted often enough to
// drain the pipeline every few keys (half the loop's time at 1 to 64 bytes).
// Here keys go a chunk at a time: a first pass finds each key and takes its
// shape with no branch on its length or presence (offsets are tested by a
// branch that valid offsets never take), and prefetches it; then each
// shape's keys run through straight-line code for that shape, one after
// another, with nothing to mispredict and nothing linking one key's chain to
// the next. Keys of one length, which a loop predicts anyway, skip the
// chunks: they are hashed as they are found.
//
// Where the processor has AVX-512 (F, BW, VL and VBMI2; checked at run
// time, x86-64 only) the first pass takes eight keys' shapes at once and
// the listing by shape is a compress of 32 indices at a time, a tenth of
// the scalar passes' cost; the keys' order, values and reads are the same.
// HASH2_BATCH_SCALAR_ONLY leaves that code out, so that the tests can run
// the scalar passes on any processor. The measurements are in
// bench/results/batch-*.md.
#define HASH2_BUILDING_LIBRARY
#include <hash2/hash2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <hash2/detail/hash2_core.hpp>

// x86-64 with 64-bit pointers (not x32, whose pointers the vector code
// would store as 64-bit words).
#if defined(__x86_64__) && defined(__LP64__) && defined(__GNUC__) && \
    !defined(HASH2_BATCH_SCALAR_ONLY)
#include <cpuid.h>
#include <immintrin.h>
#define HASH2_BATCH_AVX512 1
#endif

namespace {

using namespace hash2::core;

// The caller's arrays need no alignment: every element is copied in or out.
template <class T>
[[gnu::always_inline]] inline T element(const void* array, std::size_t i) noexcept {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(array) + i * sizeof(T), sizeof value);
    return value;
}

[[gnu::always_inline]] inline void store_word(std::uint64_t* out, std::size_t i,
                                              std::uint64_t value) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(out) + i * sizeof value, &value, sizeof value);
}

// Which keys are present and under which seed.
struct key_options {
    std::uint64_t seed;
    const std::uint64_t* seeds;
    const std::uint8_t* validity;
    std::uint64_t validity_offset;

    std::uint64_t seed_of(std::size_t i) const noexcept {
        return seeds ? element<std::uint64_t>(seeds, i) : seed;
    }
    // 1 where key i is present, else 0.
    std::uint64_t presence(std::size_t i) const noexcept {
        if (validity == nullptr) {
            return 1;
        }
        const std::uint64_t bit = validity_offset + i;
        return (validity[bit / 8] >> (bit % 8)) & 1u;
    }
};

// What a key's hashing takes: whether it has whole blocks (more than 32
// bytes), how many words its tail has (the bytes after the blocks; all of a
// shorter key) and how the last of them is read.
enum key_shape : unsigned {
    // Up to 32 bytes. 0 to 4 tail words; with 1 to 4 the last one (possibly
    // partial) is read as the eight bytes that end the key, which has 8
    // bytes or more.
    short_tail_words = 0,
    one_to_three_bytes = 5,   // read as three single bytes
    four_to_seven_bytes = 6,  // read as two overlapping 4-byte words
    // More than 32 bytes: blocks, then 0 to 4 tail words, the last read as
    // the eight bytes that end the key.
    long_tail_words = 7,
    missing_key = 12,
    shape_count = 13,
};

// The 64-bit result: lanes a and b carry the tail; long keys collapse c and
// d into them after their blocks.
struct one_word {
    struct lanes {
        std::uint64_t a, b;
    };
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return {seed, length};  // lanes a and b of seed_lanes(seed, length)
    }
    [[gnu::always_inline]] static lanes after_blocks(const unsigned char* key, std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
        hash2_state s = seed_lanes(seed, length);
        absorb_blocks<fetch_family::bytewise>(s, key, length);
        collapse(s);
        return {s.a, s.b};
    }
    // The tail step with multiplier K<Step>, as tail_mix64 pairs the lanes.
    template <unsigned Step>
    [[gnu::always_inline]] static void step(lanes& s, std::uint64_t v) noexcept {
        if constexpr (Step % 2 == 0) {
            mul_mix(s.a, s.b, v, Step == 4 ? K4 : K2);
        } else {
            mul_mix(s.b, s.a, v, Step == 3 ? K3 : K1);
        }
    }
    static void finish(std::uint64_t* out, std::size_t i, const lanes& s) noexcept {
        store_word(out, i, digest64({s.a, s.b, 0, 0}));
    }
    // A missing key: the empty key under the seed's complement.
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        finish(out, i, seeded(~seed, 0));
    }
};

// The 128-bit result: all four lanes.
struct two_words {
    using lanes = hash2_state;
    static lanes seeded(std::uint64_t seed, std::uint64_t length) noexcept {
        return seed_lanes(seed, length);
    }
    [[gnu::always_inline]] static lanes after_blocks(const unsigned char* key, std::uint64_t length,
                                                     std::uint64_t seed) noexcept {
        hash2_state s = seed_lanes(seed, length);
        absorb_blocks<fetch_family::bytewise>(s, key, length);
        return s;
    }
    // The tail step with multiplier K<Step>, as tail_mix128 pairs the lanes.
    template <unsigned Step>
    [[gnu::always_inline]] static void step(lanes& s, std::uint64_t v) noexcept {
        if constexpr (Step == 4) {
            mul_mix(s.a, s.d, v, K4);
        } else if constexpr (Step == 3) {
            mul_mix(s.b, s.a, v, K3);
        } else if constexpr (Step == 2) {
            mul_mix(s.c, s.b, v, K2);
        } else {
            mul_mix(s.d, s.c, v, K1);
        }
    }
    static void finish(std::uint64_t* out, std::size_t i, const lanes& s) noexcept {
        const digest_pair r = digest128(s);
        store_word(out, 2 * i, r.first);
        store_word(out, 2 * i + 1, r.second);
    }
    // A missing key: the empty key under the seed's complement.
    static void missing(std::uint64_t* out, std::size_t i, std::uint64_t seed) noexcept {
        finish(out, i, seeded(~seed, 0));
    }
};

// Key i's result, where its shape is Shape.
template <class Result, unsigned Shape>
[[gnu::always_inline]] inline void hash_key(std::uint64_t* out, std::size_t i,
                                            const unsigned char* p, std::uint64_t n,
                                            std::uint64_t seed) noexcept {
    if constexpr (Shape == missing_key) {
        Result::missing(out, i, seed);
        return;
    } else {
        constexpr bool is_long = Shape >= long_tail_words;
        constexpr unsigned words = is_long ? Shape - long_tail_words : Shape;
        typename Result::lanes s;
        if constexpr (is_long) {
            s = Result::after_blocks(p, n, seed);
            p += n - n % 32;
        } else {
            s = Result::seeded(seed, n);
        }
        if constexpr (Shape == one_to_three_bytes) {
            Result::template step<1>(s, fetch_short_le(p, static_cast<unsigned>(n)));
        } else if constexpr (Shape == four_to_seven_bytes) {
            const std::uint64_t low = load_le<std::uint32_t>(p);
            const std::uint64_t high = load_le<std::uint32_t>(p + n - 4);
            Result::template step<1>(s, low | high << (8 * (n - 4)));
        } else if constexpr (words > 0) {
            const std::uint64_t tail_n = is_long ? n % 32 : n;
            // All but the last word whole, taken as mix_tail takes them.
            if constexpr (words >= 4) {
                Result::template step<4>(s, load_le<std::uint64_t>(p + 8 * (words - 4)));
            }
            if constexpr (words >= 3) {
                Result::template step<3>(s, load_le<std::uint64_t>(p + 8 * (words - 3)));
            }
            if constexpr (words >= 2) {
                Result::template step<2>(s, load_le<std::uint64_t>(p + 8 * (words - 2)));
            }
            // The last word's n % 8 bytes (8 where that is 0) end the key,
            // which has 8 bytes or more: the eight bytes that end it,
            // shifted down.
            Result::template step<1>(
                s, load_le<std::uint64_t>(p + tail_n - 8) >> ((0 - tail_n) % 8 * 8));
        }
        Result::finish(out, i, s);
    }
}

// The shape of a present key of n bytes.
constexpr unsigned shape_by_length(std::uint64_t n) noexcept {
    if (n > 32) {
        return long_tail_words + static_cast<unsigned>((n % 32 + 7) / 8);
    }
    if (n >= 1 && n <= 7) {
        return n < 4 ? one_to_three_bytes : four_to_seven_bytes;
    }
    return static_cast<unsigned>((n + 7) / 8);
}

// The shapes of lengths 0 to 64, where every length has the shape of one of
// them: a table, since the plain form branches on the length, and mixed
// lengths mispredict such branches (compilers turn even its arithmetic form
// into jumps in places).
struct shape_table {
    std::uint8_t shapes[65];
    constexpr shape_table() noexcept : shapes() {
        for (unsigned n = 0; n <= 64; ++n) {
            shapes[n] = static_cast<std::uint8_t>(shape_by_length(n));
        }
    }
};
inline constexpr shape_table shapes_by_length;

[[gnu::always_inline]] inline unsigned shape_of(std::uint64_t n) noexcept {
    // A key of more than 32 bytes has the shape of the one of 33 to 64 bytes
    // with the same tail.
    const std::uint64_t is_long = 0 - static_cast<std::uint64_t>(n > 32);
    const std::uint64_t like = (n & ~is_long) | ((33 + (n - 1) % 32) & is_long);
    return shapes_by_length.shapes[like];
}

inline constexpr unsigned chunk_size = 255;

// Keys a chunk with AVX-512. As with chunk_size, a chunk's keys should stay
// in the first-level cache between the passes: 512 and 1024 keys were no
// faster at 1-64 bytes and slower with longer keys.
inline constexpr unsigned wide_chunk_size = 256;

#if defined(HASH2_BATCH_AVX512)
// The functions that use AVX-512 are compiled for it alone (the rest of the
// library for the baseline), and run only once has_avx512() said yes.
#define HASH2_AVX512_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2")

// Whether the processor has the extensions and the system saves their
// registers, asked of the processor itself: the compilers' own checks need
// their runtime libraries, which the library does not link.
inline bool avx512_usable() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned low = 0, high = 0;
    asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // SSE, AVX, opmask and both halves of the ZMM state.
    if ((low & 0xE6) != 0xE6 || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0 &&
           (c & bit_AVX512VBMI2) != 0;
}

// Asked once: CPUID is slow, and in a virtual machine slower still. 1 or 0
// once known; a race only asks twice.
inline std::atomic<int> avx512_known{-1};

inline bool has_avx512() noexcept {
    int known = avx512_known.load(std::memory_order_relaxed);
    if (known < 0) {
        known = avx512_usable() ? 1 : 0;
        avx512_known.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// Every lane. The masked forms of the operations are used with it: g++
// 12's unmasked forms leave the result's unused lanes undefined in a way
// its own uninitialised-value warnings flag where they are inlined,
// link-time optimisation included.
inline constexpr __mmask8 all_lanes = 0xFF;

// x / 8 in each lane.
[[HASH2_AVX512_TARGET]] inline __m512i eighths(__m512i x) noexcept {
    return _mm512_maskz_srli_epi64(all_lanes, x, 3);
}

// The shapes of eight lengths, as shape_by_length gives them.
[[HASH2_AVX512_TARGET]] inline __m512i shapes_of8(__m512i n) noexcept {
    const __m512i words = eighths(_mm512_add_epi64(n, _mm512_set1_epi64(7)));
    const __m512i tail = _mm512_and_si512(n, _mm512_set1_epi64(31));
    const __m512i long_shape = _mm512_add_epi64(
        _mm512_set1_epi64(long_tail_words), eighths(_mm512_add_epi64(tail, _mm512_set1_epi64(7))));
    const __mmask8 one_to_three =
        _mm512_cmplt_epu64_mask(_mm512_sub_epi64(n, _mm512_set1_epi64(1)), _mm512_set1_epi64(3));
    const __mmask8 four_to_seven =
        _mm512_cmplt_epu64_mask(_mm512_sub_epi64(n, _mm512_set1_epi64(4)), _mm512_set1_epi64(4));
    const __mmask8 is_long = _mm512_cmpgt_epu64_mask(n, _mm512_set1_epi64(32));
    __m512i shape =
        _mm512_mask_mov_epi64(words, one_to_three, _mm512_set1_epi64(one_to_three_bytes));
    shape = _mm512_mask_mov_epi64(shape, four_to_seven, _mm512_set1_epi64(four_to_seven_bytes));
    return _mm512_mask_mov_epi64(shape, is_long, long_shape);
}

// Presence bits of keys i..i+7.
inline __mmask8 presence8(const key_options& o, std::size_t i) noexcept {
    const std::uint64_t bit = o.validity_offset + i;
    const unsigned low = o.validity[bit / 8];
    const unsigned high = o.validity[(bit + 7) / 8];  // the same byte where bit % 8 == 0
    return static_cast<__mmask8>((low | high << 8) >> (bit % 8));
}

// Stores the shapes of keys i..i+7 (missing_key for a missing one) and adds
// them to the set of shapes seen.
[[HASH2_AVX512_TARGET]] inline void store_shapes8(std::uint8_t* shapes, __m512i shape,
                                                  const key_options& o, std::size_t i,
                                                  __m512i& seen) noexcept {
    if (o.validity != nullptr) {
        shape = _mm512_mask_mov_epi64(_mm512_set1_epi64(missing_key), presence8(o, i), shape);
    }
    seen = _mm512_or_si512(seen, _mm512_maskz_sllv_epi64(all_lanes, _mm512_set1_epi64(1), shape));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(shapes),
                     _mm512_maskz_cvtepi64_epi8(all_lanes, shape));
}

[[HASH2_AVX512_TARGET]] inline unsigned shapes_in(__m512i seen) noexcept {
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, seen);
    std::uint64_t all = 0;
    for (const std::uint64_t lane : lanes) {
        all |= lane;
    }
    return static_cast<unsigned>(all);
}

template <class Offset>
[[HASH2_AVX512_TARGET]] inline __m512i offsets8(const Offset* offsets, std::size_t i) noexcept {
    const auto* at = reinterpret_cast<const unsigned char*>(offsets) + i * sizeof(Offset);
    if constexpr (sizeof(Offset) == 8) {
        return _mm512_loadu_si512(at);
    } else {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return std::is_signed_v<Offset> ? _mm512_maskz_cvtepi32_epi64(all_lanes, words)
                                        : _mm512_maskz_cvtepu32_epi64(all_lanes, words);
    }
}

// The shapes of keys first..first+size-1 of an offsets layout, eight at a
// time for as long as all eight are valid, each key prefetched; returns how
// many it took (a multiple of 8) and adds their shapes to `seen`.
template <class Offset>
[[HASH2_AVX512_TARGET, gnu::noinline]] unsigned offsets_shapes_avx512(
    const unsigned char* bytes, std::uint64_t data_size, const Offset* offsets, std::size_t first,
    unsigned size, const key_options& o, const unsigned char** keys, std::uint64_t* lengths,
    std::uint8_t* shapes, unsigned& seen_shapes) noexcept {
    const __m512i base =
        _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<std::uintptr_t>(bytes)));
    const __m512i limit = _mm512_set1_epi64(static_cast<long long>(data_size));
    __m512i seen = _mm512_setzero_si512();
    unsigned j = 0;
    for (; j + 8 <= size; j += 8) {
        const __m512i begin = offsets8(offsets, first + j);
        const __m512i end = offsets8(offsets, first + j + 1);
        if ((_mm512_cmplt_epu64_mask(end, begin) | _mm512_cmpgt_epu64_mask(end, limit)) != 0) {
            break;
        }
        const __m512i n = _mm512_sub_epi64(end, begin);
        _mm512_storeu_si512(keys + j, _mm512_add_epi64(base, begin));
        _mm512_storeu_si512(lengths + j, n);
        for (unsigned t = 0; t < 8; ++t) {
            __builtin_prefetch(keys[j + t]);
        }
        store_shapes8(shapes + j, shapes_of8(n), o, first + j, seen);
    }
    seen_shapes |= shapes_in(seen);
    return j;
}

template <class Pointer>
[[HASH2_AVX512_TARGET, gnu::noinline]] unsigned pointers_shapes_avx512(
    const Pointer* pointers, const std::uint64_t* key_lengths, std::size_t first, unsigned size,
    const key_options& o, const unsigned char** keys, std::uint64_t* lengths, std::uint8_t* shapes,
    unsigned& seen_shapes) noexcept {
    __m512i seen = _mm512_setzero_si512();
    unsigned j = 0;
    for (; j + 8 <= size; j += 8) {
        const std::size_t i = first + j;
        const __m512i p = _mm512_loadu_si512(reinterpret_cast<const unsigned char*>(pointers) +
                                             sizeof(Pointer) * i);
        const __m512i n =
            _mm512_loadu_si512(reinterpret_cast<const unsigned char*>(key_lengths) + 8 * i);
        _mm512_storeu_si512(keys + j, p);
        _mm512_storeu_si512(lengths + j, n);
        for (unsigned t = 0; t < 8; ++t) {
            __builtin_prefetch(element<Pointer>(pointers, i + t));
        }
        store_shapes8(shapes + j, shapes_of8(n), o, i, seen);
    }
    seen_shapes |= shapes_in(seen);
    return j;
}

// Lists keys 0..count-1 by shape, for the shapes in `seen`: the indices of
// each shape in order, shape after shape, into `order` (32 entries of room
// past count), and each shape's number of keys into shape_counts.
[[HASH2_AVX512_TARGET, gnu::noinline]] void list_by_shape_avx512(const std::uint8_t* shapes,
                                                                 unsigned count, unsigned seen,
                                                                 std::uint16_t* order,
                                                                 unsigned* shape_counts) noexcept {
    const __m512i step = _mm512_set1_epi16(32);
    unsigned listed = 0;
    for (unsigned s = 0; s < shape_count; ++s) {
        shape_counts[s] = 0;
        if ((seen >> s & 1) == 0) {
            continue;
        }
        const __m256i shape = _mm256_set1_epi8(static_cast<char>(s));
        __m512i index = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                         16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        const unsigned before = listed;
        for (unsigned j = 0; j < count; j += 32) {
            const unsigned here = count - j;
            const __mmask32 in_chunk = here >= 32 ? ~__mmask32{0} : (__mmask32{1} << here) - 1;
            const __m256i block = _mm256_maskz_loadu_epi8(in_chunk, shapes + j);
            const __mmask32 match = _mm256_mask_cmpeq_epi8_mask(in_chunk, block, shape);
            _mm512_storeu_si512(order + listed, _mm512_maskz_compress_epi16(match, index));
            listed += static_cast<unsigned>(__builtin_popcount(match));
            index = _mm512_add_epi16(index, step);
        }
        shape_counts[s] = listed - before;
    }
}
#endif

// Keys first + j of a chunk of one shape, for j = index(k), k < count.
template <class Result, unsigned Shape, class Index>
[[gnu::always_inline]] inline void hash_shape(std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index) noexcept {
    for (unsigned k = 0; k < count; ++k) {
        const unsigned j = index(k);
        hash_key<Result, Shape>(out, first + j, keys[j], lengths[j], options.seed_of(first + j));
    }
}

template <class Result, class Index, unsigned... Shapes>
[[gnu::always_inline]] inline void hash_shape(unsigned shape, std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index,
                                              std::integer_sequence<unsigned, Shapes...>) noexcept {
    ((shape == Shapes ? hash_shape<Result, Shapes>(out, first, keys, lengths, count, options, index)
                      : void()),
     ...);
}

template <class Result, class Index>
[[gnu::always_inline]] inline void hash_shape(unsigned shape, std::uint64_t* out, std::size_t first,
                                              const unsigned char* const* keys,
                                              const std::uint64_t* lengths, unsigned count,
                                              const key_options& options, Index index) noexcept {
    hash_shape<Result>(shape, out, first, keys, lengths, count, options, index,
                       std::make_integer_sequence<unsigned, shape_count>());
}

// Hashes keys first..end-1 (at most chunk_size) as `key_at(i, p, n)` finds
// them, stopping at the first key it rejects; returns the index it stopped
// at. A key's seed is read just before its result is written, and no other
// key's result is written in between, so out may be the seeds.
template <class Result, class KeyAt>
[[gnu::always_inline]] inline std::size_t hash_chunk(std::uint64_t* out, std::size_t first,
                                                     std::size_t end, const key_options& options,
                                                     KeyAt key_at, bool& one_shape) noexcept {
    const unsigned char* keys[chunk_size];
    std::uint64_t lengths[chunk_size];
    std::uint8_t shapes[chunk_size];
    const key_options o = options;
    // Finds the keys and takes their shapes with no branch on a key's
    // length or presence; a rejected key is looked for only where the chunk
    // has one.
    const unsigned size = static_cast<unsigned>(end - first);
    bool all_found = true;
    unsigned any_shape = 0;
    unsigned every_shape = ~0u;
    for (unsigned j = 0; j < size; ++j) {
        all_found &= key_at(first + j, keys[j], lengths[j]);
        __builtin_prefetch(keys[j]);
        const unsigned present = static_cast<unsigned>(o.presence(first + j));
        const unsigned found = shape_of(lengths[j]);
        const unsigned shape = found ^ ((found ^ missing_key) & (present - 1));
        shapes[j] = static_cast<std::uint8_t>(shape);
        any_shape |= shape;
        every_shape &= shape;
    }
    unsigned count = size;
    if (!all_found) {
        const unsigned char* p = nullptr;
        std::uint64_t n = 0;
        count = 0;
        while (key_at(first + count, p, n)) {
            ++count;
        }
        every_shape = ~any_shape;  // not known to be one shape
    }
    one_shape = count > 0 && any_shape == every_shape;
    if (one_shape) {
        // One shape, as with keys of one width: in order, with no sorting.
        hash_shape<Result>(any_shape, out, first, keys, lengths, count, o,
                           [](unsigned k) { return k; });
        return first + count;
    }
    // Sorted by shape, each shape's keys through straight-line code in turn.
    std::uint8_t by_shape[shape_count][chunk_size];
    unsigned shape_counts[shape_count] = {};
    for (unsigned j = 0; j < count; ++j) {
        const unsigned shape = shapes[j];
        by_shape[shape][shape_counts[shape]++] = static_cast<std::uint8_t>(j);
    }
    for (unsigned shape = 0; shape < shape_count; ++shape) {
        const std::uint8_t* list = by_shape[shape];
        hash_shape<Result>(shape, out, first, keys, lengths, shape_counts[shape], o,
                           [list](unsigned k) { return list[k]; });
    }
    return first + count;
}

#if defined(HASH2_BATCH_AVX512)
// Keys prefetched one a key hashed, so that the next chunk's keys arrive
// while this chunk is hashed: the shapes are taken too fast for prefetches
// issued there to be kept in flight, and the keys are not read in the
// order in which they lie, which a hardware prefetcher would follow.
struct prefetch_cursor {
    std::size_t next;
    std::size_t last;
};

// Keys first + order[k], k < count, all of shape Shape, found at keys[j]
// and lengths[j] for j = order[k]; a key of `ahead` prefetched each.
template <class Result, unsigned Shape, class KeyAt>
[[gnu::always_inline]] inline void hash_listed(std::uint64_t* out, std::size_t first,
                                               const unsigned char* const* keys,
                                               const std::uint64_t* lengths,
                                               const std::uint16_t* order, unsigned count,
                                               const key_options& options, KeyAt key_at,
                                               prefetch_cursor& ahead) noexcept {
    for (unsigned k = 0; k < count; ++k) {
        const unsigned j = order[k];
        key_at.prefetch(ahead.next);
        ahead.next += ahead.next < ahead.last;
        hash_key<Result, Shape>(out, first + j, keys[j], lengths[j], options.seed_of(first + j));
    }
}

template <class Result, class KeyAt, unsigned... Shapes>
[[gnu::always_inline]] inline void hash_listed(
    unsigned shape, std::uint64_t* out, std::size_t first, const unsigned char* const* keys,
    const std::uint64_t* lengths, const std::uint16_t* order, unsigned count,
    const key_options& options, KeyAt key_at, prefetch_cursor& ahead,
    std::integer_sequence<unsigned, Shapes...>) noexcept {
    ((shape == Shapes ? hash_listed<Result, Shapes>(out, first, keys, lengths, order, count,
                                                    options, key_at, ahead)
                      : void()),
     ...);
}

// hash_chunk with AVX-512, for up to wide_chunk_size keys of the
// count_all: the layout's fast_shapes finds the keys it can, eight at a
// time, and the rest are found here, up to the first rejected key.
template <class Result, class KeyAt>
[[gnu::noinline]] std::size_t hash_wide_chunk(std::uint64_t* out, std::size_t first,
                                              std::size_t end, const key_options& options,
                                              KeyAt key_at, std::size_t count_all,
                                              bool& one_shape) noexcept {
    const unsigned char* keys[wide_chunk_size];
    std::uint64_t lengths[wide_chunk_size];
    std::uint8_t shapes[wide_chunk_size];
    std::uint16_t order[wide_chunk_size + 32];
    unsigned shape_counts[shape_count];
    const key_options o = options;
    const unsigned size = static_cast<unsigned>(end - first);
    unsigned seen = 0;
    unsigned count = key_at.fast_shapes(first, size, o, keys, lengths, shapes, seen);
    for (; count < size; ++count) {
        if (!key_at(first + count, keys[count], lengths[count])) {
            break;
        }
        __builtin_prefetch(keys[count]);
        const unsigned shape =
            o.presence(first + count) != 0 ? shape_of(lengths[count]) : missing_key;
        shapes[count] = static_cast<std::uint8_t>(shape);
        seen |= 1u << shape;
    }
    list_by_shape_avx512(shapes, count, seen, order, shape_counts);
    // The next chunk's keys; in the last chunk, its own last key again.
    const std::size_t next_end =
        count_all - end < wide_chunk_size ? count_all : end + wide_chunk_size;
    prefetch_cursor ahead =
        end < count_all ? prefetch_cursor{end, next_end - 1} : prefetch_cursor{end - 1, end - 1};
    const std::uint16_t* list = order;
    for (unsigned shape = 0; shape < shape_count; ++shape) {
        if (shape_counts[shape] != 0) {
            hash_listed<Result>(shape, out, first, keys, lengths, list, shape_counts[shape], o,
                                key_at, ahead, std::make_integer_sequence<unsigned, shape_count>());
            list += shape_counts[shape];
        }
    }
    // One shape seen: one bit set (no popcount, which the baseline target
    // would call from the compiler's runtime library).
    one_shape = count == size && seen != 0 && (seen & (seen - 1)) == 0;
    return first + count;
}
#endif

// Hashes keys from `first` on as long as each has `length` bytes (of shape
// Shape), as `key_at` finds them; returns the index of the first that has
// not, or `count`. For keys of one length: no chunk is gathered.
template <class Result, unsigned Shape, class KeyAt>
[[gnu::always_inline]] inline std::size_t hash_run(std::uint64_t* out, std::size_t first,
                                                   std::size_t count, std::uint64_t length,
                                                   const key_options& options,
                                                   KeyAt key_at) noexcept {
    // One loop for one seed and one for a seed per key: with the choice
    // made in the loop, clang 14 loads the seed through a chosen address
    // every key, which ran keys of 16 bytes at less than half the speed.
    const auto run = [&](auto seed_of) {
        std::size_t i = first;
        for (; i < count; ++i) {
            const unsigned char* p;
            std::uint64_t n;
            if (!key_at(i, p, n) || n != length) {
                break;
            }
            hash_key<Result, Shape>(out, i, p, length, seed_of(i));
        }
        return i;
    };
    if (options.seeds == nullptr) {
        const std::uint64_t seed = options.seed;
        return run([seed](std::size_t) { return seed; });
    }
    const std::uint64_t* seeds = options.seeds;
    return run([seeds](std::size_t i) { return element<std::uint64_t>(seeds, i); });
}

template <class Result, class KeyAt, unsigned... Shapes>
[[gnu::always_inline]] inline std::size_t hash_run(
    std::uint64_t* out, std::size_t first, std::size_t count, std::uint64_t length,
    const key_options& options, KeyAt key_at, std::integer_sequence<unsigned, Shapes...>) noexcept {
    const unsigned shape = shape_of(length);
    std::size_t stopped = first;
    ((shape == Shapes
          ? (stopped = hash_run<Result, Shapes>(out, first, count, length, options, key_at))
          : 0),
     ...);
    return stopped;
}

// Hashes keys 0..count-1; returns `count`, or the index of the first key
// `key_at` rejects, present or missing. Keys go a chunk at a time, except
// that after a chunk of one shape (and with every key present) the keys
// that follow are taken in a run for as long as they keep one length.
// Chunks of wide_chunk_size through hash_wide_chunk where Wide, else of
// chunk_size through hash_chunk.
template <bool Wide, class Result, class KeyAt>
std::size_t hash_keys_in_chunks(std::uint64_t* out, std::size_t count, const key_options& options,
                                KeyAt key_at) noexcept {
    bool try_run = options.validity == nullptr;
    std::size_t first = 0;
    while (first < count) {
        if (try_run) {
            const unsigned char* p;
            std::uint64_t n;
            if (key_at(first, p, n)) {
                first = hash_run<Result>(out, first, count, n, options, key_at,
                                         std::make_integer_sequence<unsigned, missing_key>());
            }
            if (first == count) {
                break;
            }
        }
        constexpr std::size_t keys_a_chunk = Wide ? wide_chunk_size : chunk_size;
        const std::size_t end = count - first < keys_a_chunk ? count : first + keys_a_chunk;
        bool one_shape = false;
        std::size_t stopped;
#if defined(HASH2_BATCH_AVX512)
        if constexpr (Wide) {
            stopped = hash_wide_chunk<Result>(out, first, end, options, key_at, count, one_shape);
        } else
#endif
        {
            stopped = hash_chunk<Result>(out, first, end, options, key_at, one_shape);
        }
        if (stopped < end) {
            return stopped;
        }
        try_run = one_shape && options.validity == nullptr;
        first = end;
    }
    return count;
}

template <class Result, class KeyAt>
std::size_t hash_keys(std::uint64_t* out, std::size_t count, const key_options& options,
                      KeyAt key_at) noexcept {
#if defined(HASH2_BATCH_AVX512)
    if (has_avx512()) {
        return hash_keys_in_chunks<true, Result>(out, count, options, key_at);
    }
#endif
    return hash_keys_in_chunks<false, Result>(out, count, options, key_at);
}

// The layouts: how key i is found (operator(): false where its offsets are
// rejected), how it is prefetched, and, with AVX-512 (for hash_wide_chunk
// only), how the shapes of a run of keys are taken at once (fast_shapes:
// how many it took).
template <class Offset>
struct offsets_layout {
    const unsigned char* bytes;
    std::uint64_t data_size;
    const Offset* offsets;

    [[gnu::always_inline]] bool operator()(std::size_t i, const unsigned char*& p,
                                           std::uint64_t& n) const noexcept {
        // Signed offsets are sign-extended: a negative one is above any
        // buffer's size.
        const auto begin = static_cast<std::uint64_t>(element<Offset>(offsets, i));
        const auto end = static_cast<std::uint64_t>(element<Offset>(offsets, i + 1));
        // A rejected key is taken as empty at the buffer's start: no address
        // is formed outside the buffer. A branch, not a select: as a select
        // (clang 14 made one) the key's address waits for both offsets and
        // the test, a longer chain before the key's first load (16-byte keys
        // 0.72x the one-shot loop in cache); the branch is predicted, as
        // offsets are valid.
        if ((end < begin) | (end > data_size)) [[unlikely]] {
            p = bytes;
            n = 0;
            return false;
        }
        p = bytes + begin;
        n = end - begin;
        return true;
    }
    // An address formed as an integer: the offset may be one that is
    // rejected, and a prefetch reads nothing.
    [[gnu::always_inline]] void prefetch(std::size_t i) const noexcept {
        __builtin_prefetch(reinterpret_cast<const void*>(
            reinterpret_cast<std::uintptr_t>(bytes) +
            static_cast<std::uintptr_t>(element<Offset>(offsets, i))));
    }
#if defined(HASH2_BATCH_AVX512)
    unsigned fast_shapes(std::size_t first, unsigned size, const key_options& o,
                         const unsigned char** found, std::uint64_t* found_lengths,
                         std::uint8_t* shapes, unsigned& seen) const noexcept {
        return offsets_shapes_avx512(bytes, data_size, offsets, first, size, o, found,
                                     found_lengths, shapes, seen);
    }
#endif
};

struct fixed_layout {
    const unsigned char* bytes;
    std::uint64_t width;

    [[gnu::always_inline]] bool operator()(std::size_t i, const unsigned char*& p,
                                           std::uint64_t& n) const noexcept {
        p = bytes + i * width;
        n = width;
        return true;
    }
    [[gnu::always_inline]] void prefetch(std::size_t i) const noexcept {
        __builtin_prefetch(bytes + i * width);
    }
#if defined(HASH2_BATCH_AVX512)
    unsigned fast_shapes(std::size_t, unsigned, const key_options&, const unsigned char**,
                         std::uint64_t*, std::uint8_t*, unsigned&) const noexcept {
        return 0;  // found one at a time by hash_wide_chunk
    }
#endif
};

// Key pointers of type Pointer (const void* or const char*).
template <class Pointer>
struct pointers_layout {
    const Pointer* keys;
    const std::uint64_t* lengths;

    [[gnu::always_inline]] bool operator()(std::size_t i, const unsigned char*& p,
                                           std::uint64_t& n) const noexcept {
        p = reinterpret_cast<const unsigned char*>(element<Pointer>(keys, i));
        n = element<std::uint64_t>(lengths, i);
        return true;
    }
    [[gnu::always_inline]] void prefetch(std::size_t i) const noexcept {
        __builtin_prefetch(element<Pointer>(keys, i));
    }
#if defined(HASH2_BATCH_AVX512)
    unsigned fast_shapes(std::size_t first, unsigned size, const key_options& o,
                         const unsigned char** found, std::uint64_t* found_lengths,
                         std::uint8_t* shapes, unsigned& seen) const noexcept {
        return pointers_shapes_avx512(keys, lengths, first, size, o, found, found_lengths, shapes,
                                      seen);
    }
#endif
};

template <class Result, class Offset>
std::size_t hash_offsets(std::uint64_t* out, const void* data, std::uint64_t data_size,
                         const Offset* offsets, std::size_t count,
                         const key_options& options) noexcept {
    return hash_keys<Result>(
        out, count, options,
        offsets_layout<Offset>{static_cast<const unsigned char*>(data), data_size, offsets});
}

template <class Result>
void hash_fixed(std::uint64_t* out, const void* data, std::uint64_t width, std::size_t count,
                const key_options& options) noexcept {
    hash_keys<Result>(out, count, options,
                      fixed_layout{static_cast<const unsigned char*>(data), width});
}

template <class Result, class Pointer>
void hash_pointers(std::uint64_t* out, const Pointer* keys, const std::uint64_t* lengths,
                   std::size_t count, const key_options& options) noexcept {
    hash_keys<Result>(out, count, options, pointers_layout<Pointer>{keys, lengths});
}

}  // namespace

std::size_t hash2_batch_offsets32(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                  const std::uint32_t* offsets, std::size_t count,
                                  std::uint64_t seed, const std::uint64_t* seeds,
                                  const std::uint8_t* validity,
                                  std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets64(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                  const std::uint64_t* offsets, std::size_t count,
                                  std::uint64_t seed, const std::uint64_t* seeds,
                                  const std::uint8_t* validity,
                                  std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets32(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                     const std::uint32_t* offsets, std::size_t count,
                                     std::uint64_t seed, const std::uint64_t* seeds,
                                     const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets64(std::uint64_t* out, const void* data, std::uint64_t data_size,
                                     const std::uint64_t* offsets, std::size_t count,
                                     std::uint64_t seed, const std::uint64_t* seeds,
                                     const std::uint8_t* validity,
                                     std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets32_signed(std::uint64_t* out, const void* data,
                                         std::uint64_t data_size, const std::int32_t* offsets,
                                         std::size_t count, std::uint64_t seed,
                                         const std::uint64_t* seeds, const std::uint8_t* validity,
                                         std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets32_signed(std::uint64_t* out, const void* data,
                                            std::uint64_t data_size, const std::int32_t* offsets,
                                            std::size_t count, std::uint64_t seed,
                                            const std::uint64_t* seeds,
                                            const std::uint8_t* validity,
                                            std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch_offsets64_signed(std::uint64_t* out, const void* data,
                                         std::uint64_t data_size, const std::int64_t* offsets,
                                         std::size_t count, std::uint64_t seed,
                                         const std::uint64_t* seeds, const std::uint8_t* validity,
                                         std::uint64_t validity_offset) noexcept {
    return hash_offsets<one_word>(out, data, data_size, offsets, count,
                                  {seed, seeds, validity, validity_offset});
}

std::size_t hash2_batch128_offsets64_signed(std::uint64_t* out, const void* data,
                                            std::uint64_t data_size, const std::int64_t* offsets,
                                            std::size_t count, std::uint64_t seed,
                                            const std::uint64_t* seeds,
                                            const std::uint8_t* validity,
                                            std::uint64_t validity_offset) noexcept {
    return hash_offsets<two_words>(out, data, data_size, offsets, count,
                                   {seed, seeds, validity, validity_offset});
}

void hash2_batch_fixed(std::uint64_t* out, const void* data, std::uint64_t width, std::size_t count,
                       std::uint64_t seed, const std::uint64_t* seeds, const std::uint8_t* validity,
                       std::uint64_t validity_offset) noexcept {
    hash_fixed<one_word>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_fixed(std::uint64_t* out, const void* data, std::uint64_t width,
                          std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                          const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_fixed<two_words>(out, data, width, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch_pointers(std::uint64_t* out, const void* const* keys, const std::uint64_t* lengths,
                          std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                          const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_pointers<one_word>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_pointers(std::uint64_t* out, const void* const* keys,
                             const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                             const std::uint64_t* seeds, const std::uint8_t* validity,
                             std::uint64_t validity_offset) noexcept {
    hash_pointers<two_words>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch_strings(std::uint64_t* out, const char* const* keys, const std::uint64_t* lengths,
                         std::size_t count, std::uint64_t seed, const std::uint64_t* seeds,
                         const std::uint8_t* validity, std::uint64_t validity_offset) noexcept {
    hash_pointers<one_word>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}

void hash2_batch128_strings(std::uint64_t* out, const char* const* keys,
                            const std::uint64_t* lengths, std::size_t count, std::uint64_t seed,
                            const std::uint64_t* seeds, const std::uint8_t* validity,
                            std::uint64_t validity_offset) noexcept {
    hash_pointers<two_words>(out, keys, lengths, count, {seed, seeds, validity, validity_offset});
}
