// SPDX-License-Identifier: MIT
#include "tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system_calls.hpp"

namespace hash2sum {
namespace {

// enter's result for a directory that has become a link the walk does not
// follow (errno values are positive).
constexpr int passed_over = -1;

// d_type from a stat's mode.
unsigned char type_of(mode_t mode) noexcept {
    // FIFOs, sockets and devices come out as DT_UNKNOWN, which next() neither gives nor enters;
    // that is how they are passed over.
    return S_ISREG(mode) ? DT_REG : S_ISDIR(mode) ? DT_DIR : S_ISLNK(mode) ? DT_LNK : DT_UNKNOWN;
}

// Whether `path` is a symbolic link; errno is kept.
bool is_link(const char* path) noexcept {
    // enter reads errno after this call to report why the open failed, so the lstat here must not
    // disturb it.
    const int error = errno;
    struct stat st {};
    const bool link = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    errno = error;
    return link;
}

// Makes room for `needed` elements, at least doubling: from capacity 0 a need of 1 gives 16, and a
// need of 17 then gives 48. On failure the old array and its capacity stay valid, so the caller
// still frees them. Elements are moved by realloc, as plain bytes.
template <class T>
bool grow_array(T** array, std::size_t* capacity, std::size_t needed) noexcept {
    if (needed <= *capacity) {
        return true;
    }
    const std::size_t grown = std::max<std::size_t>(needed, *capacity * 2 + 16);
    void* bigger = std::realloc(*array, grown * sizeof(T));
    if (bigger == nullptr) {
        return false;
    }
    *array = static_cast<T*>(bigger);
    *capacity = grown;
    return true;
}

}  // namespace

// The root is entered with links followed whatever `follow_links` says, so a root that is itself a
// link is walked. Failures other than ENOMEM still return true and come out as the first event of
// next().
bool tree_walk::start(const char* root, bool follow_links) noexcept {
    follow_links_ = follow_links;
    path_.size = 0;
    if (!append(&path_, root) || !append(&path_, '\0')) {
        return false;
    }
    // The NUL stays in the buffer but out of the size: path_.data serves as a C string, and the
    // next append writes over the NUL.
    --path_.size;
    pending_error_ = enter(true);
    return pending_error_ != ENOMEM;
}

// The new level is built in a local and pushed as the last step, so a failure leaves levels_ and
// depth_ describing the directories already entered.
int tree_walk::enter(bool follow_link) noexcept {
    // Opened once and known by its descriptor, so that what is read is what
    // was checked; a link put in the place of a directory since its parent
    // was read is passed over, as links are, unless links are followed.
    const int fd = open_directory(path_.data, follow_link);
    if (fd < 0) {
        return follow_link || !is_link(path_.data) ? errno : passed_over;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Saved first, since close may set errno itself.
        const int error = errno;
        close(fd);
        return error;
    }
    // Compares with the directories the walk is inside, not with all it has seen: a link to an
    // ancestor is ELOOP, while a directory reached by two separate routes is walked twice.
    for (std::size_t i = 0; i < depth_; ++i) {
        if (levels_[i].device == st.st_dev && levels_[i].inode == st.st_ino) {
            close(fd);
            return ELOOP;
        }
    }
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        return error;
    }
    level l;
    l.device = st.st_dev;
    l.inode = st.st_ino;
    std::size_t offsets_capacity = 0;
    std::size_t types_capacity = 0;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and a non-zero errno is the sole
        // difference.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (!grow_array(&l.offsets, &offsets_capacity, l.count + 1) ||
            !grow_array(&l.types, &types_capacity, l.count + 1)) {
            error = ENOMEM;
            break;
        }
        // Offsets, not pointers, because a later append may move the names. Entries read as "b"
        // then "a" are stored at offsets 0 and 2.
        l.offsets[l.count] = l.names.size;
        l.types[l.count] = entry->d_type;
        if (!append(&l.names, name, std::strlen(name) + 1)) {
            error = ENOMEM;
            break;
        }
        ++l.count;
    }
    closedir(dir);
    // The slot for the level is reserved here, so the push at the end cannot fail. The directory
    // is closed by now, so a deep walk does not hold a descriptor for each level.
    if (error == 0 && !grow_array(&levels_, &levels_capacity_, depth_ + 1)) {
        error = ENOMEM;
    }
    if (error != 0) {
        release(&l.names);
        std::free(l.offsets);
        std::free(l.types);
        return error;
    }
    // Sorted by name, bytewise: a permutation of the entries is sorted, and
    // the offsets and types are laid out again in its order.
    const std::size_t* order = l.offsets;
    const char* names = l.names.data;
    const unsigned char* types = l.types;
    // The extra element keeps an empty directory from asking for zero bytes, where malloc may
    // return null and be taken for a lack of memory.
    std::size_t* index =
        static_cast<std::size_t*>(std::malloc((l.count + 1) * sizeof(std::size_t)));
    unsigned char* sorted_types = static_cast<unsigned char*>(std::malloc(l.count + 1));
    if (index == nullptr || sorted_types == nullptr) {
        std::free(index);
        std::free(sorted_types);
        release(&l.names);
        std::free(l.offsets);
        std::free(l.types);
        return ENOMEM;
    }
    for (std::size_t i = 0; i < l.count; ++i) {
        index[i] = i;
    }
    std::sort(index, index + l.count, [&](std::size_t a, std::size_t b) {
        return std::strcmp(names + order[a], names + order[b]) < 0;
    });
    // Turns the permutation into offsets in place. The type has to be fetched first, as the second
    // line overwrites index[i]. With "b" at 0 and "a" at 2, the index {1, 0} becomes the offsets
    // {2, 0}.
    for (std::size_t i = 0; i < l.count; ++i) {
        sorted_types[i] = types[index[i]];
        index[i] = order[index[i]];
    }
    std::free(l.offsets);
    std::free(l.types);
    l.offsets = index;
    l.types = sorted_types;

    // A root given as "src/" or "/" keeps its one slash; "src" becomes "src/" with a prefix length
    // of 4.
    const bool slash = path_.size > 0 && path_.data[path_.size - 1] == '/';
    if (!slash && !append(&path_, '/')) {
        release(&l.names);
        std::free(l.offsets);
        std::free(l.types);
        return ENOMEM;
    }
    l.prefix_length = path_.size;
    // The level's buffers belong to levels_ from here on, and leave frees them.
    levels_[depth_++] = l;
    return 0;
}

// Frees what the innermost level holds; the levels_ array itself is kept for later directories
// until finish.
void tree_walk::leave() noexcept {
    level& l = levels_[--depth_];
    release(&l.names);
    std::free(l.offsets);
    std::free(l.types);
}

// Replaces whatever follows the first `prefix` bytes, which drops the previous entry's name and
// any deeper path.
bool tree_walk::set_path(std::size_t prefix, const char* name) noexcept {
    path_.size = prefix;
    if (!append(&path_, name, std::strlen(name) + 1)) {
        return false;
    }
    --path_.size;
    return true;
}

// Runs until there is something to report. An entry's index is advanced before the entry is
// handled, so after an error the next call goes on with the entry that follows.
walk_event tree_walk::next() noexcept {
    if (pending_error_ != 0) {
        const int error = pending_error_;
        // With the root unread there are no levels, so the call after this one returns done.
        pending_error_ = 0;
        return {walk_event::error, path_.data, path_.size, error};
    }
    while (depth_ > 0) {
        level& top = levels_[depth_ - 1];
        if (top.index == top.count) {
            leave();
            continue;
        }
        const std::size_t i = top.index++;
        // Copies: entering a directory may move the levels.
        const std::size_t prefix = top.prefix_length;
        const char* name = top.names.data + top.offsets[i];
        unsigned char type = top.types[i];
        if (!set_path(prefix, name)) {
            return {walk_event::error, name, std::strlen(name), ENOMEM};
        }
        // A file system may leave d_type unknown, and a followed link needs its target's type. A
        // dangling link that is followed fails in stat and is reported as an error.
        if (type == DT_UNKNOWN || (type == DT_LNK && follow_links_)) {
            struct stat st {};
            const int got = follow_links_ ? stat(path_.data, &st) : lstat(path_.data, &st);
            if (got != 0) {
                return {walk_event::error, path_.data, path_.size, errno};
            }
            type = type_of(st.st_mode);
        }
        if (type == DT_REG) {
            return {walk_event::file, path_.data, path_.size, 0};
        }
        if (type == DT_DIR) {
            // On success the new level is on top and the loop continues in it, so its files come
            // before the remaining entries of the parent.
            const int error = enter(follow_links_);
            if (error != 0 && error != passed_over) {
                return {walk_event::error, path_.data, path_.size, error};
            }
        }
    }
    return {};
}

// May be called before the walk is done: the levels still open are released first.
void tree_walk::finish() noexcept {
    while (depth_ > 0) {
        leave();
    }
    std::free(levels_);
    levels_ = nullptr;
    levels_capacity_ = 0;
    release(&path_);
}

}  // namespace hash2sum
