// SPDX-License-Identifier: MIT
#include "standard_input.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace wordhash {
namespace {

// Maps the rest of standard input when it is a regular file with bytes left;
// false (and nothing mapped) otherwise, for the caller to read it instead.
// Pages are mapped in up front (fewer faults: 1 GiB from the page cache in
// 0.11 s rather than 0.15) when the file is within `limit`; a larger one is
// faulted in as it is read, so that it need not fit in memory at once.
bool map_regular_file(input_bytes* input, std::uint64_t limit) noexcept {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    // A size of 0 (files of /proc, say) may still hold bytes: they are read.
    if (offset < 0 || st.st_size <= offset) {
        return false;
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        return false;
    }
    const off_t start = offset - offset % page;
    const auto rest = static_cast<std::uint64_t>(st.st_size - offset);
    const auto lead = static_cast<std::uint64_t>(offset - start);
    if (rest > SIZE_MAX - lead) {
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(lead + rest);
    const int populate = rest <= limit ? MAP_POPULATE : 0;
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populate, STDIN_FILENO, start);
    if (mapping == MAP_FAILED) {
        return false;
    }
    // The whole file is read once, in order.
    madvise(mapping, length, MADV_SEQUENTIAL);
    lseek(STDIN_FILENO, st.st_size, SEEK_SET);
    *input = {static_cast<const unsigned char*>(mapping) + lead, rest, nullptr, mapping, length};
    return true;
}

bool read_into_buffer(input_bytes* input, std::uint64_t limit) noexcept {
    std::uint64_t capacity = 256;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr) {
        return false;
    }
    std::uint64_t fill = 0;
    unsigned growth_budget = 56;
    for (;;) {
        const std::size_t room = static_cast<std::size_t>(capacity - fill);
        const std::size_t got = std::fread(buffer + fill, 1, room, stdin);
        fill += got;
        if (got < room) {
            // Every short read ends the input; only the error indicator makes it a failure.
            if (std::ferror(stdin) != 0) {
                std::free(buffer);
                return false;
            }
            *input = {buffer, fill, buffer, nullptr, 0};
            return true;
        }
        if (--growth_budget == 0 || capacity > SIZE_MAX / 2 || capacity > limit / 2) {
            std::free(buffer);
            return false;
        }
        capacity *= 2;
        void* grown = std::realloc(buffer, static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            std::free(buffer);
            return false;
        }
        buffer = static_cast<unsigned char*>(grown);
    }
}

}  // namespace

bool read_standard_input(input_bytes* input, std::uint64_t limit) noexcept {
    return map_regular_file(input, limit) || read_into_buffer(input, limit);
}

void release(input_bytes* input) noexcept {
    if (input->mapping != nullptr) {
        munmap(input->mapping, input->mapping_length);
    }
    std::free(input->heap);
    *input = {};
}

}  // namespace wordhash
