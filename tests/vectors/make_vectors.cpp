// SPDX-License-Identifier: MIT
// Writes the conformance vectors that every binding's tests check, computed
// by the C functions: the one-shot hashes of inputs of lengths 0 to 300 and
// a few large ones under several seeds, and the streamed digests of the same
// inputs with the cut points to feed them at. One case per line.
//
// Every input is a prefix of one byte sequence: x = x * 1664525 + 1013904223
// modulo 2^32 from x = 1, each step giving the byte x >> 24.
//
//   make_vectors > tests/vectors/hash2-vectors.json
#include <hash2/hash2.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "vector_input.hpp"

namespace {

std::vector<std::size_t> lengths() {
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= 300; ++n) {
        all.push_back(n);
    }
    for (std::size_t n : {1000u, 4096u, 65543u, 1048579u}) {
        all.push_back(n);
    }
    return all;
}

constexpr std::uint64_t one_shot_seeds[] = {0, 1, 0x9E3779B97F4A7C15u, 0xFFFFFFFFFFFFFFFFu};
constexpr std::uint64_t stream_seeds[][2] = {{0, 0x9E3779B97F4A7C15u}, {7, 0xFFFFFFFFFFFFFFFFu}};

// Cut points inside (0, n): up to twelve that cross the 32-byte buffer at
// different offsets, different for every length, then a few spread over
// the rest of a long input.
std::vector<std::size_t> cuts_for(std::size_t n) {
    std::vector<std::size_t> cuts;
    std::size_t step = 1 + n % 13;
    for (std::size_t at = step; at < n && cuts.size() < 12; at += step, step = step * 3 % 61 + 1) {
        cuts.push_back(at);
    }
    for (std::size_t at : {n / 3, n / 2 + 1, n - 33, n - 1}) {
        if (n > 64 && at > cuts.back() && at < n) {
            cuts.push_back(at);
        }
    }
    return cuts;
}

}  // namespace

int main() {
    const std::vector<std::size_t> all = lengths();
    const std::vector<unsigned char> bytes = hash2_test::vector_input(all.back());
    std::printf(
        "{\n\"input\": \"the first length bytes of x = x * 1664525 + 1013904223 mod 2^32 "
        "from x = 1, each step giving the byte x >> 24\",\n\"one_shot\": [\n");
    const char* separator = "";
    for (std::size_t n : all) {
        for (std::uint64_t seed : one_shot_seeds) {
            std::uint64_t second = 0;
            const std::uint64_t h64 = hash2_atonce(bytes.data(), n, seed);
            const std::uint64_t first = hash2_atonce128(&second, bytes.data(), n, seed);
            std::printf("%s{\"length\": %zu, \"seed\": \"%016" PRIx64 "\", \"h64\": \"%016" PRIx64
                        "\", \"h128\": \"%016" PRIx64 "%016" PRIx64 "\"}",
                        separator, n, seed, h64, first, second);
            separator = ",\n";
        }
    }
    std::printf("\n],\n\"stream\": [\n");
    separator = "";
    for (std::size_t n : all) {
        for (const auto& seeds : stream_seeds) {
            hash2_stream record;
            hash2_init(&record, seeds[0], seeds[1]);
            hash2_update(&record, bytes.data(), n);
            hash2_stream copy = record;
            const std::uint64_t d64 = hash2_final(&copy, nullptr);
            std::uint64_t second = 0;
            const std::uint64_t first = hash2_final(&record, &second);
            std::printf("%s{\"length\": %zu, \"seed_a\": \"%016" PRIx64
                        "\", \"seed_b\": \"%016" PRIx64 "\", \"cuts\": [",
                        separator, n, seeds[0], seeds[1]);
            const char* comma = "";
            for (std::size_t cut : cuts_for(n)) {
                std::printf("%s%zu", comma, cut);
                comma = ", ";
            }
            std::printf("], \"d64\": \"%016" PRIx64 "\", \"d128\": \"%016" PRIx64 "%016" PRIx64
                        "\"}",
                        d64, first, second);
            separator = ",\n";
        }
    }
    std::printf("\n]\n}\n");
    return 0;
}
