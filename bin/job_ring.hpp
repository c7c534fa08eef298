// SPDX-License-Identifier: MIT
// The jobs of a run, hashed by a pool of threads and handed back in the
// order they were given. The caller (one thread) fills slots at the tail and
// takes finished ones at the head; a fixed ring of slots bounds what is in
// flight, so that a run over any number of files holds the same memory, and
// the pool grows a thread at a time while work waits and no thread is idle,
// up to its limit: one file is hashed by the caller alone, two by it and one
// thread, not by the whole pool.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "file_digest.hpp"

namespace hash2sum {

enum class job_kind : unsigned char {
    hash,           // a file to hash and print
    check,          // a file to hash and compare with `expected`
    note,           // a message to print in its place (`name` holds it)
    check_summary,  // the end of a check file (`name`), with its reading counts
};

struct job {
    job_kind kind = job_kind::hash;
    bool regular_only = false;  // found by the walk: a regular file or nothing
    bool owns_name = false;     // `name` is malloc's, freed with the job
    unsigned bits = 128;
    char* name = nullptr;  // NUL-terminated
    std::size_t name_length = 0;
    digest expected;                    // check
    std::uint64_t malformed_lines = 0;  // check_summary
    std::uint64_t formatted_lines = 0;  // check_summary
    int reading_error = 0;              // check_summary: the errno that ended the reading, or 0
    file_result result;                 // hash and check, once done
};

constexpr bool needs_work(const job& j) noexcept {
    return j.kind == job_kind::hash || j.kind == job_kind::check;
}

class job_ring {
public:
    // A ring of `capacity` slots and a pool of at most `threads` threads,
    // each with a read buffer of `buffer_size` bytes; with `threads` 1 (or
    // when not even one thread can be started) the caller hashes each job
    // as it is submitted. False if memory runs out.
    bool open(std::size_t capacity, unsigned threads, std::size_t buffer_size) noexcept;

    bool full() const noexcept { return tail_ - head_ == capacity_; }
    bool empty() const noexcept { return tail_ == head_; }
    // The jobs submitted since the start, and those handed back.
    std::uint64_t submitted() const noexcept { return tail_; }
    std::uint64_t handed_back() const noexcept { return head_; }

    // The slot at the tail, reset, to fill and submit. Not when full().
    job* tail_slot() noexcept;
    void submit() noexcept;

    // The job at the head if it is known to be done, else null (also when
    // the ring is empty). Takes no lock.
    job* finished_head() noexcept;
    // Waits until the first `count` jobs from the head (or all of them, if
    // fewer are in the ring) are done. Waiting for many at once rather than
    // for the head alone lets the caller sleep once for a batch instead of
    // once a file. With `help`, or while no thread has been started, the
    // caller hashes jobs no thread has taken rather than sleep.
    void wait_for_finished(std::size_t count, bool help) noexcept;
    // Frees the head's slot (and its name, if owned).
    void pop_head() noexcept;

    // Jobs not yet started end as cancelled_run, jobs being read stop at
    // their next block.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

    // Waits for the pool to end and frees everything.
    void close() noexcept;

private:
    static void* worker_main(void* ring) noexcept;
    void work() noexcept;
    void run(job* j, read_buffer buffer) noexcept;
    bool start_thread() noexcept;  // with mutex_ held

    // Marks the run of done jobs from finished_end_ on, and wakes the
    // caller once it reaches what the caller waits for. With mutex_ held.
    void advance_finished() noexcept;

    job* slots_ = nullptr;
    bool* done_ = nullptr;  // per slot, under mutex_
    std::size_t capacity_ = 0;
    // Jobs by their count since the start: [head_, tail_) are in the ring,
    // [head_, finished_end_) all done.
    std::uint64_t head_ = 0;          // next to hand back; the caller's alone
    std::uint64_t ready_until_ = 0;   // the caller's copy of finished_end_
    std::uint64_t tail_ = 0;          // next to fill; written by the caller under mutex_
    std::uint64_t next_work_ = 0;     // next for a thread to take, under mutex_
    std::uint64_t finished_end_ = 0;  // under mutex_
    std::uint64_t wanted_ = 0;        // finished_end_ the caller waits for, 0 if none; under mutex_
    unsigned max_threads_ = 1;
    unsigned started_ = 0;
    unsigned idle_ = 0;
    bool closing_ = false;
    bool inline_ = false;  // the caller hashes each job as it submits it
    std::size_t buffer_size_ = 0;
    read_buffer own_buffer_;  // the caller's, when it hashes the jobs itself
    pthread_t* threads_ = nullptr;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ready_ = PTHREAD_COND_INITIALIZER;
    pthread_cond_t finished_ = PTHREAD_COND_INITIALIZER;
    std::atomic<bool> cancelled_{false};
};

}  // namespace hash2sum
