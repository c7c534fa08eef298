// SPDX-License-Identifier: MIT
// Standard input as the tool's word: a regular file is mapped where it lies,
// anything else is read into a buffer that grows while memory allows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wordhash {

struct input_bytes {
    const unsigned char* data = nullptr;
    std::uint64_t length = 0;
    void* mapping = nullptr;  // the mapping to unmap, or null
    std::size_t mapping_length = 0;
    bool mapped_file = false;  // the mapping is the file itself, not a buffer
    // A buffered input is tested for bytes outside ASCII as it is read; a
    // mapped file is left to the caller to test.
    bool known_ascii = false;
};

// Reads all of standard input. The hash is seeded with the word's length,
// trailing white space excluded, so no byte can be hashed before the last
// one has been read: the whole word is held.
//
// A regular file with bytes left from the current offset is mapped read-only
// (the offset then moves to its end, as a read would leave it). Any other
// input, or a file that cannot be mapped, is read into an anonymous mapping
// of one page that grows when a read fills it, by moving its pages rather
// than copying them: to twice its size where every bound on the memory
// allows that, by less where less is allowed, and never past 2^63 bytes or
// what size_t can hold (see memory_budget.hpp). Returns false on a read
// error, a growth refused by the budget or by the kernel, or a failed first
// allocation; nothing is left mapped then.
//
// A mapped file that shrinks while it is read raises SIGBUS on access; the
// caller guards its reads of a mapped file (see main).
bool read_standard_input(input_bytes* input) noexcept;

void release(input_bytes* input) noexcept;

}  // namespace wordhash
