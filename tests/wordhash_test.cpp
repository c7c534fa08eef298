// SPDX-License-Identifier: MIT
// The tool run as a real process: its argument vector, standard streams and
// limits set up in a child, its exit status and output checked from outside.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <hash2/hash2.hpp>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;
#include "memory_files.hpp"

namespace {

// Set in a cross build: the tool is a foreign executable run through this
// user-mode emulator.
constexpr std::string_view emulator = WORDHASH_EMULATOR;
constexpr bool emulated = !emulator.empty();

enum class input_kind { file, pipe, closed, directory, endless };

struct run_options {
    std::vector<std::string> args = {};  // after the program name
    std::string input = {};
    std::uint64_t input_repeats = 1;  // for a pipe: the input is written this many times
    input_kind stdin_kind = input_kind::file;
    bool empty_vector = false;
    std::string program_name = WORDHASH_PATH;
    bool stdout_to_full_device = false;
    std::string stdout_before = {};      // what the output file holds; the tool appends to it
    off_t stdin_start = 0;               // for a file: where the child's standard input starts
    std::size_t truncate_to = SIZE_MAX;  // for a file: cut to this size as the child starts
    rlim_t address_space_limit = 0;
    rlim_t data_limit = 0;
    rlim_t file_size_limit = 0;    // with SIGXFSZ at its default, which the tool changes
    std::string group_procs = {};  // a control group's process list the child joins
};

struct run_result {
    int status = -1;  // exit status, or minus the signal that ended the child
    std::string out;
    std::string err;
    off_t stdin_offset = 0;  // how far the child read a file given as standard input
};

using test_files::memory_file;
using test_files::read_back;

// The child's argument vector. Through an emulator, `-0` hands the program
// name on as the tool's argv[0]; an empty vector cannot be emulated.
std::vector<std::string> command_line(const run_options& options) {
    std::vector<std::string> words;
    if (emulated) {
        words = {std::string(emulator), "-0", options.program_name, WORDHASH_PATH};
    } else if (!options.empty_vector) {
        words = {options.program_name};
    }
    if (!options.empty_vector) {
        words.insert(words.end(), options.args.begin(), options.args.end());
    }
    return words;
}

// Runs in the forked child: system calls only, nothing allocated. Every
// descriptor the parent opened is close-on-exec; dup2 clears the flag on the
// three standard ones only.
[[noreturn]] void exec_child(const run_options& options, char* const* argv, char* const* envp,
                             int in, int out, int err) {
    if (!options.group_procs.empty()) {
        char digits[24];
        char* first = digits + sizeof digits;
        for (auto pid = static_cast<unsigned>(getpid());
             first == digits + sizeof digits || pid != 0; pid /= 10) {
            *--first = static_cast<char>('0' + pid % 10);
        }
        const auto length = static_cast<std::size_t>(digits + sizeof digits - first);
        const int procs = open(options.group_procs.c_str(), O_WRONLY | O_CLOEXEC);
        if (procs < 0 || write(procs, first, length) != static_cast<ssize_t>(length)) {
            _exit(126);
        }
        close(procs);
    }
    if (options.stdin_kind == input_kind::closed) {
        close(STDIN_FILENO);
    } else {
        dup2(in, STDIN_FILENO);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (options.address_space_limit != 0) {
        const rlimit limit{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.data_limit != 0) {
        const rlimit limit{options.data_limit, options.data_limit};
        setrlimit(RLIMIT_DATA, &limit);
    }
    if (options.file_size_limit != 0) {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (emulated) {
        execvpe(argv[0], argv, envp);
    } else {
        execve(WORDHASH_PATH, argv, envp);
    }
    _exit(127);
}

// A child started by start_child, to be finished by finish_child.
struct started_child {
    const run_options* options;
    pid_t pid;
    int in, out, err;
    int pipe_end;  // the end the input is written to, or -1
};

started_child start_child(const run_options& options) {
    const int out = options.stdout_to_full_device ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                                  : memory_file(options.stdout_before);
    lseek(out, 0, SEEK_END);
    const int err = memory_file("");
    int in = -1;
    int pipe_ends[2] = {-1, -1};
    switch (options.stdin_kind) {
    case input_kind::file:
        in = memory_file(options.input);
        lseek(in, options.stdin_start, SEEK_SET);
        break;
    case input_kind::endless: in = open("/dev/zero", O_RDONLY | O_CLOEXEC); break;
    case input_kind::pipe:
        if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
            in = pipe_ends[0];
        }
        break;
    case input_kind::closed: break;
    case input_kind::directory: in = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); break;
    }
    EXPECT_GE(out, 0);
    EXPECT_GE(err, 0);
    if (options.stdin_kind != input_kind::closed) {
        EXPECT_GE(in, 0);
    }

    std::vector<std::string> words = command_line(options);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // A library preloaded into the tool may open a file before its main,
    // at the lowest free descriptor: with standard input closed, that
    // would be its input (libfaketime keeps its shared memory open so).
    // The tool runs without LD_PRELOAD there.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (options.stdin_kind != input_kind::closed ||
            std::string_view(*entry).substr(0, 11) != "LD_PRELOAD=") {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        exec_child(options, argv.data(), envp.data(), in, out, err);
    }
    EXPECT_GT(child, 0);
    if (options.stdin_kind == input_kind::pipe) {
        close(pipe_ends[0]);
        in = -1;
    }
    return {&options, child, in, out, err, pipe_ends[1]};
}

run_result finish_child(const started_child& started) {
    const run_options& options = *started.options;
    const int in = started.in;
    const int out = started.out;
    const int err = started.err;
    run_result result;
    if (options.truncate_to != SIZE_MAX) {
        usleep(2000);
        EXPECT_EQ(ftruncate(in, static_cast<off_t>(options.truncate_to)), 0);
    }

    if (started.pipe_end >= 0) {
        // A child that stops reading early makes the writes fail; that is not an error here.
        bool reading = true;
        for (std::uint64_t i = 0; reading && i < options.input_repeats; ++i) {
            std::size_t written = 0;
            while (reading && written < options.input.size()) {
                const ssize_t n = write(started.pipe_end, options.input.data() + written,
                                        options.input.size() - written);
                reading = n > 0;
                written += reading ? static_cast<std::size_t>(n) : 0;
            }
        }
        close(started.pipe_end);
    }

    int status = 0;
    waitpid(started.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (options.stdin_kind == input_kind::file) {
        result.stdin_offset = lseek(in, 0, SEEK_CUR);
    }
    if (in >= 0) {
        close(in);
    }
    if (options.stdout_to_full_device) {
        close(out);
    } else {
        result.out = read_back(out);
    }
    result.err = read_back(err);
    return result;
}

run_result run(const run_options& options) {
    return finish_child(start_child(options));
}

std::string hash_line(const std::string& word) {
    char line[32];
    std::snprintf(line, sizeof line, "%016" PRIx64 "\n", hash2_atonce(word.data(), word.size(), 0));
    return line;
}

void expect_success(const run_result& result, const std::string& line) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, line);
    EXPECT_EQ(result.out.size(), 17u);
    EXPECT_EQ(result.err, "");
}

void expect_failure(const run_result& result, const std::string& message) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
}

const std::string zeros = "0000000000000000\n";
const std::string abc_line = "16bae0f716c45f2e\n";
const std::string ascii_refusal = "input must contain ASCII characters only\n";
const std::string read_failure = "failed to read input\n";

class WordhashTest : public ::testing::Test {
protected:
    // Writes to a child that has stopped reading must fail, not kill the test.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(WordhashTest, PrintsTheHashOfTheWord) {
    struct row {
        const char* what;
        run_options options;
        std::string line;
    };
    const std::string nul_word("abc\0", 4);
    const row rows[] = {
        {"argument", {.args = {"abc"}}, abc_line},
        {"hello", {.args = {"hello"}}, "2a5f2abd74df73b4\n"},
        {"standard input with a line feed", {.input = "abc\n"}, abc_line},
        {"trailing white space of every kind", {.input = "abc \t\r\f\v\n \n"}, abc_line},
        {"trailing white space in the argument", {.args = {"abc\t \n\r"}}, abc_line},
        {"empty argument", {.args = {""}}, zeros},
        {"empty input", {.input = ""}, zeros},
        {"only white space", {.input = " \t\n\v\f\r"}, zeros},
        {"only white space as argument", {.args = {" \t\n\v\f\r"}}, zeros},
        {"leading space", {.args = {" abc"}}, "112dbefcfe5aacda\n"},
        {"inner space", {.args = {"a bc"}}, hash_line("a bc")},
        {"NUL byte at the end", {.input = nul_word}, "349da47d3c5a09c4\n"},
        {"NUL byte before white space", {.input = nul_word + "\n"}, "349da47d3c5a09c4\n"},
        {"DEL is not white space", {.input = "abc\x7f"}, hash_line("abc\x7f")},
        {"inner lines kept", {.input = "one\ntwo\n\n"}, hash_line("one\ntwo")},
        {"control bytes accepted", {.args = {"\x01\x1f"}}, hash_line("\x01\x1f")},
        {"input through a pipe", {.input = "abc\n", .stdin_kind = input_kind::pipe}, abc_line},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        expect_success(run(r.options), r.line);
    }
}

TEST_F(WordhashTest, ArgumentCountOfZeroReadsStandardInput) {
    if (emulated) {
        GTEST_SKIP() << "the emulator cannot start a program with no argument vector";
    }
    expect_success(run({.input = "abc\n", .empty_vector = true}), abc_line);
}

TEST_F(WordhashTest, InputsOfBufferSizeAndLarger) {
    for (std::size_t size : {255u, 256u, 257u, 512u, 6u << 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::string input(size, 'x');
        input[size / 2] = '\0';
        expect_success(run({.input = input, .stdin_kind = input_kind::pipe}), hash_line(input));
        expect_success(run({.input = input}), hash_line(input));
    }
}

// A regular file is mapped from where standard input stands and left at its
// end, as a read would leave it.
TEST_F(WordhashTest, AFileIsHashedFromItsCurrentOffset) {
    const std::string input = std::string(5000, 'x') + "abc\n";
    for (const off_t start : {off_t{0}, off_t{1}, off_t{4096}, off_t{5000}, off_t{5004}}) {
        SCOPED_TRACE("from offset " + std::to_string(start));
        const std::string rest = input.substr(static_cast<std::size_t>(start));
        const run_result result = run({.input = input, .stdin_start = start});
        expect_success(result, hash_line(rest.substr(0, rest.find_last_not_of('\n') + 1)));
        EXPECT_EQ(result.stdin_offset, static_cast<off_t>(input.size()));
    }
}

// A file cut short while the tool reads it either gives the hash of what was
// read or the read failure, never a crash (SIGBUS on the lost pages).
TEST_F(WordhashTest, AFileCutShortWhileReadIsNeverACrash) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const run_result result =
            run({.input = std::string(std::size_t{64} << 20, 'a'), .truncate_to = 4096});
        ASSERT_GE(result.status, 0) << "ended by signal " << -result.status;
        if (result.status == 1) {
            EXPECT_EQ(result.err, read_failure);
        }
    }
}

// Input that never ends stops at the tool's share of its memory with the
// read failure, long before the machine's memory runs out.
TEST_F(WordhashTest, EndlessInputIsAReadFailure) {
    if (WORDHASH_SANITIZED || emulated) {
        GTEST_SKIP() << "a sanitized or emulated tool cannot start under a data-size limit";
    }
    expect_failure(run({.stdin_kind = input_kind::endless, .data_limit = rlim_t{256} << 20}),
                   read_failure);
}

// A memory control group made below the process's own for one test, and
// removed after it: in the unified hierarchy where its memory controller can
// be handed down, else under version 1's memory controller. Needs root.
class memory_group {
public:
    // Makes the group with the given limit; on failure says why in *why.
    bool make(std::uint64_t limit, std::string* why) {
        std::ifstream cgroup("/proc/self/cgroup");
        std::string line, unified, version1;
        while (std::getline(cgroup, line)) {
            const std::size_t second = line.find(':', line.find(':') + 1);
            if (line.rfind("0::", 0) == 0) {
                unified = line.substr(3);
            } else if (("," + line.substr(line.find(':') + 1, second - line.find(':') - 1) + ",")
                           .find(",memory,") != std::string::npos) {
                version1 = line.substr(second + 1);
            }
        }
        std::string name = "/wordhash-test-" + std::to_string(getpid());
        if (!version1.empty() &&
            make_at("/sys/fs/cgroup/memory" + version1 + name, "memory.limit_in_bytes", limit)) {
            oom_file_ = "memory.oom_control";
            return true;
        }
        if (!unified.empty() && unified_memory_handed_down(unified) &&
            make_at("/sys/fs/cgroup" + (unified == "/" ? "" : unified) + name, "memory.max",
                    limit)) {
            oom_file_ = "memory.events";
            return true;
        }
        *why =
            "no memory control group can be made below this process's own (" +
            std::string(geteuid() == 0 ? "no memory controller to hand down" : "that needs root") +
            ")";
        return false;
    }
    ~memory_group() {
        if (!folder_.empty()) {
            rmdir(folder_.c_str());
        }
    }
    std::string procs() const { return folder_ + "/cgroup.procs"; }
    // Processes the kernel's out-of-memory killer has ended in the group.
    long oom_kills() const {
        std::ifstream file(folder_ + "/" + oom_file_);
        std::string key;
        long value = 0;
        while (file >> key >> value) {
            if (key == "oom_kill") {
                return value;
            }
        }
        return 0;
    }

private:
    static bool unified_memory_handed_down(const std::string& group) {
        std::ifstream controls("/sys/fs/cgroup" + group + "/cgroup.subtree_control");
        std::string controller;
        while (controls >> controller) {
            if (controller == "memory") {
                return true;
            }
        }
        return false;
    }
    bool make_at(const std::string& folder, const char* limit_file, std::uint64_t limit) {
        if (mkdir(folder.c_str(), 0755) != 0) {
            return false;
        }
        std::ofstream(folder + "/" + limit_file) << limit;
        std::ifstream written(folder + "/" + limit_file);
        std::uint64_t read_back_limit = 0;
        if (!(written >> read_back_limit) || read_back_limit > limit) {
            rmdir(folder.c_str());
            return false;
        }
        folder_ = folder;
        return true;
    }
    std::string folder_;
    std::string oom_file_;
};

// Six copies reading /dev/zero at once in a group of 512 MiB: each stops at
// its share with the read failure, none is ended by the out-of-memory
// killer. (Copies that each took a share of the memory as it stood when
// they started would take the same share each, and run out together.)
TEST_F(WordhashTest, ConcurrentEndlessInputsInASmallGroupAreEachAReadFailure) {
    if (emulated) {
        GTEST_SKIP() << "an emulated tool's memory is the emulator's";
    }
    memory_group group;
    std::string why;
    if (!group.make(std::uint64_t{512} << 20, &why)) {
        GTEST_SKIP() << why;
    }
    const run_options options{.stdin_kind = input_kind::endless, .group_procs = group.procs()};
    std::vector<started_child> copies;
    for (int i = 0; i < 6; ++i) {
        copies.push_back(start_child(options));
    }
    for (const started_child& copy : copies) {
        SCOPED_TRACE("copy " + std::to_string(copy.pid));
        expect_failure(finish_child(copy), read_failure);
    }
    EXPECT_EQ(group.oom_kills(), 0);
}

// One copy in the same group holds an input of more than half the group's
// limit (320 of 512 MiB) and hashes it.
TEST_F(WordhashTest, AnInputOfMostOfASmallGroupIsHashed) {
    if (emulated) {
        GTEST_SKIP() << "an emulated tool's memory is the emulator's";
    }
    memory_group group;
    std::string why;
    if (!group.make(std::uint64_t{512} << 20, &why)) {
        GTEST_SKIP() << why;
    }
    const std::string piece(std::size_t{1} << 20, 'a');
    const run_result result = run({.input = piece,
                                   .input_repeats = 320,
                                   .stdin_kind = input_kind::pipe,
                                   .group_procs = group.procs()});
    expect_success(result, hash_line(std::string(std::size_t{320} << 20, 'a')));
    EXPECT_EQ(group.oom_kills(), 0);
}

TEST_F(WordhashTest, RefusesBytesOutsideAscii) {
    const run_options rows[] = {
        {.args = {"caf\xc3\xa9"}}, {.args = {"abc\xa0"}},
        {.input = "abc\x85"},      {.input = "\x80"},
        {.input = "abc\xff\n"},    {.input = std::string(1000, 'a') + "\xa0"},
    };
    for (const run_options& options : rows) {
        SCOPED_TRACE(options.args.empty() ? options.input : options.args[0]);
        expect_failure(run(options), ascii_refusal);
    }
}

// A check that skips bytes (one per chunk or vector, say) must not pass: a
// high byte at each of these positions, in a word longer than any chunk the
// check may scan, refuses it from either source.
TEST_F(WordhashTest, AHighByteAnywhereInALongWordRefusesIt) {
    const std::size_t length = 5000;
    for (std::size_t position : {0u, 1u, 7u, 15u, 31u, 33u, 63u, 64u, 127u, 4095u, 4096u, 4999u}) {
        std::string word(length, 'a');
        word[position] = '\x80';
        SCOPED_TRACE("high byte at " + std::to_string(position));
        expect_failure(run({.args = {word}}), ascii_refusal);
        expect_failure(run({.input = word + "\n"}), ascii_refusal);
    }
}

TEST_F(WordhashTest, MoreThanOneArgumentIsTheUsageErrorAndLeavesInputUnread) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"a", "b", "c"}}) {
        const run_result result =
            run({.args = args, .input = "abc\n", .program_name = "some-name"});
        expect_failure(result, "usage: some-name [ASCII_WORD]\n");
        EXPECT_EQ(result.stdin_offset, 0);
    }
}

TEST_F(WordhashTest, UnreadableInputIsAReadFailure) {
    expect_failure(run({.stdin_kind = input_kind::closed}), read_failure);
    expect_failure(run({.stdin_kind = input_kind::directory}), read_failure);
}

TEST_F(WordhashTest, FailedAllocationIsAReadFailure) {
    if (WORDHASH_SANITIZED || emulated) {
        GTEST_SKIP() << "a sanitized or emulated tool cannot start under an address-space limit";
    }
    // 64 MiB of address space cannot hold a 48 MiB input and its doubled buffer.
    const run_result result = run({.input = std::string(48u << 20, 'a'),
                                   .stdin_kind = input_kind::pipe,
                                   .address_space_limit = rlim_t{64} << 20});
    expect_failure(result, read_failure);
}

// Where size_t is 32 bits, a 2 GiB buffer cannot double: the next read that
// fills it is a read failure, never a wrapped allocation size.
TEST_F(WordhashTest, InputBeyondWhatSizeTCanHoldIsAReadFailure) {
    if constexpr (sizeof(std::size_t) >= 8) {
        GTEST_SKIP() << "only a target with a narrow size_t can be given that much input";
    } else {
        const run_result result = run({.input = std::string(1u << 20, 'a'),
                                       .input_repeats = 2049,
                                       .stdin_kind = input_kind::pipe});
        expect_failure(result, read_failure);
    }
}

TEST_F(WordhashTest, UnwritableOutputIsAFailure) {
    const run_result result = run({.args = {"abc"}, .stdout_to_full_device = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "failed to write output\n");
}

// A write cut short (a file-size limit, a full disk) can leave the start of
// the line behind, never a complete line: the failure is still reported. As
// `wordhash abc >> file`: the file's 40 bytes and a limit of 45 leave room
// for 5 bytes of the line, and for the whole message on standard error.
TEST_F(WordhashTest, PartlyWrittenOutputIsAFailure) {
    const std::string before(40, '.');
    const run_result result =
        run({.args = {"abc"}, .stdout_before = before, .file_size_limit = 45});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, before + abc_line.substr(0, 5));
    EXPECT_EQ(result.err, "failed to write output\n");
}

}  // namespace
