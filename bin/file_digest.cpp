// SPDX-License-Identifier: MIT
#include "file_digest.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// A file of at least this size, or a pipe, is read by other threads while
// the caller hashes: the copy out of the page cache and the hash then run at
// once instead of one after the other. A regular file is read by two
// threads at once, each its own blocks at their offsets, as the copy takes
// longer than the hash (4 GiB from the page cache, on four loaded CPUs:
// 0.55 s in one thread, 0.42 s with one reader, 0.28 s with two, fastest
// runs; docs/hash2sum.md).
constexpr std::uint64_t overlapped_size = std::uint64_t{16} << 20;

// Files read that way at once, whatever -j: each takes four buffers of
// 1 MiB and up to two threads, so the run takes at most 16 MiB and eight
// threads for them. A file beyond these is read in its thread's buffer.
constexpr unsigned most_overlapped_files = 4;
std::atomic<unsigned> overlapped_files{0};

bool take_overlapped_slot() noexcept {
    unsigned taken = overlapped_files.load(std::memory_order_relaxed);
    while (taken < most_overlapped_files) {
        if (overlapped_files.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void give_back_overlapped_slot() noexcept {
    overlapped_files.fetch_sub(1, std::memory_order_relaxed);
}

// The overlapped reading: block k of the input goes into buffer k % count,
// read by reader k % readers, hashed by the caller in order. Each buffer has
// its pair of semaphores: `filled` when it holds its block, `emptied` when
// it may take the next.
struct overlapped_read {
    static constexpr unsigned count = 4;
    static constexpr unsigned most_readers = 2;
    static constexpr std::size_t size = std::size_t{1} << 20;
    unsigned char* bytes = nullptr;  // count * size
    std::size_t length[count] = {};  // the bytes read into each buffer
    int error[count] = {};           // the errno that ended the reading, or 0
    int fd = -1;
    unsigned readers = 1;
    bool at_offsets = false;  // pread at each block's offset, or read in turn
    std::uint64_t start = 0;  // the offset of block 0
    const std::atomic<bool>* cancelled = nullptr;
    std::atomic<bool> stop{false};  // the caller needs no more
    sem_t filled[count];
    sem_t emptied[count];
};

struct reader_start {
    overlapped_read* state;
    unsigned first_block;
};

// Fills a buffer to its size, or to the end of the input, from `offset` (or
// from where the descriptor stands); the errno of a failed read, or 0.
int fill(const overlapped_read& r, std::uint64_t offset, unsigned char* bytes,
         std::size_t* length) noexcept {
    std::size_t got = 0;
    while (got < overlapped_read::size) {
        const ssize_t n = r.at_offsets ? pread_some(r.fd, bytes + got, overlapped_read::size - got,
                                                    static_cast<off_t>(offset + got))
                                       : read_some(r.fd, bytes + got, overlapped_read::size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *length = got;
            return errno;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    *length = got;
    return 0;
}

void wait_on(sem_t* s) noexcept {
    while (sem_wait(s) != 0) {
    }
}

void* read_ahead(void* start) noexcept {
    const reader_start* begin = static_cast<const reader_start*>(start);
    overlapped_read* r = begin->state;
    for (std::uint64_t k = begin->first_block;; k += r->readers) {
        const unsigned i = static_cast<unsigned>(k % overlapped_read::count);
        wait_on(&r->emptied[i]);
        if (r->stop.load(std::memory_order_relaxed)) {
            return nullptr;
        }
        r->error[i] = fill(*r, r->start + k * overlapped_read::size,
                           r->bytes + i * overlapped_read::size, &r->length[i]);
        const bool last = r->error[i] != 0 || r->length[i] < overlapped_read::size ||
                          r->cancelled->load(std::memory_order_relaxed);
        sem_post(&r->filled[i]);
        if (last) {
            return nullptr;
        }
    }
}

// Hashes fd to its end with the reading on threads of their own; false,
// with nothing read, if not even one such thread can be had.
bool digest_overlapped(int fd, bool regular, hash2_stream* stream, std::uint64_t* total, int* error,
                       const std::atomic<bool>& cancelled) noexcept {
    overlapped_read r;
    r.bytes =
        static_cast<unsigned char*>(std::malloc(overlapped_read::count * overlapped_read::size));
    if (r.bytes == nullptr) {
        return false;
    }
    r.fd = fd;
    const off_t start = regular ? lseek(fd, 0, SEEK_CUR) : 0;
    r.at_offsets = regular && start >= 0;
    r.start = start >= 0 ? static_cast<std::uint64_t>(start) : 0;
    r.readers = r.at_offsets ? overlapped_read::most_readers : 1;
    r.cancelled = &cancelled;
    for (unsigned i = 0; i < overlapped_read::count; ++i) {
        sem_init(&r.filled[i], 0, 0);
        sem_init(&r.emptied[i], 0, 1);
    }
    pthread_t threads[overlapped_read::most_readers];
    reader_start starts[overlapped_read::most_readers];
    unsigned started = 0;
    for (; started < r.readers; ++started) {
        starts[started] = {&r, started};
        if (pthread_create(&threads[started], nullptr, read_ahead, &starts[started]) != 0) {
            break;
        }
    }
    // Blocks are dealt out by their number: fewer readers than planned
    // would leave some unread, so a partial start is undone.
    const bool running = started == r.readers;
    if (!running) {
        r.stop.store(true, std::memory_order_relaxed);
    }
    for (std::uint64_t k = 0; running; ++k) {
        const unsigned i = static_cast<unsigned>(k % overlapped_read::count);
        wait_on(&r.filled[i]);
        const std::size_t length = r.length[i];
        hash2_update(stream, r.bytes + i * overlapped_read::size, length);
        *total += length;
        if (r.error[i] != 0 || length < overlapped_read::size ||
            cancelled.load(std::memory_order_relaxed)) {
            *error = r.error[i] != 0                  ? r.error[i]
                     : length < overlapped_read::size ? 0
                                                      : cancelled_run;
            break;
        }
        sem_post(&r.emptied[i]);
    }
    // Every reader is stopped at, or woken from, its wait for a buffer.
    r.stop.store(true, std::memory_order_relaxed);
    for (unsigned i = 0; i < overlapped_read::count; ++i) {
        sem_post(&r.emptied[i]);
    }
    for (unsigned t = 0; t < started; ++t) {
        pthread_join(threads[t], nullptr);
    }
    for (unsigned i = 0; i < overlapped_read::count; ++i) {
        sem_destroy(&r.filled[i]);
        sem_destroy(&r.emptied[i]);
    }
    if (r.at_offsets) {
        // pread leaves the offset where it was: the descriptor is left after
        // what was hashed, as read would leave it, for the next reader of
        // standard input.
        lseek(fd, static_cast<off_t>(r.start + *total), SEEK_SET);
    }
    std::free(r.bytes);
    return running;
}

// Reads fd to its end through the stream, in the caller's buffer; the errno
// that stopped it, or 0. A short read that brings a regular file to the
// size it had is its end: the confirming read of 0 bytes is saved, which is
// a fifth of the system calls for a small file.
int digest_in_blocks(int fd, std::uint64_t expected, hash2_stream* stream, std::uint64_t* total,
                     read_buffer buffer, const std::atomic<bool>& cancelled) noexcept {
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return cancelled_run;
        }
        const ssize_t got = read_some(fd, buffer.bytes, buffer.size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        hash2_update(stream, buffer.bytes, static_cast<std::uint64_t>(got));
        *total += static_cast<std::uint64_t>(got);
        if (*total == expected && static_cast<std::size_t>(got) < buffer.size) {
            return 0;
        }
    }
}

// An end before the size fstat gave is the file's end if fstat still gives
// that size (the files of /sys say 4096 and hold fewer bytes), a truncation
// if it now gives less; 0, truncated_while_read or fstat's errno.
int shrunk_while_read(int fd, off_t size_when_opened) noexcept {
    struct stat st {};
    if (status_of(fd, &st) != 0) {
        return errno;
    }
    return st.st_size < size_when_opened ? truncated_while_read : 0;
}

// Hashes fd to its end; a value only for input read whole.
file_result digest_descriptor(int fd, off_t size_when_opened, std::uint64_t expected, bool overlap,
                              bool regular, unsigned bits, read_buffer buffer,
                              const std::atomic<bool>& cancelled) noexcept {
    hash2_stream stream;
    hash2_init(&stream, stream_seed_a, stream_seed_b);
    std::uint64_t total = 0;
    int error = 0;
    const bool overlapped = overlap && take_overlapped_slot();
    if (!overlapped || !digest_overlapped(fd, regular, &stream, &total, &error, cancelled)) {
        error = digest_in_blocks(fd, expected, &stream, &total, buffer, cancelled);
    }
    if (overlapped) {
        give_back_overlapped_slot();
    }
    if (error != 0) {
        return {error, {}};
    }
    if (expected != unknown_size && total < expected) {
        error = shrunk_while_read(fd, size_when_opened);
        if (error != 0) {
            return {error, {}};
        }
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
    if (status_of(fd, &st) != 0) {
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
    const std::uint64_t expected = bytes_left(fd, st);
    const bool overlap =
        S_ISFIFO(st.st_mode) || (expected != unknown_size && expected >= overlapped_size);
    const file_result result = digest_descriptor(fd, st.st_size, expected, overlap,
                                                 S_ISREG(st.st_mode), bits, buffer, cancelled);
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
