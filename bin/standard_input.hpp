// SPDX-License-Identifier: MIT
// Standard input as the tool's word: a regular file is mapped where it lies,
// anything else is read into a heap buffer that doubles, within a limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wordhash {

struct input_bytes {
    const unsigned char* data = nullptr;
    std::uint64_t length = 0;
    unsigned char* heap = nullptr;  // the buffer to free, or null
    void* mapping = nullptr;        // the mapping to unmap, or null
    std::size_t mapping_length = 0;
};

// Reads all of standard input. A regular file with bytes left from the
// current offset is mapped read-only (the offset then moves to its end, as a
// read would leave it); when it cannot be mapped, or for any other input,
// the bytes are read into a buffer of 256 bytes that doubles when a read
// fills it, at most 55 times and never beyond `limit` bytes. Returns false
// on a read error, a buffer that would pass the limit or a failed
// allocation; nothing is left allocated then.
//
// A mapped file that shrinks while it is read raises SIGBUS on access; the
// caller guards its reads of a mapping (see main).
bool read_standard_input(input_bytes* input, std::uint64_t limit) noexcept;

void release(input_bytes* input) noexcept;

}  // namespace wordhash
