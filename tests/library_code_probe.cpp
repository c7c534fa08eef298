// SPDX-License-Identifier: MIT
// A caller's object built at -O0 that uses the inline C++ calls and is
// linked before the library: it must leave no copy of the core's code that
// could replace the library's, or another object's, and the library must
// keep its own machine code whatever this object defines.
#include <hash2/hash2.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

int main() {
    const std::vector<unsigned char> bytes(4096, 0x5A);
    const std::vector<unsigned char> key(20, 0x5A);
    const std::unordered_set<std::string, hash2::hasher, std::equal_to<>> table{"a", "bc"};
    const std::vector<std::vector<unsigned char>> keys{bytes, key};
    std::uint64_t many[2] = {0, 0};
    hash2::atonce_many(keys, many);
    const bool same =
        hash2::atonce(bytes) == hash2_atonce(bytes.data(), bytes.size(), 0) &&
        hash2::atonce128(bytes).first == hash2_atonce128(nullptr, bytes.data(), bytes.size(), 0) &&
        hash2::atonce(key) == hash2_atonce(key.data(), key.size(), 0) &&
        hash2::atonce128(key).first == hash2_atonce128(nullptr, key.data(), key.size(), 0) &&
        many[0] == hash2::atonce(bytes) && many[1] == hash2::atonce(key) && table.contains("bc");
    return same ? 0 : 1;
}
