// SPDX-License-Identifier: MIT
// Inputs shared by the hash tests: the counting pattern and placement of
// bytes at a chosen alignment or against an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hash2_test {

// n bytes, byte i holding i mod 256.
inline std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

// A copy of some bytes that starts `offset` bytes past an 8-byte boundary.
class placed_bytes {
public:
    placed_bytes(const std::string& bytes, std::size_t offset)
        : storage_((bytes.size() + offset) / 8 + 1), offset_(offset), size_(bytes.size()) {
        if (size_ > 0) {
            std::memcpy(data(), bytes.data(), size_);
        }
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(storage_.data()) + offset_; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::uint64_t> storage_;
    std::size_t offset_;
    std::size_t size_;
};

// Two readable pages between two inaccessible ones: a read one byte before
// the first or one byte past the last readable byte faults.
class guarded_pages {
public:
    guarded_pages() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* map =
            mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<unsigned char*>(map);
        if (base_ != nullptr) {
            mprotect(base_, page_, PROT_NONE);
            mprotect(base_ + 3 * page_, page_, PROT_NONE);
        }
    }
    ~guarded_pages() {
        if (base_ != nullptr) {
            munmap(base_, 4 * page_);
        }
    }
    guarded_pages(const guarded_pages&) = delete;
    guarded_pages& operator=(const guarded_pages&) = delete;

    bool ok() const { return base_ != nullptr; }
    std::size_t capacity() const { return 2 * page_; }

    // The bytes copied so that they end right before the upper guard page.
    const unsigned char* at_end(const std::string& bytes) {
        unsigned char* p = base_ + 3 * page_ - bytes.size();
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    // The bytes copied so that they start right after the lower guard page
    // plus `offset` bytes.
    const unsigned char* at_start(const std::string& bytes, std::size_t offset) {
        unsigned char* p = base_ + page_ + offset;
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

private:
    std::size_t page_;
    unsigned char* base_;
};

}  // namespace hash2_test
