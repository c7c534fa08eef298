// SPDX-License-Identifier: MIT
// The walk of -r: the files below a directory, depth first, the entries of
// each directory in the bytewise order of their names, a subdirectory's
// files where its name falls among them. Regular files are given; symbolic
// links are passed over unless the walk follows them (then a link to a
// regular file is given, a link to a directory walked, and one that leads
// back into a directory the walk is inside is the error ELOOP); FIFOs,
// sockets and devices are passed over. Each directory's names are held while
// it is walked, nothing more.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "byte_buffer.hpp"

namespace hash2sum {

struct walk_event {
    enum kind_t { file, error, done } kind = done;
    const char* path = nullptr;  // valid until the next call
    std::size_t path_length = 0;
    int error_number = 0;  // an errno value, for error
};

class tree_walk {
public:
    // Starts at the directory `root`. False if memory runs out.
    bool start(const char* root, bool follow_links) noexcept;
    walk_event next() noexcept;
    void finish() noexcept;

private:
    struct level {
        byte_buffer names;  // NUL-terminated names, back to back
        std::size_t* offsets = nullptr;
        unsigned char* types = nullptr;  // d_type of each name
        std::size_t count = 0;
        std::size_t index = 0;
        std::size_t prefix_length = 0;  // of the path up to the directory's '/'
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Reads the directory at path_ (NUL-terminated) as a new level, a link
    // there followed only with `follow_link`; an errno value, 0, or
    // passed_over for a link not followed.
    int enter(bool follow_link) noexcept;
    void leave() noexcept;
    bool set_path(std::size_t prefix, const char* name) noexcept;

    level* levels_ = nullptr;
    std::size_t depth_ = 0;
    std::size_t levels_capacity_ = 0;
    byte_buffer path_;
    bool follow_links_ = false;
    int pending_error_ = 0;  // the root could not be read
};

}  // namespace hash2sum
