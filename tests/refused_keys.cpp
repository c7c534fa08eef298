// SPDX-License-Identifier: MIT
// Keys the hashers refuse, one per REFUSED value: each must fail to compile
// with the message that says what to do (the test's pass expression).
#include <hash2/hash2.hpp>

#include <cstdint>

struct not_a_key {};

int main() {
#if REFUSED == 1
    return static_cast<int>(hash2::hasher{}(5u));  // widen the key
#elif REFUSED == 2
    return static_cast<int>(hash2::hasher{}(std::uint32_t{5}));  // widen the key
#elif REFUSED == 3
    return static_cast<int>(hash2::hasher{}(1.5));  // takes strings, integers
#elif REFUSED == 4
    return static_cast<int>(hash2::hasher{}(not_a_key{}));  // takes strings, integers
#elif REFUSED == 5
    const char* p = "x";
    return static_cast<int>(hash2::hash<const char*>{}(p));  // compares the pointers
#elif REFUSED == 6
    return static_cast<int>(hash2::hash<double>{}(1.5));  // takes strings, integers
#endif
}
