// SPDX-License-Identifier: MIT
// What each copy of tests/cxx_odr_unit.cpp returns: plain values, the same
// in every language mode.
#ifndef HASH2_TESTS_CXX_ODR_UNIT_HPP
#define HASH2_TESTS_CXX_ODR_UNIT_HPP

#include <cstddef>
#include <cstdint>

struct odr_results {
    std::size_t found;
    std::uint64_t short_hash;
    std::uint64_t long_hash;
    std::uint64_t wide_hash;
    std::uint64_t key_hash;
    std::uint64_t streamed;
    std::uint64_t batched;
};

odr_results odr_unit_cxx17();
odr_results odr_unit_cxx20();

#endif
