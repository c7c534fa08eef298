// SPDX-License-Identifier: MIT
// The streaming interface: cuts at random places give one update's result,
// and the block round's colliding pairs, shown on the stream and the
// one-shot hash.
#ifndef HASH2_QUALITY_STREAMING_HPP
#define HASH2_QUALITY_STREAMING_HPP

#include "statistics.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quality {

// Every message, cut at random places (empty pieces and odd alignments
// included), must stream to the result of one update. Returns the number of
// disagreements.
inline std::size_t streaming_cut_disagreements(std::size_t messages, std::size_t& checked) {
    rng r{0xC075};
    std::vector<unsigned char> storage(4096 + 64);
    std::size_t bad = 0;
    for (std::size_t m = 0; m < messages; ++m) {
        const std::size_t length = r.next() % 2049;
        unsigned char* message = storage.data() + r.next() % 8;
        r.fill(message, length);
        const std::uint64_t seed_a = r.next(), seed_b = r.next();
        hash2_stream whole;
        hash2_init(&whole, seed_a, seed_b);
        hash2_update(&whole, message, length);
        hash2_stream whole128 = whole;
        const std::uint64_t expected = hash2_final(&whole, nullptr);
        std::uint64_t expected_second = 0;
        const std::uint64_t expected_first = hash2_final(&whole128, &expected_second);

        hash2_stream cut;
        hash2_init(&cut, seed_a, seed_b);
        std::vector<unsigned char> piece(length + 8);
        for (std::size_t at = 0; at < length;) {
            const std::size_t size = std::min<std::size_t>(length - at, r.next() % 100);
            // Each piece copied to a random alignment before it is passed.
            unsigned char* p = piece.data() + r.next() % 8;
            std::memcpy(p, message + at, size);
            hash2_update(&cut, p, size);
            at += size;
        }
        hash2_stream cut128 = cut;
        std::uint64_t second = 0;
        bad += hash2_final(&cut, nullptr) != expected;
        bad += hash2_final(&cut128, &second) != expected_first || second != expected_second;
        ++checked;
    }
    return bad;
}

// --- The block round's colliding pairs ------------------------------------

// With lanes c and d at the start of a block, the blocks (w0, w1, ~d, -c) and
// (w0, w1, -d, -c - 1) give both sums of the round the same value, so they
// leave the same state whatever w0, w1 and whatever follows. Returns whether
// two messages built so collide, for the stream under seeds (0, 0), where
// c = d = ~0 makes the pair (0, 1) and (1, 0), and for the one-shot hash of
// 64 bytes under seed 0, whose first block starts from the seeded lanes.
struct pair_demo {
    bool stream_collides;
    bool one_shot_collides;
};

inline void put_le64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

inline std::uint64_t ror(std::uint64_t v, unsigned s) {
    return (v >> s) | (v << (64 - s));
}

inline pair_demo block_pairs() {
    unsigned char m1[64] = {0}, m2[64] = {0};
    put_le64(m1 + 24, 1);
    put_le64(m2 + 16, 1);
    for (std::size_t i = 32; i < 64; ++i) {
        m1[i] = m2[i] = static_cast<unsigned char>(i * 7);  // any common continuation
    }
    pair_demo demo{};
    demo.stream_collides = hash2_stream64(m1, 64, 0).high == hash2_stream64(m2, 64, 0).high;

    const std::uint64_t seed = 0, length = 64;
    const std::uint64_t c = ror(length, 23) + ~seed, d = ror(seed, 19) + ~length;
    unsigned char o1[64] = {0}, o2[64] = {0};
    put_le64(o1 + 16, ~d);
    put_le64(o1 + 24, 0 - c);
    put_le64(o2 + 16, 0 - d);
    put_le64(o2 + 24, 0 - c - 1);
    demo.one_shot_collides = hash2_atonce(o1, 64, seed) == hash2_atonce(o2, 64, seed);
    return demo;
}

}  // namespace quality

#endif  // HASH2_QUALITY_STREAMING_HPP
