// SPDX-License-Identifier: MIT
// wordhash: prints the 64-bit hash, seed 0, of one ASCII word taken from the
// only argument or, without one, from all of standard input.
//
// The tool uses the C library alone at run time: no iostreams, no exceptions,
// no C++ runtime, so that it starts as fast as a C program.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hash2/hash2.h>

#include "word_rules.hpp"

namespace {

constexpr char ascii_refusal[] = "input must contain ASCII characters only\n";
constexpr char read_failure[] = "failed to read input\n";
constexpr char write_failure[] = "failed to write output\n";

// One fixed message, written to standard error in one call.
template <std::size_t N>
void report(const char (&message)[N]) {
    std::fwrite(message, 1, N - 1, stderr);
}

struct input_buffer {
    unsigned char* data;
    std::uint64_t length;
};

// Reads standard input to its end into a heap buffer that starts at 256
// bytes and doubles when a read fills it, at most 55 times. Returns false on a
// read error, an exhausted growth budget, a capacity that size_t cannot hold,
// or a failed allocation; nothing is left allocated then.
bool read_all_input(input_buffer* input) {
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
            *input = {buffer, fill};
            return true;
        }
        if (--growth_budget == 0 || capacity > SIZE_MAX / 2) {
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

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [ASCII_WORD]\n", argv[0]);
        return 1;
    }

    // The word is hashed where it lies: the argument itself, or the start of
    // the input buffer. Trimming only shortens its length.
    const unsigned char* word = nullptr;
    std::uint64_t length = 0;
    unsigned char* owned = nullptr;
    if (argc == 2) {
        word = reinterpret_cast<const unsigned char*>(argv[1]);
        length = std::strlen(argv[1]);
    } else {
        input_buffer input;
        if (!read_all_input(&input)) {
            report(read_failure);
            return 1;
        }
        owned = input.data;
        word = input.data;
        length = input.length;
    }

    length = wordhash::trimmed_length(word, length);
    if (!wordhash::is_ascii(word, length)) {
        report(ascii_refusal);
        std::free(owned);
        return 1;
    }

    const std::uint64_t hash = hash2_atonce(word, length, 0);
    // Unbuffered, the line goes out in one write from a buffer on the stack:
    // no heap buffer for the stream and no probe of what standard output is,
    // and a failed write shows in printf's own result. A result that does not
    // reach standard output is a failure, not a success.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool written = std::printf("%016" PRIx64 "\n", hash) == 17 && std::fflush(stdout) == 0;
    std::free(owned);
    if (!written) {
        report(write_failure);
        return 1;
    }
    return 0;
}
