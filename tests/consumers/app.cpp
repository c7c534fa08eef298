// A consumer of the library: exits 0 when the hash of hello is right.
#include <hash2/hash2.hpp>

#include <cinttypes>
#include <cstdio>

int main() {
    const std::uint64_t hash = hash2_atonce("hello", 5, 0);
    std::printf("%016" PRIx64 "\n", hash);
    return hash == 0x2a5f2abd74df73b4u ? 0 : 1;
}
