// SPDX-License-Identifier: MIT
// hash2sum's command line: the options, their checks, --help and --version.
#pragma once

namespace hash2sum {

struct options {
    unsigned bits = 128;
    bool bits_given = false;
    bool check = false;
    bool tag = false;
    bool zero = false;
    bool quiet = false;
    bool status = false;
    bool strict = false;
    bool warn = false;
    bool ignore_missing = false;
    bool recursive = false;
    bool dereference = false;
    unsigned jobs = 0;      // 0 until parsed: then the CPUs this process may run on
    int first_operand = 0;  // index in argv of the first FILE
};

enum class parse_outcome { run, exit_success, exit_failure };

// Parses argv into *o; prints --help or --version (exit_success) or the
// usage error (exit_failure) itself.
parse_outcome parse_options(int argc, char** argv, const char* program, options* o) noexcept;

}  // namespace hash2sum
