// SPDX-License-Identifier: MIT
// Instantiates every C++ surface of the header for the strict-warnings check
// (cmake/check_header_warnings.cmake), in C++17 and C++20: warnings in
// templates appear only where they are instantiated.
#include <hash2/hash2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

// Feeds strings, buffers, arrays, numbers, an enum value and a pointer through the hashing calls
// in one function and adds the results into two sums, whose total is returned, so that no result
// goes unused. The basic calls compile unconditionally; range and span batches, the literal and
// seeds per key sit behind a C++20 test, the C batch functions behind a C++17 one. No value is
// checked: the work is done once the function compiles.
enum class colour : std::uint8_t { red };

// Declared first because a strict build can warn of an external function defined with no
// declaration before it.
std::uint64_t use_every_surface();

std::uint64_t use_every_surface() {
    const std::string text = "text";
    const char buffer[8] = "abc";
    // Zeros inside and at the end make this a key of bytes, not a terminated string.
    const std::array<char, 4> id{'a', 0, 'b', 0};
    const std::array<unsigned char, 3> bytes{1, 2, 3};
    const hash2::seed seed{7};
    std::uint64_t sum = hash2::atonce(text, seed) + hash2::atonce(buffer) + hash2::atonce(id) +
                        hash2::atonce(bytes) + hash2::atonce128(text).second +
                        hash2_atonce(text.data(), text.size()) +
                        hash2_atonce(text.data(), text.size(), 1);
    hash2::stream stream;
    stream.update(text);
    stream.update(id);
    sum += stream.digest64() + stream.digest128().first;
    // Const, so that the call operator has to work on a const object.
    const hash2::hasher hasher;
    std::uint64_t keys = hasher(text) + hasher(buffer) + hasher(id) + hasher(-1) + hasher('c') +
                       hasher(colour::red) + hasher(std::byte{1}) + hasher(text.c_str()) +
                       hash2::hash<std::uint32_t>{}(5u) + hash2::hash<std::string>{}(text) +
                       hash2::hash<std::array<char, 4>>{}(id);
#if __cplusplus >= 202002L
    using namespace hash2::literals;
    const std::vector<std::vector<std::byte>> vectors(3, std::vector<std::byte>(40));
    const std::array<std::string_view, 2> views{"a", "b"};
    std::array<std::uint64_t, 3> out{};
    std::array<hash2_128, 3> wide{};
    const std::array<std::uint32_t, 3> offsets32{0, 1, 2};
    const std::array<std::uint64_t, 3> offsets64{0, 1, 2};
    keys += hash2::atonce_many(vectors, out, seed) + hash2::atonce128_many(views, wide) +
            hash2::atonce_many(text, offsets32, out) + hash2::atonce128_many(text, offsets64, wide) +
            hasher(vectors[0]) + hasher(std::span(bytes));
    sum += "literal"_h2 + hash2::atonce(std::span(bytes)) + out[0] + wide[0].first;
    const std::array<std::uint64_t, 3> seeds{1, 2, 3};
    const std::array<std::int32_t, 3> arrow32{0, 1, 2};
    const std::array<std::int64_t, 3> arrow64{0, 1, 2};
    keys += hash2::atonce_many(views, out, hash2::seeds_per_key(seeds)) +
            hash2::atonce128_many(text, arrow64, wide, hash2::seeds_per_key(seeds)) +
            hash2::atonce_many(buffer, arrow32, out);
#endif
#if __cplusplus >= 201703L
    const char* names[] = {"a", "bc"};
    const std::uint64_t lengths[] = {1, 2};
    const std::int32_t c_offsets[] = {0, 1, 2};
    // Room for two 128-bit values of two words: the 64-bit batch needs two of the four, the
    // 128-bit batch after it needs them all.
    std::uint64_t words[4] = {};
    hash2_batch_pointers(words, names, lengths, 2, 0, nullptr, nullptr, 0);
    keys += hash2_batch128_offsets32(words, text.data(), text.size(), c_offsets, 2, 0, nullptr,
                                     nullptr, 0) +
            std::hash<hash2::seed>{}(seed) + std::hash<hash2_128>{}(hash2_128{1, 2});
    // The casts bring the bool results to the sum's own type, leaving no implicit conversion to
    // warn of.
    sum += static_cast<std::uint64_t>(seed < hash2::seed{8}) +
           static_cast<std::uint64_t>(hash2_128{1, 2} < hash2_128{1, 3}) + words[0];
#endif
    return keys + sum;
}
