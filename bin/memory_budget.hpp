// SPDX-License-Identifier: MIT
// How much of standard input the tool may hold in memory: a share of what
// the machine and the process's own limits leave it when it starts, so that
// an endless or enormous input ends in the tool's read failure rather than
// in the kernel's out-of-memory killer, and leaves the rest of the machine a
// margin. A pure function of the figures, so that the policy can be tested
// on figures of any machine.
#pragma once

#include <algorithm>
#include <cstdint>

namespace wordhash {

inline constexpr std::uint64_t unknown_figure = UINT64_MAX;

// Bytes left to the process by each bound, unknown_figure where a bound is
// absent or cannot be read.
struct memory_figures {
    std::uint64_t available = unknown_figure;           // the machine's available memory
    std::uint64_t cgroup_left = unknown_figure;         // its control group's limit less its usage
    std::uint64_t address_space_left = unknown_figure;  // RLIMIT_AS less the process's size
    std::uint64_t data_left = unknown_figure;           // RLIMIT_DATA less its data
};

// The input buffer may reach half of the tightest bound.
constexpr std::uint64_t input_limit(const memory_figures& m) noexcept {
    return std::min({m.available, m.cgroup_left, m.address_space_left, m.data_left}) / 2;
}

// Reads the figures of this process and machine (Linux's /proc, the
// control group's files, getrlimit); any that cannot be read stay unknown.
memory_figures measure_memory() noexcept;

}  // namespace wordhash
