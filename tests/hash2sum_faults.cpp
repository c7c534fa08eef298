// SPDX-License-Identifier: MIT
// The system calls of hash2sum with faults on demand, for the tests' second
// build of the tool: HASH2SUM_FAULT is "KIND:NAME", and the file opened by
// exactly that name
//   eacces    cannot be opened (permission denied, which root cannot see);
//   eio       fails with EIO on its second read (read or pread, from any
//             thread);
//   truncate  is cut to 4096 bytes after its first read, as by a writer
//             racing the tool, with no race;
//   oversize  claims 8192 bytes more than it holds, in every fstat, as the
//             files of /sys claim 4096;
//   symlink   a directory of the walk, is moved to NAME.moved and a symbolic
//             link to that put in its place just as the walk opens it, as by
//             another process between the walk's reading of its parent and
//             its opening, with no race.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system_calls.hpp"

namespace hash2sum {
namespace {

enum fault : int { none, eacces, eio, truncate_file, oversize, symlink_in_place };

struct fault_state {
    std::atomic<int> kind{none};
    std::atomic<int> reads{0};
    const char* name = nullptr;
};

constexpr int most_fds = 1024;
fault_state faults[most_fds];

fault fault_for(const char* name) noexcept {
    const char* spec = std::getenv("HASH2SUM_FAULT");
    if (spec == nullptr) {
        return none;
    }
    const char* colon = std::strchr(spec, ':');
    if (colon == nullptr || std::strcmp(colon + 1, name) != 0) {
        return none;
    }
    const auto kind_is = [&](const char* kind) {
        return static_cast<std::size_t>(colon - spec) == std::strlen(kind) &&
               std::strncmp(spec, kind, std::strlen(kind)) == 0;
    };
    return kind_is("eacces")     ? eacces
           : kind_is("eio")      ? eio
           : kind_is("truncate") ? truncate_file
           : kind_is("oversize") ? oversize
           : kind_is("symlink")  ? symlink_in_place
                                 : none;
}

}  // namespace

int open_for_reading(const char* name, bool nonblocking) noexcept {
    const fault f = fault_for(name);
    if (f == eacces) {
        errno = EACCES;
        return -1;
    }
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0));
    if (fd >= 0 && fd < most_fds) {
        faults[fd].kind = f;
        faults[fd].reads = 0;
        faults[fd].name = name;
    }
    return fd;
}

// The fault of fd's read, if this one has one: -1 with errno set.
bool inject(int fd) noexcept {
    if (fd < 0 || fd >= most_fds || faults[fd].kind == none) {
        return false;
    }
    fault_state& state = faults[fd];
    const int done = state.reads++;
    if (state.kind == eio && done == 1) {
        errno = EIO;
        return true;
    }
    if (state.kind == truncate_file && done == 1) {
        truncate(state.name, 4096);
    }
    return false;
}

// NAME becomes a link to NAME.moved, named by its last component.
void put_symlink_in_place(const char* name) noexcept {
    const char* slash = std::strrchr(name, '/');
    char moved[4096];
    char target[4096];
    std::snprintf(moved, sizeof moved, "%s.moved", name);
    std::snprintf(target, sizeof target, "%s.moved", slash == nullptr ? name : slash + 1);
    if (rename(name, moved) != 0 || symlink(target, name) != 0) {
        std::abort();  // the test's tree is not what it set up
    }
}

int open_directory(const char* name, bool follow_links) noexcept {
    if (fault_for(name) == symlink_in_place) {
        put_symlink_in_place(name);
    }
    return open(name,
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
}

int status_of(int fd, struct stat* st) noexcept {
    const int got = fstat(fd, st);
    if (got == 0 && fd >= 0 && fd < most_fds && faults[fd].kind == oversize) {
        st->st_size += 8192;
    }
    return got;
}

ssize_t read_some(int fd, void* bytes, std::size_t count) noexcept {
    return inject(fd) ? -1 : read(fd, bytes, count);
}

ssize_t pread_some(int fd, void* bytes, std::size_t count, off_t offset) noexcept {
    return inject(fd) ? -1 : pread(fd, bytes, count, offset);
}

}  // namespace hash2sum
