// SPDX-License-Identifier: MIT
#include "memory_budget.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using wordhash::allowed_growth;
using wordhash::grown_capacity;
using wordhash::memory_bound;
using wordhash::memory_bounds;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB << 10;
constexpr std::uint64_t GiB = MiB << 10;
constexpr std::uint64_t page = 4 * KiB;
constexpr std::uint64_t largest = std::uint64_t{1} << 63;

TEST(AllowedGrowth, IsTheBufferShareOfTheRoomAboveTheReserve) {
    struct row {
        const char* what;
        std::uint64_t capacity;
        memory_bound bound;
        std::uint64_t allowed;
    };
    // A 2 GiB limit keeps 256 MiB back: 1792 MiB less the usage is the room.
    const row rows[] = {
        {"the only user takes all the room", 512 * MiB, {2 * GiB, 512 * MiB}, 1280 * MiB},
        {"a quarter of the usage, a quarter of the room", 256 * MiB, {2 * GiB, GiB}, 192 * MiB},
        {"a small buffer among large users", 64 * KiB, {2 * GiB, GiB}, MiB},
        {"the small growth never exceeds the room", 64 * KiB, {2 * GiB, 1792 * MiB - KiB}, KiB},
        {"at the reserve", 64 * MiB, {2 * GiB, 1792 * MiB}, 0},
        {"past the limit", 64 * MiB, {2 * GiB, 3 * GiB}, 0},
        {"usage not yet showing the buffer", GiB, {2 * GiB, 0}, 1792 * MiB},
        {"no limit to speak of", GiB, {UINT64_MAX, GiB}, UINT64_MAX - UINT64_MAX / 8 - GiB},
    };
    for (const row& r : rows) {
        EXPECT_EQ(allowed_growth(r.capacity, r.bound), r.allowed) << r.what;
    }
    const memory_bounds several = {{{2 * GiB, 512 * MiB}, {64 * GiB, 8 * GiB}, {GiB, 512 * MiB}},
                                   3};
    EXPECT_EQ(allowed_growth(512 * MiB, several), 384 * MiB) << "the tightest bound decides";
    EXPECT_EQ(allowed_growth(512 * MiB, memory_bounds{}), UINT64_MAX) << "no bound known";
}

TEST(GrownCapacity, DoublesWhereAllowedElseTakesWholePagesOfTheAllowance) {
    struct row {
        std::uint64_t capacity, allowed, maximum, grown;
    };
    const row rows[] = {
        {page, UINT64_MAX, largest, 2 * page},
        {GiB, UINT64_MAX, largest, 2 * GiB},
        {GiB, 300 * MiB + 100, largest, GiB + 300 * MiB},
        {GiB, page, largest, GiB + page},
        {GiB, page - 1, largest, 0},
        {GiB, 0, largest, 0},
        {largest / 2, UINT64_MAX, largest, largest},
        {largest, UINT64_MAX, largest, 0},
        {3 * GiB, UINT64_MAX, 4 * GiB - page, 4 * GiB - page},
    };
    for (const row& r : rows) {
        EXPECT_EQ(grown_capacity(r.capacity, r.allowed, page, r.maximum), r.grown)
            << r.capacity << " bytes allowed " << r.allowed;
    }
}

// Copies of the tool reading endless input under one bound, as the policy
// sees them: each buffer is charged to the bound in full as soon as it has
// grown. In each round the copies decide one after another on the usage
// left by those before them, or all at once on the usage at the round's
// start. Whatever their number, the usage never passes the limit, and every
// copy comes to a growth it is refused.
struct copies_outcome {
    std::uint64_t peak = 0;
    bool all_refused = false;
};

copies_outcome run_copies(std::size_t count, std::uint64_t limit, std::uint64_t base,
                          bool at_once) {
    std::vector<std::uint64_t> capacity(count, page);
    std::vector<bool> refused(count, false);
    const auto usage = [&] {
        std::uint64_t used = base;
        for (std::uint64_t c : capacity) {
            used += c;
        }
        return used;
    };
    copies_outcome outcome;
    for (int round = 0; round < 10000; ++round) {
        const std::uint64_t start = usage();
        bool grew = false;
        std::vector<std::uint64_t> next = capacity;
        for (std::size_t i = 0; i < count; ++i) {
            if (refused[i]) {
                continue;
            }
            const memory_bound bound{limit, at_once ? start : usage()};
            const std::uint64_t grown =
                grown_capacity(capacity[i], allowed_growth(capacity[i], bound), page, largest);
            refused[i] = grown == 0;
            grew = grew || grown != 0;
            (at_once ? next[i] : capacity[i]) = grown == 0 ? capacity[i] : grown;
        }
        if (at_once) {
            capacity = next;
        }
        outcome.peak = std::max(outcome.peak, usage());
        if (!grew) {
            break;
        }
    }
    outcome.all_refused = true;
    for (bool r : refused) {
        outcome.all_refused = outcome.all_refused && r;
    }
    return outcome;
}

TEST(AllowedGrowth, CopiesGrowingTogetherStayWithinTheLimit) {
    for (const std::size_t count : {1u, 2u, 6u, 40u}) {
        for (const bool at_once : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (at_once ? " copies at once" : " copies in turn"));
            const copies_outcome outcome = run_copies(count, 2 * GiB, 64 * MiB, at_once);
            EXPECT_LE(outcome.peak, 2 * GiB);
            EXPECT_TRUE(outcome.all_refused);
        }
    }
}

// A lone copy may hold most of what its bound leaves: 600 MiB of a 2 GiB
// group, which half of the group would not hold once the buffer doubles.
TEST(AllowedGrowth, ALoneCopyHoldsMoreThanHalfOfItsBound) {
    std::uint64_t capacity = page;
    while (capacity < 600 * MiB) {
        const memory_bound bound{2 * GiB, 64 * MiB + capacity};
        capacity = grown_capacity(capacity, allowed_growth(capacity, bound), page, largest);
        ASSERT_NE(capacity, 0u);
    }
}

// The figures read from files laid out as Linux lays them out, in a
// temporary tree standing in for /proc and /sys/fs/cgroup.
class MeasureBounds : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/memory-bounds-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Writes text to the file at path below the root, making its folders.
    void put(const std::string& path, const std::string& text) const {
        std::string folder = root_;
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            folder = root_ + "/" + path.substr(0, slash);
            mkdir(folder.c_str(), 0700);
        }
        std::FILE* file = std::fopen((root_ + "/" + path).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    memory_bounds measure() const {
        const std::string proc = root_ + "/proc";
        const std::string cgroup = root_ + "/cgroup";
        return wordhash::measure_bounds({proc.c_str(), cgroup.c_str()});
    }
    std::string root_;
};

const std::string meminfo =
    "MemTotal:       16384 kB\nMemFree:         1024 kB\nMemAvailable:    4096 kB\n";

void expect_bounds(const memory_bounds& m, const std::vector<memory_bound>& expected) {
    ASSERT_EQ(m.count, expected.size());
    for (std::size_t i = 0; i < m.count; ++i) {
        EXPECT_EQ(m.bound[i].limit, expected[i].limit) << "bound " << i;
        EXPECT_EQ(m.bound[i].used, expected[i].used) << "bound " << i;
    }
}

TEST_F(MeasureBounds, TheMachineAlone) {
    put("proc/meminfo", meminfo);
    put("proc/self/cgroup", "0::/\n");
    expect_bounds(measure(), {{16 * MiB, 12 * MiB}});
}

// The group and each one above it with a limit, the nearest first; "max" is
// no limit, and memory.high counts where it is below memory.max; file pages
// the group can drop are not counted as used.
TEST_F(MeasureBounds, UnifiedGroupAndItsParents) {
    put("proc/meminfo", meminfo);
    put("proc/self/cgroup", "0::/outer/inner\n");
    put("cgroup/outer/inner/memory.max", "1048576\n");
    put("cgroup/outer/inner/memory.current", "524288\n");
    put("cgroup/outer/inner/memory.stat", "anon 262144\nfile 262144\ninactive_file 131072\n");
    put("cgroup/outer/memory.max", "max\n");
    put("cgroup/outer/memory.high", "max\n");
    put("cgroup/outer/memory.current", "600000\n");
    put("cgroup/memory.max", "4194304\n");
    put("cgroup/memory.high", "3500000\n");
    put("cgroup/memory.current", "3000000\n");
    expect_bounds(measure(),
                  {{16 * MiB, 12 * MiB}, {1048576, 524288 - 131072}, {3500000, 3000000}});
}

// Version 1: the memory controller's line, which may name other
// controllers too, and its own folder. A limit above the machine's memory
// (the root's, here) bounds nothing more.
TEST_F(MeasureBounds, VersionOneMemoryController) {
    put("proc/meminfo", meminfo);
    put("proc/self/cgroup", "5:cpu,cpuacct:/elsewhere\n4:memory,hugetlb:/a/b\n0::/\n");
    put("cgroup/memory/a/b/memory.limit_in_bytes", "2097152\n");
    put("cgroup/memory/a/b/memory.usage_in_bytes", "1048576\n");
    put("cgroup/memory/a/b/memory.stat",
        "cache 4096\ninactive_file 4096\ntotal_inactive_file 8192\n");
    put("cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    put("cgroup/memory/memory.usage_in_bytes", "7000000\n");
    expect_bounds(measure(), {{16 * MiB, 12 * MiB}, {2097152, 1048576 - 8192}});
}

TEST_F(MeasureBounds, NothingReadableIsNoBound) {
    put("proc/meminfo", "MemTotal: 16384 kB\n");  // a kernel without MemAvailable
    expect_bounds(measure(), {});
}

// On this machine: the machine's own bound at least, whose room is what
// lets a buffer grow.
TEST(MeasureBoundsHere, FindsTheMachine) {
    const memory_bounds m = wordhash::measure_bounds();
    ASSERT_GE(m.count, 1u);
    EXPECT_GT(m.bound[0].limit, m.bound[0].used);
    EXPECT_GT(wordhash::least_room(m), 0u);
}

}  // namespace
