// SPDX-License-Identifier: MIT
// hash2sum run as a real process in a directory of its own: its lines and
// check results against tables, its values against the library's stream,
// its failures (real ones, and faults injected into a second build of the
// tool where a real one cannot be made on demand), and its order under -j.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <hash2/hash2.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Each test writes files into a fresh temporary directory, describes a command in a run_options
// and hands it to run(), which forks the tool there and returns a run_result with exit status,
// both outputs and peak memory. The expected text is put together in the test process: checksums
// by stream_hex(), messages by said(), the rest as literals, and mostly compared as whole strings,
// so a changed space or an extra message fails. Faults reach the second build through one
// environment variable that run() sets or leaves out.
extern char** environ;
#include "memory_files.hpp"

namespace {

namespace fs = std::filesystem;

// Set in a cross build: the tool is a foreign executable run through this
// user-mode emulator.
constexpr std::string_view emulator = HASH2SUM_EMULATOR;
// Decides in run() how the child is started, and skips the memory test, where the emulator's own
// memory would be counted.
constexpr bool emulated = !emulator.empty();

// The two seeds stream_hex() starts from. They have to equal the pair the tool uses by itself, or
// the checksum comparisons below fail.
constexpr std::uint64_t seed_a = 0;
constexpr std::uint64_t seed_b = 0x9E3779B97F4A7C15u;

// Where the child's standard output goes. The first kind is read back into run_result::out; the
// other two make writes fail, with ENOSPC and with EPIPE, and leave out empty.
enum class output_kind { capture, full_device, closed_pipe };

// The default values let a test name just the members it sets, as in {.args = {"a"}}. Designated
// initialisers must follow the order of declaration, so moving a member breaks the calls that name
// it after a later one.
struct run_options {
    std::vector<std::string> args = {};
    std::string input = {};
    // False gives the child a file on standard input, which has an offset and can be read at any
    // position; true gives it a pipe, which can only be read forward.
    bool input_through_pipe = false;
    output_kind output = output_kind::capture;
    std::string fault = {};  // HASH2SUM_FAULT, for the build with injected faults
};

struct run_result {
    int status = -1;  // exit status, or minus the signal
    std::string out;
    std::string err;
    long peak_kib = 0;  // the child's peak resident memory
};

using test_files::memory_file;
using test_files::read_back;

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a child is started. A file of the same name is replaced.
void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Bytes that differ at every position of a block, so that a lost or
// repeated block changes the value.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes 0, 1 and 2 are 0, 131 and 262 & 0xFF = 6. Without the second term the bytes would
        // repeat every 256; with it byte 256 is 33536 + 1, which gives 1 where byte 0 is 0. The
        // sequence repeats after 251 * 256 = 64256 bytes, which divides no power of two, so
        // neighbouring blocks of such a size differ.
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

// "STEM" followed by n (built by appending: g++ 12 at -O3 warns, wrongly, of
// an overlapping copy in "STEM" + std::to_string(n)).
std::string numbered(const char* stem, std::size_t n) {
    std::string name = stem;
    name += std::to_string(n);
    return name;
}

std::string stream_hex(const std::string& bytes, unsigned bits) {
    hash2_stream s;
    hash2_init(&s, seed_a, seed_b);
    hash2_update(&s, bytes.data(), bytes.size());
    // The longest value is 32 digits and the terminator. Both formats pad with zeros to 16 digits
    // a word, so a small word keeps its full width; without that, such a value would lose digits
    // and match no line of the tool.
    char hex[40];
    if (bits == 64) {
        std::snprintf(hex, sizeof hex, "%016" PRIx64, hash2_final(&s, nullptr));
    } else {
        std::uint64_t second = 0;
        const std::uint64_t first = hash2_final(&s, &second);
        std::snprintf(hex, sizeof hex, "%016" PRIx64 "%016" PRIx64, first, second);
    }
    return hex;
}

// The fixture is built anew for each test, so names such as "a" and "SUMS" can be used again in
// the next one without meeting old contents.
class Hash2sumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the signal ignored, a write in run() to a child that has stopped reading returns an
        // error and does not kill the test process. Ignored signals stay ignored across exec, so
        // the tool too starts that way and can meet a closed pipe as the error EPIPE, which the
        // write error test expects.
        signal(SIGPIPE, SIG_IGN);
        // An array, not a pointer to a literal, since mkdtemp writes the chosen name over the X
        // characters.
        char name[] = "/tmp/hash2sum-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void file(const std::string& name, const std::string& contents) {
        // A name may hold directories: "t/a/z" makes t and t/a first. Directories already there
        // are no error, so a test can write the same file again.
        fs::create_directories((dir_ / name).parent_path());
        write_file(dir_ / name, contents);
    }

    // Runs the tool (or its build with faults) in the test's directory.
    run_result run(const run_options& o, const char* program = HASH2SUM_PATH) {
        // Through an emulator, `-0` hands the name on as the tool's argv[0].
        std::vector<std::string> words = {"hash2sum"};
        if (emulated) {
            words = {std::string(emulator), "-0", "hash2sum", program};
        }
        words.insert(words.end(), o.args.begin(), o.args.end());
        // The pointers lead into the strings of words, so that vector must not change from here
        // until exec; the same holds for envp and env_strings below. Both lists end in a null
        // pointer, as exec requires.
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            // A HASH2SUM_FAULT inherited from the caller's environment is dropped, so that a run
            // without a fault has none, and one with a fault has a single value. Searching
            // backwards from position 0 finds the text only at the very start of the entry.
            if (std::string(*e).rfind("HASH2SUM_FAULT=", 0) != 0) {
                env_strings.push_back(*e);
            }
        }
        if (!o.fault.empty()) {
            env_strings.push_back("HASH2SUM_FAULT=" + o.fault);
        }
        std::vector<char*> envp;
        for (std::string& e : env_strings) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        // What the child writes is read after it has ended, so the captured outputs need a target
        // that takes any length with no reader. A pipe would fill up and leave the child blocked
        // while the parent waits for it.
        int out = -1;
        int out_pipe[2] = {-1, -1};
        switch (o.output) {
        case output_kind::capture: out = memory_file(""); break;
        case output_kind::full_device: out = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
        case output_kind::closed_pipe:
            EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
            // The read end is closed before the fork, so no reader is left and the child's first
            // write already fails.
            close(out_pipe[0]);
            out = out_pipe[1];
            break;
        }
        const int err = memory_file("");
        int in = -1;
        int in_pipe[2] = {-1, -1};
        if (o.input_through_pipe) {
            // O_CLOEXEC matters most for the write end: if the tool inherited it, its own standard
            // input would never come to an end. The copies made by dup2 in the child do not carry
            // the flag and so survive exec.
            EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
            in = in_pipe[0];
        } else {
            in = memory_file(o.input);
        }
        // Made before the fork, like argv and envp, so that the child allocates nothing between
        // fork and exec.
        const std::string where = dir_.string();
        const pid_t child = fork();
        if (child == 0) {
            // A process group of its own keeps signals sent to the test's group, such as an
            // interrupt from the terminal, away from the child.
            setpgid(0, 0);
            if (chdir(where.c_str()) != 0) {
                // _exit skips the exit handlers and the buffered output copied from the parent,
                // which would otherwise appear twice. A status of 126 tells of a failed chdir, 127
                // below of a failed exec; no test expects either.
                _exit(126);
            }
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (emulated) {
                // The emulator may be a bare name, looked up in PATH. The direct call below takes
                // the tool by its path while argv[0] stays "hash2sum", the name its messages are
                // expected to begin with.
                execvpe(argv[0], argv.data(), envp.data());
            } else {
                execve(program, argv.data(), envp.data());
            }
            _exit(127);
        }
        EXPECT_GT(child, 0);
        if (o.input_through_pipe) {
            // The child now holds the last read end. If the parent kept its own, writing to a
            // child that had ended early would block on a full pipe instead of failing.
            close(in_pipe[0]);
            std::size_t written = 0;
            // A pipe takes less than the larger inputs at once, so write may accept a part, and
            // the loop goes on from there. An error ends it without a failure of its own; the
            // status and output of the child are left to tell.
            while (written < o.input.size()) {
                const ssize_t n =
                    write(in_pipe[1], o.input.data() + written, o.input.size() - written);
                if (n <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            // Closing the last write end is what gives the child its end of input; before wait4,
            // or both processes would wait for each other.
            close(in_pipe[1]);
        } else {
            close(in);
        }
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child. The total over all children would carry the
        // peak of an earlier run into a later one.
        wait4(child, &status, 0, &usage);
        run_result r;
        // A child killed by signal 11 gives -11, which no exit status, from 0 to 255, can be
        // mistaken for.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        r.peak_kib = usage.ru_maxrss;
        if (o.output == output_kind::capture) {
            r.out = read_back(out);
        } else {
            close(out);
        }
        r.err = read_back(err);
        return r;
    }

    fs::path dir_;
};

const std::string program = "hash2sum";  // the name it is run by

// A message of the tool's, after its name.
std::string said(const std::string& message) {
    // Names that the tool quotes are passed in already quoted, since nothing is escaped here.
    return program + ": " + message + "\n";
}

TEST_F(Hash2sumTest, ValuesAreTheLibraryStreamUnderTheDefaultSeeds) {
    // The sizes lie on both sides of 32 bytes and of 256 KiB (262143, 262144 and 262145), with the
    // empty file and, at 1048583, four spans of 256 KiB and 7 bytes over.
    const std::size_t sizes[] = {
        0, 1, 31, 32, 33, 4096, (256u << 10) - 1, 256u << 10, (256u << 10) + 1, (1u << 20) + 7};
    for (const unsigned bits : {128u, 64u}) {
        std::vector<std::string> args = {"--bits", std::to_string(bits)};
        std::string expected;
        for (const std::size_t size : sizes) {
            const std::string name = numbered("f", size);
            file(name, pattern(size));
            args.push_back(name);
            expected += stream_hex(pattern(size), bits) + "  " + name + "\n";
        }
        SCOPED_TRACE(bits);
        // One command hashes the whole list, so this also checks that one file's state does not
        // run into the next one's value.
        const run_result r = run({.args = args});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected);
    }
    // The same bytes through a pipe and as a file on standard input, and
    // a file large enough to be read by threads of its own, ending in a
    // part block.
    const std::string large = pattern((40u << 20) + 5);
    file("large", large);
    EXPECT_EQ(run({.args = {"large"}}).out, stream_hex(large, 128) + "  large\n");
    // Input read from standard input is listed under the name "-", whether no file is named or "-"
    // is given.
    EXPECT_EQ(run({.input = large, .input_through_pipe = true}).out,
              stream_hex(large, 128) + "  -\n");
    const std::string bytes = pattern((3u << 20) + 5);
    const std::string line = stream_hex(bytes, 128) + "  -\n";
    EXPECT_EQ(run({.input = bytes, .input_through_pipe = true}).out, line);
    EXPECT_EQ(run({.input = bytes}).out, line);
    EXPECT_EQ(run({.args = {"-"}, .input = bytes}).out, line);
}

// Each `-` reads what the one before it left: after a pipe is drained, the
// value of no bytes; under -j as under -j 1, and listed twice in a check.
TEST_F(Hash2sumTest, StandardInputTwiceIsReadInTurn) {
    const std::string bytes = pattern((3u << 20) + 5);
    const std::string lines = stream_hex(bytes, 128) + "  -\n" + stream_hex("", 128) + "  -\n";
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        run_result r =
            run({.args = {"-j", jobs, "-", "-"}, .input = bytes, .input_through_pipe = true});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, lines);
        file("SUMS", lines);
        // The check lines come from SUMS, so standard input is free to supply the data that both
        // "-" lines name.
        r = run({.args = {"-c", "-j", jobs, "SUMS"}, .input = bytes, .input_through_pipe = true});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "-: OK\n-: OK\n");
        // A file on standard input, large enough to be read at offsets by
        // threads of its own, is left at its end as well.
        const std::string large = pattern((20u << 20) + 5);
        // Reads at offsets do not move the file's own position. Unless the tool moves it to the
        // end afterwards, the second "-" would hash the 20 MiB again and not the empty input
        // expected here.
        r = run({.args = {"-j", jobs, "-", "-"}, .input = large});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, stream_hex(large, 128) + "  -\n" + stream_hex("", 128) + "  -\n");
    }
}

TEST_F(Hash2sumTest, LineForms) {
    file("a", "abc");
    file("b c", "");
    file("n\nl", "x");
    file("back\\slash", "y");
    file("c\rr", "z");
    const std::string a = stream_hex("abc", 128), a64 = stream_hex("abc", 64);
    const std::string e = stream_hex("", 128), x = stream_hex("x", 128);
    const std::string y = stream_hex("y", 128), z = stream_hex("z", 128);
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // A name with a line feed, a carriage return or a backslash has it written as an escape, and
    // the line then starts with a backslash, before the tag too if there is one. Under -z the
    // lines end in a zero byte and names stay as they are, since no file name can hold that byte.
    // The zero is added as std::string(1, '\0') because a literal would be cut off there.
    const row rows[] = {
        {{"a", "b c"}, a + "  a\n" + e + "  b c\n"},
        {{"--bits", "64", "a"}, a64 + "  a\n"},
        {{"n\nl", "back\\slash", "c\rr"},
         "\\" + x + "  n\\nl\n\\" + y + "  back\\\\slash\n\\" + z + "  c\\rr\n"},
        {{"--tag", "a", "n\nl"}, "HASH2-128 (a) = " + a + "\n\\HASH2-128 (n\\nl) = " + x + "\n"},
        {{"--tag", "--bits", "64", "a"}, "HASH2-64 (a) = " + a64 + "\n"},
        {{"-z", "a", "n\nl"},
         a + "  a" + std::string(1, '\0') + x + "  n\nl" + std::string(1, '\0')},
        {{"--tag", "-z", "back\\slash"}, "HASH2-128 (back\\slash) = " + y + std::string(1, '\0')},
        {{"a", "a"}, a + "  a\n" + a + "  a\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args.back());
        const run_result got = run({.args = r.args});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, r.out);
    }
}

// Every line hash2sum writes is read back by --check to the same file.
TEST_F(Hash2sumTest, ItsOwnLinesCheckInEveryForm) {
    // The last two names hold the punctuation of the tagged form. "(x) = y" gives "HASH2-128 ((x)
    // = y) = " and the digits, where a reader that stopped at the first ") = " would take "(x" for
    // the name.
    const std::vector<std::string> names = {"plain", "sp ace", "n\nl",   "back\\slash",
                                            "c\rr",  "paren)", "(x) = y"};
    for (const std::string& n : names) {
        // The contents follow from the name, so a line that led to another of these files would be
        // a mismatch.
        file(n, n + n);
    }
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, {"--tag"}, {"--bits", "64"}, {"--tag", "--bits", "64"}}) {
        std::vector<std::string> args = form;
        args.insert(args.end(), names.begin(), names.end());
        const run_result sums = run({.args = args});
        // Fatal, as the check below means nothing if the lines were not produced.
        ASSERT_EQ(sums.status, 0);
        file("SUMS", sums.out);
        const run_result checked = run({.args = {"-c", "SUMS"}});
        EXPECT_EQ(checked.status, 0) << sums.out << checked.err;
        EXPECT_EQ(checked.err, "");
        std::string expected;
        for (const std::string& n : names) {
            const bool escaped = n.find_first_of("\n\r\\") != std::string::npos;
            std::string shown = n;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const char c = shown[i];
                if (c == '\n' || c == '\r' || c == '\\') {
                    shown.replace(i, 1, c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\\\");
                    // Steps over the second character just put in. The backslash of "back\slash",
                    // at index 4, becomes two at 4 and 5; without this step the one at 5 would be
                    // doubled in turn, and the loop would not end.
                    ++i;
                }
            }
            expected += (escaped ? "\\" : "") + shown + ": OK\n";
        }
        EXPECT_EQ(checked.out, expected);
    }
}

TEST_F(Hash2sumTest, CheckFileCases) {
    file("a", "abc");
    file("b", "bcd");
    const std::string a = stream_hex("abc", 128), a64 = stream_hex("abc", 64);
    const std::string b = stream_hex("bcd", 128);
    // As many digits as a 128-bit value has, so that the line is well formed and fails by its
    // value, not by its form.
    const std::string wrong(32, '0');
    std::string upper_a = a;
    for (char& c : upper_a) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Output and messages are kept apart: the verdict on each file goes to standard output, while
    // warnings, summaries and causes go to standard error.
    struct row {
        const char* what;
        std::string sums;
        std::vector<std::string> options;
        int status;
        std::string out;
        std::string err;
    };
    // A mismatch, an unreadable file or a check file without one usable line gives status 1;
    // malformed lines beside good ones do so just under --strict. Passed-over lines still count
    // for the numbers: in "passed over, numbered" the good line is the third, the line with a lone
    // carriage return the fourth, "#x" the fifth and "  y" the sixth, hence "SUMS: 6". --status
    // silences verdicts and summaries, but not the cause of a failed open.
    const row rows[] = {
        {"both forms", a + "  a\nHASH2-128 (b) = " + b + "\n", {}, 0, "a: OK\nb: OK\n", ""},
        {"the 64-bit forms",
         a64 + "  a\nHASH2-64 (a) = " + a64 + "\n",
         {},
         0,
         "a: OK\na: OK\n",
         ""},
        {"binary marker, blanks before, upper case",
         "  " + a + " *a\n" + upper_a + "  a\n",
         {},
         0,
         "a: OK\na: OK\n",
         ""},
        {"CRLF lines", a + "  a\r\nHASH2-128 (b) = " + b + "\r\n", {}, 0, "a: OK\nb: OK\n", ""},
        {"a mismatch",
         a + "  a\n" + wrong + "  b\n",
         {},
         1,
         "a: OK\nb: FAILED\n",
         said("WARNING: 1 computed checksum did NOT match")},
        {"two mismatches",
         wrong + "  a\n" + wrong + "  b\n",
         {},
         1,
         "a: FAILED\nb: FAILED\n",
         said("WARNING: 2 computed checksums did NOT match")},
        {"a missing file",
         a + "  a\n" + a + "  gone\n",
         {},
         1,
         "a: OK\ngone: FAILED open or read\n",
         said("gone: No such file or directory") +
             said("WARNING: 1 listed file could not be read")},
        {"a missing file ignored",
         a + "  a\n" + a + "  gone\n",
         {"--ignore-missing"},
         0,
         "a: OK\n",
         ""},
        {"only missing files ignored",
         a + "  gone\n",
         {"--ignore-missing"},
         1,
         "",
         said("SUMS: no file was verified")},
        {"only missing files ignored, status",
         a + "  gone\n",
         {"--ignore-missing", "--status"},
         1,
         "",
         ""},
        {"a malformed line",
         a + "  a\nnot a line\n",
         {},
         0,
         "a: OK\n",
         said("WARNING: 1 line is improperly formatted")},
        {"malformed lines, strict",
         "x\n" + a + "  a\ny\n",
         {"--strict"},
         1,
         "a: OK\n",
         said("WARNING: 2 lines are improperly formatted")},
        {"malformed lines, warned",
         "x\n" + a + "  a\n",
         {"-w"},
         0,
         "a: OK\n",
         said("SUMS: 1: improperly formatted hash2 checksum line") +
             said("WARNING: 1 line is improperly formatted")},
        {"blank and comment lines passed over, numbered",
         "\n# c\n" + a + "  a\r\n\r\n#x\n  y\n",
         {"--strict", "-w"},
         1,
         "a: OK\n",
         said("SUMS: 6: improperly formatted hash2 checksum line") +
             said("WARNING: 1 line is improperly formatted")},
        {"blank and comment lines only",
         "\n#\n",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"no checksum line",
         "x\n\n",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"empty check file",
         "",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"quiet",
         a + "  a\n" + wrong + "  b\n",
         {"--quiet"},
         1,
         "b: FAILED\n",
         said("WARNING: 1 computed checksum did NOT match")},
        {"status",
         a + "  a\n" + wrong + "  b\n" + a + "  gone\nx\n",
         {"--status"},
         1,
         "",
         said("gone: No such file or directory")},
        {"status, all well", a + "  a\n", {"--status"}, 0, "", ""},
        // A 64-bit value is never read as part of a 128-bit one, nor a tag
        // of one width with digits of the other.
        {"64-bit digits under the 128-bit tag",
         "HASH2-128 (a) = " + a64 + "\n",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"128-bit digits under the 64-bit tag",
         "HASH2-64 (a) = " + a + "\n",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"64-bit lines refused by --bits 128",
         a64 + "  a\n" + a + "  a\n",
         {"--bits", "128"},
         0,
         "a: OK\n",
         said("WARNING: 1 line is improperly formatted")},
        {"128-bit lines refused by --bits 64",
         a64 + "  a\n" + a + "  a\n",
         {"--bits", "64"},
         0,
         "a: OK\n",
         said("WARNING: 1 line is improperly formatted")},
        {"the 64-bit value of another file",
         a64 + "  b\n",
         {},
         1,
         "b: FAILED\n",
         said("WARNING: 1 computed checksum did NOT match")},
        {"digits of neither width",
         a.substr(0, 24) + "  a\n",
         {},
         1,
         "",
         said("SUMS: no properly formatted checksum lines found")},
        {"a bad escape",
         "\\" + a + "  a\\x\n" + a + "  a\n",
         {},
         0,
         "a: OK\n",
         said("WARNING: 1 line is improperly formatted")},
        {"one space, as sha256sum -c reads it",
         a + " a\n" + a + "\t a\n" + a + "   a\n" + a + " **a\n",
         {},
         1,
         "a: OK\na: OK\n a: FAILED open or read\n*a: FAILED open or read\n",
         said("' a': No such file or directory") + said("'*a': No such file or directory") +
             said("WARNING: 2 listed files could not be read")},
        {"last line without a line feed", a + "  a", {}, 0, "a: OK\n", ""},
        {"a directory",
         a + "  .\n",
         {},
         1,
         ".: FAILED open or read\n",
         said(".: Is a directory") + said("WARNING: 1 listed file could not be read")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // SUMS is replaced for each row, while a and b stay as they were written at the start.
        file("SUMS", r.sums);
        std::vector<std::string> args = r.options;
        args.insert(args.begin(), "-c");
        args.push_back("SUMS");
        const run_result got = run({.args = args});
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.out, r.out);
        EXPECT_EQ(got.err, r.err);
    }
}

TEST_F(Hash2sumTest, CheckFilesFromStandardInputAndMissing) {
    file("a", "abc");
    const std::string line = stream_hex("abc", 128) + "  a\n";
    // With no file named, -c takes its check lines from standard input, as it does for "-" below.
    // Messages then call it 'standard input', in quotes because of the space.
    run_result r = run({.args = {"-c"}, .input = line});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a: OK\n");
    r = run({.args = {"-c", "-"}, .input = "x\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said("'standard input': no properly formatted checksum lines found"));
    file("SUMS", line);
    // A check file that cannot be opened sets the status to 1, but the files after it are still
    // checked.
    r = run({.args = {"-c", "none", "SUMS"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a: OK\n");
    EXPECT_EQ(r.err, said("none: No such file or directory"));
}

// One file among more notes than the ring holds: the file is hashed though
// no thread was started for it.
TEST_F(Hash2sumTest, OneCheckAmongManyWarningsEnds) {
    file("a", "abc");
    std::string sums = stream_hex("abc", 128) + "  a\n";
    // The good line comes first and 600 malformed ones follow, each with a warning of its own
    // under -w.
    for (int i = 0; i < 600; ++i) {
        sums += "x\n";
    }
    file("SUMS", sums);
    const run_result r = run({.args = {"-c", "-w", "-j", "4", "SUMS"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a: OK\n");
    // Just the end is compared, since the 600 warnings by line number stand before the summary.
    EXPECT_TRUE(r.err.ends_with(said("WARNING: 600 lines are improperly formatted"))) << r.err;
}

// Each failure names the file and its cause; the files after it are still
// hashed, and the status is 1.
TEST_F(Hash2sumTest, FailuresNameTheFileAndTheRestIsHashed) {
    file("a", "abc");
    fs::create_directory(dir_ / "d");
    const std::string a_line = stream_hex("abc", 128) + "  a\n";
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    // A plain name is shown bare and one with an apostrophe in double quotes; bytes that cannot be
    // shown become $'...' pieces a shell can read back, in octal where there is no short escape:
    // 0xE9 is 3 * 64 + 5 * 8 + 1, so \351. The bytes ED A0 80 have the shape of a three-byte
    // character but encode a surrogate, which UTF-8 does not allow, so they are escaped one by
    // one.
    const row rows[] = {
        {{"gone", "a"}, said("gone: No such file or directory")},
        {{"d", "a"}, said("d: Is a directory")},
        {{"it's gone", "a"}, said("\"it's gone\": No such file or directory")},
        {{"n\nl", "a"}, said("'n'$'\\n''l': No such file or directory")},
        {{"ab\n\t", "a"}, said("'ab'$'\\n\\t': No such file or directory")},
        // Bytes that are no part of a UTF-8 character are escaped too.
        {{"caf\xc3\xa9", "a"}, said("caf\xc3\xa9: No such file or directory")},
        {{"caf\xe9", "a"}, said("'caf'$'\\351': No such file or directory")},
        {{"\xed\xa0\x80 \xc3", "a"},
         said("''$'\\355\\240\\200'' '$'\\303': No such file or directory")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        const run_result got = run({.args = r.args});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, a_line);
        EXPECT_EQ(got.err, r.err);
    }
}

// The fault is bound to the name "big", so "a", hashed in the same run, shows that the failure
// does not spread to its neighbour.
TEST_F(Hash2sumTest, InjectedFaultsAreFailuresOfTheirFileOnly) {
    // A file read in the caller's buffer, and one read by threads of its own.
    for (const std::size_t size : {std::size_t{1} << 20, std::size_t{20} << 20}) {
        SCOPED_TRACE(size);
        const std::string big = pattern(size);
        file("big", big);
        file("a", "abc");
        const std::string a_line = stream_hex("abc", 128) + "  a\n";
        struct row {
            std::string fault;
            std::string err;
        };
        // The last two faults strike at the second read, after some bytes have been hashed; even
        // so no line for the file may appear on standard output.
        const row rows[] = {
            {"eacces:big", said("big: Permission denied")},
            {"eio:big", said("big: Input/output error")},
            {"truncate:big", said("big: file truncated while read")},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.fault);
            for (const char* jobs : {"1", "4"}) {
                // The truncate fault really cuts the file on disk to 4096 bytes, so it is written
                // again before each run; otherwise the next one would start with the short file.
                file("big", big);
                const run_result got =
                    run({.args = {"-j", jobs, "big", "a"}, .fault = r.fault}, HASH2SUM_FAULTS_PATH);
                EXPECT_EQ(got.status, 1);
                EXPECT_EQ(got.out, a_line);
                EXPECT_EQ(got.err, r.err);
            }
            // In a check, the same is a file that could not be read.
            file("big", big);
            // SUMS holds the right value of the full file, so a failure here comes from reading
            // and not from a mismatch.
            file("SUMS", stream_hex(big, 128) + "  big\n" + a_line);
            const run_result checked =
                run({.args = {"-c", "SUMS"}, .fault = r.fault}, HASH2SUM_FAULTS_PATH);
            EXPECT_EQ(checked.status, 1);
            EXPECT_EQ(checked.out, "big: FAILED open or read\na: OK\n");
            EXPECT_EQ(checked.err, r.err + said("WARNING: 1 listed file could not be read"));
        }
        // Without a fault the second build gives the tool's own result, and
        // with a size that claims more than the file holds, but does not
        // shrink, the end is the file's end.
        file("big", big);
        // An empty fault makes run() leave the variable out. Under the other, the 1 MiB file
        // claims 1048576 + 8192 = 1056768 bytes each time its status is asked for.
        for (const std::string fault : {"", "oversize:big"}) {
            SCOPED_TRACE(fault);
            const run_result clean = run({.args = {"big"}, .fault = fault}, HASH2SUM_FAULTS_PATH);
            EXPECT_EQ(clean.status, 0);
            EXPECT_EQ(clean.err, "");
            EXPECT_EQ(clean.out, stream_hex(big, 128) + "  big\n");
        }
    }
}

// A check file that fails part-way is reported, and its counts end with it:
// the next check file's summary is its own.
TEST_F(Hash2sumTest, ACheckFileReadErrorEndsItsCounts) {
    file("a", "abc");
    std::string mismatches;
    // Lines of 36 bytes are added until 262144 bytes are reached, which takes 7282 lines. The
    // fault fails the second read, so lines from the first one are judged before the error.
    while (mismatches.size() < (std::size_t{256} << 10)) {
        mismatches += std::string(32, '0') + "  a\n";
    }
    file("SUMS1", mismatches);
    file("SUMS2", stream_hex("abc", 128) + "  a\n");
    const run_result r = run({.args = {"-c", "--quiet", "SUMS1", "SUMS2"}, .fault = "eio:SUMS1"},
                             HASH2SUM_FAULTS_PATH);
    EXPECT_EQ(r.status, 1);
    // How many lines come before the error depends on the size of the tool's reads, so only the
    // first is compared.
    EXPECT_TRUE(r.out.starts_with("a: FAILED\n")) << r.out.substr(0, 100);
    // The single message shows that SUMS1's mismatches get no summary and are not carried over to
    // SUMS2, whose good line --quiet hides.
    EXPECT_EQ(r.err, said("SUMS1: Input/output error"));
}

// The files of /sys claim 4096 bytes and hold fewer.
TEST_F(Hash2sumTest, SysfsFilesEndWhereTheirBytesEnd) {
    const fs::path online = "/sys/devices/system/cpu/online";
    struct stat st {};
    // If the file claims no size, there is no gap between claim and contents to test, so the test
    // is skipped.
    if (stat(online.c_str(), &st) != 0 || st.st_size == 0) {
        GTEST_SKIP() << online << " is absent or claims no size";
    }
    std::ifstream in(online, std::ios::binary);
    // Read up to the end of the stream, without asking for the size, which is the very thing that
    // is wrong here.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const run_result r = run({.args = {online.string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, stream_hex(bytes, 128) + "  " + online.string() + "\n");
}

// Two lines are to be written, but the error is expected once. The closed pipe case relies on
// SetUp() ignoring SIGPIPE; with its default action the signal would end the child before any
// message.
TEST_F(Hash2sumTest, WriteErrorsAreReportedWithStatusOne) {
    file("a", "abc");
    for (const output_kind kind : {output_kind::full_device, output_kind::closed_pipe}) {
        const run_result r = run({.args = {"a", "a"}, .output = kind});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  said(kind == output_kind::full_device ? "write error: No space left on device"
                                                        : "write error: Broken pipe"));
    }
    file("SUMS", stream_hex("abc", 128) + "  a\n");
    const run_result r = run({.args = {"-c", "SUMS"}, .output = output_kind::full_device});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said("write error: No space left on device"));
}

TEST_F(Hash2sumTest, UsageErrors) {
    struct row {
        std::vector<std::string> args;
        std::string first_line;
    };
    // The first two rows are values outside their range, the next five are options that do not fit
    // the mode, and the last is unknown. In each case nothing is hashed, and the message is
    // followed by the hint at --help added in the loop.
    const row rows[] = {
        {{"--bits", "32"}, said("invalid --bits argument '32' (64 or 128)")},
        {{"-j", "0"}, said("invalid --jobs argument '0' (1 to 1024)")},
        {{"-c", "--tag"}, said("the --tag option is meaningless when verifying checksums")},
        {{"-c", "-z"}, said("the --zero option is not supported when verifying checksums")},
        {{"--quiet"}, said("the --quiet option is meaningful only when verifying checksums")},
        {{"-w"}, said("the --warn option is meaningful only when verifying checksums")},
        {{"-L"}, said("the --dereference option is meaningful only with --recursive")},
        {{"--bogus"}, said("unrecognized option '--bogus'")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        const run_result got = run({.args = r.args});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, r.first_line + "Try '" + program + " --help' for more information.\n");
    }
    EXPECT_EQ(run({.args = {"--version"}}).out, "hash2sum (hash2) 1.0.0\n");
    EXPECT_EQ(run({.args = {"--help"}}).status, 0);
    // Text that could not be delivered is a failure here as well; unlike for checksum lines, the
    // message gives no cause.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const run_result r = run({.args = {option}, .output = output_kind::full_device});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, said("write error"));
    }
}

// Files of very different sizes, hashed at once, come out in the order
// given, whatever order they finish in.
TEST_F(Hash2sumTest, OutputKeepsTheArgumentOrderUnderJobs) {
    std::vector<std::string> args = {"-j", "4"};
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Files 0, 50, 100 and so on to 250 have 4 MiB and a few bytes, the others 7 * i bytes, at
        // most 2093. The small files after a large one can therefore finish before it and have to
        // wait for their turn.
        const std::size_t size = i % 50 == 0 ? (std::size_t{4} << 20) + static_cast<std::size_t>(i)
                                             : static_cast<std::size_t>(i * 7);
        const std::string name = numbered("f", static_cast<std::size_t>(i));
        const std::string bytes = pattern(size).substr(0, size);
        file(name, bytes);
        args.push_back(name);
        if (i == 150) {
            args.push_back("gone");  // a failure in the middle keeps its place too
        }
        expected += stream_hex(bytes, 128) + "  " + name + "\n";
    }
    // The messages go to standard error, so the missing file leaves no gap in the expected lines
    // but still makes the status 1.
    const run_result r = run({.args = args});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, said("gone: No such file or directory"));
    // Replaces the number after -j: one job must give the same lines as four.
    args[1] = "1";
    EXPECT_EQ(run({.args = args}).out, expected);
}

TEST_F(Hash2sumTest, RecursiveWalkIsBytewiseAndSkipsLinks) {
    file("t/b", "1");
    file("t/a-c", "2");
    file("t/a/z", "3");
    file("t/a/B", "4");
    file("t/\xc3\xa9", "5");
    fs::create_symlink("b", dir_ / "t/link");
    fs::create_symlink("../t/a", dir_ / "t/dirlink");
    // A plain open of a FIFO for reading waits until there is a writer, and here none comes, so a
    // walk that did not pass it over could hang.
    ASSERT_EQ(mkfifo((dir_ / "t/fifo").c_str(), 0600), 0);
    const auto line = [](const std::string& bytes, const std::string& name) {
        return stream_hex(bytes, 128) + "  " + name + "\n";
    };
    // Names are sorted within their directory, not as whole paths: "a" comes before "a-c", so the
    // contents of t/a come first, although '-' (0x2D) is less than '/' (0x2F). Bytes compare as
    // unsigned: 'B' (0x42) is before 'z', and the name starting with 0xC3 is last, where signed
    // characters would put it first. The links and the FIFO are left out without a message.
    const std::string walked = line("4", "t/a/B") + line("3", "t/a/z") + line("2", "t/a-c") +
                               line("1", "t/b") + line("5", "t/\xc3\xa9");
    run_result r = run({.args = {"-r", "t"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, walked);
    // The slash given at the end is not doubled in the names.
    EXPECT_EQ(run({.args = {"-r", "t/"}}).out, walked);
    // Followed with -L: the link to a directory is walked, the one to a
    // file hashed.
    r = run({.args = {"-r", "-L", "t"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line("4", "t/a/B") + line("3", "t/a/z") + line("2", "t/a-c") +
                         line("1", "t/b") + line("4", "t/dirlink/B") + line("3", "t/dirlink/z") +
                         line("1", "t/link") + line("5", "t/\xc3\xa9"));
    // A link back into the walk is reported, and the walk goes on.
    fs::create_symlink(".", dir_ / "t/a/up");
    r = run({.args = {"-r", "-L", "t/a"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line("4", "t/a/B") + line("3", "t/a/z"));
    EXPECT_EQ(r.err, said("t/a/up: Too many levels of symbolic links"));
    // Without -r a directory is a failure; the sums of a walk check.
    file("SUMS", walked);
    r = run({.args = {"-c", "SUMS"}});
    EXPECT_EQ(r.status, 0);
}

// A directory that another process turns into a symbolic link after the walk
// has read its parent is passed over, as links are, unless -L follows links.
TEST_F(Hash2sumTest, ADirectorySwappedForALinkIsFollowedOnlyWithL) {
    const auto line = [](const std::string& bytes, const std::string& name) {
        return stream_hex(bytes, 128) + "  " + name + "\n";
    };
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        // The run before has moved t/d to t/d.moved and left a link in its place, so the tree is
        // built afresh; on the first pass there is nothing to remove.
        fs::remove_all(dir_ / "t");
        file("t/d/f", "1");
        file("t/g", "2");
        std::vector<std::string> args = {"-r", "t"};
        if (follow) {
            args.push_back("-L");
        }
        const run_result r = run({.args = args, .fault = "symlink:t/d"}, HASH2SUM_FAULTS_PATH);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // With -L the file is reached through the new link and keeps the name t/d/f. t/d.moved is
        // not listed in either case, because t had been read before the move.
        EXPECT_EQ(r.out, (follow ? line("1", "t/d/f") : "") + line("2", "t/g"));
    }
}

// Memory stays bounded: one large file or many files take the read
// buffers, not their sizes.
TEST_F(Hash2sumTest, PeakMemoryDoesNotGrowWithTheFiles) {
    if (HASH2SUM_SANITIZED || emulated) {
        GTEST_SKIP() << "the sanitizers' or the emulator's own memory would be measured";
    }
    // Three times the 32 MiB allowed below, so holding the whole file in memory would break the
    // limit.
    file("big", std::string(std::size_t{96} << 20, 'x'));
    std::vector<std::string> args = {"-j", "4", "big"};
    for (int i = 0; i < 2000; ++i) {
        file(numbered("s/", static_cast<std::size_t>(i)),
             std::string(static_cast<std::size_t>(i), 'y'));
    }
    args.push_back("-r");
    args.push_back("s");
    const run_result r = run({.args = args});
    EXPECT_EQ(r.status, 0);
    // ru_maxrss counts in KiB on Linux, so 32 * 1024 stands for 32 MiB.
    EXPECT_LT(r.peak_kib, 32 * 1024) << "peak resident memory in KiB";
    // Nor with the jobs, over many files each large enough to be read by
    // threads of their own (sparse: zeros that take no disk).
    args = {"-j", "32"};
    // 32 files of 24 MiB make 768 MiB against a limit of 40 MiB. That is little more than 1 MiB
    // for each of the 32 jobs, so large buffers per job would show.
    for (int i = 0; i < 32; ++i) {
        const std::string name = numbered("large", static_cast<std::size_t>(i));
        file(name, "");
        fs::resize_file(dir_ / name, std::uintmax_t{24} << 20);
        args.push_back(name);
    }
    const run_result wide = run({.args = args});
    EXPECT_EQ(wide.status, 0);
    EXPECT_LT(wide.peak_kib, 40 * 1024) << "peak resident memory in KiB";
}

}  // namespace
