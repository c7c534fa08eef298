// SPDX-License-Identifier: MIT
// The driver of the statistical test battery: hash2 beside xxHash (XXH64, XXH3 64 and
// 128) on the same keys: avalanche, bit independence, collisions on
// structured keys and seeds, and the streaming interface's cut
// independence, each family in the header named for it. Writes a Markdown
// report and every figure as JSON.
//
//   quality_battery [--smoke] REPORT.md RESULTS.json
//
// Every figure is given with its expectation under an ideal random function
// and a pass/fail threshold; the figures are reported, not tuned. The exit
// status is 1 only if a test could not run or the streaming cuts disagree.
#include "avalanche.hpp"
#include "collisions.hpp"
#include "hashes.hpp"
#include "results_json.hpp"
#include "statistics.hpp"
#include "streaming.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quality;

// The format must take exactly one double, since it is handed to snprintf as it stands:
// fmt("%.4f", 0.01234) gives "0.0123". Text beyond 63 characters would be cut.
std::string fmt(const char* format, double x) {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

// Calls task once for every index from 0 to count - 1, in no fixed order, and returns when all are
// done. The threads share one task object, so its calls must be able to run at the same time; the
// callers below manage this by writing to a separate result element per index. An exception
// leaving task would end the program.
template <class Task>
void run_parallel(std::size_t count, Task task) {
    // Indices are handed out one by one rather than in fixed shares, so a thread that drew short
    // keys goes on to take more while another is still busy with 1024-byte ones.
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown; without the floor of 1 no
    // thread would start and the results would stay empty.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // The increment is atomic, so no two threads get the same index. A thread stops at the
            // first index that is not below count, which also covers a count of 0.
            for (std::size_t i; (i = next++) < count;) {
                task(i);
            }
        });
    }
    // The threads hold references to next and task in this frame, so they must end before the
    // function returns.
    for (std::thread& t : pool) {
        t.join();
    }
}

}  // namespace

// All measurements are taken first and kept in tables indexed by hash and then by row; the JSON
// and the report are both written from these. Wrong usage returns 2.
int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        // The option may stand anywhere among the arguments. Anything else, even a misspelt
        // option, counts as a path and is caught by the check for two paths.
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: quality_battery [--smoke] REPORT.md RESULTS.json\n");
        return 2;
    }
    // Both files are opened before the tests start, so a path that can't be written ends the run
    // at once. Opening with "w" empties an earlier report even if the run is then broken off.
    std::FILE* report = std::fopen(paths[0].c_str(), "w");
    std::FILE* data = std::fopen(paths[1].c_str(), "w");
    if (report == nullptr || data == nullptr) {
        std::perror("quality_battery");
        return 1;
    }

    // Avalanche: lengths 1 to 64, 128, 256 and 1024 bytes.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 64; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {128u, 256u, 1024u}) {
        lengths.push_back(n);
    }
    // The short list keeps 3, 8 and 32, the lengths the heat maps need.
    if (smoke) {
        lengths = {1, 3, 8, 9, 32, 33, 64, 128};
    }
    // Longer keys have more input bits to flip, so fewer of them are used: 20000 at 64 bytes, 4000
    // at 128, 1000 at 1024. The report's avalanche paragraph repeats these numbers as plain text
    // and must change with them.
    auto keys_for = [smoke](std::size_t length) -> std::size_t {
        if (smoke) {
            return 64;
        }
        return length <= 64 ? 20000 : length <= 256 ? 4000 : 1000;
    };
    const std::vector<std::size_t> heat_lengths = {3, 8, 32};
    // These are positions in the hashes array, so reordering that array means changing them here,
    // and the chart caption at the end of the report too.
    const std::vector<std::size_t> heat_hashes = {0, 6};  // hash2_atonce, XXH3_64

    // Sized in full before the threads start: each task then assigns to its own element, and no
    // lock is needed because nothing is reallocated.
    std::vector<std::vector<avalanche_result>> aval(hash_count,
                                                    std::vector<avalanche_result>(lengths.size()));
    run_parallel(hash_count * lengths.size(), [&](std::size_t task) {
        // One task number encodes both indices. With the 8 hashes, task 19 is hash 19 % 8 = 3 at
        // length index 19 / 8 = 2.
        const std::size_t h = task % hash_count, l = task / hash_count;
        const bool keep =
            std::find(heat_hashes.begin(), heat_hashes.end(), h) != heat_hashes.end() &&
            std::find(heat_lengths.begin(), heat_lengths.end(), lengths[l]) != heat_lengths.end();
        aval[h][l] = avalanche(hashes[h], lengths[l], keys_for(lengths[l]), keep);
    });

    const std::vector<std::size_t> bic_lengths =
        smoke ? std::vector<std::size_t>{4} : std::vector<std::size_t>{4, 16, 32};
    // The noise shrinks with the square root of the keys: 1 / sqrt(3000) is about 0.018, against
    // 0.1 for the 100 keys of a smoke run.
    const std::size_t bic_keys = smoke ? 100 : 3000;
    std::vector<std::vector<independence_result>> bic(
        hash_count, std::vector<independence_result>(bic_lengths.size()));
    run_parallel(hash_count * bic_lengths.size(), [&](std::size_t task) {
        const std::size_t h = task % hash_count, l = task / hash_count;
        bic[h][l] = independence(hashes[h], bic_lengths[l], bic_keys);
    });

    const std::vector<key_set> sets = structured_keys(smoke);
    std::vector<std::vector<collision_counts>> coll(hash_count,
                                                    std::vector<collision_counts>(sets.size()));
    run_parallel(hash_count * sets.size(), [&](std::size_t task) {
        const std::size_t h = task % hash_count, s = task / hash_count;
        // Several threads walk the same key set at once. This works because the generators keep
        // their buffers and random state local to each call.
        coll[h][s] = collide(hashes[h], sets[s]);
    });

    std::size_t cut_messages = 0;
    const std::size_t cut_bad = streaming_cut_disagreements(smoke ? 2000 : 200000, cut_messages);

    write_results(data, smoke, lengths, aval, heat_hashes, bic_lengths, bic, sets, coll,
                  cut_messages, cut_bad);

    // The report.
    auto header = [&](const char* first) {
        // Writes the title row and the separator row below it. The cells of later rows must follow
        // in the order of the hashes array, as columns are matched by position alone.
        std::fprintf(report, "| %s |", first);
        for (const hash_def& h : hashes) {
            std::fprintf(report, " %s |", h.name);
        }
        std::fprintf(report, "\n|---|");
        for (std::size_t i = 0; i < hash_count; ++i) {
            std::fprintf(report, "---|");
        }
        std::fprintf(report, "\n");
    };
    // Running totals over all tables, filled by cell. The summary reads them, so it has to come
    // after the last table.
    std::vector<std::size_t> failures(hash_count, 0), tests(hash_count, 0);
    // Prints a result and counts it in one step, so it must be called once per hash and row, in
    // column order.
    auto cell = [&](std::size_t h, const std::string& figure, bool pass) {
        ++tests[h];
        failures[h] += !pass;
        std::fprintf(report, " %s %s |", figure.c_str(), pass ? "pass" : "**FAIL**");
    };

    // A table with a row per key length, labelled with the thresholds of the
    // 64-bit and 128-bit results (hashes 0 and 1), and a cell per hash.
    struct measured {
        // A figure passes when it is at most its threshold.
        double figure;
        double threshold;
    };
    auto length_table = [&](const std::vector<std::size_t>& row_lengths, const char* number,
                            auto measure) {
        header("bytes (threshold 64-bit / 128-bit)");
        for (std::size_t l = 0; l < row_lengths.size(); ++l) {
            // The row label shows the thresholds of hashes 0 and 1, but each cell below is judged
            // by the threshold measured for its own hash.
            std::fprintf(report, "| %zu (%s / %s) |", row_lengths[l],
                         fmt(number, measure(0, l).threshold).c_str(),
                         fmt(number, measure(1, l).threshold).c_str());
            for (std::size_t h = 0; h < hash_count; ++h) {
                const measured m = measure(h, l);
                // The unrounded values are compared, so a figure that prints the same as its
                // threshold can still fail. A NaN fails as well, since the comparison is then
                // false.
                cell(h, fmt(number, m.figure), m.figure <= m.threshold);
            }
            std::fprintf(report, "\n");
        }
    };

    std::fprintf(report, "# Quality report\n\n");
    std::fprintf(report,
                 "Produced by `quality/run.sh`%s. Every hash sees the same keys. A test fails "
                 "when its figure lies beyond the threshold that an ideal random function "
                 "would exceed with probability %.1f %% (family-wise over all the pairs the "
                 "figure is the worst of), or, for collisions, when the count would occur with "
                 "probability below 1e-6. The 128-bit results are tested on all 128 bits; the "
                 "streamed results use the seed as the first seed word and 0 as the second "
                 "(as `hash2_init(ctx, seed, 0)`), and once more with 0x9E3779B97F4A7C15 as the "
                 "second.\n\n",
                 smoke ? " in its smoke mode (few keys: figures not meaningful)" : "",
                 100 * false_alarm);

    std::fprintf(report, "## Avalanche\n\n");
    std::fprintf(report,
                 "For random keys of each length, every input bit is flipped and every output "
                 "bit's flip counted. Figure: the worst |P(flip) - 0.5| over all (input bit, "
                 "output bit) pairs. Ideal: 0 plus sampling noise, sd = 0.5 / sqrt(keys); the "
                 "threshold is that noise's family-wise bound. Keys per length: 20000 up to 64 "
                 "bytes (all 256 of length 1, distinct ones of length 2), 4000 for 128 and 256, "
                 "1000 for 1024%s.\n\n",
                 smoke ? " (smoke: 64)" : "");
    length_table(lengths, "%.4f", [&](std::size_t h, std::size_t l) {
        return measured{aval[h][l].worst_bias, aval[h][l].threshold};
    });

    std::fprintf(report, "\n## Bit independence\n\n");
    std::fprintf(report,
                 "For each flipped input bit, the correlation over %zu random keys between the "
                 "flips of every pair of output bits. Figure: the worst absolute correlation. "
                 "Ideal: 0 plus noise, sd = 1 / sqrt(keys); the threshold is its family-wise "
                 "bound.\n\n",
                 bic_keys);
    length_table(bic_lengths, "%.3f", [&](std::size_t h, std::size_t l) {
        return measured{bic[h][l].worst_correlation, bic[h][l].threshold};
    });

    std::fprintf(report, "\n## Collisions on structured keys\n\n");
    std::fprintf(report,
                 "Collisions (pairs of equal adjacent values after sorting) among the full "
                 "results and among their low and high 32 bits, against the birthday "
                 "expectation n(n-1)/2 / 2^bits. Each cell: full / low 32 / high 32.\n\n");
    header("key set (keys; expected full 64 / 32 bits)");
    for (std::size_t s = 0; s < sets.size(); ++s) {
        // Every hash is fed the same set, so the key count of hash 0 holds for the whole row.
        const std::size_t n = coll[0][s].keys;
        std::fprintf(report, "| %s (%zu; %.2g / %.1f) |", sets[s].name.c_str(), n, birthday(n, 64),
                     birthday(n, 32));
        for (std::size_t h = 0; h < hash_count; ++h) {
            const collision_counts& c = coll[h][s];
            // The three checks make up one test: a single implausible count fails the cell. The
            // full count is judged by the hash's own width, so a 128-bit hash is held to a far
            // smaller expectation than the 64-bit one in the row label.
            const bool pass = collisions_plausible(c.full, birthday(c.keys, hashes[h].bits)) &&
                              collisions_plausible(c.low32, birthday(c.keys, 32)) &&
                              collisions_plausible(c.high32, birthday(c.keys, 32));
            char figure[96];
            std::snprintf(figure, sizeof figure, "%zu / %zu / %zu", c.full, c.low32, c.high32);
            cell(h, figure, pass);
        }
        std::fprintf(report, "\n");
    }

    std::fprintf(report, "\n## Streaming\n\n");
    std::fprintf(report,
                 "%zu random messages of 0 to 2048 bytes under random seeds, each streamed in "
                 "one piece and in random pieces of 0 to 99 bytes at random alignments: %zu "
                 "disagreements (64-bit and 128-bit results). The streamed results also pass "
                 "through every test above as \"hash2 stream 64\" and \"hash2 stream 128\".\n\n",
                 cut_messages, cut_bad);

    // The outcome goes into the text below and changes neither the failure counts nor the exit
    // status.
    const pair_demo demo = block_pairs();
    std::fprintf(report, "## Structure of the block round\n\n");
    std::fprintf(report,
                 "Given the lanes c and d at the start of a 32-byte block, the blocks "
                 "(w0, w1, ~d, -c) and (w0, w1, -d, -c - 1), as little-endian words, leave the "
                 "same state, whatever w0, w1 and whatever follows: both sums of the round take "
                 "the same value. Anyone who knows the seed (and, for the one-shot functions, "
                 "the length) can so build colliding inputs longer than 32 bytes. Under the "
                 "stream's seeds (0, 0) c and d are all ones and the pair is (0, 1) and (1, 0): "
                 "natural inputs such as sparse keys and keys of a few non-zero bytes hit it, "
                 "which is what the stream's failures above are. Checked here: two 64-byte "
                 "messages built so %s under the stream's seeds (0, 0), and two built from the "
                 "one-shot lanes of 64 bytes under seed 0 %s.\n\n",
                 demo.stream_collides ? "collide" : "do not collide",
                 demo.one_shot_collides ? "collide" : "do not collide");

    // The tests of hash 0 stand for all hashes, because every table row gives each hash one cell.
    // A full run has 67 avalanche lengths, 3 independence lengths and 16 key sets, which makes 86
    // tests.
    std::fprintf(report,
                 "## Summary\n\nEach test may fail an ideal function with probability %.1f "
                 "%%: over the %zu tests of a hash about %.2f such false alarms are expected, "
                 "so a lone failure at the threshold's edge is weak evidence, while failures "
                 "many times beyond the expectation are not chance.\n\n"
                 "| hash | tests | failed |\n|---|---:|---:|\n",
                 100 * false_alarm, tests[0], false_alarm * static_cast<double>(tests[0]));
    for (std::size_t h = 0; h < hash_count; ++h) {
        std::fprintf(report, "| %s | %zu | %zu |\n", hashes[h].name, tests[h], failures[h]);
    }
    std::fprintf(report,
                 "\n## Charts\n\nDrawn from `results.json` by `quality/plot.py`.\n\n"
                 "![Worst avalanche bias against key length, per hash, beside the "
                 "thresholds](avalanche-worst.png)\n\n"
                 "![Collisions per structured key set and hash, beside the birthday "
                 "expectation](collisions.png)\n\n"
                 "![Avalanche bias heat maps: hash2_atonce and XXH3_64 at 3, 8 and 32 "
                 "bytes](avalanche.png)\n");
    std::fclose(report);
    // Closing flushes what is still buffered, so a write error such as a full disk may show up
    // here first.
    if (std::fclose(data) != 0) {
        std::perror(paths[1].c_str());
        return 1;
    }

    for (std::size_t h = 0; h < hash_count; ++h) {
        std::printf("%-18s %zu tests, %zu failed\n", hashes[h].name, tests[h], failures[h]);
    }
    std::printf("streaming cuts: %zu messages, %zu disagreements\n", cut_messages, cut_bad);
    // Failed statistical tests leave the status at 0, so a script must read the report or the JSON
    // to learn of them.
    return cut_bad == 0 ? 0 : 1;
}
