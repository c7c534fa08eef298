// SPDX-License-Identifier: MIT
// Writes the conformance vectors that every binding's tests check, computed
// by the C functions: the one-shot hashes of inputs of lengths 0 to 300 and
// a few large ones under several seeds, the streamed digests of the same
// inputs with the cut points to feed them at, and batches of keys and rows
// of several columns. One case per line.
//
// Every input is a prefix of one byte sequence: x = x * 1664525 + 1013904223
// modulo 2^32 from x = 1, each step giving the byte x >> 24. A batch's keys
// and a row's values are slices of it, and their results are computed here
// by chaining one-shot calls, never by the batch functions they check.
//
//   make_vectors > tests/vectors/hash2-vectors.json
#include <hash2/hash2.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vector_input.hpp"

namespace {

std::vector<std::size_t> lengths() {
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= 300; ++n) {
        all.push_back(n);
    }
    for (std::size_t n : {1000u, 4096u, 65543u, 1048579u}) {
        all.push_back(n);
    }
    return all;
}

constexpr std::uint64_t one_shot_seeds[] = {0, 1, 0x9E3779B97F4A7C15u, 0xFFFFFFFFFFFFFFFFu};
constexpr std::uint64_t stream_seeds[][2] = {{0, 0x9E3779B97F4A7C15u}, {7, 0xFFFFFFFFFFFFFFFFu}};

// Cut points inside (0, n): up to twelve that cross the 32-byte buffer at
// different offsets, different for every length, then a few spread over
// the rest of a long input.
std::vector<std::size_t> cuts_for(std::size_t n) {
    std::vector<std::size_t> cuts;
    std::size_t step = 1 + n % 13;
    for (std::size_t at = step; at < n && cuts.size() < 12; at += step, step = step * 3 % 61 + 1) {
        cuts.push_back(at);
    }
    for (std::size_t at : {n / 3, n / 2 + 1, n - 33, n - 1}) {
        if (n > 64 && at > cuts.back() && at < n) {
            cuts.push_back(at);
        }
    }
    return cuts;
}

// A key or a row's value: `length` bytes of the input from `offset`, or
// missing.
struct slice {
    std::size_t offset;
    std::size_t length;
};
using key = std::optional<slice>;

// Keys one after another through the input from byte 1, each 0 to 2 bytes
// after the last, so that they start at every alignment and the keys of a
// batch are slices of one stretch of the input.
class key_cursor {
public:
    slice next(std::size_t length) {
        const slice s{at_, length};
        at_ += length + gap_;
        gap_ = (gap_ + 1) % 3;
        return s;
    }

private:
    std::size_t at_ = 1;
    std::size_t gap_ = 0;
};

// Seed i of a per-key list: 0 and all ones among them.
std::uint64_t seed_number(std::size_t i) {
    if (i % 7 == 3) {
        return 0;
    }
    if (i % 7 == 5) {
        return ~std::uint64_t{0};
    }
    return 0x9E3779B97F4A7C15u * (i + 1) ^ 0x0123456789ABCDEFu;
}

std::vector<std::uint64_t> seed_numbers(std::size_t count) {
    std::vector<std::uint64_t> seeds;
    for (std::size_t i = 0; i < count; ++i) {
        seeds.push_back(seed_number(i));
    }
    return seeds;
}

struct batch_case {
    std::string name;
    std::optional<std::uint64_t> seed;  // every key's, where there is no list
    std::vector<std::uint64_t> seeds;   // one per key, where `seed` is not given
    std::vector<key> keys;
};

struct row_case {
    std::string name;
    std::uint64_t seed;
    std::vector<std::vector<key>> columns;  // columns[c][row]
};

// Keys of the given lengths; with `missing_every` nonzero, key i is missing
// where i % missing_every == missing_from.
std::vector<key> keys_of(key_cursor& cursor, const std::vector<std::size_t>& lengths,
                         std::size_t missing_every = 0, std::size_t missing_from = 0) {
    std::vector<key> keys;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const bool missing = missing_every != 0 && i % missing_every == missing_from;
        keys.push_back(missing ? key{} : key{cursor.next(lengths[i])});
    }
    return keys;
}

std::vector<std::size_t> lengths_up_to(std::size_t last) {
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= last; ++n) {
        all.push_back(n);
    }
    return all;
}

// count lengths from `first`, each `step` more than the last modulo `modulus`.
std::vector<std::size_t> stepped_lengths(std::size_t count, std::size_t first, std::size_t step,
                                         std::size_t modulus) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.push_back((first + i * step) % modulus);
    }
    return all;
}

std::vector<batch_case> batch_cases() {
    key_cursor cursor;
    const std::vector<key> short_keys = keys_of(cursor, lengths_up_to(300));
    const std::vector<key> large_keys = keys_of(cursor, {1000, 4096, 65543, 262147});
    const std::vector<key> with_missing = keys_of(cursor, stepped_lengths(41, 0, 7, 97), 4, 0);
    const std::vector<key> first_present = keys_of(cursor, stepped_lengths(12, 5, 11, 70), 3, 2);
    const std::vector<key> width8 = keys_of(cursor, std::vector<std::size_t>(64, 8));
    const std::vector<key> width16 = keys_of(cursor, std::vector<std::size_t>(48, 16), 5, 1);
    const std::vector<key> width40 = keys_of(cursor, std::vector<std::size_t>(9, 40));
    const std::vector<key> width0(6, key{slice{0, 0}});
    const std::vector<key> all_missing(5);
    return {
        {"lengths 0 to 300, one seed", 0x9E3779B97F4A7C15u, {}, short_keys},
        {"lengths 0 to 300, a seed per key", {}, seed_numbers(short_keys.size()), short_keys},
        {"large keys, one seed", 1, {}, large_keys},
        {"large keys, a seed per key", {}, seed_numbers(large_keys.size()), large_keys},
        {"missing keys, one seed", 7, {}, with_missing},
        {"missing keys, a seed per key", {}, seed_numbers(with_missing.size()), with_missing},
        {"missing keys, the first present", 0, {}, first_present},
        {"every key missing", {}, seed_numbers(all_missing.size()), all_missing},
        {"no keys", 0, {}, {}},
        {"no keys, an empty seed list", {}, {}, {}},
        {"all 8 bytes, one seed", 0xFFFFFFFFFFFFFFFFu, {}, width8},
        {"all 16 bytes, a seed per key, missing keys", {}, seed_numbers(width16.size()), width16},
        {"all 40 bytes, one seed", 3, {}, width40},
        {"all empty, a seed per key", {}, seed_numbers(width0.size()), width0},
    };
}

// Rows that differ only in where a value is missing, or in a missing value
// against a present empty one: (x, -), (-, x), (x, ""), ("", x), (-, -),
// ("", ""), (x, x), (-, ""), ("", -).
row_case where_missing_values_stand(key_cursor& cursor) {
    const key x = cursor.next(8);
    const key empty = slice{x->offset, 0};
    const key none{};
    return {"a missing value against another place and an empty value",
            0,
            {{x, none, x, empty, none, empty, x, none, empty},
             {none, x, empty, x, none, empty, x, empty, none}}};
}

// One value in each of three places, the others missing: [x, -, -],
// [-, x, -], [-, -, x], and every value missing.
row_case one_value_in_each_place(key_cursor& cursor) {
    const key x = cursor.next(8);
    const key none{};
    return {"one value in each of three places, the others missing",
            0x9E3779B97F4A7C15u,
            {{x, none, none, none}, {none, x, none, none}, {none, none, x, none}}};
}

std::vector<row_case> row_cases() {
    key_cursor cursor;
    return {
        {"one column", 0x9E3779B97F4A7C15u, {keys_of(cursor, stepped_lengths(12, 0, 9, 80), 5, 2)}},
        {"two columns",
         0,
         {keys_of(cursor, stepped_lengths(40, 0, 1, 20), 7, 3),
          keys_of(cursor, stepped_lengths(40, 3, 7, 50), 6, 0)}},
        {"three columns, a row with every value missing",
         0xFFFFFFFFFFFFFFFFu,
         {keys_of(cursor, std::vector<std::size_t>(30, 8), 10, 4),
          keys_of(cursor, stepped_lengths(30, 1, 13, 70), 5, 4),
          keys_of(cursor, stepped_lengths(30, 30, 17, 140), 2, 0)}},
        {"four columns",
         5,
         {keys_of(cursor, std::vector<std::size_t>(20, 4)),
          keys_of(cursor, std::vector<std::size_t>(20, 16), 3, 1),
          keys_of(cursor, stepped_lengths(20, 0, 23, 301), 4, 3),
          keys_of(cursor, stepped_lengths(20, 100, 211, 5000), 6, 5)}},
        where_missing_values_stand(cursor),
        one_value_in_each_place(cursor),
    };
}

std::string hex64(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

std::string hex128(std::uint64_t first, std::uint64_t second) {
    return hex64(first) + hex64(second);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string key_json(const key& k) {
    if (!k) {
        return "null";
    }
    return "{\"offset\": " + std::to_string(k->offset) +
           ", \"length\": " + std::to_string(k->length) + "}";
}

template <class T, class Format>
std::string list_json(const std::vector<T>& items, Format format) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + format(items[i]);
    }
    return out + "]";
}

// The one-shot results of a key under a seed; a missing key's are the
// empty key's under the seed's complement.
struct key_result {
    std::uint64_t h64;
    std::uint64_t first;
    std::uint64_t second;
};

key_result hash_key(const std::vector<unsigned char>& bytes, const key& k, std::uint64_t h64_seed,
                    std::uint64_t first_seed, std::uint64_t second_seed) {
    const unsigned char* p = k ? bytes.data() + k->offset : nullptr;
    const std::uint64_t n = k ? k->length : 0;
    const std::uint64_t flip = k ? 0 : ~std::uint64_t{0};
    std::uint64_t unused = 0, second = 0;
    const std::uint64_t h64 = hash2_atonce(p, n, h64_seed ^ flip);
    const std::uint64_t first = hash2_atonce128(&unused, p, n, first_seed ^ flip);
    hash2_atonce128(&second, p, n, second_seed ^ flip);
    return {h64, first, second};
}

void print_batches(const std::vector<unsigned char>& bytes) {
    const char* separator = "";
    for (const batch_case& c : batch_cases()) {
        std::vector<std::string> h64, h128;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const std::uint64_t seed = c.seed ? *c.seed : c.seeds[i];
            const key_result r = hash_key(bytes, c.keys[i], seed, seed, seed);
            h64.push_back(quoted(hex64(r.h64)));
            h128.push_back(quoted(hex128(r.first, r.second)));
        }
        const auto as_is = [](const std::string& s) { return s; };
        std::printf(
            "%s{\"name\": \"%s\", \"seed\": %s, \"seeds\": %s, \"keys\": %s, "
            "\"h64\": %s, \"h128\": %s}",
            separator, c.name.c_str(), c.seed ? quoted(hex64(*c.seed)).c_str() : "null",
            c.seed ? "null"
                   : list_json(c.seeds, [](std::uint64_t s) { return quoted(hex64(s)); }).c_str(),
            list_json(c.keys, key_json).c_str(), list_json(h64, as_is).c_str(),
            list_json(h128, as_is).c_str());
        separator = ",\n";
    }
}

// A row's 64-bit hash chains its values through the 64-bit one-shot hash,
// each seeded by the hash so far; its 128-bit hash chains two words, the
// first through the first words of the 128-bit hash, the second through the
// second words. A missing value is the empty value under the complement of
// the hash so far.
void print_rows(const std::vector<unsigned char>& bytes) {
    const char* separator = "";
    for (const row_case& c : row_cases()) {
        std::vector<std::string> h64, h128;
        for (std::size_t row = 0; row < c.columns[0].size(); ++row) {
            key_result r{c.seed, c.seed, c.seed};
            for (const std::vector<key>& column : c.columns) {
                r = hash_key(bytes, column[row], r.h64, r.first, r.second);
            }
            h64.push_back(quoted(hex64(r.h64)));
            h128.push_back(quoted(hex128(r.first, r.second)));
        }
        const auto as_is = [](const std::string& s) { return s; };
        const auto column_json = [](const std::vector<key>& column) {
            return list_json(column, key_json);
        };
        std::printf(
            "%s{\"name\": \"%s\", \"seed\": \"%s\", \"columns\": %s, \"h64\": %s, "
            "\"h128\": %s}",
            separator, c.name.c_str(), hex64(c.seed).c_str(),
            list_json(c.columns, column_json).c_str(), list_json(h64, as_is).c_str(),
            list_json(h128, as_is).c_str());
        separator = ",\n";
    }
}

}  // namespace

int main() {
    const std::vector<std::size_t> all = lengths();
    const std::vector<unsigned char> bytes = hash2_test::vector_input(all.back());
    std::printf(
        "{\n\"input\": \"the first length bytes of x = x * 1664525 + 1013904223 mod 2^32 "
        "from x = 1, each step giving the byte x >> 24\",\n\"one_shot\": [\n");
    const char* separator = "";
    for (std::size_t n : all) {
        for (std::uint64_t seed : one_shot_seeds) {
            std::uint64_t second = 0;
            const std::uint64_t h64 = hash2_atonce(bytes.data(), n, seed);
            const std::uint64_t first = hash2_atonce128(&second, bytes.data(), n, seed);
            std::printf("%s{\"length\": %zu, \"seed\": \"%016" PRIx64 "\", \"h64\": \"%016" PRIx64
                        "\", \"h128\": \"%016" PRIx64 "%016" PRIx64 "\"}",
                        separator, n, seed, h64, first, second);
            separator = ",\n";
        }
    }
    std::printf("\n],\n\"stream\": [\n");
    separator = "";
    for (std::size_t n : all) {
        for (const auto& seeds : stream_seeds) {
            hash2_stream record;
            hash2_init(&record, seeds[0], seeds[1]);
            hash2_update(&record, bytes.data(), n);
            hash2_stream copy = record;
            const std::uint64_t d64 = hash2_final(&copy, nullptr);
            std::uint64_t second = 0;
            const std::uint64_t first = hash2_final(&record, &second);
            std::printf("%s{\"length\": %zu, \"seed_a\": \"%016" PRIx64
                        "\", \"seed_b\": \"%016" PRIx64 "\", \"cuts\": [",
                        separator, n, seeds[0], seeds[1]);
            const char* comma = "";
            for (std::size_t cut : cuts_for(n)) {
                std::printf("%s%zu", comma, cut);
                comma = ", ";
            }
            std::printf("], \"d64\": \"%016" PRIx64 "\", \"d128\": \"%016" PRIx64 "%016" PRIx64
                        "\"}",
                        d64, first, second);
            separator = ",\n";
        }
    }
    std::printf("\n],\n\"batch\": [\n");
    print_batches(bytes);
    std::printf("\n],\n\"rows\": [\n");
    print_rows(bytes);
    std::printf("\n]\n}\n");
    return 0;
}
