// SPDX-License-Identifier: MIT
// A C++ consumer of the installed library, compiled as C++11, C++17 and C++20:
// exits 0 when every call gives its reference value.
#include <hash2/hash2.hpp>

#include <cinttypes>
#include <cstdio>
#if __cplusplus >= 201703L
#include <string_view>
#endif
#if __cplusplus >= 202002L
#include <string>
#include <unordered_map>
#include <vector>
#endif

namespace {

// Exercises the pointer-and-length calls under every language standard, then adds the string view,
// stream class and hasher checks from C++17, and the literal, container and lookup checks from
// C++20. Mismatches are summed, so a run reports each one it meets.
int check(const char* what, std::uint64_t got, std::uint64_t expected) {
    if (got == expected) {
        return 0;
    }
    std::fprintf(stderr, "%s: %016" PRIx64 ", expected %016" PRIx64 "\n", what, got, expected);
    return 1;
}

}  // namespace

int main() {
    int failures = 0;
    failures += check("hash2_atonce", hash2_atonce("hello", 5, 0), 0x2a5f2abd74df73b4u);
    // The zero byte in the middle shows that the length decides what is hashed: a strlen would
    // stop at 2 of the 5 bytes.
    const char* p = "ab\0cd";
    failures += check("pointer and length", hash2_atonce(p, 5), 0x28cd766e33b79df0u);
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, "a", 1);
    hash2_update(&ctx, "bc", 2);
    failures += check("streamed", hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
#if __cplusplus >= 201703L
    failures +=
        check("hash2::atonce", hash2::atonce(std::string_view("hello")), 0x2a5f2abd74df73b4u);
    const hash2_128 abc = hash2::atonce128("abc");
    failures += check("hash2::atonce128 first", abc.first, 0xa62a8987d5be9540u);
    failures += check("hash2::atonce128 second", abc.second, 0xfeb7d424570ae06au);
    hash2::stream stream(hash2::seed{0}, hash2::seed{0});
    // Passed whole here and as "a" then "bc" above, the message must give the same value.
    stream.update("abc");
    failures += check("hash2::stream", stream.digest64(), 0xd03ef8122bc05eddu);
    const hash2::hasher hash;
    failures += check("hasher", hash(std::string_view("hello")) == hash("hello"), 1);
    // Equal only if -1 is sign-extended to 64 bits; widened from 32 unsigned bits it would be
    // 0xFFFFFFFF.
    failures += check("hasher on integers", hash(-1) == hash(~std::uint64_t{0}), 1);
#endif
#if __cplusplus >= 202002L
    using namespace hash2::literals;
    // A wrong value here stops the build instead of adding to failures.
    static_assert("hello"_h2 == 0x2a5f2abd74df73b4u, "compile-time hash");
    const std::vector<std::uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
    failures += check("vector", hash2::atonce(hello), 0x2a5f2abd74df73b4u);
    // Lookup by literal without building a std::string needs both the hasher and the equality to
    // be transparent, hence std::equal_to<>.
    std::unordered_map<std::string, int, hash2::hasher, std::equal_to<>> table{{"hello", 1}};
    failures += check("transparent lookup", table.find("hello") != table.end(), 1);
#endif
    return failures == 0 ? 0 : 1;
}
