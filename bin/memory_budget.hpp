// SPDX-License-Identifier: MIT
// How far the buffer that holds standard input may grow, decided afresh at
// every growth from the memory that each bound on the process has left at
// that moment, so that an endless or enormous input ends in the tool's read
// failure rather than in the kernel's out-of-memory killer, however many
// copies of the tool grow their buffers at once (to within small_growth, below,
// for each).
//
// The policy is a set of pure functions of the figures, so that it can be
// tried on the figures of any machine; measure_bounds reads them on this one.
//
// Why the shares are sound: every bound keeps an eighth of its limit back
// (its reserve) and offers only the room above it. A buffer may grow by the
// fraction of that room that it makes up of the bound's usage. Copies that
// decide at the same moment see the same room and usage, and since their
// buffers are part of that usage their fractions add up to at most one: all
// of them together take no more than the room. The growth itself is faulted
// in as soon as it is made (see standard_input.cpp), so a copy deciding a
// moment later already sees it in the usage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace wordhash {

// One bound on the memory the process may use, in bytes: its limit and what
// is in use under it now, the buffer included. The machine: its memory, and
// all of it that is not available. A control group: its limit, and its usage
// less the file pages it can drop.
struct memory_bound {
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
};

// What a bound keeps back for everything else under it.
constexpr std::uint64_t reserve(memory_bound b) noexcept {
    return b.limit / 8;
}

// The bytes a bound offers above its reserve.
constexpr std::uint64_t room(memory_bound b) noexcept {
    const std::uint64_t ceiling = b.limit - reserve(b);
    return b.used < ceiling ? ceiling - b.used : 0;
}

// A growth this small is always allowed while the room holds it, whatever
// share the buffer has: a copy with a small buffer among large users of the
// same memory is still let through, and the growth is no more than a
// process's own footprint. A buffer that stays within it is not weighed at
// all (see standard_input.cpp).
inline constexpr std::uint64_t small_growth = std::uint64_t{1} << 20;

// The most a buffer of `capacity` bytes may grow by under bound b: its share
// of the room, as its capacity is of the bound's usage, and never less than
// small_growth nor more than the room.
constexpr std::uint64_t allowed_growth(std::uint64_t capacity, memory_bound b) noexcept {
    const std::uint64_t offered = room(b);
    if (capacity >= b.used) {
        return offered;  // the buffer is all the usage (or more than shows yet)
    }
    // capacity < used: the share is less than the room, and converts back.
    const std::uint64_t used = b.used;
    const double share =
        static_cast<double>(offered) * (static_cast<double>(capacity) / static_cast<double>(used));
    return std::min(offered, std::max(static_cast<std::uint64_t>(share), small_growth));
}

// The capacity a full buffer grows to, given the least growth its bounds
// allow: double where that fits, otherwise as much as is allowed, in whole
// pages and never past `maximum` (itself whole pages). 0 refuses the growth:
// less than a page is allowed, or the buffer is at the maximum already.
constexpr std::uint64_t grown_capacity(std::uint64_t capacity, std::uint64_t allowed,
                                       std::uint64_t page, std::uint64_t maximum) noexcept {
    if (capacity >= maximum) {
        return 0;
    }
    std::uint64_t growth = std::min({capacity, allowed, maximum - capacity});
    growth -= growth % page;
    return growth == 0 ? 0 : capacity + growth;
}

// The bounds found on this machine: its memory, then the control group of
// the process and each group above it, in either hierarchy, as far as each
// has a memory limit. Bounds that cannot be read are left out.
struct memory_bounds {
    static constexpr std::size_t most = 32;  // the machine and 31 groups, the nearest first
    memory_bound bound[most] = {};
    std::size_t count = 0;
};

// The least growth that every bound allows a buffer of `capacity` bytes, or
// UINT64_MAX when no bound is known.
constexpr std::uint64_t allowed_growth(std::uint64_t capacity, const memory_bounds& m) noexcept {
    std::uint64_t allowed = UINT64_MAX;
    for (std::size_t i = 0; i < m.count; ++i) {
        allowed = std::min(allowed, allowed_growth(capacity, m.bound[i]));
    }
    return allowed;
}

// The least room that any bound offers, or UINT64_MAX when none is known.
constexpr std::uint64_t least_room(const memory_bounds& m) noexcept {
    std::uint64_t least = UINT64_MAX;
    for (std::size_t i = 0; i < m.count; ++i) {
        least = std::min(least, room(m.bound[i]));
    }
    return least;
}

// Where the figures are read: the proc file system (meminfo, self/cgroup)
// and the control-group file system (the unified hierarchy at its root, the
// memory controller of version 1 in its "memory" folder).
struct system_paths {
    const char* proc = "/proc";
    const char* cgroup = "/sys/fs/cgroup";
};

// Reads the bounds with plain system calls into buffers on the stack:
// nothing is allocated, so that a reading near a limit cannot fail for want
// of memory and leave a bound out.
memory_bounds measure_bounds(const system_paths& paths = {}) noexcept;

}  // namespace wordhash
