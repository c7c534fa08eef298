// SPDX-License-Identifier: MIT
#include "file_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <hash2/hash2.h>

#include "system_calls.hpp"

namespace hash2sum {
namespace {

constexpr std::uint64_t unknown_size = UINT64_MAX;

// The bytes a descriptor has left to give, as far as fstat says: those of a
// regular file from its offset, or unknown_size (pipes, devices, and the
// empty-looking files of /proc that still hold bytes).
std::uint64_t bytes_left(int fd, const struct stat& st) noexcept {
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        return unknown_size;
    }
    const off_t offset = fd == STDIN_FILENO ? lseek(fd, 0, SEEK_CUR) : 0;
    if (offset < 0 || offset > st.st_size) {
        return unknown_size;
    }
    return static_cast<std::uint64_t>(st.st_size - offset);
}

// Reads fd to its end through the stream. A short read that brings a
// regular file to the size it had is its end: the confirming read of 0
// bytes is saved, which is a fifth of the system calls for a small file.
file_result digest_descriptor(int fd, std::uint64_t expected, unsigned bits, read_buffer buffer,
                              const std::atomic<bool>& cancelled) noexcept {
    hash2_stream stream;
    hash2_init(&stream, stream_seed_a, stream_seed_b);
    std::uint64_t total = 0;
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return {cancelled_run, {}};
        }
        const ssize_t got = read_some(fd, buffer.bytes, buffer.size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, {}};
        }
        if (got == 0) {
            break;
        }
        hash2_update(&stream, buffer.bytes, static_cast<std::uint64_t>(got));
        total += static_cast<std::uint64_t>(got);
        if (total == expected && static_cast<std::size_t>(got) < buffer.size) {
            break;
        }
    }
    if (expected != unknown_size && total < expected) {
        return {truncated_while_read, {}};
    }
    file_result result;
    if (bits == 64) {
        result.value.first = hash2_final(&stream, nullptr);
    } else {
        result.value.first = hash2_final(&stream, &result.value.second);
    }
    return result;
}

}  // namespace

file_result digest_file(const char* name, unsigned bits, bool regular_only, read_buffer buffer,
                        const std::atomic<bool>& cancelled) noexcept {
    const bool standard_input = std::strcmp(name, "-") == 0;
    const int fd = standard_input ? STDIN_FILENO : open_for_reading(name, regular_only);
    if (fd < 0) {
        return {errno, {}};
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        if (!standard_input) {
            close(fd);
        }
        return {error, {}};
    }
    if (regular_only && !S_ISREG(st.st_mode)) {
        close(fd);
        return {not_a_regular_file, {}};
    }
    if (S_ISFIFO(st.st_mode)) {
        // Fewer, larger reads: 1 MiB is what an unprivileged process may
        // ask for by default. Advice only.
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > buffer.size) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    const file_result result =
        digest_descriptor(fd, bytes_left(fd, st), bits, buffer, cancelled);
    if (!standard_input) {
        close(fd);
    }
    return result;
}

const char* cause_text(int error) noexcept {
    switch (error) {
    case truncated_while_read: return "file truncated while read";
    case not_a_regular_file: return "not a regular file";
    case cancelled_run: return "not read: the run stopped";
    default: return std::strerror(error);
    }
}

}  // namespace hash2sum
