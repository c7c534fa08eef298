// SPDX-License-Identifier: MIT
// The conformance vectors that every binding checks (tests/vectors), checked
// here through the C functions and the C++ layer.
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "vectors/vector_input.hpp"

namespace {

std::vector<std::string> lines_of(const char* path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

hash2_128 pair_of(std::uint64_t first, std::uint64_t second) {
    return {first, second};
}

TEST(Vectors, OneShotThroughTheCFunctionsAndTheCxxLayer) {
    const auto lines = lines_of(HASH2_VECTORS);
    const auto bytes = hash2_test::vector_input(1 << 21);
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        std::size_t n = 0;
        std::uint64_t seed = 0, h64 = 0, first = 0, second = 0;
        if (std::sscanf(line.c_str(),
                        "{\"length\": %zu, \"seed\": \"%" SCNx64 "\", \"h64\": \"%" SCNx64
                        "\", \"h128\": \"%16" SCNx64 "%16" SCNx64 "\"}",
                        &n, &seed, &h64, &first, &second) != 5) {
            continue;
        }
        SCOPED_TRACE(line);
        ASSERT_LE(n, bytes.size());
        const std::span<const unsigned char> input(bytes.data(), n);
        std::uint64_t c_second = 0;
        ASSERT_EQ(hash2_atonce(input.data(), n, seed), h64);
        ASSERT_EQ(hash2_atonce128(&c_second, input.data(), n, seed), first);
        ASSERT_EQ(c_second, second);
        ASSERT_EQ(hash2::atonce(input, hash2::seed{seed}), h64);
        ASSERT_EQ(hash2::atonce128(input, hash2::seed{seed}), pair_of(first, second));
        ++checked;
    }
    EXPECT_GT(checked, 1000u);
}

TEST(Vectors, StreamedAtTheirCuts) {
    const auto lines = lines_of(HASH2_VECTORS);
    const auto bytes = hash2_test::vector_input(1 << 21);
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        std::size_t n = 0;
        std::uint64_t seed_a = 0, seed_b = 0;
        int read = 0;
        if (std::sscanf(line.c_str(),
                        "{\"length\": %zu, \"seed_a\": \"%" SCNx64 "\", \"seed_b\": \"%" SCNx64
                        "\", \"cuts\": [%n",
                        &n, &seed_a, &seed_b, &read) != 3 ||
            read == 0) {
            continue;
        }
        SCOPED_TRACE(line);
        std::istringstream rest(line.substr(static_cast<std::size_t>(read)));
        std::vector<std::size_t> cuts;
        for (std::size_t cut; rest >> cut;) {
            cuts.push_back(cut);
            rest.ignore(1);  // the comma
        }
        rest.clear();
        std::string tail;
        std::getline(rest, tail);
        std::uint64_t d64 = 0, first = 0, second = 0;
        ASSERT_EQ(std::sscanf(tail.c_str(),
                              "%*[] ,]\"d64\": \"%" SCNx64 "\", \"d128\": \"%16" SCNx64 "%16" SCNx64
                              "\"}",
                              &d64, &first, &second),
                  3);
        hash2::stream whole(hash2::seed{seed_a}, hash2::seed{seed_b});
        hash2::stream pieces(hash2::seed{seed_a}, hash2::seed{seed_b});
        whole.update(std::span<const unsigned char>(bytes.data(), n));
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            pieces.update(std::span<const unsigned char>(bytes.data() + at, cut - at));
            at = cut;
        }
        pieces.update(std::span<const unsigned char>(bytes.data() + at, n - at));
        for (const hash2::stream* s : {&whole, &pieces}) {
            ASSERT_EQ(s->digest64(), d64);
            ASSERT_EQ(s->digest128(), pair_of(first, second));
        }
        ++checked;
    }
    EXPECT_GT(checked, 500u);
}

}  // namespace
