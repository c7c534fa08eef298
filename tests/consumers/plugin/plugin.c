/* A user's shared object built with hidden visibility that links the static
 * library: it must export its own function and nothing of the library's. */
#include <hash2/hash2.h>

__attribute__((visibility("default"))) uint64_t plugin_hash(const char* word, uint64_t length) {
    return hash2_atonce(word, length, 0);
}
