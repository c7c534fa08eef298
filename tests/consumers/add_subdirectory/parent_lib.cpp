// SPDX-License-Identifier: MIT
// A parent project's own library, exported with a link to hash2.
#include <hash2/hash2.hpp>

std::uint64_t parent_hash(const char* word, std::uint64_t length) {
    return hash2_atonce(word, length);
}
