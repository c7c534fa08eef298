// SPDX-License-Identifier: MIT
/* A C99 consumer of the installed library: exits 0 when every call gives
 * its reference value. */
#include <hash2/hash2.h>

#include <inttypes.h>
#include <stddef.h>
#include <stdio.h>

// Runs fixed inputs through the one-shot, streaming and batch calls and compares each result with
// a constant or with another call's result. A comparison yields 0 or 1, and main adds these up, so
// one mismatch is printed without stopping the later checks.
static int check(const char* what, uint64_t got, uint64_t expected) {
    if (got == expected) {
        return 0;
    }
    fprintf(stderr, "%s: %016" PRIx64 ", expected %016" PRIx64 "\n", what, got, expected);
    return 1;
}

/* A record after one byte starts at its type's alignment. */
struct padded {
    char byte;
    hash2_stream record;
};

int main(void) {
    uint64_t second = 0;
    uint64_t first = hash2_atonce128(&second, "abc", 3, 0);
    hash2_stream ctx;
    int failures = 0;

    failures += check("hash2_atonce", hash2_atonce("hello", 5, 0), UINT64_C(0x2a5f2abd74df73b4));
    failures += check("hash2_atonce128 first", first, UINT64_C(0xa62a8987d5be9540));
    failures += check("hash2_atonce128 second", second, UINT64_C(0xfeb7d424570ae06a));
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, "a", 1);
    hash2_update(&ctx, "bc", 2);
    // The null second pointer selects the 64-bit result. It also spends ctx, which would need
    // hash2_init before another message.
    failures += check("streamed", hash2_final(&ctx, NULL), UINT64_C(0xd03ef8122bc05edd));
    /* Arrow's own types, with no cast: signed offsets, const char* keys. */
    {
        // Two keys need three offsets: key 0 is bytes 0 to 5, key 1 runs from 5 to 5 and is empty.
        const int32_t offsets[] = {0, 5, 5};
        const int64_t large_offsets[] = {0, 5, 5};
        const char* names[] = {"hello", ""};
        const uint64_t lengths[] = {5, 0};
        // Sized for the 128-bit call, which writes two words for each of the two keys. The batch
        // calls share the array, so each result is checked before the next call overwrites it.
        uint64_t h[4];
        uint64_t hello_second = 0;
        const uint64_t hello_first = hash2_atonce128(&hello_second, "hello", 5, 0);
        failures += check("signed offsets", hash2_batch_offsets32_signed(h, "hello", 5, offsets,
                                                                         2, 0, NULL, NULL, 0),
                          2);
        failures += check("signed offsets, key 0", h[0], UINT64_C(0x2a5f2abd74df73b4));
        failures += check("large signed offsets",
                          hash2_batch128_offsets64_signed(h, "hello", 5, large_offsets, 2, 0,
                                                          NULL, NULL, 0),
                          2);
        failures += check("large signed offsets, key 0", h[0], hello_first);
        failures += check("large signed offsets, key 0's second word", h[1], hello_second);
        hash2_batch_strings(h, names, lengths, 2, 0, NULL, NULL, 0);
        failures += check("string keys", h[0], UINT64_C(0x2a5f2abd74df73b4));
    }
    failures += check("hash2_version", hash2_version(), HASH2_VERSION_NUMBER);
    failures += check("sizeof(hash2_stream)", sizeof(hash2_stream), 80);
    // The char sits at offset 0, so the record lands at the first multiple of its alignment: 16
    // here, where an 8-byte alignment would give 8.
    failures += check("alignment of hash2_stream", offsetof(struct padded, record), 16);
    return failures == 0 ? 0 : 1;
}
