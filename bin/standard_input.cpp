// SPDX-License-Identifier: MIT
#include "standard_input.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "memory_budget.hpp"
#include "word_rules.hpp"

namespace wordhash {
namespace {

std::uint64_t page_size() noexcept {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

// Maps the rest of standard input when it is a regular file with bytes left;
// false (and nothing mapped) otherwise, for the caller to read it instead.
// Pages are mapped in up front (fewer faults: 1 GiB from the page cache in
// 0.11 s rather than 0.15) when the file fits in the room that memory
// offers; a larger one is faulted in as it is read, so that it need not fit
// in memory at once.
bool map_regular_file(input_bytes* input) noexcept {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    // A size of 0 (files of /proc, say) may still hold bytes: they are read.
    if (offset < 0 || st.st_size <= offset) {
        return false;
    }
    const auto page = static_cast<off_t>(page_size());
    const off_t start = offset - offset % page;
    const auto rest = static_cast<std::uint64_t>(st.st_size - offset);
    const auto lead = static_cast<std::uint64_t>(offset - start);
    if (rest > SIZE_MAX - lead) {
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(lead + rest);
    const bool fits = rest <= small_growth || rest <= least_room(measure_bounds());
    const int populate = fits ? MAP_POPULATE : 0;
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populate, STDIN_FILENO, start);
    if (mapping == MAP_FAILED) {
        return false;
    }
    // The whole file is read once, in order.
    madvise(mapping, length, MADV_SEQUENTIAL);
    lseek(STDIN_FILENO, st.st_size, SEEK_SET);
    *input = {
        static_cast<const unsigned char*>(mapping) + lead, rest, mapping, length, true, false};
    return true;
}

// The buffer: an anonymous mapping, so that growing it moves page-table
// entries instead of copying bytes (a 2 GiB pipe is never copied within the
// tool), and so that the kernel refuses a growth past the process's own
// limits (ulimit -v, -d) or its overcommit policy with an error rather than
// a signal.
struct buffer {
    unsigned char* bytes = nullptr;
    std::uint64_t capacity = 0;
};

bool map_buffer(buffer* b, std::uint64_t capacity) noexcept {
    void* bytes = mmap(nullptr, static_cast<std::size_t>(capacity), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) {
        return false;
    }
    *b = {static_cast<unsigned char*>(bytes), capacity};
    return true;
}

void unmap_buffer(buffer* b) noexcept {
    munmap(b->bytes, static_cast<std::size_t>(b->capacity));
    *b = {};
}

// Grows the buffer to `capacity` bytes, keeping its contents. The new pages
// are faulted in at once: a copy of the tool that weighs its own growth a
// moment later then sees this one in its bound's usage, rather than only
// when the input has filled it. False, with the buffer as it was, if the
// kernel refuses the growth.
bool grow_buffer(buffer* b, std::uint64_t capacity) noexcept {
    void* grown = mremap(b->bytes, static_cast<std::size_t>(b->capacity),
                         static_cast<std::size_t>(capacity), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(grown);
    // Huge pages, where the kernel offers them on request, take a fault per
    // 2 MiB instead of per page. Both calls are advice: a kernel without
    // them leaves the pages to be faulted in by the reads.
    madvise(bytes, static_cast<std::size_t>(capacity), MADV_HUGEPAGE);
    madvise(bytes + b->capacity, static_cast<std::size_t>(capacity - b->capacity),
            MADV_POPULATE_WRITE);
    *b = {bytes, capacity};
    return true;
}

// The largest capacity a buffer may have: 2^63 bytes, or what size_t can
// hold where that is less, in whole pages.
std::uint64_t largest_capacity(std::uint64_t page) noexcept {
    const std::uint64_t largest = std::uint64_t{1} << 63;
    const std::uint64_t addressable = SIZE_MAX - SIZE_MAX % page;
    return largest < addressable ? largest : addressable;
}

// Reads in pieces small enough to stay in the cache while their bytes are
// tested for the high bit, so that a long input is not read once more from
// memory for that test alone.
constexpr std::size_t piece = std::size_t{256} << 10;

// Reads until the buffer is full or the input ends, recording in *high
// whether a byte with its high bit set arrived. Returns the bytes read.
std::uint64_t fill_buffer(const buffer& b, std::uint64_t fill, bool* high) noexcept {
    while (fill < b.capacity) {
        const std::uint64_t room = b.capacity - fill;
        const std::size_t ask = room < piece ? static_cast<std::size_t>(room) : piece;
        const std::size_t got = std::fread(b.bytes + fill, 1, ask, stdin);
        *high = *high || !is_ascii(b.bytes + fill, got);
        fill += got;
        if (got < ask) {
            break;
        }
    }
    return fill;
}

// A pipe that brings more than a page is widened from its default 64 KiB to
// 1 MiB (the most an unprivileged process may ask for, by default): each
// side then takes the pipe's lock less often, which cuts the time of a
// 2 GiB pipe by about a tenth. Where it cannot be widened, nothing changes.
void widen_pipe() noexcept {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) {
        fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    }
}

// When a read fills the buffer, a read of one more byte tells a complete
// input (an input the size of the buffer, 2 GiB say) from a longer one, so
// that the buffer grows only for bytes that exist. Every short read ends the
// input; only the error indicator makes it a failure. A buffer of the
// largest capacity that fills is one too.
bool read_into_buffer(input_bytes* input) noexcept {
    // The stream is read straight into the buffer: it needs no buffer of its
    // own.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    const std::uint64_t page = page_size();
    const std::uint64_t largest = largest_capacity(page);
    buffer b;
    if (!map_buffer(&b, page)) {
        return false;
    }
    std::uint64_t fill = 0;
    bool high = false;
    for (;;) {
        fill = fill_buffer(b, fill, &high);
        unsigned char next = 0;
        const bool more =
            fill == b.capacity && (b.capacity == largest || std::fread(&next, 1, 1, stdin) == 1);
        if (!more) {
            if (std::ferror(stdin) != 0) {
                unmap_buffer(&b);
                return false;
            }
            *input = {b.bytes, fill, b.bytes, static_cast<std::size_t>(b.capacity), false, !high};
            return true;
        }
        // grown_capacity refuses to grow the largest buffer. A buffer that
        // stays within small_growth is not weighed: the reading would cost
        // more than the growth (a tenth of a millisecond a time).
        const std::uint64_t allowed = 2 * b.capacity <= small_growth
                                          ? b.capacity
                                          : allowed_growth(b.capacity, measure_bounds());
        const std::uint64_t capacity = grown_capacity(b.capacity, allowed, page, largest);
        if (capacity == 0 || !grow_buffer(&b, capacity)) {
            unmap_buffer(&b);
            return false;
        }
        b.bytes[fill++] = next;
        high = high || (next & 0x80) != 0;
        if (fill == page + 1) {
            widen_pipe();
        }
    }
}

}  // namespace

bool read_standard_input(input_bytes* input) noexcept {
    return map_regular_file(input) || read_into_buffer(input);
}

void release(input_bytes* input) noexcept {
    if (input->mapping != nullptr) {
        munmap(input->mapping, input->mapping_length);
    }
    *input = {};
}

}  // namespace wordhash
