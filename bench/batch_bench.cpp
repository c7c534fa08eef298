// SPDX-License-Identifier: MIT
// Keys per second of the batch functions beside a loop over the one-shot
// function and a loop over XXH3 on the same keys, run side by side in one
// process: one million keys of lengths uniform in 1-64 bytes (and in its two
// halves, 1-32 and 33-64), all 8 bytes and all 16 bytes, in one buffer with
// 32-bit offsets (Arrow's layout) and as pointers and lengths into it. The
// 64-bit calls go beside loops over hash2_atonce and XXH3_64bits, the
// 128-bit ones beside loops over hash2_atonce128 and XXH3_128bits, and
// beside a pass that only moves the bytes (reads the keys and their offsets
// or pointers and writes a result a key), no hashing. The C++ batch calls
// run on the same keys: hash2::atonce_many (hash2::atonce128_many) over a
// std::vector<std::string_view> of them and over the offsets layout (spans
// of the buffer and the offsets), beside a loop over the inline
// hash2::atonce (hash2::atonce128) on each view. Ends with a table of
// the rates and their ratios (to the two loops, and to the loop over the
// inline call), with the CPU, the compiler and the flags, the
// cycles a key at the measured core clock, and each hash2 row's bound: the
// key's multiplies at the measured multiply throughput or the bytes-only
// pass, whichever is slower (bench/batch_bound.hpp).
//
//   batch_bench [--keys=N] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <hash2/hash2.hpp>
#include <xxhash.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch_bound.hpp"
#include "core_clock.hpp"
#include "machine_info.hpp"
#include "pseudo_random.hpp"

#ifndef HASH2_BENCH_FLAGS
#define HASH2_BENCH_FLAGS "unknown"
#endif

namespace {

std::size_t key_count = 1000000;

// The keys back to back in one buffer, so that they start at every
// alignment, and the same keys as pointers and lengths, and as views.
struct key_set {
    std::vector<unsigned char> data;
    std::vector<std::uint32_t> offsets;
    std::vector<const void*> pointers;
    std::vector<std::uint64_t> lengths;
    std::vector<std::string_view> views;
};

struct distribution {
    const char* name;
    unsigned shortest;
    unsigned longest;
};

const distribution distributions[] = {
    {"lengths 1-64", 1, 64}, {"lengths 1-32", 1, 32},  {"lengths 33-64", 33, 64},
    {"all 8 bytes", 8, 8},   {"all 16 bytes", 16, 16},
};

const key_set& keys_of(const distribution& d) {
    static std::map<const distribution*, key_set> made;
    key_set& k = made[&d];
    if (!k.offsets.empty()) {
        return k;
    }
    const std::vector<std::uint64_t> random = bench::pseudo_random_words(key_count + 1);
    k.offsets.push_back(0);
    for (std::size_t i = 0; i < key_count; ++i) {
        const unsigned span = d.longest - d.shortest + 1;
        k.lengths.push_back(d.shortest + (random[i] >> 32) % span);
        k.offsets.push_back(static_cast<std::uint32_t>(k.offsets.back() + k.lengths.back()));
    }
    const std::vector<std::uint64_t> words = bench::pseudo_random_words(k.offsets.back() / 8 + 1);
    k.data.resize(k.offsets.back());
    std::memcpy(k.data.data(), words.data(), k.data.size());
    for (std::size_t i = 0; i < key_count; ++i) {
        k.pointers.push_back(k.data.data() + k.offsets[i]);
        k.views.emplace_back(reinterpret_cast<const char*>(k.data.data()) + k.offsets[i],
                             k.lengths[i]);
    }
    return k;
}

enum class method {
    batch_offsets32,
    batch_pointers,
    atonce_loop,
    xxh3_loop,
    batch128_offsets32,
    batch128_pointers,
    atonce128_loop,
    xxh3_128_loop,
    bytes_offsets32,
    bytes_pointers,
    bytes128_offsets32,
    bytes128_pointers,
    cxx_many_views,
    cxx_many_offsets,
    inline_loop,
    cxx128_many_views,
    cxx128_many_offsets,
    inline128_loop,
};

const char* method_name(method m) {
    switch (m) {
    case method::batch_offsets32: return "hash2_batch_offsets32";
    case method::batch_pointers: return "hash2_batch_pointers";
    case method::atonce_loop: return "hash2_atonce loop";
    case method::xxh3_loop: return "XXH3_64bits loop";
    case method::batch128_offsets32: return "hash2_batch128_offsets32";
    case method::batch128_pointers: return "hash2_batch128_pointers";
    case method::atonce128_loop: return "hash2_atonce128 loop";
    case method::xxh3_128_loop: return "XXH3_128bits loop";
    case method::bytes_offsets32: return "bytes only, offsets32";
    case method::bytes_pointers: return "bytes only, pointers";
    case method::bytes128_offsets32: return "bytes only, offsets32, 128";
    case method::bytes128_pointers: return "bytes only, pointers, 128";
    case method::cxx_many_views: return "hash2::atonce_many, views";
    case method::cxx_many_offsets: return "hash2::atonce_many, offsets32";
    case method::inline_loop: return "hash2::atonce loop";
    case method::cxx128_many_views: return "hash2::atonce128_many, views";
    case method::cxx128_many_offsets: return "hash2::atonce128_many, offsets32";
    case method::inline128_loop: return "hash2::atonce128 loop";
    }
    return "?";
}

bool is_128(method m) {
    return (m >= method::batch128_offsets32 && m <= method::xxh3_128_loop) ||
           m == method::bytes128_offsets32 || m == method::bytes128_pointers ||
           m >= method::cxx128_many_views;
}

// The C++ calls, whose results are written as hash2_128 where they are 128-bit.
bool is_cxx(method m) { return m >= method::cxx_many_views; }

bool is_hash2(method m) {
    return m != method::xxh3_loop && m != method::xxh3_128_loop &&
           (m < method::bytes_offsets32 || is_cxx(m));
}

// Pointers and lengths, or views (as many bytes a key).
bool reads_pointers(method m) {
    return m == method::batch_pointers || m == method::batch128_pointers ||
           m == method::bytes_pointers || m == method::bytes128_pointers ||
           m == method::cxx_many_views || m == method::inline_loop ||
           m == method::cxx128_many_views || m == method::inline128_loop;
}

// The pass that moves what m moves, without hashing.
method bytes_only(method m) {
    return is_128(m) ? (reads_pointers(m) ? method::bytes128_pointers : method::bytes128_offsets32)
                     : (reads_pointers(m) ? method::bytes_pointers : method::bytes_offsets32);
}

// Every word of the keys' buffer read, and a result a key written from the
// key's offset or pointer and length.
std::uint64_t sum_of_words(const key_set& k) {
    std::uint64_t sum = 0;
    const std::size_t words = k.data.size() / 8;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, k.data.data() + 8 * i, sizeof w);
        sum += w;
    }
    return sum;
}

void move_bytes(method m, const key_set& k, std::uint64_t* out) {
    const std::size_t n = k.lengths.size();
    const std::uint64_t sum = sum_of_words(k);
    const std::size_t stride = is_128(m) ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t v =
            reads_pointers(m)
                ? reinterpret_cast<std::uintptr_t>(k.pointers[i]) + k.lengths[i] + sum
                : k.offsets[i + 1] + sum;
        out[stride * i] = v;
        out[stride * i + stride - 1] = v;
    }
}

// The C++ calls on the same keys: the batch calls over the views and over
// the offsets layout, and a loop over the inline one-key call.
void hash_all_cxx(method m, const key_set& k, std::uint64_t* out, hash2_128* out128) {
    const std::size_t n = k.lengths.size();
    const std::span<const unsigned char> data(k.data);
    const std::span<const std::uint32_t> offsets(k.offsets);
    switch (m) {
    case method::cxx_many_views: hash2::atonce_many(k.views, std::span(out, n)); break;
    case method::cxx_many_offsets:
        if (hash2::atonce_many(data, offsets, std::span(out, n)) != n) {
            std::abort();  // the key sets' offsets are in order
        }
        break;
    case method::inline_loop:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = hash2::atonce(k.views[i]);
        }
        break;
    case method::cxx128_many_views: hash2::atonce128_many(k.views, std::span(out128, n)); break;
    case method::cxx128_many_offsets:
        if (hash2::atonce128_many(data, offsets, std::span(out128, n)) != n) {
            std::abort();  // the key sets' offsets are in order
        }
        break;
    case method::inline128_loop:
        for (std::size_t i = 0; i < n; ++i) {
            out128[i] = hash2::atonce128(k.views[i]);
        }
        break;
    default: std::abort();
    }
}

void hash_all(method m, const key_set& k, std::uint64_t* out) {
    const std::size_t n = k.lengths.size();
    const unsigned char* data = k.data.data();
    const std::uint32_t* offsets = k.offsets.data();
    switch (m) {
    case method::batch_offsets32:
        if (hash2_batch_offsets32(out, data, k.data.size(), offsets, n, 0, nullptr, nullptr, 0) != n) {
            std::abort();  // the key sets' offsets are in order
        }
        break;
    case method::batch_pointers:
        hash2_batch_pointers(out, k.pointers.data(), k.lengths.data(), n, 0, nullptr, nullptr, 0);
        break;
    case method::atonce_loop:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = hash2_atonce(data + offsets[i], offsets[i + 1] - offsets[i], 0);
        }
        break;
    case method::xxh3_loop:
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = XXH3_64bits(data + offsets[i], offsets[i + 1] - offsets[i]);
        }
        break;
    case method::batch128_offsets32:
        if (hash2_batch128_offsets32(out, data, k.data.size(), offsets, n, 0, nullptr, nullptr, 0) != n) {
            std::abort();  // the key sets' offsets are in order
        }
        break;
    case method::batch128_pointers:
        hash2_batch128_pointers(out, k.pointers.data(), k.lengths.data(), n, 0, nullptr, nullptr,
                                0);
        break;
    case method::atonce128_loop:
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] =
                hash2_atonce128(&out[2 * i + 1], data + offsets[i], offsets[i + 1] - offsets[i], 0);
        }
        break;
    case method::xxh3_128_loop:
        for (std::size_t i = 0; i < n; ++i) {
            const XXH128_hash_t h = XXH3_128bits(data + offsets[i], offsets[i + 1] - offsets[i]);
            out[2 * i] = h.low64;
            out[2 * i + 1] = h.high64;
        }
        break;
    case method::bytes_offsets32:
    case method::bytes_pointers:
    case method::bytes128_offsets32:
    case method::bytes128_pointers: move_bytes(m, k, out); break;
    default: std::abort();
    }
}

void run(benchmark::State& state, const distribution* d, method m) {
    const key_set& k = keys_of(*d);
    std::vector<std::uint64_t> out(k.lengths.size() * (is_128(m) && !is_cxx(m) ? 2 : 1));
    std::vector<hash2_128> out128(is_128(m) && is_cxx(m) ? k.lengths.size() : 0);
    for (auto _ : state) {
        if (is_cxx(m)) {
            hash_all_cxx(m, k, out.data(), out128.data());
        } else {
            hash_all(m, k, out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out128.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k.lengths.size()));
}

constexpr method methods[] = {method::batch_offsets32,     method::batch_pointers,
                              method::atonce_loop,         method::xxh3_loop,
                              method::cxx_many_views,      method::cxx_many_offsets,
                              method::inline_loop,         method::batch128_offsets32,
                              method::batch128_pointers,   method::atonce128_loop,
                              method::xxh3_128_loop,       method::cxx128_many_views,
                              method::cxx128_many_offsets, method::inline128_loop,
                              method::bytes_offsets32,     method::bytes_pointers,
                              method::bytes128_offsets32,  method::bytes128_pointers};

std::string benchmark_name(const distribution& d, method m) {
    return std::string(d.name) + "/" + method_name(m);
}

// Keeps the best rate each benchmark reached over its repetitions: the run
// least disturbed by the rest of the machine.
class rate_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto rate = r.counters.find("items_per_second");
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && rate != r.counters.end()) {
                double& best = best_[r.run_name.function_name];
                best = std::max(best, static_cast<double>(rate->second));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double best(const std::string& name) const {
        const auto found = best_.find(name);
        return found == best_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> best_;
};

std::string machine() {
    return bench::cpu_field("model name", "unknown CPU") + " (family " +
           bench::cpu_field("cpu family", "?") + ", model " + bench::cpu_field("model", "?") + ")";
}

// Cycles a key at `rate` keys a second.
double cycles_a_key(double rate, double ghz) {
    return rate > 0 ? ghz * 1e9 / rate : 0.0;
}

void print_model(const rate_reporter& rates, double ghz, const bench::multiply_cycles& mul) {
    std::printf(
        "\ncore clock %.2f GHz; a multiply %.2f cycles (64 x 64 -> 128), %.2f (64-bit), "
        "%.2f the pair\n",
        ghz, mul.wide, mul.plain, mul.pair);
    std::printf(
        "\n| keys | result | widening multiplies | plain multiplies | key loads | key bytes | "
        "multiply cycles | bytes-only cycles (offsets32) | bytes-only cycles (pointers) |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const bool wide : {false, true}) {
        for (const distribution& d : distributions) {
            const bench::key_work w = bench::mean_work(d.shortest, d.longest, wide);
            const method offsets = wide ? method::bytes128_offsets32 : method::bytes_offsets32;
            const method pointers = wide ? method::bytes128_pointers : method::bytes_pointers;
            std::printf("| %s | %s | %.2f | %.2f | %.2f | %.1f | %.1f | %.1f | %.1f |\n", d.name,
                        wide ? "128" : "64", w.wide, w.plain, w.loads, w.bytes,
                        bench::multiply_bound(w, mul.wide, mul.plain),
                        cycles_a_key(rates.best(benchmark_name(d, offsets)), ghz),
                        cycles_a_key(rates.best(benchmark_name(d, pointers)), ghz));
        }
    }
}

void print_table(const rate_reporter& rates) {
    std::printf(
        "\n%zu keys; %s; compiler %s; flags %s; libxxhash %u; best of each benchmark's "
        "repetitions\n",
        key_count, machine().c_str(), __VERSION__, HASH2_BENCH_FLAGS, XXH_versionNumber());
    // In processor time, as the rates are: on a shared core the wall clock
    // counts other jobs' time too.
    const double ghz = bench::measure_ghz(bench::cpu_time_ns);
    const bench::multiply_cycles mul = bench::measure_multiply_cycles(ghz, bench::cpu_time_ns);
    print_model(rates, ghz, mul);
    for (const bool wide : {false, true}) {
        const method atonce_loop = wide ? method::atonce128_loop : method::atonce_loop;
        const method xxh3_loop = wide ? method::xxh3_128_loop : method::xxh3_loop;
        const method inline_loop = wide ? method::inline128_loop : method::inline_loop;
        std::printf(
            "\n| keys | method | Mkeys/s | x %s | x %s | x %s | cycles a key | bound | "
            "x bound |\n"
            "|---|---|---:|---:|---:|---:|---:|---:|---:|\n",
            method_name(atonce_loop), method_name(xxh3_loop), method_name(inline_loop));
        for (const distribution& d : distributions) {
            const double atonce = rates.best(benchmark_name(d, atonce_loop));
            const double xxh3 = rates.best(benchmark_name(d, xxh3_loop));
            const double inline_call = rates.best(benchmark_name(d, inline_loop));
            const double multiply = bench::multiply_bound(
                bench::mean_work(d.shortest, d.longest, wide), mul.wide, mul.plain);
            for (method m : methods) {
                const double rate = rates.best(benchmark_name(d, m));
                if (rate == 0 || is_128(m) != wide) {
                    continue;
                }
                const double cycles = cycles_a_key(rate, ghz);
                std::printf("| %s | %s | %.1f | %.2f | %.2f | %.2f | %.1f |", d.name,
                            method_name(m), rate / 1e6, atonce > 0 ? rate / atonce : 0.0,
                            xxh3 > 0 ? rate / xxh3 : 0.0,
                            inline_call > 0 ? rate / inline_call : 0.0, cycles);
                const double bound = bench::key_bound(
                    multiply, cycles_a_key(rates.best(benchmark_name(d, bytes_only(m))), ghz));
                if (is_hash2(m) && bound > 0) {
                    std::printf(" %.1f | %.2f |\n", bound, cycles / bound);
                } else {
                    std::printf(" - | - |\n");
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --keys=N is this program's own option; the rest are Google Benchmark's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--keys=", 7) == 0) {
            key_count = std::strtoull(argv[i] + 7, nullptr, 10);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    for (const distribution& d : distributions) {
        for (method m : methods) {
            benchmark::RegisterBenchmark(benchmark_name(d, m).c_str(), run, &d, m)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::AddCustomContext("cpu", machine());
    benchmark::AddCustomContext("compiler", __VERSION__);
    benchmark::AddCustomContext("flags", HASH2_BENCH_FLAGS);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    rate_reporter rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    print_table(rates);
    benchmark::Shutdown();
    return 0;
}
