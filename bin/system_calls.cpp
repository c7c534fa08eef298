// SPDX-License-Identifier: MIT
#include "system_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace hash2sum {

// Thin wrappers that pass each call straight to the system: a failure comes back as -1 with errno
// set, an interrupted call is not retried, and a read may return fewer bytes than asked.
int open_for_reading(const char* name, bool nonblocking) noexcept {
    return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0));
}

int open_directory(const char* name, bool follow_links) noexcept {
    // Without follow_links, a symbolic link as the last component fails to open.
    return open(name,
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
}

int status_of(int fd, struct stat* st) noexcept {
    return fstat(fd, st);
}

ssize_t read_some(int fd, void* bytes, std::size_t count) noexcept {
    return read(fd, bytes, count);
}

ssize_t pread_some(int fd, void* bytes, std::size_t count, off_t offset) noexcept {
    return pread(fd, bytes, count, offset);
}

}  // namespace hash2sum
