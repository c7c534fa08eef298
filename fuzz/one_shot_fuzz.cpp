// SPDX-License-Identifier: MIT
// The one-shot results do not depend on the alignment of the input, and no
// byte outside the input is read (run under AddressSanitizer).
#include <hash2/hash2.hpp>

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t seed = hash2_fuzz::take_word(data, size);

    std::uint64_t expected_second = 0;
    const hash2_fuzz::exact_copy aligned(data, size, 0);
    const std::uint64_t expected64 = hash2_atonce(aligned.data(), size, seed);
    const std::uint64_t expected_first =
        hash2_atonce128(&expected_second, aligned.data(), size, seed);

    for (std::size_t offset = 1; offset < 8; ++offset) {
        const hash2_fuzz::exact_copy moved(data, size, offset);
        std::uint64_t second = 0;
        if (hash2_atonce(moved.data(), size, seed) != expected64 ||
            hash2_atonce128(&second, moved.data(), size, seed) != expected_first ||
            second != expected_second) {
            std::abort();
        }
    }
    return 0;
}
