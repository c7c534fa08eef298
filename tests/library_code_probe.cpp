// SPDX-License-Identifier: MIT
// A caller's object built at -O0 that instantiates the core's templates
// (through the inline C++ calls) and is linked before the library: the
// library must keep its own machine code, whatever this object defines.
#include <hash2/hash2.hpp>

#include <vector>

int main() {
    const std::vector<unsigned char> bytes(4096, 0x5A);
    const bool same =
        hash2::atonce(bytes) == hash2_atonce(bytes.data(), bytes.size(), 0) &&
        hash2::atonce128(bytes).first == hash2_atonce128(nullptr, bytes.data(), bytes.size(), 0);
    return same ? 0 : 1;
}
