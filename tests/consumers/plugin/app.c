// SPDX-License-Identifier: MIT
/* A program built with hidden visibility that calls the library both
 * directly and through the plugin. */
#pragma GCC visibility push(hidden)
#include <hash2/hash2.h>
#pragma GCC visibility pop

uint64_t plugin_hash(const char* word, uint64_t length);

int main(void) {
    const uint64_t expected = UINT64_C(0x2a5f2abd74df73b4);
    return hash2_atonce("hello", 5, 0) == expected && plugin_hash("hello", 5) == expected ? 0 : 1;
}
