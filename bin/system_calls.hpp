// SPDX-License-Identifier: MIT
// The calls through which the tool opens and reads the files it hashes, the
// check files it reads and the directories it walks. The tool links
// system_calls.cpp, which makes the plain system calls; the test suite links
// another definition into a second build of the tool, to make faults that a
// real file cannot be made to show on demand (a read error part-way, a file
// cut short between two reads).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace hash2sum {

// open(2) for reading, close-on-exec and never as the controlling
// terminal; with `nonblocking`, also O_NONBLOCK, so that a FIFO found where
// a regular file was cannot stall the run. -1 with errno set on failure.
int open_for_reading(const char* name, bool nonblocking) noexcept;

// open(2) of a directory the walk enters, close-on-exec; a symbolic link in
// its place is followed only with `follow_links`. -1 with errno set on failure.
int open_directory(const char* name, bool follow_links) noexcept;

// fstat(2), read(2) and pread(2).
int status_of(int fd, struct stat* st) noexcept;
ssize_t read_some(int fd, void* bytes, std::size_t count) noexcept;
ssize_t pread_some(int fd, void* bytes, std::size_t count, off_t offset) noexcept;

}  // namespace hash2sum
