// SPDX-License-Identifier: MIT
#include "byte_buffer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hash2sum {

// Relies on size never exceeding capacity, or the subtraction would wrap. On failure the buffer is
// left as it was.
bool reserve(byte_buffer* b, std::size_t extra) noexcept {
    if (extra <= b->capacity - b->size) {
        return true;
    }
    // Keeps size + extra within SIZE_MAX / 2, so the doubling below cannot overflow.
    if (extra > SIZE_MAX / 2 - b->size) {
        return false;
    }
    std::size_t capacity = b->capacity < 64 ? 64 : b->capacity;
    // With size 60, capacity 64 and extra 100, capacity goes to 128, then 256.
    while (capacity - b->size < extra) {
        capacity *= 2;
    }
    // A failed realloc leaves the old block allocated, so b->data is replaced only after the
    // check.
    void* grown = std::realloc(b->data, capacity);
    if (grown == nullptr) {
        return false;
    }
    b->data = static_cast<char*>(grown);
    b->capacity = capacity;
    return true;
}

// The bytes must not lie in the buffer itself, since growing may move it.
bool append(byte_buffer* b, const char* bytes, std::size_t count) noexcept {
    if (!reserve(b, count)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(b->data + b->size, bytes, count);
    }
    b->size += count;
    return true;
}

bool append(byte_buffer* b, const char* text) noexcept {
    return append(b, text, std::strlen(text));
}

bool append(byte_buffer* b, char byte) noexcept {
    return append(b, &byte, 1);
}

// Digits are filled in from the end, lowest first; the do loop makes 0 print as "0".
bool append_number(byte_buffer* b, unsigned long long n) noexcept {
    char digits[24];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return append(b, first, static_cast<std::size_t>(digits + sizeof digits - first));
}

void release(byte_buffer* b) noexcept {
    std::free(b->data);
    *b = {};
}

// Returns 0 or the errno of the failed write. A short write continues with the remaining bytes.
int write_all(int fd, const char* bytes, std::size_t count) noexcept {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace hash2sum
