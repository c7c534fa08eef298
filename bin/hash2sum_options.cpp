// SPDX-License-Identifier: MIT
#include "hash2sum_options.hpp"

#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <hash2/hash2.h>

namespace hash2sum {
namespace {

// Turns the command line into an options record, or into an outcome that ends the run. A
// getopt_long loop first stores each option as it is met; rules that involve two options are
// checked only after the loop, when the whole set is known. Help, version and a bad argument
// return from inside the loop, so those later checks never see them. Messages are printed here,
// which leaves the caller only the outcome to act on.
enum long_only : int {
    // Starts above every value a char option can have, so a long-only option never collides with a
    // short letter in the switch.
    bits_option = 256,
    tag_option,
    quiet_option,
    status_option,
    strict_option,
    ignore_missing_option,
    help_option,
    version_option,
};

// With a null flag, getopt_long returns the last member, so a long option with a short twin shares
// its letter and its case. The all-null entry ends the table.
constexpr option long_options[] = {
    {"bits", required_argument, nullptr, bits_option},
    {"check", no_argument, nullptr, 'c'},
    {"tag", no_argument, nullptr, tag_option},
    {"zero", no_argument, nullptr, 'z'},
    {"quiet", no_argument, nullptr, quiet_option},
    {"status", no_argument, nullptr, status_option},
    {"strict", no_argument, nullptr, strict_option},
    {"warn", no_argument, nullptr, 'w'},
    {"ignore-missing", no_argument, nullptr, ignore_missing_option},
    {"jobs", required_argument, nullptr, 'j'},
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference", no_argument, nullptr, 'L'},
    {"help", no_argument, nullptr, help_option},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

constexpr char help_text[] =
    "Print or check hash2 checksums of files: the 128-bit (or 64-bit) value of\n"
    "each file's bytes through the hash2 stream under the default seeds.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "      --bits N          64 or 128 (the default): the width of the value\n"
    "  -c, --check           read checksum lines from the FILEs and check them\n"
    "      --tag             print BSD-style lines: HASH2-128 (NAME) = HEX\n"
    "  -z, --zero            end each output line with NUL, not newline, and do\n"
    "                        not escape file names\n"
    "  -j, --jobs N          hash up to N files at once (default: the CPUs this\n"
    "                        process may run on); output keeps the FILEs' order\n"
    "  -r, --recursive       hash the files below directories, by name, bytewise\n"
    "  -L, --dereference     with -r, follow symbolic links (default: skip them)\n"
    "\n"
    "The following options are useful only when verifying checksums:\n"
    "      --ignore-missing  don't fail or report status for missing files\n"
    "      --quiet           don't print OK for each successfully verified file\n"
    "      --status          don't output anything, status code shows success\n"
    "      --strict          exit non-zero for improperly formatted checksum lines\n"
    "  -w, --warn            warn about improperly formatted checksum lines\n"
    "\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "A line is 'HEX  NAME' (32 hex digits, 16 with --bits 64) or, with --tag,\n"
    "'HASH2-128 (NAME) = HEX'; a NAME holding a newline, a carriage return or a\n"
    "backslash is escaped and its line starts with a backslash. --check reads\n"
    "both forms, each line at the width it records. The exit status is 0 when\n"
    "every file was read (and, with --check, matched), 1 otherwise.\n"
    "Full documentation: man hash2sum\n";

// Ignores a failed write: the stream remembers it, and flushed_output reports it.
void print_usage_line(const char* program) noexcept {
    std::fprintf(stdout, "Usage: %s [OPTION]... [FILE]...\n", program);
}

// A null message means the diagnostic is already out, from getopt or from a caller that had to
// format it, and just the hint is added.
int usage_error(const char* program, const char* message) noexcept {
    if (message != nullptr) {
        std::fprintf(stderr, "%s: %s\n", program, message);
    }
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 1;
}

// The outcome of --help or --version once standard output is flushed: a
// failure, said as coreutils says it, if it could not be written.
parse_outcome flushed_output(const char* program) noexcept {
    // Both tests are needed: fflush finds an error in what is still buffered, ferror one from an
    // earlier write that a later flush would not repeat.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return parse_outcome::exit_success;
    }
    std::fprintf(stderr, "%s: write error\n", program);
    return parse_outcome::exit_failure;
}

// A count from `least` to `most` in decimal, or 0.
unsigned parse_count(const char* text, unsigned least, unsigned most) noexcept {
    unsigned long value = 0;
    if (*text == '\0') {
        return 0;
    }
    for (; *text != '\0'; ++text) {
        // Testing value before it is multiplied bounds it at most * 10 + 9, so long input cannot
        // overflow. With most 1024, "99999" stops at the fifth digit because 9999 is already over;
        // "10240" gets through the loop and fails the range test below. Signs and spaces are
        // refused, leading zeros are not.
        if (*text < '0' || *text > '9' || value > most) {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    // Since 0 stands for failure, `least` has to be 1 or more for the caller to tell the two
    // apart.
    return value >= least && value <= most ? static_cast<unsigned>(value) : 0;
}

// Prefers the affinity mask, which respects limits such as taskset, then the count of online CPUs,
// then 1; the result is never 0.
unsigned cpus_available() noexcept {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

// The first option set that is meaningful only with --check, or null.
const char* check_only_option(const options& o) noexcept {
    // The order is that of this list, not of the command line: `-w --quiet` names --quiet.
    return o.ignore_missing ? "--ignore-missing"
           : o.quiet        ? "--quiet"
           : o.status       ? "--status"
           : o.strict       ? "--strict"
           : o.warn         ? "--warn"
                            : nullptr;
}

}  // namespace

// Only sets fields and never resets them, so *o should arrive with its defaults; after
// exit_failure it may be partly filled.
parse_outcome parse_options(int argc, char** argv, const char* program, options* o) noexcept {
    constexpr unsigned most_jobs = 1024;
    int c = 0;
    // A short option needs its letter here as well as in long_options; the colon gives -j its
    // argument.
    while ((c = getopt_long(argc, argv, "czj:rLw", long_options, nullptr)) != -1) {
        switch (c) {
        case bits_option:
            if (std::strcmp(optarg, "64") != 0 && std::strcmp(optarg, "128") != 0) {
                std::fprintf(stderr, "%s: invalid --bits argument '%s' (64 or 128)\n", program,
                             optarg);
                usage_error(program, nullptr);
                return parse_outcome::exit_failure;
            }
            // Only "64" and "128" get this far, so the first character decides.
            o->bits = optarg[0] == '6' ? 64 : 128;
            // Lets an explicit --bits 128 be told from the default of 128.
            o->bits_given = true;
            break;
        case 'c': o->check = true; break;
        case tag_option: o->tag = true; break;
        case 'z': o->zero = true; break;
        case quiet_option: o->quiet = true; break;
        case status_option: o->status = true; break;
        case strict_option: o->strict = true; break;
        case 'w': o->warn = true; break;
        case ignore_missing_option: o->ignore_missing = true; break;
        case 'j':
            // A repeated -j overwrites the earlier one. Zero is outside the range, so it can mean
            // both a bad argument here and "not given" after the loop.
            o->jobs = parse_count(optarg, 1, most_jobs);
            if (o->jobs == 0) {
                std::fprintf(stderr, "%s: invalid --jobs argument '%s' (1 to %u)\n", program,
                             optarg, most_jobs);
                usage_error(program, nullptr);
                return parse_outcome::exit_failure;
            }
            break;
        case 'r': o->recursive = true; break;
        case 'L': o->dereference = true; break;
        // Ends the parse at once: in `--help --bogus` the second option is never looked at.
        case help_option:
            print_usage_line(program);
            std::fputs(help_text, stdout);
            return flushed_output(program);
        case version_option:
            std::printf("hash2sum (hash2) %d.%d.%d\n", HASH2_VERSION_MAJOR, HASH2_VERSION_MINOR,
                        HASH2_VERSION_PATCH);
            return flushed_output(program);
        default:  // getopt has said what is wrong
            usage_error(program, nullptr);
            return parse_outcome::exit_failure;
        }
    }
    // Waiting for the end of the loop makes `-L -r` and `-r -L` equal. Only the first conflict in
    // the chain is reported.
    const char* misplaced = nullptr;
    if (o->check && o->tag) {
        misplaced = "the --tag option is meaningless when verifying checksums";
    } else if (o->check && o->zero) {
        misplaced = "the --zero option is not supported when verifying checksums";
    } else if (o->check && o->recursive) {
        misplaced = "the --recursive option is meaningless when verifying checksums";
    } else if (o->dereference && !o->recursive) {
        misplaced = "the --dereference option is meaningful only with --recursive";
    }
    if (misplaced != nullptr) {
        usage_error(program, misplaced);
        return parse_outcome::exit_failure;
    }
    // The message contains the option's name, so it is formatted here and usage_error gets null.
    if (!o->check && check_only_option(*o) != nullptr) {
        std::fprintf(stderr, "%s: the %s option is meaningful only when verifying checksums\n",
                     program, check_only_option(*o));
        usage_error(program, nullptr);
        return parse_outcome::exit_failure;
    }
    // Still 0 only when --jobs was not given. The CPU count is held to the same limit as the
    // option: 2048 CPUs give 1024 jobs.
    if (o->jobs == 0) {
        o->jobs = cpus_available();
        o->jobs = o->jobs > most_jobs ? most_jobs : o->jobs;
    }
    // Valid only once getopt_long has returned -1; equals argc when no FILE was named.
    o->first_operand = optind;
    return parse_outcome::run;
}

}  // namespace hash2sum
