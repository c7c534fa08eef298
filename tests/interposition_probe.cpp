// SPDX-License-Identifier: MIT
// An -O2 caller of the inline C++ calls, linked after another object that
// uses the same calls but was built another way (-O0, a sanitizer, the core's
// portable multiply, with or without LTO): it prints how long its own calls
// take, which is what they take with no such object linked, since nothing
// that object defines can replace this one's code. The figures are printed,
// never judged; the program fails only if a value is wrong.
#include <hash2/hash2.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cxx_odr_unit.hpp"

odr_results intruder_unit();

namespace {

volatile std::uint64_t sink;

// The fastest of 50 rounds of 2000 calls, in nanoseconds a call.
template <class Call>
double fastest_ns(Call call) {
    double best = 1e9;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t sum = 0;
        for (int i = 0; i < 2000; ++i) {
            sum += call(i);
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        sink = sum;
        best = took.count() / 2000 < best ? took.count() / 2000 : best;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const odr_results other = intruder_unit();
    std::string key100(100, 'k');
    std::string key16(16, 'q');
    const std::unordered_set<std::string, hash2::hasher, std::equal_to<>> table{key16, "a"};
    const std::uint64_t wide = hash2::atonce128(key100).second;
    const bool right = other.found == 1002 &&
                       other.long_hash == hash2_atonce(key100.data(), key100.size(), 0) &&
                       other.wide_hash == wide && table.count(key16) == 1;
    const double atonce128_100 = fastest_ns([&](int i) {
        key100[0] = static_cast<char>(i);
        return hash2::atonce128(key100).first;
    });
    const double count_16 = fastest_ns([&](int i) {
        key16[0] = static_cast<char>('q' + (i & 1));
        return static_cast<std::uint64_t>(table.count(key16));
    });
    const double atonce_16 = fastest_ns([&](int i) {
        key16[0] = static_cast<char>(i);
        return hash2::atonce(std::string_view(key16), hash2::seed{1});
    });
    std::printf("%-28s atonce128(100 B) %6.1f ns  hasher count(16 B) %6.1f ns  atonce(16 B) %6.1f "
                "ns%s\n",
                argc > 1 ? argv[1] : argv[0], atonce128_100, count_16, atonce_16,
                right ? "" : "  VALUES DIFFER");
    return right ? 0 : 1;
}
