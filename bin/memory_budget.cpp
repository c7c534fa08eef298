// SPDX-License-Identifier: MIT
// The figures input_limit works from, as Linux gives them. Every reader
// leaves its figure unknown when the file or the limit is absent.
#include "memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace wordhash {
namespace {

// The first unsigned number in the file at path, or unknown_figure (also for
// a file that says "max").
std::uint64_t read_number(const char* path) noexcept {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return unknown_figure;
    }
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    return read ? value : unknown_figure;
}

std::uint64_t left_under(std::uint64_t limit, std::uint64_t used) noexcept {
    if (limit == unknown_figure || used == unknown_figure) {
        return unknown_figure;
    }
    return used < limit ? limit - used : 0;
}

// MemAvailable of /proc/meminfo: what the kernel can give without swapping.
std::uint64_t available_memory() noexcept {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) {
        return unknown_figure;
    }
    char line[256];
    std::uint64_t available = unknown_figure;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = kib * 1024;
            break;
        }
    }
    std::fclose(file);
    return available;
}

// This process's control group path in the given hierarchy of
// /proc/self/cgroup ("0::" for the unified one, a "memory" controller line
// for version 1), written to path; false if there is none.
bool cgroup_path(const char* hierarchy, char* path, std::size_t size) noexcept {
    std::FILE* file = std::fopen("/proc/self/cgroup", "re");
    if (file == nullptr) {
        return false;
    }
    char line[1024];
    bool found = false;
    const std::size_t prefix = std::strlen(hierarchy);
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        const char* at = std::strstr(line, hierarchy);
        if (at == nullptr || (at != line && at[-1] != ':')) {
            continue;
        }
        const char* start = at + prefix;
        const std::size_t length = std::strcspn(start, "\n");
        if (length < size) {
            std::memcpy(path, start, length);
            path[length] = '\0';
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// What is left under a control group's memory limit: its limit file less
// its usage file, both in the group's folder `root` + `group`.
std::uint64_t group_memory_left(const char* root, const char* group, const char* limit_file,
                                const char* usage_file) noexcept {
    char path[768];
    std::snprintf(path, sizeof path, "%s%s/%s", root, group, limit_file);
    const std::uint64_t limit = read_number(path);
    std::snprintf(path, sizeof path, "%s%s/%s", root, group, usage_file);
    return left_under(limit, read_number(path));
}

// The least memory left under the limit of the process's control group and
// of each group above it, in whichever hierarchy is mounted.
std::uint64_t cgroup_memory_left() noexcept {
    std::uint64_t left = unknown_figure;
    char group[512];
    if (cgroup_path("0::", group, sizeof group)) {
        for (;;) {
            left = std::min(
                left, group_memory_left("/sys/fs/cgroup", group, "memory.max", "memory.current"));
            char* slash = std::strrchr(group, '/');
            if (slash == nullptr || group[1] == '\0') {
                break;
            }
            slash[slash == group ? 1 : 0] = '\0';
        }
    }
    // Version 1: the group's own files, and the mount's root, which is the
    // group itself inside a container.
    if (cgroup_path("memory:", group, sizeof group)) {
        for (const char* folder : {static_cast<const char*>(group), ""}) {
            left =
                std::min(left, group_memory_left("/sys/fs/cgroup/memory", folder,
                                                 "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return left;
}

std::uint64_t soft_limit(int resource) noexcept {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unknown_figure;
    }
    return limit.rlim_cur;
}

}  // namespace

memory_figures measure_memory() noexcept {
    memory_figures m;
    m.available = available_memory();
    m.cgroup_left = cgroup_memory_left();
    // /proc/self/statm: the process's size and its data and stack, in pages.
    std::uint64_t size_pages = unknown_figure;
    std::uint64_t data_pages = unknown_figure;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                        &lib, &data) == 6) {
            size_pages = size;
            data_pages = data;
        }
        std::fclose(statm);
    }
    const long page = sysconf(_SC_PAGESIZE);
    const std::uint64_t page_size = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
    const auto bytes = [page_size](std::uint64_t pages) {
        return pages == unknown_figure ? unknown_figure : pages * page_size;
    };
    m.address_space_left = left_under(soft_limit(RLIMIT_AS), bytes(size_pages));
    m.data_left = left_under(soft_limit(RLIMIT_DATA), bytes(data_pages));
    return m;
}

}  // namespace wordhash
