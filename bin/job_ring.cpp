// SPDX-License-Identifier: MIT
#include "job_ring.hpp"

#include <cerrno>
#include <cstdlib>

namespace hash2sum {
namespace {

// Hashes files on several threads while handing results back in submission order. The caller opens
// the ring, fills and submits tail slots, waits, reads and pops finished heads, and closes it
// last. Threads take jobs by advancing next_work_ and may finish out of order; done_ records each,
// and finished_end_ moves only over an unbroken run of them. The mutex guards these counters, but
// pool threads hash with it released.
read_buffer allocate_buffer(std::size_t size) noexcept {
    return {static_cast<unsigned char*>(std::malloc(size)), size};
}

}  // namespace

// After a false return, close() can still free whatever was allocated. A missing read buffer does
// not fail here; run() turns it into an error per job.
bool job_ring::open(std::size_t capacity, unsigned threads, std::size_t buffer_size) noexcept {
    capacity_ = capacity;
    max_threads_ = threads == 0 ? 1 : threads;
    buffer_size_ = buffer_size;
    slots_ = static_cast<job*>(std::calloc(capacity, sizeof(job)));
    done_ = static_cast<bool*>(std::calloc(capacity, sizeof(bool)));
    if (max_threads_ > 1) {
        threads_ = static_cast<pthread_t*>(std::calloc(max_threads_, sizeof(pthread_t)));
    } else {
        inline_ = true;
        own_buffer_ = allocate_buffer(buffer_size);
    }
    return slots_ != nullptr && done_ != nullptr && (inline_ || threads_ != nullptr);
}

job* job_ring::tail_slot() noexcept {
    // Counters only grow and the remainder picks the slot: with capacity 4, job 6 uses slot 2.
    // Threads cannot reach this slot until submit() advances tail_.
    job* j = &slots_[tail_ % capacity_];
    *j = job{};
    return j;
}

void job_ring::submit() noexcept {
    const std::size_t index = tail_ % capacity_;
    job* j = &slots_[index];
    if (needs_work(*j) && inline_) {
        run(j, own_buffer_);
    }
    pthread_mutex_lock(&mutex_);
    // Overwrites the flag left by the slot's previous job; notes and summaries count as done from
    // the start.
    done_[index] = !needs_work(*j) || inline_;
    ++tail_;
    if (!done_[index]) {
        // A thread is started for a second job waiting, not the first: a
        // run over one file hashes it in the caller (wait_for_finished)
        // and starts no thread at all.
        if (idle_ == 0 && started_ < max_threads_ && tail_ - next_work_ >= 2) {
            start_thread();
        }
        if (idle_ != 0) {
            pthread_cond_signal(&work_ready_);
        }
    }
    advance_finished();
    ready_until_ = finished_end_;
    pthread_mutex_unlock(&mutex_);
}

void job_ring::advance_finished() noexcept {
    // If job 6 ends before job 5, finished_end_ stays at 5; when 5 ends it moves to 7 in one go.
    while (finished_end_ < tail_ && done_[finished_end_ % capacity_]) {
        ++finished_end_;
    }
    if (wanted_ != 0 && finished_end_ >= wanted_) {
        pthread_cond_signal(&finished_);
    }
}

// A failure with threads already running just leaves the pool at its size, and a later submit may
// try again.
bool job_ring::start_thread() noexcept {
    if (pthread_create(&threads_[started_], nullptr, worker_main, this) != 0) {
        if (started_ == 0) {
            // No thread at all: the caller hashes what waits, and the rest
            // as it comes.
            inline_ = true;
            own_buffer_ = allocate_buffer(buffer_size_);
            for (; next_work_ < tail_; ++next_work_) {
                const std::size_t index = next_work_ % capacity_;
                if (!done_[index]) {
                    run(&slots_[index], own_buffer_);
                    done_[index] = true;
                }
            }
        }
        return false;
    }
    ++started_;
    return true;
}

job* job_ring::finished_head() noexcept {
    // ready_until_ can lag behind finished_end_, so null may also mean done but not yet noticed;
    // wait_for_finished refreshes it.
    return head_ < ready_until_ ? &slots_[head_ % capacity_] : nullptr;
}

void job_ring::wait_for_finished(std::size_t count, bool help) noexcept {
    const std::uint64_t in_ring = tail_ - head_;
    const std::uint64_t until = head_ + (count < in_ring ? count : in_ring);
    pthread_mutex_lock(&mutex_);
    wanted_ = until;
    while (finished_end_ < until) {
        // Without a thread yet (one job, and notes), no one else would.
        if ((!help && started_ != 0) || next_work_ == tail_) {
            pthread_cond_wait(&finished_, &mutex_);
            continue;
        }
        const std::uint64_t taken = next_work_++;
        const std::size_t index = taken % capacity_;
        if (done_[index]) {
            continue;
        }
        pthread_mutex_unlock(&mutex_);
        if (own_buffer_.bytes == nullptr) {
            own_buffer_ = allocate_buffer(buffer_size_);
        }
        run(&slots_[index], own_buffer_);
        pthread_mutex_lock(&mutex_);
        done_[index] = true;
        // Any other job leaves an earlier one unfinished, and whoever finishes that one advances
        // past both.
        if (taken == finished_end_) {
            advance_finished();
        }
    }
    wanted_ = 0;
    ready_until_ = finished_end_;
    pthread_mutex_unlock(&mutex_);
}

// Needs a head that finished_head() has returned, since no lock is taken and a thread could
// otherwise still be using the slot.
void job_ring::pop_head() noexcept {
    job* j = &slots_[head_ % capacity_];
    if (j->owns_name) {
        std::free(j->name);
    }
    *j = job{};
    ++head_;
}

void* job_ring::worker_main(void* ring) noexcept {
    static_cast<job_ring*>(ring)->work();
    return nullptr;
}

void job_ring::work() noexcept {
    const read_buffer buffer = allocate_buffer(buffer_size_);
    pthread_mutex_lock(&mutex_);
    for (;;) {
        // Rechecked after every wake, because the caller or another thread may have taken the job
        // first.
        while (next_work_ == tail_ && !closing_) {
            ++idle_;
            pthread_cond_wait(&work_ready_, &mutex_);
            --idle_;
        }
        // Reached only when closing with nothing left to take, so jobs still queued at close() are
        // run first, ending early if cancel() was called.
        if (next_work_ == tail_) {
            break;
        }
        const std::uint64_t taken = next_work_++;
        const std::size_t index = taken % capacity_;
        if (done_[index]) {
            continue;  // a note or a summary: nothing to hash
        }
        job* j = &slots_[index];
        // The slot stays this thread's without the lock: next_work_ has passed it, and it is not
        // handed back until done_ is set.
        pthread_mutex_unlock(&mutex_);
        run(j, buffer);
        pthread_mutex_lock(&mutex_);
        done_[index] = true;
        if (taken == finished_end_) {
            advance_finished();
        }
    }
    pthread_mutex_unlock(&mutex_);
    std::free(buffer.bytes);
}

void job_ring::run(job* j, read_buffer buffer) noexcept {
    // Lack of memory becomes the job's own result, so the order and the other jobs are unaffected.
    if (buffer.bytes == nullptr) {
        j->result = {ENOMEM, {}};
    } else {
        j->result = digest_file(j->name, j->bits, j->regular_only, buffer, cancelled_);
    }
}

void job_ring::close() noexcept {
    pthread_mutex_lock(&mutex_);
    closing_ = true;
    pthread_cond_broadcast(&work_ready_);
    pthread_mutex_unlock(&mutex_);
    // Joining must come before the frees below, as threads use the slots and flags until they
    // exit.
    for (unsigned i = 0; i < started_; ++i) {
        pthread_join(threads_[i], nullptr);
    }
    ready_until_ = tail_;  // every job has ended
    // Popping frees the owned names of jobs never handed back.
    while (!empty()) {
        pop_head();
    }
    std::free(slots_);
    std::free(done_);
    std::free(threads_);
    std::free(own_buffer_.bytes);
    slots_ = nullptr;
    done_ = nullptr;
    threads_ = nullptr;
    own_buffer_ = {};
    started_ = 0;
}

}  // namespace hash2sum
