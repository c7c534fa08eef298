// SPDX-License-Identifier: MIT
// One file's value: its bytes through the stream under the bindings'
// default seeds, read in blocks into a buffer the caller owns, so that a
// file of any size takes the same memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "digest_text.hpp"

namespace hash2sum {

// The seeds of C++'s hash2::stream, Python's Stream() and JavaScript's
// new Stream() without arguments.
inline constexpr std::uint64_t stream_seed_a = 0;
inline constexpr std::uint64_t stream_seed_b = 0x9E3779B97F4A7C15u;

// Failures beside errno values (which are positive).
enum : int {
    truncated_while_read = -1,  // the end came short of the size the file had, which shrank
    not_a_regular_file = -2,    // a file of the walk is something else by the time it is opened
    cancelled_run = -3,         // the run stopped before the file was read whole
};

struct file_result {
    int error = 0;  // 0, an errno value or one of the codes above
    digest value;
};

struct read_buffer {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// Hashes the file `name` ("-" is standard input) in the form of `bits` bits
// (64 or 128). With `regular_only`, anything but a regular file is refused.
// The value is given only for a file read to its end; a regular file that
// ends short of the size it had when opened, and is now smaller, is
// truncated_while_read (one that still claims that size has ended).
// `cancelled` is polled between blocks.
file_result digest_file(const char* name, unsigned bits, bool regular_only, read_buffer buffer,
                        const std::atomic<bool>& cancelled) noexcept;

// The cause of a failure as the tool prints it (strerror's text for errno
// values); not thread-safe.
const char* cause_text(int error) noexcept;

}  // namespace hash2sum
