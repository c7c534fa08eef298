// SPDX-License-Identifier: MIT
// The streamed results do not depend on where the message is cut: the fuzzer
// chooses the seeds, the message and the cuts.
#include <hash2/hash2.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"

namespace {

struct digest {
    std::uint64_t h64;
    std::uint64_t first;
    std::uint64_t second;
};

digest finish(const hash2_stream& ctx) {
    hash2_stream copy = ctx;
    digest d{};
    d.h64 = hash2_final(&copy, nullptr);
    copy = ctx;
    d.first = hash2_final(&copy, &d.second);
    return d;
}

}  // namespace

// Input: seed a, seed b, a byte n, n cut bytes, then the message. Each cut
// byte is a piece length (0 to 255, taken modulo what is left) and, in its
// low three bits, the alignment the piece is placed at.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t seed_a = hash2_fuzz::take_word(data, size);
    const std::uint64_t seed_b = hash2_fuzz::take_word(data, size);
    if (size == 0) {
        return 0;
    }
    std::size_t cut_count = data[0];
    ++data;
    --size;
    cut_count = cut_count < size ? cut_count : size;
    const std::uint8_t* cuts = data;
    const std::uint8_t* message = data + cut_count;
    const std::size_t length = size - cut_count;

    hash2_stream whole;
    hash2_init(&whole, seed_a, seed_b);
    hash2_update(&whole, message, length);
    const digest expected = finish(whole);

    hash2_stream pieces;
    hash2_init(&pieces, seed_a, seed_b);
    std::size_t at = 0;
    for (std::size_t i = 0; i < cut_count; ++i) {
        const std::size_t left = length - at;
        const std::size_t piece = left == 0 ? 0 : cuts[i] % (left + 1);
        const hash2_fuzz::exact_copy copy(message + at, piece, cuts[i] & 7);
        hash2_update(&pieces, copy.data(), piece);
        at += piece;
    }
    const hash2_fuzz::exact_copy rest(message + at, length - at, 0);
    hash2_update(&pieces, rest.data(), length - at);

    const digest actual = finish(pieces);
    if (actual.h64 != expected.h64 || actual.first != expected.first ||
        actual.second != expected.second) {
        std::abort();
    }
    return 0;
}
