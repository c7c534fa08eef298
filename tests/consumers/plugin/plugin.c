// SPDX-License-Identifier: MIT
/* A user's shared object built with hidden visibility: it must link against
 * either copy of the library, and export its own function and nothing of the
 * library's. */
#pragma GCC visibility push(hidden)
#include <hash2/hash2.h>
#pragma GCC visibility pop

__attribute__((visibility("default"))) uint64_t plugin_hash(const char* word, uint64_t length) {
    return hash2_atonce(word, length, 0);
}
