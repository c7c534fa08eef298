// SPDX-License-Identifier: MIT
// Arguments and keys the C++ calls refuse, one per REFUSED value: each must
// fail to compile with the message that says what to do (the test's pass
// expression).
#include <hash2/hash2.hpp>

#include <array>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct not_a_key {};
struct incomplete;
extern const incomplete& incomplete_key;
extern const char unknown_bound[];
extern const std::string_view unknown_bound_keys[];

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
#elif REFUSED == 7
    return static_cast<int>(hash2::atonce(unknown_bound));  // pass a view with its length
#elif REFUSED == 8
    return static_cast<int>(hash2::hasher{}(unknown_bound));  // pass a view with its length
#elif REFUSED == 9
    volatile char bytes[4] = {};
    return static_cast<int>(hash2::atonce(bytes));  // copy volatile bytes first
#elif REFUSED == 10
    return static_cast<int>(hash2::atonce(L"abc"));  // a wide string
#elif REFUSED == 11
    return static_cast<int>(hash2::hasher{}(u"abc"));  // a wide string
#elif REFUSED == 12
    return static_cast<int>(hash2::atonce(incomplete_key));  // an incomplete type
#elif REFUSED == 13
    const std::string s = "abc";
    return static_cast<int>(hash2_atonce(&s, s.size(), 0));  // a pointer to bytes only
#elif REFUSED == 14
    const char* p = "abc";
    return static_cast<int>(hash2::atonce(p));  // a pointer is not bytes
#elif REFUSED == 15
    const std::vector<const char*> keys{"a", "b"};
    std::uint64_t out[2];
    return static_cast<int>(hash2::atonce_many(keys, out));  // a pointer is not bytes
#elif REFUSED == 16
    hash2_128 out[2];
    return static_cast<int>(hash2::atonce128_many(unknown_bound_keys, out));  // with its length
#elif REFUSED == 17
    std::uint64_t out[2];
    return static_cast<int>(hash2::atonce_many(42, out));  // a range of keys
#elif REFUSED == 18
    const std::string s = "abc";
    hash2_stream ctx;
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, &s, s.size());  // a pointer to bytes only
    return 0;
#elif REFUSED == 19
    const std::vector<unsigned char> v(8);
    std::uint64_t out[1];
    hash2_batch_fixed(out, &v, 8, 1, 0, nullptr, nullptr, 0);  // a pointer to bytes only
    return 0;
#elif REFUSED == 20
    const std::vector<char> v(8);
    const std::int32_t offsets[] = {0, 8};
    std::uint64_t out[1];
    return static_cast<int>(
        hash2_batch_offsets32(out, &v, 8, offsets, 1, 0, nullptr, nullptr, 0));  // bytes only
#elif REFUSED == 21
    const std::string data = "abcd";
    std::vector<std::uint64_t> offsets{0, 2, 4};
    std::vector<std::uint64_t> out(2);
    return static_cast<int>(hash2::atonce_many(data, out, offsets));  // out and offsets swapped
#elif REFUSED == 22
    // Less room than keys, in constant evaluation: does not compile.
    constexpr std::size_t hashed = [] {
        const std::array<std::string_view, 3> keys{"a", "b", "c"};
        std::array<std::uint64_t, 2> out{};
        return hash2::atonce_many(keys, out);
    }();
    return static_cast<int>(hashed);
#elif REFUSED == 23
    const std::vector<std::list<char>> keys{{'a', 'b'}};
    std::uint64_t out[1];
    return static_cast<int>(hash2::atonce_many(keys, out));  // keys whose bytes are apart
#elif REFUSED == 24
    // A count that says how many keys were hashed, dropped: a warning.
    const std::array<std::uint32_t, 2> offsets{0, 1};
    std::uint64_t out[1];
    hash2::atonce_many(std::string_view("a"), offsets, out);
    return 0;
#elif REFUSED == 25
    const std::uint32_t offsets[] = {0, 1};
    std::uint64_t out[1];
    hash2_batch_offsets32(out, "a", 1, offsets, 1, 0, nullptr, nullptr, 0);
    return 0;
#endif
}
