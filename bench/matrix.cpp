// SPDX-License-Identifier: MIT
// The benchmark matrix: several builds of the library, each a shared object
// loaded into this one process, measured interleaved with xxHash's XXH64 and
// XXH3 on the same buffers, and printed as one Markdown report.
//
//   hash_matrix [--repetitions N] [--quick] [--bulk-only] [--json PATH]
//               [--meta KEY=VALUE ...] NAME=PATH/libhash2.so ...
//
// With --json the figures are also written as one JSON file, with the CPU,
// the clock and every --meta pair (bench/plot.py draws the charts from it).
//
// Every figure is the fastest of N rounds; a round measures every build and
// peer once, in turn, so that drifts in clock speed touch them all alike.
// The spread is the median round's time over the fastest, less one.
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core_clock.hpp"
#include "machine_info.hpp"
#include "pseudo_random.hpp"

namespace {

using bench::cpu_field;
using bench::json_string;
using bench::measure_ghz;
using bench::time_ns;

using hash_function = std::uint64_t (*)(const void*, std::uint64_t, std::uint64_t);

// The library's C interface, as loaded from one build.
struct hash2_stream_record {
    alignas(16) unsigned char bytes[80];
};

struct build {
    std::string name;
    hash_function atonce;
    void (*init)(hash2_stream_record*, std::uint64_t, std::uint64_t);
    void (*update)(hash2_stream_record*, const void*, std::uint64_t);
    std::uint64_t (*final)(hash2_stream_record*, std::uint64_t*);
};

template <class F>
F symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "hash_matrix: %s\n", dlerror());
        std::exit(1);
    }
    F function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

void* open_library(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "hash_matrix: %s\n", dlerror());
        std::exit(1);
    }
    return library;
}

build load(const std::string& spec) {
    const auto eq = spec.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "hash_matrix: expected NAME=PATH, got %s\n", spec.c_str());
        std::exit(2);
    }
    void* library = open_library(spec.substr(eq + 1));
    build b{spec.substr(0, eq), nullptr, nullptr, nullptr, nullptr};
    b.atonce = symbol<decltype(b.atonce)>(library, "hash2_atonce");
    b.init = symbol<decltype(b.init)>(library, "hash2_init");
    b.update = symbol<decltype(b.update)>(library, "hash2_update");
    b.final = symbol<decltype(b.final)>(library, "hash2_final");
    return b;
}

template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

std::string cpu_model() {
    return cpu_field("model name", "unknown CPU");
}

// One measured cell: the fastest and the median of its rounds, in ns per call.
struct cell {
    std::vector<double> rounds;
    double best() const { return *std::min_element(rounds.begin(), rounds.end()); }
    double spread() const {
        std::vector<double> sorted = rounds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2] / sorted.front() - 1.0;
    }
};

// Every contender, the builds and the peers alike, is called through a
// pointer found by dlsym in a shared library, so that none is favoured by
// inlining or by the way it is reached.
struct contender {
    std::string name;
    hash_function hash;
};

// Calls `hash` `calls` times on the same n bytes: independent calls
// (throughput), or each seeded with the previous result (latency, as in a
// hash-table probe sequence).
double per_call_ns(hash_function hash, const unsigned char* p, std::size_t n, int calls,
                   bool chained) {
    const double ns = time_ns([&] {
        std::uint64_t seed = 0;
        std::uint64_t sum = 0;
        for (int i = 0; i < calls; ++i) {
            const std::uint64_t h = hash(p, n, chained ? seed : 0);
            seed = h;
            sum += h;
            keep(p);
        }
        keep(sum);
    });
    return ns / calls;
}

std::string format_ns(const cell& c) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", c.best());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 1001;
    bool quick = false;
    bool bulk_only = false;
    std::string json_path;
    std::vector<std::pair<std::string, std::string>> meta;
    std::vector<build> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repetitions" && i + 1 < argc) {
            repetitions = std::atoi(argv[++i]);
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--bulk-only") {
            bulk_only = true;
        } else if (arg == "--json" && i + 1 < argc) {
            json_path = argv[++i];
        } else if (arg == "--meta" && i + 1 < argc && std::strchr(argv[i + 1], '=') != nullptr) {
            const std::string pair = argv[++i];
            meta.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
        } else {
            builds.push_back(load(arg));
        }
    }
    if (builds.empty() || repetitions < 1) {
        std::fprintf(stderr,
                     "usage: hash_matrix [--repetitions N] [--quick] [--bulk-only] [--json PATH] "
                     "[--meta KEY=VALUE ...] NAME=LIBRARY ...\n");
        return 2;
    }
    if (quick) {
        repetitions = 1;
    }

    // One buffer of pseudo-random bytes, 64-aligned, with room for an offset.
    constexpr std::size_t max_size = std::size_t{1} << 20;
    std::vector<std::uint64_t> words = bench::pseudo_random_words(max_size / 8 + 16);
    auto* base = reinterpret_cast<unsigned char*>(words.data());
    base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;

    std::vector<contender> contenders;
    for (const build& b : builds) {
        contenders.push_back({b.name, b.atonce});
    }
    // XXH64(const void*, size_t, XXH64_hash_t) and XXH3_64bits_withSeed have
    // the same calling convention as hash2_atonce on LP64 targets.
    void* xxhash = open_library("libxxhash.so.0");
    contenders.push_back({"XXH64", symbol<hash_function>(xxhash, "XXH64")});
    contenders.push_back({"XXH3_64", symbol<hash_function>(xxhash, "XXH3_64bits_withSeed")});

    const double ghz_before = measure_ghz();

    // Short keys, 0 to 33 bytes: throughput and latency.
    const std::size_t short_max = bulk_only ? 0 : 33;
    const int calls = quick ? 200 : 4000;
    std::vector<std::vector<cell>> throughput(short_max + 1, std::vector<cell>(contenders.size()));
    std::vector<std::vector<cell>> latency(short_max + 1, std::vector<cell>(contenders.size()));
    for (int round = 0; round < repetitions; ++round) {
        for (std::size_t n = 0; n <= short_max; ++n) {
            for (std::size_t c = 0; c < contenders.size(); ++c) {
                throughput[n][c].rounds.push_back(
                    per_call_ns(contenders[c].hash, base, n, calls, false));
                latency[n][c].rounds.push_back(
                    per_call_ns(contenders[c].hash, base, n, calls, true));
            }
        }
    }

    // Bulk: one-shot aligned and one byte off, and the builds' streaming in
    // 4 KiB pieces over the same input. The ratios are taken over 4 KiB,
    // 64 KiB and 1 MiB, aligned and one byte off; the sizes from 16 bytes up
    // are measured aligned for the chart of speed against size.
    const std::size_t ratio_sizes[] = {4096, 65536, max_size};
    const std::size_t curve_sizes[] = {16, 64, 256, 1024, 16384, 262144};
    const std::size_t offsets[] = {0, 1};
    struct bulk_row {
        std::size_t size;
        std::size_t offset;
        bool in_ratios;
        std::vector<cell> one_shot;  // per contender
        std::vector<cell> pieces;    // per build
    };
    std::vector<bulk_row> bulk;
    for (std::size_t size : ratio_sizes) {
        for (std::size_t offset : offsets) {
            bulk.push_back({size, offset, true, std::vector<cell>(contenders.size()),
                            std::vector<cell>(builds.size())});
        }
    }
    for (std::size_t size : curve_sizes) {
        bulk.push_back({size, 0, false, std::vector<cell>(contenders.size()),
                        std::vector<cell>(builds.size())});
    }
    for (int round = 0; round < repetitions; ++round) {
        for (bulk_row& row : bulk) {
            const unsigned char* p = base + row.offset;
            // Whichever contender comes first in a 1 MiB row, after a smaller
            // row, measured up to 25 % slower than the same code placed later:
            // each makes one untimed call first, and the order turns by one
            // every round, so that the fastest round of each is not its first
            // place.
            const int times = static_cast<int>(
                std::max<std::size_t>(1, (quick ? 1u << 16 : 1u << 21) / row.size));
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                const std::size_t c = (turn + static_cast<std::size_t>(round)) % contenders.size();
                keep(contenders[c].hash(p, row.size, 0));
                row.one_shot[c].rounds.push_back(
                    per_call_ns(contenders[c].hash, p, row.size, times, false));
            }
            for (std::size_t b = 0; b < builds.size(); ++b) {
                const build& lib = builds[b];
                const double ns = time_ns([&] {
                    std::uint64_t sum = 0;
                    for (int t = 0; t < times; ++t) {
                        hash2_stream_record ctx;
                        lib.init(&ctx, 0, 0);
                        for (std::size_t at = 0; at < row.size; at += 4096) {
                            lib.update(&ctx, p + at, std::min<std::size_t>(4096, row.size - at));
                        }
                        sum += lib.final(&ctx, nullptr);
                        keep(p);
                    }
                    keep(sum);
                });
                row.pieces[b].rounds.push_back(ns / times);
            }
        }
    }
    const double ghz_after = measure_ghz();
    const double ghz = (ghz_before + ghz_after) / 2;

    std::printf(
        "CPU: %s; core clock %.2f GHz before and %.2f GHz after the run "
        "(a chain of dependent adds); %d rounds interleaved, fastest kept.\n\n",
        cpu_model().c_str(), ghz_before, ghz_after, repetitions);

    // Short keys.
    for (int chained = 0; chained < 2; ++chained) {
        const auto& table = chained ? latency : throughput;
        std::printf("%s, ns per call (fastest round)\n\n",
                    chained ? "Short keys, latency: each call seeded with the previous result"
                            : "Short keys, throughput: independent calls");
        std::printf("| bytes |");
        for (const contender& c : contenders) {
            std::printf(" %s |", c.name.c_str());
        }
        std::printf(
            " worst build / best build | worst build / XXH64 | worst build / XXH3_64 |\n|---:|");
        for (std::size_t c = 0; c < contenders.size() + 3; ++c) {
            std::printf("---:|");
        }
        std::printf("\n");
        double worst_spread = 0;
        for (std::size_t n = 0; n <= short_max; ++n) {
            std::printf("| %zu |", n);
            double best_build = 1e300;
            double worst_build = 0;
            for (std::size_t c = 0; c < contenders.size(); ++c) {
                const cell& cl = table[n][c];
                std::printf(" %s |", format_ns(cl).c_str());
                worst_spread = std::max(worst_spread, cl.spread());
                if (c < builds.size()) {
                    best_build = std::min(best_build, cl.best());
                    worst_build = std::max(worst_build, cl.best());
                }
            }
            const double xxh64 = table[n][builds.size()].best();
            const double xxh3 = table[n][builds.size() + 1].best();
            std::printf(" %.2f | %.2f | %.2f |\n", worst_build / best_build, worst_build / xxh64,
                        worst_build / xxh3);
        }
        std::printf("\nLargest spread (median round over fastest) in this table: %.1f %%\n\n",
                    100 * worst_spread);
    }

    // Bulk.
    std::printf(
        "Bulk, GB/s (bytes per cycle); \"4K pieces\" streams the same input in 4 KiB "
        "pieces\n\n| input |");
    for (const contender& c : contenders) {
        std::printf(" %s |", c.name.c_str());
    }
    for (const build& b : builds) {
        std::printf(" %s 4K pieces |", b.name.c_str());
    }
    std::printf("\n|---|");
    for (std::size_t c = 0; c < contenders.size() + builds.size(); ++c) {
        std::printf("---:|");
    }
    std::printf("\n");
    double worst_spread = 0;
    std::vector<const bulk_row*> by_size;
    for (const bulk_row& row : bulk) {
        by_size.push_back(&row);
    }
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const bulk_row* x, const bulk_row* y) { return x->size < y->size; });
    for (const bulk_row* row_pointer : by_size) {
        const bulk_row& row = *row_pointer;
        std::printf("| %zu%s |", row.size, row.offset ? " +1" : "");
        auto print = [&](const cell& cl) {
            const double gbps = row.size / cl.best();
            worst_spread = std::max(worst_spread, cl.spread());
            std::printf(" %.1f (%.2f) |", gbps, gbps / ghz);
        };
        for (const cell& cl : row.one_shot) {
            print(cl);
        }
        for (const cell& cl : row.pieces) {
            print(cl);
        }
        std::printf("\n");
    }
    std::printf("\nLargest spread in this table: %.1f %%\n\n", 100 * worst_spread);

    // Ratios per build for bulk.
    std::printf(
        "Bulk ratios per build (throughput over the peer's; offset over aligned; pieces "
        "over one-shot)\n\n| build | bytes/cycle 64K..1M | × XXH64 | × XXH3_64, aligned | "
        "× XXH3_64, +1 | +1 / aligned | 4K pieces / one-shot, aligned | 4K pieces / "
        "one-shot, +1 |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t b = 0; b < builds.size(); ++b) {
        double bpc_min = 1e300, bpc_max = 0;
        double vs64_min = 1e300, vs3_aligned = 1e300, vs3_offset = 1e300, off_min = 1e300,
               pieces_a = 1e300, pieces_o = 1e300;
        for (const bulk_row& row : bulk) {
            if (!row.in_ratios) {
                continue;
            }
            const double t = row.one_shot[b].best();
            const double gbps = row.size / t;
            if (row.size >= 65536) {
                bpc_min = std::min(bpc_min, gbps / ghz);
                bpc_max = std::max(bpc_max, gbps / ghz);
                vs64_min = std::min(vs64_min, row.one_shot[builds.size()].best() / t);
                double& vs3 = row.offset ? vs3_offset : vs3_aligned;
                vs3 = std::min(vs3, row.one_shot[builds.size() + 1].best() / t);
            }
            const double pieces = t / row.pieces[b].best();
            (row.offset ? pieces_o : pieces_a) = std::min(row.offset ? pieces_o : pieces_a, pieces);
        }
        // The ratio rows come first, each size aligned and then one byte off.
        for (std::size_t r = 0; r + 1 < bulk.size() && bulk[r + 1].in_ratios; r += 2) {
            off_min =
                std::min(off_min, bulk[r].one_shot[b].best() / bulk[r + 1].one_shot[b].best());
        }
        std::printf("| %s | %.2f-%.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                    builds[b].name.c_str(), bpc_min, bpc_max, vs64_min, vs3_aligned, vs3_offset,
                    off_min, pieces_a, pieces_o);
    }
    std::printf("\n(minimum over 4K, 64K and 1M where not stated)\n");

    if (!json_path.empty()) {
        std::FILE* out = std::fopen(json_path.c_str(), "w");
        if (out == nullptr) {
            std::perror(json_path.c_str());
            return 1;
        }
        std::fprintf(out,
                     "{\n  \"cpu\": {\"model\": %s, \"family\": %s, \"model_number\": %s, "
                     "\"ghz_before\": %.3f, \"ghz_after\": %.3f, \"ghz\": %.3f},\n",
                     json_string(cpu_model()).c_str(), cpu_field("cpu family", "0").c_str(),
                     cpu_field("model", "0").c_str(), ghz_before, ghz_after, ghz);
        std::fprintf(out, "  \"repetitions\": %d,\n  \"meta\": {", repetitions);
        for (std::size_t i = 0; i < meta.size(); ++i) {
            std::fprintf(out, "%s%s: %s", i ? ", " : "", json_string(meta[i].first).c_str(),
                         json_string(meta[i].second).c_str());
        }
        std::fprintf(out, "},\n  \"builds\": [");
        for (std::size_t b = 0; b < builds.size(); ++b) {
            std::fprintf(out, "%s%s", b ? ", " : "", json_string(builds[b].name).c_str());
        }
        std::fprintf(out, "],\n  \"contenders\": [");
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            std::fprintf(out, "%s%s", c ? ", " : "", json_string(contenders[c].name).c_str());
        }
        // Short keys: ns per call, [length][contender].
        for (int chained = 0; chained < 2; ++chained) {
            const auto& table = chained ? latency : throughput;
            std::fprintf(out, "],\n  \"short_%s_ns\": [", chained ? "latency" : "throughput");
            for (std::size_t n = 0; n <= short_max; ++n) {
                std::fprintf(out, "%s[", n ? ", " : "");
                for (std::size_t c = 0; c < contenders.size(); ++c) {
                    std::fprintf(out, "%s%.4f", c ? ", " : "", table[n][c].best());
                }
                std::fprintf(out, "]");
            }
        }
        // Bulk: one row per size and offset, ns per call.
        std::fprintf(out, "],\n  \"bulk\": [");
        for (std::size_t r = 0; r < by_size.size(); ++r) {
            const bulk_row& row = *by_size[r];
            std::fprintf(out, "%s\n    {\"size\": %zu, \"offset\": %zu, \"one_shot_ns\": [",
                         r ? "," : "", row.size, row.offset);
            for (std::size_t c = 0; c < contenders.size(); ++c) {
                std::fprintf(out, "%s%.4f", c ? ", " : "", row.one_shot[c].best());
            }
            std::fprintf(out, "], \"pieces_4k_ns\": [");
            for (std::size_t b = 0; b < builds.size(); ++b) {
                std::fprintf(out, "%s%.4f", b ? ", " : "", row.pieces[b].best());
            }
            std::fprintf(out, "]}");
        }
        std::fprintf(out, "\n  ]\n}\n");
        if (std::fclose(out) != 0) {
            std::perror(json_path.c_str());
            return 1;
        }
    }
    return 0;
}
