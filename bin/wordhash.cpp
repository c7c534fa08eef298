// SPDX-License-Identifier: MIT
// wordhash: prints the 64-bit hash, seed 0, of one ASCII word taken from the
// only argument or, without one, from all of standard input.
//
// The tool uses the C library alone at run time: no iostreams, no exceptions,
// no C++ runtime, so that it starts as fast as a C program.
#include <setjmp.h>  // sigsetjmp and siglongjmp: POSIX, not in <csetjmp>

#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <hash2/hash2.h>

#include "standard_input.hpp"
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

// Where a read of a mapped input that has shrunk under it (SIGBUS) resumes.
sigjmp_buf mapped_input_lost;

extern "C" void on_mapped_input_lost(int) {
    siglongjmp(mapped_input_lost, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [ASCII_WORD]\n", argv[0]);
        return 1;
    }

    // A write past a file-size limit fails with EFBIG and is reported as
    // every failed write is, rather than ending the tool without a message.
    std::signal(SIGXFSZ, SIG_IGN);

    // The word is hashed where it lies: the argument itself, the mapped
    // file or the start of the input buffer. Trimming only shortens its
    // length.
    const unsigned char* word = nullptr;
    std::uint64_t length = 0;
    wordhash::input_bytes input;
    if (argc == 2) {
        word = reinterpret_cast<const unsigned char*>(argv[1]);
        length = std::strlen(argv[1]);
    } else {
        if (!wordhash::read_standard_input(&input)) {
            report(read_failure);
            return 1;
        }
        word = input.data;
        length = input.length;
    }

    if (input.mapped_file) {
        // A file cut short while mapped faults on the lost pages: that is a
        // read failure, not a crash.
        if (sigsetjmp(mapped_input_lost, 1) != 0) {
            report(read_failure);
            wordhash::release(&input);
            return 1;
        }
        std::signal(SIGBUS, on_mapped_input_lost);
    }

    length = wordhash::trimmed_length(word, length);
    // The trimmed bytes are white space, all ASCII: the word is refused
    // exactly when any byte read has its high bit set.
    if (!input.known_ascii && !wordhash::is_ascii(word, length)) {
        report(ascii_refusal);
        wordhash::release(&input);
        return 1;
    }

    const std::uint64_t hash = hash2_atonce(word, length, 0);
    std::signal(SIGBUS, SIG_DFL);
    // Unbuffered, the line goes out in one write from a buffer on the stack:
    // no heap buffer for the stream and no probe of what standard output is,
    // and a failed write shows in printf's own result. A result that does not
    // reach standard output is a failure, not a success.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool written = std::printf("%016" PRIx64 "\n", hash) == 17 && std::fflush(stdout) == 0;
    wordhash::release(&input);
    if (!written) {
        report(write_failure);
        return 1;
    }
    return 0;
}
