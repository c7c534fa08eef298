// SPDX-License-Identifier: MIT
// hash2sum: prints or checks the hash2 checksums of files, hashing many at
// once while printing them in the order given, as sha256sum prints and
// checks its own. The value of a file is its bytes through the stream under
// the bindings' default seeds, 128 bits (or 64 with --bits 64).
//
// The tool uses the C library alone at run time (threads are glibc's
// pthreads), no C++ runtime.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "byte_buffer.hpp"
#include "check_line.hpp"
#include "file_digest.hpp"
#include "hash2sum_options.hpp"
#include "job_ring.hpp"
#include "name_escape.hpp"
#include "system_calls.hpp"
#include "tree_walk.hpp"

namespace hash2sum {
namespace {

// Each worker's read buffer: small enough to stay in the cache between the
// read that fills it and the hash that reads it.
constexpr std::size_t read_buffer_size = std::size_t{256} << 10;
constexpr std::size_t output_flush_size = std::size_t{64} << 10;
// Jobs in the ring: enough that a thread never waits for the next while
// one large file holds the head back, and for batches of half the ring.
constexpr std::size_t jobs_in_flight_per_thread = 64;
constexpr std::size_t least_jobs_in_flight = 256;

// What the checks of one check file have found, counted as their results
// are printed.
struct check_tally {
    std::uint64_t mismatched = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t verified = 0;  // read and compared, matching or not
};

struct run_state {
    const char* program = "hash2sum";
    options opt;
    job_ring ring;
    std::size_t ring_capacity = 0;
    byte_buffer out;
    bool flush_each_line = false;  // standard output is a terminal
    bool stopped = false;          // output failed: nothing more is started
    bool failed = false;
    check_tally tally;
    // One past the last job that reads standard input, by its count in the
    // ring; 0 if none.
    std::uint64_t standard_input_end = 0;
};

void flush_output(run_state* s) noexcept {
    if (s->stopped || s->out.size == 0) {
        s->out.size = 0;
        return;
    }
    const int error = write_all(STDOUT_FILENO, s->out.data, s->out.size);
    s->out.size = 0;
    if (error != 0) {
        byte_buffer message;
        const bool built = append(&message, s->program) && append(&message, ": write error: ") &&
                           append(&message, std::strerror(error)) && append(&message, '\n');
        if (built) {
            write_all(STDERR_FILENO, message.data, message.size);
        }
        release(&message);
        s->stopped = true;
        s->failed = true;
        s->ring.cancel();
    }
}

void end_line(run_state* s) noexcept {
    if (!append(&s->out, s->opt.zero ? '\0' : '\n')) {
        s->failed = true;
    }
    if (s->flush_each_line || s->out.size >= output_flush_size) {
        flush_output(s);
    }
}

// One message on standard error, after what standard output has pending, so
// that the two keep their order where they go to one place.
void print_message(run_state* s, const byte_buffer& message) noexcept {
    flush_output(s);
    write_all(STDERR_FILENO, message.data, message.size);
}

// "PROGRAM: NAME: CAUSE", the name quoted as a shell needs it.
bool build_file_message(byte_buffer* m, const char* program, const char* name,
                        std::size_t name_length, const char* cause) noexcept {
    return append(m, program) && append(m, ": ") && append_quoted(m, name, name_length) &&
           append(m, ": ") && append(m, cause) && append(m, '\n');
}

void print_file_message(run_state* s, const char* name, std::size_t length,
                        const char* cause) noexcept {
    byte_buffer m;
    if (build_file_message(&m, s->program, name, length, cause)) {
        print_message(s, m);
    }
    release(&m);
}

void print_program_message(run_state* s, const char* text) noexcept {
    byte_buffer m;
    if (append(&m, s->program) && append(&m, ": ") && append(&m, text) && append(&m, '\n')) {
        print_message(s, m);
    }
    release(&m);
}

// The name as a line shows it: escaped (after a backslash at the line's
// start, which the caller writes) unless -z.
bool escapes_name(const run_state& s, const job& j) noexcept {
    return !s.opt.zero && needs_escape(j.name, j.name_length);
}

bool append_name(run_state* s, const job& j) noexcept {
    return escapes_name(*s, j) ? append_escaped(&s->out, j.name, j.name_length)
                               : append(&s->out, j.name, j.name_length);
}

void print_digest_line(run_state* s, const job& j) noexcept {
    char hex[32];
    format_hex(j.result.value, j.bits, hex);
    byte_buffer* out = &s->out;
    bool ok = !escapes_name(*s, j) || append(out, '\\');
    if (s->opt.tag) {
        ok = ok && append(out, j.bits == 64 ? "HASH2-64 (" : "HASH2-128 (") && append_name(s, j) &&
             append(out, ") = ") && append(out, hex, hex_length(j.bits));
    } else {
        ok = ok && append(out, hex, hex_length(j.bits)) && append(out, "  ") && append_name(s, j);
    }
    if (!ok) {
        s->failed = true;
    }
    end_line(s);
}

void print_check_result(run_state* s, const job& j, const char* verdict) noexcept {
    const bool ok = (!escapes_name(*s, j) || append(&s->out, '\\')) && append_name(s, j) &&
                    append(&s->out, ": ") && append(&s->out, verdict);
    if (!ok) {
        s->failed = true;
    }
    end_line(s);
}

void emit_check(run_state* s, const job& j) noexcept {
    const options& o = s->opt;
    if (j.result.error != 0) {
        if (j.result.error == ENOENT && o.ignore_missing) {
            return;
        }
        print_file_message(s, j.name, j.name_length, cause_text(j.result.error));
        ++s->tally.unreadable;
        if (!o.status) {
            print_check_result(s, j, "FAILED open or read");
        }
        return;
    }
    ++s->tally.verified;
    if (j.result.value == j.expected) {
        if (!o.status && !o.quiet) {
            print_check_result(s, j, "OK");
        }
    } else {
        ++s->tally.mismatched;
        if (!o.status) {
            print_check_result(s, j, "FAILED");
        }
    }
}

void print_count_warning(run_state* s, std::uint64_t count, const char* one, const char* many) {
    byte_buffer m;
    if (append(&m, s->program) && append(&m, ": WARNING: ") && append_number(&m, count) &&
        append(&m, count == 1 ? one : many) && append(&m, '\n')) {
        print_message(s, m);
    }
    release(&m);
}

// The name a check file goes by in messages.
const char* check_file_label(const char* name) noexcept {
    return std::strcmp(name, "-") == 0 ? "standard input" : name;
}

void emit_summary(run_state* s, const job& j) noexcept {
    const options& o = s->opt;
    const check_tally t = s->tally;
    s->tally = {};
    const char* label = check_file_label(j.name);
    if (j.reading_error != 0) {
        // Its counts go with it: the next check file's start from nothing.
        print_file_message(s, label, std::strlen(label), std::strerror(j.reading_error));
        s->failed = true;
        return;
    }
    if (j.formatted_lines == 0) {
        print_file_message(s, label, std::strlen(label),
                           "no properly formatted checksum lines found");
        s->failed = true;
        return;
    }
    if (!o.status) {
        if (j.malformed_lines != 0) {
            print_count_warning(s, j.malformed_lines, " line is improperly formatted",
                                " lines are improperly formatted");
        }
        if (t.unreadable != 0) {
            print_count_warning(s, t.unreadable, " listed file could not be read",
                                " listed files could not be read");
        }
        if (t.mismatched != 0) {
            print_count_warning(s, t.mismatched, " computed checksum did NOT match",
                                " computed checksums did NOT match");
        }
    }
    const bool none_verified = o.ignore_missing && t.verified == 0;
    if (none_verified && !o.status) {
        print_file_message(s, label, std::strlen(label), "no file was verified");
    }
    if (t.mismatched != 0 || t.unreadable != 0 || (o.strict && j.malformed_lines != 0) ||
        none_verified) {
        s->failed = true;
    }
}

void emit(run_state* s, const job& j) noexcept {
    if (s->stopped) {
        return;  // the write error has been reported; the rest is not
    }
    switch (j.kind) {
    case job_kind::hash:
        if (j.result.error != 0) {
            print_file_message(s, j.name, j.name_length, cause_text(j.result.error));
            s->failed = true;
        } else {
            print_digest_line(s, j);
        }
        break;
    case job_kind::check: emit_check(s, j); break;
    case job_kind::note: {
        const byte_buffer text{j.name, j.name_length, j.name_length};
        print_message(s, text);
        break;
    }
    case job_kind::check_summary: emit_summary(s, j); break;
    }
}

// Prints the finished jobs at the head.
void emit_finished(run_state* s) noexcept {
    while (const job* j = s->ring.finished_head()) {
        emit(s, *j);
        s->ring.pop_head();
    }
}

// Prints every job in the ring, in order, as each is done.
void emit_all(run_state* s) noexcept {
    while (!s->ring.empty()) {
        s->ring.wait_for_finished(1, true);
        emit_finished(s);
    }
}

// A free slot at the ring's tail. A full ring is drained by half before the
// next job goes in, so that the threads are not woken, nor this one, a file
// at a time.
job* free_slot(run_state* s) noexcept {
    if (s->ring.full()) {
        s->ring.wait_for_finished(s->ring_capacity / 2, false);
        emit_finished(s);
    }
    return s->ring.tail_slot();
}

void submit(run_state* s) noexcept {
    s->ring.submit();
    emit_finished(s);
}

bool is_standard_input(const char* name) noexcept {
    return std::strcmp(name, "-") == 0;
}

// Standard input is read by one job at a time, in order, each from where the
// one before it stopped: waits for the last job that reads it, if any.
void wait_for_standard_input(run_state* s) noexcept {
    const std::uint64_t head = s->ring.handed_back();
    if (s->standard_input_end > head) {
        s->ring.wait_for_finished(s->standard_input_end - head, true);
        emit_finished(s);
    }
}

// Submits the job filled at the tail, noting it if it reads standard input.
void submit_reading(run_state* s, const char* name) noexcept {
    s->ring.submit();
    if (is_standard_input(name)) {
        s->standard_input_end = s->ring.submitted();
    }
    emit_finished(s);
}

// A copy of [text, text + length) with a NUL after it, or null.
char* copy_text(const char* text, std::size_t length) noexcept {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

void out_of_memory(run_state* s) noexcept {
    print_program_message(s, "memory exhausted");
    s->failed = true;
    s->stopped = true;
    s->ring.cancel();
}

// A message to print in its place among the results.
void submit_note(run_state* s, const byte_buffer& text, bool failure) noexcept {
    job* j = free_slot(s);
    j->kind = job_kind::note;
    j->name = copy_text(text.data, text.size);
    if (j->name == nullptr) {
        out_of_memory(s);
        return;
    }
    j->name_length = text.size;
    j->owns_name = true;
    submit(s);
    s->failed = s->failed || failure;
}

void submit_file_note(run_state* s, const char* name, std::size_t length, const char* cause) {
    byte_buffer m;
    if (build_file_message(&m, s->program, name, length, cause)) {
        submit_note(s, m, true);
    } else {
        out_of_memory(s);
    }
    release(&m);
}

void submit_hash(run_state* s, char* name, std::size_t length, bool owned, bool regular_only) {
    if (is_standard_input(name)) {
        wait_for_standard_input(s);
    }
    job* j = free_slot(s);
    j->kind = job_kind::hash;
    j->bits = s->opt.bits;
    j->name = name;
    j->name_length = length;
    j->owns_name = owned;
    j->regular_only = regular_only;
    submit_reading(s, name);
}

void hash_tree(run_state* s, const char* root) noexcept {
    tree_walk walk;
    if (!walk.start(root, s->opt.dereference)) {
        out_of_memory(s);
        walk.finish();
        return;
    }
    while (!s->stopped) {
        const walk_event e = walk.next();
        if (e.kind == walk_event::done) {
            break;
        }
        if (e.kind == walk_event::error) {
            submit_file_note(s, e.path, e.path_length, std::strerror(e.error_number));
            continue;
        }
        char* name = copy_text(e.path, e.path_length);
        if (name == nullptr) {
            out_of_memory(s);
            break;
        }
        submit_hash(s, name, e.path_length, true, true);
    }
    walk.finish();
}

bool is_directory(const char* name) noexcept {
    struct stat st {};
    return std::strcmp(name, "-") != 0 && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

void hash_files(run_state* s, char** names, int count) noexcept {
    for (int i = 0; i < count && !s->stopped; ++i) {
        if (s->opt.recursive && is_directory(names[i])) {
            hash_tree(s, names[i]);
        } else {
            submit_hash(s, names[i], std::strlen(names[i]), false, false);
        }
    }
}

// The lines of a descriptor, read in blocks; a line is valid until the next
// call.
struct line_reader {
    int fd = -1;
    byte_buffer buffer;
    std::size_t start = 0;  // of the unread bytes in buffer
    bool at_end = false;
    int error = 0;
};

bool next_line(line_reader* r, char** line, std::size_t* length) noexcept {
    constexpr std::size_t block = std::size_t{64} << 10;
    for (;;) {
        char* first = r->buffer.data + r->start;
        const std::size_t unread = r->buffer.size - r->start;
        char* end = unread == 0 ? nullptr : static_cast<char*>(std::memchr(first, '\n', unread));
        if (end != nullptr) {
            *line = first;
            *length = static_cast<std::size_t>(end - first);
            r->start += *length + 1;
            return true;
        }
        if (r->at_end) {
            if (unread == 0) {
                return false;
            }
            *line = first;
            *length = unread;
            r->start = r->buffer.size;
            return true;
        }
        if (unread != 0) {
            std::memmove(r->buffer.data, first, unread);
        }
        r->buffer.size = unread;
        r->start = 0;
        if (!reserve(&r->buffer, block)) {
            r->error = ENOMEM;
            return false;
        }
        const ssize_t got = read_some(r->fd, r->buffer.data + r->buffer.size, block);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            r->error = errno;
            return false;
        }
        r->at_end = got == 0;
        r->buffer.size += static_cast<std::size_t>(got);
    }
}

// A line a check file may hold beside its checksum lines, passed over
// without a word: empty (but for a carriage return) or a comment from '#'.
bool is_blank_or_comment(const char* line, std::size_t length) noexcept {
    return length == 0 || line[0] == '#' || (length == 1 && line[0] == '\r');
}

void submit_malformed_warning(run_state* s, const char* check_file, std::uint64_t line_number) {
    const char* label = check_file_label(check_file);
    byte_buffer m;
    if (append(&m, s->program) && append(&m, ": ") &&
        append_quoted(&m, label, std::strlen(label)) && append(&m, ": ") &&
        append_number(&m, line_number) &&
        append(&m, ": improperly formatted hash2 checksum line\n")) {
        submit_note(s, m, false);
    }
    release(&m);
}

void check_file(run_state* s, char* check_name) noexcept {
    const bool standard_input = is_standard_input(check_name);
    if (standard_input) {
        wait_for_standard_input(s);
    }
    line_reader reader;
    reader.fd = standard_input ? STDIN_FILENO : open_for_reading(check_name, false);
    if (reader.fd < 0) {
        submit_file_note(s, check_name, std::strlen(check_name), std::strerror(errno));
        return;
    }
    std::uint64_t line_number = 0;
    std::uint64_t malformed = 0;
    std::uint64_t formatted = 0;
    char* line = nullptr;
    std::size_t length = 0;
    while (!s->stopped && next_line(&reader, &line, &length)) {
        ++line_number;
        if (is_blank_or_comment(line, length)) {
            continue;
        }
        check_entry entry;
        if (!parse_check_line(line, length, s->opt.bits_given ? s->opt.bits : 0, &entry)) {
            ++malformed;
            if (s->opt.warn) {
                submit_malformed_warning(s, check_name, line_number);
            }
            continue;
        }
        ++formatted;
        char* name = copy_text(entry.name, entry.name_length);
        if (name == nullptr) {
            out_of_memory(s);
            break;
        }
        if (is_standard_input(name)) {
            wait_for_standard_input(s);
        }
        job* j = free_slot(s);
        j->kind = job_kind::check;
        j->bits = entry.bits;
        j->expected = entry.expected;
        j->name = name;
        j->name_length = entry.name_length;
        j->owns_name = true;
        submit_reading(s, name);
    }
    if (!standard_input) {
        close(reader.fd);
    }
    release(&reader.buffer);
    if (s->stopped) {
        return;
    }
    job* j = free_slot(s);
    j->kind = job_kind::check_summary;
    j->name = check_name;
    j->name_length = std::strlen(check_name);
    j->malformed_lines = malformed;
    j->formatted_lines = formatted;
    j->reading_error = reader.error;
    submit(s);
}

int run(run_state* s, char** operands, int count) noexcept {
    char standard_input[] = "-";
    char* only_input[] = {standard_input};
    if (count == 0) {
        operands = only_input;
        count = 1;
    }
    const unsigned jobs = s->opt.jobs;
    const std::size_t per_thread = jobs * jobs_in_flight_per_thread;
    s->ring_capacity = per_thread < least_jobs_in_flight ? least_jobs_in_flight : per_thread;
    if (!s->ring.open(s->ring_capacity, jobs, read_buffer_size)) {
        print_program_message(s, "memory exhausted");
        s->ring.close();
        return 1;
    }
    if (s->opt.check) {
        for (int i = 0; i < count && !s->stopped; ++i) {
            check_file(s, operands[i]);
        }
    } else {
        hash_files(s, operands, count);
    }
    emit_all(s);
    flush_output(s);
    s->ring.close();
    release(&s->out);
    return s->failed ? 1 : 0;
}

}  // namespace
}  // namespace hash2sum

int main(int argc, char** argv) {
    hash2sum::run_state state;
    state.program = argc > 0 ? argv[0] : "hash2sum";
    switch (hash2sum::parse_options(argc, argv, state.program, &state.opt)) {
    case hash2sum::parse_outcome::run: break;
    case hash2sum::parse_outcome::exit_success: return 0;
    case hash2sum::parse_outcome::exit_failure: return 1;
    }
    // A write to a closed pipe or past a file-size limit is reported as a
    // write error with status 1, not left to end the run without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    state.flush_each_line = isatty(STDOUT_FILENO) != 0;
    return hash2sum::run(&state, argv + state.opt.first_operand, argc - state.opt.first_operand);
}
