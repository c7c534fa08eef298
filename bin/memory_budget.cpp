// SPDX-License-Identifier: MIT
// The bounds as Linux gives them. A bound whose files are absent, or whose
// limit is "max", is left out.
#include "memory_budget.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace wordhash {
namespace {

constexpr std::uint64_t unknown = UINT64_MAX;

// Reads the file at path into text, NUL-terminated; false if it cannot be
// opened or read. A file longer than the buffer is cut to it.
template <std::size_t N>
bool read_file(const char* path, char (&text)[N]) noexcept {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::size_t length = 0;
    ssize_t got = 0;
    while (length < N - 1 && (got = read(fd, text + length, N - 1 - length)) > 0) {
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    text[length] = '\0';
    return got >= 0;
}

// The unsigned decimal number at text, or unknown where none starts there
// (a limit of "max", say).
std::uint64_t number_at(const char* text) noexcept {
    if (*text < '0' || *text > '9') {
        return unknown;
    }
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const auto digit = static_cast<std::uint64_t>(*text - '0');
        if (value > (unknown - 1 - digit) / 10) {
            return unknown;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t read_number(const char* path) noexcept {
    char text[64];
    return read_file(path, text) ? number_at(text) : unknown;
}

// The number after `key` at the start of a line of text ("MemAvailable:",
// "inactive_file"), spaces skipped; unknown if no line starts with it.
std::uint64_t keyed_number(const char* text, const char* key) noexcept {
    const std::size_t key_length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ' ') {
            const char* value = line + key_length;
            while (*value == ' ') {
                ++value;
            }
            return number_at(value);
        }
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return unknown;
}

void add(memory_bounds* m, std::uint64_t limit, std::uint64_t used) noexcept {
    if (limit != unknown && used != unknown && m->count < memory_bounds::most) {
        m->bound[m->count++] = {limit, used};
    }
}

// The machine: MemTotal, and all of it but MemAvailable (what the kernel
// can give without swapping).
void add_machine(memory_bounds* m, const system_paths& paths) noexcept {
    char path[512];
    char text[8192];
    std::snprintf(path, sizeof path, "%s/meminfo", paths.proc);
    if (!read_file(path, text)) {
        return;
    }
    const std::uint64_t total = keyed_number(text, "MemTotal:");
    const std::uint64_t available = keyed_number(text, "MemAvailable:");
    if (total == unknown || available == unknown || total > unknown / 1024) {
        return;
    }
    add(m, total * 1024, available < total ? (total - available) * 1024 : 0);
}

// The file names of a hierarchy's memory controller.
struct hierarchy {
    const char* folder;    // below the control-group root
    const char* limit;     // the group's limit
    const char* throttle;  // a lower limit past which the group is slowed down, or null
    const char* usage;     // its usage
    const char* dropped;   // the key, in memory.stat, of the file pages it can drop
};

constexpr hierarchy unified = {"", "memory.max", "memory.high", "memory.current", "inactive_file"};
constexpr hierarchy version1 = {"/memory", "memory.limit_in_bytes", nullptr,
                                "memory.usage_in_bytes", "total_inactive_file"};

// Adds the bound of the group at `group` (a path from the hierarchy's root,
// "" for the root itself) if it has a limit: the lower of memory.max and
// memory.high in the unified hierarchy, since past memory.high the kernel
// reclaims and slows the group down until it is back under.
void add_group(memory_bounds* m, const system_paths& paths, std::uint64_t machine_limit,
               const hierarchy& h, const char* group) noexcept {
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s%s/%s", paths.cgroup, h.folder, group, h.limit);
    std::uint64_t limit = read_number(path);
    if (h.throttle != nullptr) {
        std::snprintf(path, sizeof path, "%s%s%s/%s", paths.cgroup, h.folder, group, h.throttle);
        const std::uint64_t throttle = read_number(path);
        limit = throttle < limit ? throttle : limit;
    }
    // A limit no lower than the machine's memory bounds nothing the machine
    // does not: its usage is not read (a version-1 root's is slow to make).
    if (limit == unknown || limit >= machine_limit) {
        return;
    }
    std::snprintf(path, sizeof path, "%s%s%s/%s", paths.cgroup, h.folder, group, h.usage);
    const std::uint64_t usage = read_number(path);
    if (usage == unknown) {
        return;
    }
    std::snprintf(path, sizeof path, "%s%s%s/memory.stat", paths.cgroup, h.folder, group);
    char stat[8192];
    std::uint64_t dropped = read_file(path, stat) ? keyed_number(stat, h.dropped) : 0;
    if (dropped == unknown || dropped > usage) {
        dropped = 0;
    }
    add(m, limit, usage - dropped);
}

// Adds the group at `group` and every group above it, the nearest first.
// Inside a container the group's own path may not exist under the mount,
// whose root is then the group itself: the walk reaches that root last.
void add_groups(memory_bounds* m, const system_paths& paths, std::uint64_t machine_limit,
                const hierarchy& h, const char* group) noexcept {
    char walk[512];
    const std::size_t length = std::strlen(group);
    if (length >= sizeof walk) {
        return;
    }
    std::memcpy(walk, group, length + 1);
    for (;;) {
        // "/" is the root, named "" below the mount.
        if (std::strcmp(walk, "/") == 0) {
            walk[0] = '\0';
        }
        add_group(m, paths, machine_limit, h, walk);
        char* slash = std::strrchr(walk, '/');
        if (slash == nullptr) {
            return;
        }
        *slash = '\0';
    }
}

// True if the comma-separated list [first, last) names `name`.
bool names(const char* first, const char* last, const char* name) noexcept {
    const std::size_t length = std::strlen(name);
    while (first < last) {
        const char* comma = static_cast<const char*>(std::memchr(first, ',', last - first));
        const char* end = comma != nullptr ? comma : last;
        if (static_cast<std::size_t>(end - first) == length &&
            std::strncmp(first, name, length) == 0) {
            return true;
        }
        first = end + 1;
    }
    return false;
}

// The groups of /proc/self/cgroup: "0::PATH" in the unified hierarchy,
// "N:CONTROLLERS:PATH" in version 1, where only the memory controller's
// counts.
void add_control_groups(memory_bounds* m, const system_paths& paths,
                        std::uint64_t machine_limit) noexcept {
    char path[512];
    char text[4096];
    std::snprintf(path, sizeof path, "%s/self/cgroup", paths.proc);
    if (!read_file(path, text)) {
        return;
    }
    for (char* line = text; *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr) {
            *end = '\0';
        }
        char* first_colon = std::strchr(line, ':');
        char* second_colon = first_colon != nullptr ? std::strchr(first_colon + 1, ':') : nullptr;
        if (second_colon != nullptr) {
            const char* group = second_colon + 1;
            if (second_colon == first_colon + 1 && std::strncmp(line, "0:", 2) == 0) {
                add_groups(m, paths, machine_limit, unified, group);
            } else if (names(first_colon + 1, second_colon, "memory")) {
                add_groups(m, paths, machine_limit, version1, group);
            }
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
}

}  // namespace

memory_bounds measure_bounds(const system_paths& paths) noexcept {
    memory_bounds m;
    add_machine(&m, paths);
    add_control_groups(&m, paths, m.count > 0 ? m.bound[0].limit : unknown);
    return m;
}

}  // namespace wordhash
