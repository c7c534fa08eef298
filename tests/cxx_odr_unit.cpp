// SPDX-License-Identifier: MIT
// One translation unit of the one-definition check, compiled several ways
// (the standard, NDEBUG, the optimisation level, a sanitizer, a macro of the
// core, LTO) into the same program: each copy hashes through every C++
// surface and returns what it saw, which must be the same whichever copy the
// linker met first.
#include <hash2/hash2.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cxx_odr_unit.hpp"

odr_results HASH2_ODR_UNIT() {
    const std::string long_key(100, 'k');
    std::unordered_set<std::string, hash2::hasher, std::equal_to<>> table;
    for (int i = 0; i < 1000; ++i) {
        table.insert(std::to_string(i));
    }
    table.insert(long_key);
    std::unordered_map<std::uint32_t, int, hash2::hash<std::uint32_t>> ids{{7u, 1}};
    odr_results r{};
    for (int i = 0; i < 2000; ++i) {
        r.found += table.count(std::to_string(i));
    }
    r.found += table.count(long_key) + ids.count(7u);
    r.short_hash = hash2::atonce(std::string_view("hello"), hash2::seed{1});
    r.long_hash = hash2::atonce(long_key);
    r.wide_hash = hash2::atonce128(long_key).second;
    r.key_hash = hash2::hasher{}(std::string_view("hello")) ^ hash2::hasher{}(-5) ^
                 std::hash<hash2::seed>{}(hash2::seed{3}) ^ hash2_atonce(long_key.data(), 3);
    hash2::stream s;
    s.update(long_key);
    r.streamed = s.digest64();
    const std::int32_t offsets[] = {0, 3, 100};
    std::uint64_t words[4] = {};
    r.batched = hash2_batch_offsets32(words, long_key.data(), 100, offsets, 2, 0, nullptr,
                                      nullptr, 0) +
                words[1];
#if __cplusplus >= 202002L
    const std::vector<std::string> keys{"a", long_key};
    std::vector<std::uint64_t> out(2);
    std::vector<hash2_128> wide(2);
    r.batched ^= hash2::atonce_many(keys, out) + out[1] + hash2::atonce128_many(keys, wide) +
                 wide[1].second + hash2::atonce_many(long_key, offsets, out) + out[0];
#else
    r.batched ^= 2 + hash2::atonce(long_key) + 2 + hash2::atonce128(long_key).second + 2 +
                 hash2::atonce(std::string_view(long_key).substr(0, 3));
#endif
    return r;
}
