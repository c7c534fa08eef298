// SPDX-License-Identifier: MIT
// The tool's trimming and ASCII test agree with a plain restatement of their
// rules.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "word_rules.hpp"

namespace {

bool plain_is_space(std::uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' ||
           byte == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hash2_fuzz::exact_copy word(data, size, 0);

    std::size_t trimmed = size;
    while (trimmed > 0 && plain_is_space(data[trimmed - 1])) {
        --trimmed;
    }
    bool ascii = true;
    for (std::size_t i = 0; i < size; ++i) {
        ascii = ascii && data[i] < 0x80;
    }

    if (wordhash::trimmed_length(word.data(), size) != trimmed ||
        wordhash::is_ascii(word.data(), size) != ascii) {
        std::abort();
    }
    return 0;
}
