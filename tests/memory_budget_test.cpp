// SPDX-License-Identifier: MIT
#include "memory_budget.hpp"

#include <gtest/gtest.h>

namespace {

using wordhash::input_limit;
using wordhash::memory_figures;
using wordhash::unknown_figure;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// Half of the tightest known bound, whichever it is.
TEST(InputLimit, IsHalfOfTheTightestBound) {
    struct row {
        const char* what;
        memory_figures figures;
        std::uint64_t limit;
    };
    const row rows[] = {
        {"the machine's available memory", {.available = 24 * GiB}, 12 * GiB},
        {"a control group", {.available = 24 * GiB, .cgroup_left = 2 * GiB}, GiB},
        {"an address-space limit", {.available = 24 * GiB, .address_space_left = GiB}, GiB / 2},
        {"a data-size limit",
         {.available = 8 * GiB, .cgroup_left = 4 * GiB, .data_left = 512u << 20},
         256u << 20},
        {"nothing left", {.available = 24 * GiB, .cgroup_left = 0}, 0},
        {"nothing known", {}, unknown_figure / 2},
    };
    for (const row& r : rows) {
        EXPECT_EQ(input_limit(r.figures), r.limit) << r.what;
    }
}

// The process's own figures are read on this machine: available memory at
// least, and a limit it sets is seen.
TEST(InputLimit, MeasuresThisMachine) {
    const memory_figures m = wordhash::measure_memory();
    EXPECT_NE(m.available, unknown_figure);
    EXPECT_GT(input_limit(m), 0u);
}

}  // namespace
