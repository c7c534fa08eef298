// SPDX-License-Identifier: MIT
// Anonymous in-memory files for a child process's standard streams.
#ifndef HASH2_TESTS_MEMORY_FILES_HPP
#define HASH2_TESTS_MEMORY_FILES_HPP

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace test_files {

// A descriptor of a memory file holding `contents`, at its start; -1 on failure.
inline int memory_file(const std::string& contents) {
    const int fd = memfd_create("hash2-test", MFD_CLOEXEC);
    if (fd >= 0 && !contents.empty() &&
        write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        close(fd);
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Everything `fd` holds from its start; closes it.
inline std::string read_back(int fd) {
    std::string contents;
    lseek(fd, 0, SEEK_SET);
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        contents.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return contents;
}

}  // namespace test_files

#endif
