// SPDX-License-Identifier: MIT
// Every figure of a run as JSON, for quality/plot.py.
#ifndef HASH2_QUALITY_RESULTS_JSON_HPP
#define HASH2_QUALITY_RESULTS_JSON_HPP

#include "avalanche.hpp"
#include "collisions.hpp"
#include "machine_info.hpp"
#include "streaming.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace quality {

using bench::cpu_field;
using bench::json_string;

// Every figure of the run as JSON, for quality/plot.py: the hashes, the
// avalanche bias per length with its threshold and the heat maps' matrices,
// the bit independence, the collisions per key set with their birthday
// expectations, and the streaming cuts.
inline void write_json_list(std::FILE* out, const std::vector<double>& values, const char* format) {
    // The format is applied to one double at a time, so it must hold exactly one floating-point
    // conversion; the caller picks the precision with it. The values 1 and 2.5 under "%.6f" come
    // out as [1.000000, 2.500000], and an empty vector as [].
    std::fprintf(out, "[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The separator goes before each value but the first, since JSON allows no trailing comma.
        std::fprintf(out, i ? ", " : "");
        std::fprintf(out, format, values[i]);
    }
    std::fprintf(out, "]");
}

// One list per hash of one figure of its results, [hash][length].
template <class Result>
void write_per_hash(std::FILE* out, const std::vector<std::vector<Result>>& results,
                    double Result::*figure) {
    // Only the inner lists and the commas between them are written here; the caller prints the
    // enclosing brackets.
    for (std::size_t h = 0; h < results.size(); ++h) {
        std::vector<double> values;
        for (const Result& r : results[h]) {
            // The member pointer picks the field, so one loop serves both the measured figures and
            // their thresholds.
            values.push_back(r.*figure);
        }
        std::fprintf(out, h ? ", " : "");
        write_json_list(out, values, "%.6f");
    }
}

// Writes the object front to back in one pass, so each literal opens or closes brackets that its
// neighbours rely on. The outer index of aval, bic and coll is the hash's index in `hashes`, and
// the second index of coll is the set's index in `sets`. With any key set given, coll needs a row
// for each of the hash_count hashes.
inline void write_results(std::FILE* out, bool smoke, const std::vector<std::size_t>& lengths,
                          const std::vector<std::vector<avalanche_result>>& aval,
                          const std::vector<std::size_t>& heat_hashes,
                          const std::vector<std::size_t>& bic_lengths,
                          const std::vector<std::vector<independence_result>>& bic,
                          const std::vector<key_set>& sets,
                          const std::vector<std::vector<collision_counts>>& coll,
                          std::size_t cut_messages, std::size_t cut_bad) {
    // Lengths become doubles so that write_json_list can print them too; "%.0f" then shows them
    // without a fraction.
    auto sizes = [](const std::vector<std::size_t>& v) {
        return std::vector<double>(v.begin(), v.end());
    };
#if defined(HASH2_QUALITY_BUILD)
    const std::string build = HASH2_QUALITY_BUILD;
#else
    const std::string build = "unknown";
#endif
    // The figures depend on the keys and the hashes, not on the machine; the
    // machine and build are named all the same, as the benchmarks name theirs.
    std::fprintf(out,
                 "{\n  \"cpu\": {\"model\": %s, \"family\": %s, \"model_number\": %s},\n"
                 "  \"build\": %s,\n  \"smoke\": %s,\n  \"false_alarm\": %g,\n  \"hashes\": [",
                 json_string(cpu_field("model name")).c_str(),
                 json_string(cpu_field("cpu family")).c_str(),
                 json_string(cpu_field("model")).c_str(), json_string(build).c_str(),
                 smoke ? "true" : "false", false_alarm);
    // The lists per hash further down carry no names, so their order has to match this array's.
    for (std::size_t h = 0; h < hash_count; ++h) {
        std::fprintf(out, "%s{\"name\": \"%s\", \"bits\": %d}", h ? ", " : "", hashes[h].name,
                     hashes[h].bits);
    }
    std::fprintf(out, "],\n  \"avalanche\": {\"lengths\": ");
    write_json_list(out, sizes(lengths), "%.0f");
    std::fprintf(out, ", \"worst_bias\": [");
    write_per_hash(out, aval, &avalanche_result::worst_bias);
    std::fprintf(out, "], \"threshold\": [");
    write_per_hash(out, aval, &avalanche_result::threshold);
    std::fprintf(out, "]},\n  \"heat_maps\": [");
    // Results can be skipped below, so neither loop index tells whether a comma is due; this flag
    // spans both loops.
    bool first = true;
    for (std::size_t h : heat_hashes) {
        for (const avalanche_result& a : aval[h]) {
            // A result without a matrix gets no entry and leaves `first` as it is.
            if (a.bias.empty()) {
                continue;
            }
            // Signed bias P(flip) - 0.5, [input bit][output bit].
            std::fprintf(out,
                         "%s\n    {\"hash\": \"%s\", \"length\": %zu, \"input_bits\": %zu, "
                         "\"output_bits\": %d, \"keys\": %zu, \"bias\": ",
                         first ? "" : ",", hashes[h].name, a.length, 8 * a.length, hashes[h].bits,
                         a.keys);
            // The matrix goes out as one flat list, which a reader cuts into rows by output_bits:
            // a 4-byte key and a 64-bit hash make 32 rows of 64 values.
            write_json_list(out, a.bias, "%.5f");
            std::fprintf(out, "}");
            first = false;
        }
    }
    std::fprintf(out, "\n  ],\n  \"independence\": {\"lengths\": ");
    write_json_list(out, sizes(bic_lengths), "%.0f");
    std::fprintf(out, ", \"worst_correlation\": [");
    write_per_hash(out, bic, &independence_result::worst_correlation);
    std::fprintf(out, "], \"threshold\": [");
    write_per_hash(out, bic, &independence_result::threshold);
    std::fprintf(out, "]},\n  \"collisions\": [");
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // The set's key count is taken from hash 0, while the expectations below use each hash's
        // own count.
        std::fprintf(out, "%s\n    {\"set\": %s, \"keys\": %zu, \"per_hash\": [", k ? "," : "",
                     json_string(sets[k].name).c_str(), coll[0][k].keys);
        for (std::size_t h = 0; h < hash_count; ++h) {
            const collision_counts& c = coll[h][k];
            const double expected = birthday(c.keys, hashes[h].bits);
            // Both 32-bit halves have the same width and keys, so they share one expectation.
            const double expected32 = birthday(c.keys, 32);
            // All three counts must be plausible: a half that collides too often fails the hash
            // even where its full digests look right.
            const bool pass = collisions_plausible(c.full, expected) &&
                              collisions_plausible(c.low32, expected32) &&
                              collisions_plausible(c.high32, expected32);
            std::fprintf(out,
                         "%s{\"full\": %zu, \"low32\": %zu, \"high32\": %zu, \"expected_full\": "
                         "%.6g, \"expected_32\": %.6g, \"pass\": %s}",
                         h ? ", " : "", c.full, c.low32, c.high32, expected, expected32,
                         pass ? "true" : "false");
        }
        std::fprintf(out, "]}");
    }
    // streaming_cut_disagreements adds up to two per message, one for each result width, so 10
    // messages can give 20 disagreements.
    std::fprintf(out, "\n  ],\n  \"streaming\": {\"messages\": %zu, \"disagreements\": %zu}\n}\n",
                 cut_messages, cut_bad);
}

}  // namespace quality

#endif  // HASH2_QUALITY_RESULTS_JSON_HPP
