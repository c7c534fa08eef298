// SPDX-License-Identifier: MIT
// The conformance vectors that every binding checks (tests/vectors), checked
// here through the C functions and the C++ layer: the batches through every
// layout of the batch functions, through chained one-shot calls and through
// the C++ batch calls.
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "vectors/batch_layouts.hpp"
#include "vectors/json_value.hpp"
#include "vectors/vector_input.hpp"

namespace {

// Reads expected hashes from the vectors file and recomputes them over one generated byte
// sequence, of which a key is a slice given by offset and length. Batches and rows come from the
// parsed tree that vectors_file() keeps, and are compared as flat word lists, with two words a key
// for 128-bit results. The one-shot and streamed cases are scanned from the raw lines instead, so
// they depend on the file holding one case per line. A file that cannot be read gives empty lists,
// which the minimum counts in the tests turn into failures.
std::vector<std::string> lines_of(const char* path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

using hash2_test::batch_layout;
using hash2_test::json_value;
using hash2_test::key_bytes;

constexpr batch_layout all_layouts[] = {batch_layout::offsets32, batch_layout::offsets64,
                                        batch_layout::fixed, batch_layout::pointers};

// The whole file, parsed once; a null value where it does not parse.
const json_value& vectors_file() {
    static const json_value file = [] {
        std::ifstream in(HASH2_VECTORS);
        std::stringstream text;
        text << in.rdbuf();
        // The parser holds a view of this string, so it needs a name that lives until parsing is
        // done; the values copy what they keep.
        const std::string whole = text.str();
        hash2_test::json_parser parser(whole);
        json_value v = parser.parse();
        // A tree from a failed parse is dropped whole, so that a test cannot pass on the part that
        // was read before the error.
        return parser.ok() ? v : json_value{};
    }();
    return file;
}

const std::vector<unsigned char>& input_bytes() {
    // 2097152 bytes, beyond the longest one-shot input of 1048579. The static keeps the bytes in
    // place, because the spans from keys_of() and the pointers layout refer to them.
    static const std::vector<unsigned char> bytes = hash2_test::vector_input(1 << 21);
    return bytes;
}

std::uint64_t word_of(const std::string& hex) {
    return std::strtoull(hex.c_str(), nullptr, 16);
}

std::vector<std::uint64_t> words_of(const json_value& list) {
    std::vector<std::uint64_t> words;
    for (const json_value& item : list.items) {
        words.push_back(word_of(item.text));
    }
    return words;
}

// Each 32-digit result as its first word, then its second.
std::vector<std::uint64_t> pairs_of(const json_value& list) {
    std::vector<std::uint64_t> words;
    for (const json_value& item : list.items) {
        // The first 16 digits are one word and the rest the other; strtoull over all 32 would
        // overflow.
        words.push_back(word_of(item.text.substr(0, 16)));
        words.push_back(word_of(item.text.substr(16)));
    }
    return words;
}

std::vector<key_bytes> keys_of(const json_value& list) {
    const auto& bytes = input_bytes();
    std::vector<key_bytes> keys;
    for (const json_value& k : list.items) {
        if (k.is_null()) {
            // A JSON null becomes an empty optional, which is not the same as a present key of
            // length 0: the two hash under different seeds.
            keys.emplace_back();
            continue;
        }
        const std::uint64_t offset = k["offset"].number, length = k["length"].number;
        EXPECT_LE(offset + length, bytes.size());
        keys.emplace_back(std::span<const unsigned char>(bytes.data() + offset, length));
    }
    return keys;
}

// The 64-bit or 128-bit one-shot results of the keys, each under its seed.
std::vector<std::uint64_t> one_shot_chained(const std::vector<key_bytes>& keys,
                                            const std::vector<std::uint64_t>& seeds, bool wide) {
    // One word a key, or with `wide` two, so key i's words stand at 2 * i and 2 * i + 1, the order
    // pairs_of() gives the expected ones.
    std::vector<std::uint64_t> words;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const key_bytes& k = keys[i];
        // A missing key is the empty key under the seed's complement.
        const unsigned char* p = k ? k->data() : nullptr;
        const std::size_t n = k ? k->size() : 0;
        const std::uint64_t seed = k ? seeds[i] : ~seeds[i];
        if (!wide) {
            words.push_back(hash2_atonce(p, n, seed));
            continue;
        }
        std::uint64_t second = 0;
        words.push_back(hash2_atonce128(&second, p, n, seed));
        words.push_back(second);
    }
    return words;
}

TEST(Vectors, BatchesThroughEveryLayoutAndChainedOneShotCalls) {
    const json_value& cases = vectors_file()["batch"];
    ASSERT_GT(cases.items.size(), 10u);
    for (const json_value& c : cases.items) {
        SCOPED_TRACE(c["name"].text);
        const std::vector<key_bytes> keys = keys_of(c["keys"]);
        const bool per_key = !c["seeds"].is_null();
        // Exactly one of "seed" and "seeds" is given: the assertion fails where both are null or
        // both are present.
        ASSERT_NE(per_key, !c["seed"].is_null());
        // Where there is a seed per key, the one seed passed beside them must not matter.
        const std::uint64_t seed = per_key ? 0x5EED0F0000000001u : word_of(c["seed"].text);
        const std::vector<std::uint64_t> seeds =
            per_key ? words_of(c["seeds"]) : std::vector<std::uint64_t>{};
        // Indexed by `wide` below: expected[false] holds the 64-bit words, expected[true] the
        // 128-bit ones.
        const std::vector<std::uint64_t> expected[] = {words_of(c["h64"]), pairs_of(c["h128"])};
        ASSERT_EQ(expected[0].size(), keys.size());
        ASSERT_EQ(expected[1].size(), 2 * keys.size());

        // The one-shot calls take a seed for each key, so a single seed is repeated for all of
        // them.
        const std::vector<std::uint64_t> key_seeds =
            per_key ? seeds : std::vector<std::uint64_t>(keys.size(), seed);
        EXPECT_EQ(one_shot_chained(keys, key_seeds, false), expected[0]);
        EXPECT_EQ(one_shot_chained(keys, key_seeds, true), expected[1]);

        const hash2_test::batch_layouts layouts = hash2_test::layouts_of(keys);
        for (batch_layout layout : all_layouts) {
            // The fixed layout exists just where the present keys share one width, so batches of
            // mixed lengths skip it.
            if (!layouts.has(layout)) {
                continue;
            }
            SCOPED_TRACE(hash2_test::layout_name(layout));
            for (bool wide : {false, true}) {
                const auto r = hash2_test::run_batch(layouts, layout, wide, seed, seeds);
                // This checks the library for the offsets layouts alone; for the others
                // run_batch() fills in the count itself.
                EXPECT_EQ(r.returned, keys.size());
                EXPECT_EQ(r.words, expected[wide]);
            }
            // Writing over the seeds needs a list of them, since run_batch() sizes the output as a
            // copy of that list. That also limits it to the 64-bit form, which writes one word a
            // key where the 128-bit form needs room for two.
            if (per_key) {
                const auto r = hash2_test::run_batch(layouts, layout, false, seed, seeds, true);
                EXPECT_EQ(r.words, expected[0]) << "written over the seeds";
            }
        }
    }
}

// A row's hashes through the batch functions, column by column: the 64-bit
// result written over the seeds, the 128-bit one as two chains, the first
// words seeded by the first, the second by the second.
TEST(Vectors, RowsColumnByColumn) {
    const json_value& cases = vectors_file()["rows"];
    ASSERT_GT(cases.items.size(), 2u);
    for (const json_value& c : cases.items) {
        SCOPED_TRACE(c["name"].text);
        const std::uint64_t seed = word_of(c["seed"].text);
        const std::vector<std::uint64_t> h64 = words_of(c["h64"]), h128 = pairs_of(c["h128"]);
        const std::size_t rows = h64.size();
        std::vector<std::vector<key_bytes>> columns;
        for (const json_value& column : c["columns"].items) {
            columns.push_back(keys_of(column));
            // The loops below index each column by row, so its length has to match the number of
            // results.
            ASSERT_EQ(columns.back().size(), rows);
        }

        // Each chain starts from the row's seed; after a column, its result is the seed for the
        // next, so the columns have to be taken in file order.
        std::vector<std::uint64_t> chained64(rows, seed), first(rows, seed), second(rows, seed);
        for (const auto& column : columns) {
            chained64 = one_shot_chained(column, chained64, false);
            // The two words of a row differ after the first column, and a one-shot call takes one
            // seed for both. Each chain therefore makes its own call and keeps its own word: row 3
            // takes firsts[6] and seconds[7].
            const auto firsts = one_shot_chained(column, first, true);
            const auto seconds = one_shot_chained(column, second, true);
            for (std::size_t r = 0; r < rows; ++r) {
                first[r] = firsts[2 * r];
                second[r] = seconds[2 * r + 1];
            }
        }
        EXPECT_EQ(chained64, h64);
        for (std::size_t r = 0; r < rows; ++r) {
            EXPECT_EQ(first[r], h128[2 * r]);
            EXPECT_EQ(second[r], h128[2 * r + 1]);
        }

        for (batch_layout layout : all_layouts) {
            SCOPED_TRACE(hash2_test::layout_name(layout));
            std::vector<std::uint64_t> row64(rows, seed), a(rows, seed), b(rows, seed);
            for (const auto& column : columns) {
                const auto layouts = hash2_test::layouts_of(column);
                // Widths are judged for each column alone, so under the fixed layout a row may mix
                // fixed columns with columns that fall back to offsets32.
                const batch_layout used = layouts.has(layout) ? layout : batch_layout::offsets32;
                // The hashes so far go in as the seeds and come back replaced by the next ones.
                // The 0 is the single seed, passed beside the list.
                row64 = hash2_test::run_batch(layouts, used, false, 0, row64, true).words;
                const auto by_a = hash2_test::run_batch(layouts, used, true, 0, a).words;
                const auto by_b = hash2_test::run_batch(layouts, used, true, 0, b).words;
                for (std::size_t r = 0; r < rows; ++r) {
                    a[r] = by_a[2 * r];
                    b[r] = by_b[2 * r + 1];
                }
            }
            EXPECT_EQ(row64, h64);
            // `first` and `second` were compared with the file above, so agreeing with them is
            // agreeing with the expected 128-bit hashes.
            EXPECT_EQ(a, first);
            EXPECT_EQ(b, second);
        }
    }
}

// Used inside ASSERT_EQ, where the comma of a bare braced pair would split it into two macro
// arguments.
hash2_128 pair_of(std::uint64_t first, std::uint64_t second) {
    return {first, second};
}

// The keys as a range the C++ batch calls take (a missing key as an empty
// view) and the bitmap the layouts hold.
std::vector<std::span<const unsigned char>> key_views(const std::vector<key_bytes>& keys) {
    std::vector<std::span<const unsigned char>> views;
    for (const key_bytes& k : keys) {
        // A missing key and an empty one look alike as views; the bitmap passed beside them is
        // what tells them apart.
        views.push_back(k.value_or(std::span<const unsigned char>()));
    }
    return views;
}

hash2::validity validity_of(const hash2_test::batch_layouts& l) {
    // layouts_of() leaves the bitmap empty when no key is missing, and the default validity stands
    // for that case. Otherwise key i's bit is at validity_offset + i, so the offset has to go
    // along with the bytes.
    return l.validity.empty() ? hash2::validity{}
                              : hash2::validity(l.validity, l.validity_offset);
}

// Flattens the pairs into the word order of pairs_of(), so that both sides compare as plain lists.
std::vector<std::uint64_t> words_of(const std::vector<hash2_128>& pairs) {
    std::vector<std::uint64_t> words;
    for (const hash2_128& p : pairs) {
        words.push_back(p.first);
        words.push_back(p.second);
    }
    return words;
}

// The batches through the C++ calls: a range of views and the offsets
// layout, under the one seed or the seeds per key, and over the seeds.
TEST(Vectors, BatchesThroughTheCxxCalls) {
    const json_value& cases = vectors_file()["batch"];
    ASSERT_GT(cases.items.size(), 10u);
    for (const json_value& c : cases.items) {
        SCOPED_TRACE(c["name"].text);
        const std::vector<key_bytes> keys = keys_of(c["keys"]);
        const auto views = key_views(keys);
        const auto l = hash2_test::layouts_of(keys);
        const hash2::validity valid = validity_of(l);
        const std::uint64_t n = keys.size();
        const std::vector<std::uint64_t> h64 = words_of(c["h64"]), h128 = pairs_of(c["h128"]);
        // The span covers the whole buffer, including the lead byte before the first key; the
        // offsets count from the start of the buffer and begin after that byte.
        const std::span data(l.data);
        std::vector<std::uint64_t> out(n), from32(n), from64(n);
        std::vector<hash2_128> wide(n), wide32(n), wide64(n);
        if (c["seeds"].is_null()) {
            const hash2::seed seed{word_of(c["seed"].text)};
            EXPECT_EQ(hash2::atonce_many(views, out, seed, valid), n);
            EXPECT_EQ(hash2::atonce_many(data, l.offsets32, from32, seed, valid), n);
            EXPECT_EQ(hash2::atonce_many(data, l.offsets64, from64, seed, valid), n);
            EXPECT_EQ(hash2::atonce128_many(views, wide, seed, valid), n);
            EXPECT_EQ(hash2::atonce128_many(data, l.offsets32, wide32, seed, valid), n);
            EXPECT_EQ(hash2::atonce128_many(data, l.offsets64, wide64, seed, valid), n);
        } else {
            const std::vector<std::uint64_t> seed_words = words_of(c["seeds"]);
            const hash2::seeds_per_key seeds(seed_words);
            EXPECT_EQ(hash2::atonce_many(views, out, seeds, valid), n);
            // The output is filled with the seeds before the call, which reads each one and leaves
            // the result in its place.
            from32 = seed_words;
            EXPECT_EQ(hash2::atonce_many(data, l.offsets32, from32, hash2::results_over_seeds,
                                         valid),
                      n);
            EXPECT_EQ(hash2::atonce_many(data, l.offsets64, from64, seeds, valid), n);
            EXPECT_EQ(hash2::atonce128_many(views, wide, seeds, valid), n);
            for (std::size_t i = 0; i < n; ++i) {
                // Over the seeds, a 128-bit result has a seed for each of its two words. A batch
                // key has one seed for both, so it is stored twice.
                wide32[i] = {seed_words[i], seed_words[i]};
            }
            EXPECT_EQ(hash2::atonce128_many(data, l.offsets32, wide32, hash2::results_over_seeds,
                                            valid),
                      n);
            EXPECT_EQ(hash2::atonce128_many(data, l.offsets64, wide64, seeds, valid), n);
        }
        EXPECT_EQ(out, h64);
        EXPECT_EQ(from32, h64);
        EXPECT_EQ(from64, h64);
        EXPECT_EQ(words_of(wide), h128);
        EXPECT_EQ(words_of(wide32), h128);
        EXPECT_EQ(words_of(wide64), h128);
    }
}

// The rows through the C++ calls over the seeds, column by column: each
// 128-bit row one pair of seeds, its words chained apart.
TEST(Vectors, RowsThroughTheCxxCallsOverTheSeeds) {
    const json_value& cases = vectors_file()["rows"];
    ASSERT_GT(cases.items.size(), 2u);
    for (const json_value& c : cases.items) {
        SCOPED_TRACE(c["name"].text);
        const std::uint64_t seed = word_of(c["seed"].text);
        const std::vector<std::uint64_t> h64 = words_of(c["h64"]), h128 = pairs_of(c["h128"]);
        const std::size_t rows = h64.size();
        std::vector<std::uint64_t> by_views(rows, seed), by_offsets(rows, seed);
        // Both words start from the row's seed. A pair carries a seed for each word, so one call a
        // column moves both chains on, where the C batch functions need two.
        std::vector<hash2_128> wide_views(rows, hash2_128{seed, seed}), wide_offsets = wide_views;
        for (const json_value& column : c["columns"].items) {
            const std::vector<key_bytes> keys = keys_of(column);
            ASSERT_EQ(keys.size(), rows);
            const auto views = key_views(keys);
            const auto l = hash2_test::layouts_of(keys);
            const hash2::validity valid = validity_of(l);
            const std::span data(l.data);
            const auto over = hash2::results_over_seeds;
            EXPECT_EQ(hash2::atonce_many(views, by_views, over, valid), rows);
            // The 64-bit rows use the 64-bit offsets and the 128-bit rows the 32-bit ones, so both
            // offset types are chained across columns.
            EXPECT_EQ(hash2::atonce_many(data, l.offsets64, by_offsets, over, valid), rows);
            EXPECT_EQ(hash2::atonce128_many(views, wide_views, over, valid), rows);
            EXPECT_EQ(hash2::atonce128_many(data, l.offsets32, wide_offsets, over, valid), rows);
        }
        EXPECT_EQ(by_views, h64);
        EXPECT_EQ(by_offsets, h64);
        EXPECT_EQ(words_of(wide_views), h128);
        EXPECT_EQ(words_of(wide_offsets), h128);
    }
}

TEST(Vectors, OneShotThroughTheCFunctionsAndTheCxxLayer) {
    const auto lines = lines_of(HASH2_VECTORS);
    const auto bytes = hash2_test::vector_input(1 << 21);
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        std::size_t n = 0;
        std::uint64_t seed = 0, h64 = 0, first = 0, second = 0;
        // Lines of other kinds convert fewer than five fields and are skipped: a streamed case
        // stops at "seed_a" after its length, a batch case at "name". The width of 16 splits the
        // 32 digits into two words; without it the first conversion would take them all.
        if (std::sscanf(line.c_str(),
                        "{\"length\": %zu, \"seed\": \"%" SCNx64 "\", \"h64\": \"%" SCNx64
                        "\", \"h128\": \"%16" SCNx64 "%16" SCNx64 "\"}",
                        &n, &seed, &h64, &first, &second) != 5) {
            continue;
        }
        SCOPED_TRACE(line);
        ASSERT_LE(n, bytes.size());
        const std::span<const unsigned char> input(bytes.data(), n);
        std::uint64_t c_second = 0;
        ASSERT_EQ(hash2_atonce(input.data(), n, seed), h64);
        ASSERT_EQ(hash2_atonce128(&c_second, input.data(), n, seed), first);
        ASSERT_EQ(c_second, second);
        ASSERT_EQ(hash2::atonce(input, hash2::seed{seed}), h64);
        ASSERT_EQ(hash2::atonce128(input, hash2::seed{seed}), pair_of(first, second));
        ++checked;
    }
    // The generator writes 305 lengths under 4 seeds, 1220 lines. A change of the line format
    // would make every line be skipped, and this count would show it.
    EXPECT_GT(checked, 1000u);
}

TEST(Vectors, StreamedAtTheirCuts) {
    const auto lines = lines_of(HASH2_VECTORS);
    const auto bytes = hash2_test::vector_input(1 << 21);
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        std::size_t n = 0;
        std::uint64_t seed_a = 0, seed_b = 0;
        int read = 0;
        // %n stores how many characters were read up to the cut list and is not counted in the
        // result. The result is 3 even if the text after the seeds differs, so `read` staying 0 is
        // what shows that the list was not reached.
        if (std::sscanf(line.c_str(),
                        "{\"length\": %zu, \"seed_a\": \"%" SCNx64 "\", \"seed_b\": \"%" SCNx64
                        "\", \"cuts\": [%n",
                        &n, &seed_a, &seed_b, &read) != 3 ||
            read == 0) {
            continue;
        }
        SCOPED_TRACE(line);
        std::istringstream rest(line.substr(static_cast<std::size_t>(read)));
        std::vector<std::size_t> cuts;
        // Each pass drops the character after a number, which after the last cut is the closing
        // bracket. The next extraction then fails and ends the loop.
        for (std::size_t cut; rest >> cut;) {
            cuts.push_back(cut);
            rest.ignore(1);  // the comma
        }
        // The failed extraction left the stream in a failed state, in which getline would read
        // nothing.
        rest.clear();
        std::string tail;
        std::getline(rest, tail);
        std::uint64_t d64 = 0, first = 0, second = 0;
        // The tail starts with "]," when there are no cuts and with "," when the loop has dropped
        // the bracket. The set of bracket, space and comma skips either, and a skipped field is
        // not counted in the 3.
        ASSERT_EQ(std::sscanf(tail.c_str(),
                              "%*[] ,]\"d64\": \"%" SCNx64 "\", \"d128\": \"%16" SCNx64 "%16" SCNx64
                              "\"}",
                              &d64, &first, &second),
                  3);
        hash2::stream whole(hash2::seed{seed_a}, hash2::seed{seed_b});
        hash2::stream pieces(hash2::seed{seed_a}, hash2::seed{seed_b});
        whole.update(std::span<const unsigned char>(bytes.data(), n));
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            // The cuts have to ascend, as cut - at is unsigned. For length 13 they are 1, 2 and 6,
            // giving pieces of 1, 1, 4 and, after the loop, 7 bytes.
            pieces.update(std::span<const unsigned char>(bytes.data() + at, cut - at));
            at = cut;
        }
        pieces.update(std::span<const unsigned char>(bytes.data() + at, n - at));
        // Both digests are taken in turn from the same stream, so taking the first must not change
        // the second.
        for (const hash2::stream* s : {&whole, &pieces}) {
            ASSERT_EQ(s->digest64(), d64);
            ASSERT_EQ(s->digest128(), pair_of(first, second));
        }
        ++checked;
    }
    // The same 305 lengths under 2 pairs of seeds make 610 lines.
    EXPECT_GT(checked, 500u);
}

}  // namespace
