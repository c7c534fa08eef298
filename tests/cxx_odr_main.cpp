// SPDX-License-Identifier: MIT
// The one-definition check's program: both copies of tests/cxx_odr_unit.cpp
// must see the same values, which are the library's, in either link order.
#include <hash2/hash2.h>

#include <cstdio>
#include <string>

#include "cxx_odr_unit.hpp"

int main() {
    const odr_results a = odr_unit_cxx17();
    const odr_results b = odr_unit_cxx20();
    const std::string long_key(100, 'k');
    const bool same = a.found == 1002 && b.found == a.found && a.short_hash == b.short_hash &&
                      a.short_hash == hash2_atonce("hello", 5, 1) && a.long_hash == b.long_hash &&
                      a.long_hash == hash2_atonce(long_key.data(), long_key.size(), 0) &&
                      a.wide_hash == b.wide_hash && a.key_hash == b.key_hash &&
                      a.streamed == b.streamed && a.batched == b.batched;
    std::printf("found %zu and %zu keys; values %s\n", a.found, b.found,
                same ? "the same" : "differ");
    return same ? 0 : 1;
}
