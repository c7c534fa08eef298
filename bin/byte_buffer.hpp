// SPDX-License-Identifier: MIT
// A growable run of bytes on malloc, and writes of one to a descriptor: the
// tool's lines and messages are built in these, without the C++ runtime.
#pragma once

#include <cstddef>

namespace hash2sum {

struct byte_buffer {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Makes room for `extra` more bytes past size; false if memory runs out.
bool reserve(byte_buffer* b, std::size_t extra) noexcept;

// Appends the bytes; false, with the buffer unchanged, if memory runs out.
bool append(byte_buffer* b, const char* bytes, std::size_t count) noexcept;
bool append(byte_buffer* b, const char* text) noexcept;  // NUL-terminated
bool append(byte_buffer* b, char byte) noexcept;
// Appends the decimal digits of n.
bool append_number(byte_buffer* b, unsigned long long n) noexcept;

void release(byte_buffer* b) noexcept;

// Writes all of [bytes, bytes + count) to fd, through short writes and
// interruptions. Returns 0, or the errno of the write that failed.
int write_all(int fd, const char* bytes, std::size_t count) noexcept;

}  // namespace hash2sum
