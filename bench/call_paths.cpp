// SPDX-License-Identifier: MIT
// The three ways C++ code hashes a short key, compiled by the build under
// test: the C call (hash2_atonce), the C++ call (hash2::atonce and
// hash2::hasher, expanded inline from the core's templates) and
// std::hash<std::string_view>. Each is timed in a hash-table probe loop
// (lookups of present keys in an open-addressing table of 100000 keys of one
// length) and in
// throughput (hashing 4096 keys of one length, results summed), for lengths
// 0 to 32, and printed as Markdown rows: ns per lookup or hash, fastest of N
// interleaved rounds.
//
//   call_paths NAME [--repetitions N]
#include <hash2/hash2.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core_clock.hpp"
#include "pseudo_random.hpp"

namespace {

struct c_call_hasher {
    std::size_t operator()(std::string_view key) const noexcept {
        return hash2_atonce(key.data(), key.size(), 0);
    }
};

using std_hasher = std::hash<std::string_view>;

constexpr std::size_t table_keys = 100000;
constexpr std::size_t throughput_keys = 4096;

// Distinct keys of one length, cut from a pseudo-random buffer at every
// byte offset, so that their alignments vary as a table's keys do.
std::vector<std::string_view> keys_of_length(const std::string& buffer, std::size_t length,
                                             std::size_t count) {
    std::vector<std::string_view> keys;
    std::unordered_set<std::string_view> seen;
    for (std::size_t at = 0; keys.size() < count && at + length <= buffer.size(); at += 3) {
        const std::string_view key(buffer.data() + at, length);
        if (seen.insert(key).second) {
            keys.push_back(key);
        }
    }
    return keys;
}

// An open-addressing table of views (linear probing, load at most 1/2),
// indexed by the hash's low bits. The C and C++ calls give the same values,
// so their tables are laid out alike and differ only in the code that hashes.
template <class Hasher>
class probe {
public:
    explicit probe(const std::vector<std::string_view>& keys) {
        std::size_t size = 2;
        while (size < 2 * keys.size()) {
            size *= 2;
        }
        slots_.assign(size, std::string_view());
        mask_ = size - 1;
        for (std::string_view key : keys) {
            std::size_t i = hash_(key) & mask_;
            while (slots_[i].data() != nullptr) {
                i = (i + 1) & mask_;
            }
            slots_[i] = key;
        }
    }

    std::size_t run(const std::vector<std::string_view>& lookups) const {
        std::size_t found = 0;
        for (std::string_view key : lookups) {
            for (std::size_t i = hash_(key) & mask_; slots_[i].data() != nullptr;
                 i = (i + 1) & mask_) {
                if (slots_[i] == key) {
                    ++found;
                    break;
                }
            }
        }
        return found;
    }

private:
    std::vector<std::string_view> slots_;
    std::size_t mask_ = 0;
    Hasher hash_;
};

template <class Hasher>
std::uint64_t hash_all(const std::vector<std::string_view>& keys) {
    const Hasher hash;
    std::uint64_t sum = 0;
    for (std::string_view key : keys) {
        sum += hash(key);
    }
    return sum;
}

volatile std::uint64_t sink;

template <class F>
double time_per_item(F&& f, std::size_t items) {
    const double ns = bench::time_ns([&] { sink = static_cast<std::uint64_t>(f()); });
    return ns / static_cast<double>(items);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: call_paths NAME [--repetitions N]\n");
        return 2;
    }
    const char* name = argv[1];
    int repetitions = 11;
    if (argc == 4 && std::strcmp(argv[2], "--repetitions") == 0) {
        repetitions = std::max(1, std::atoi(argv[3]));
    }

    std::string buffer(3 * table_keys + 64, '\0');
    const std::vector<std::uint64_t> words = bench::pseudo_random_words(buffer.size() / 8 + 1);
    std::memcpy(buffer.data(), words.data(), buffer.size());

    for (std::size_t length = 0; length <= 32; ++length) {
        std::vector<std::string_view> keys = keys_of_length(buffer, length, table_keys);
        // Short lengths have few distinct keys: they are looked up and hashed
        // repeatedly, so that every loop runs as many times.
        std::vector<std::string_view> lookups;
        while (lookups.size() < table_keys) {
            lookups.insert(lookups.end(), keys.rbegin(), keys.rend());
        }
        std::vector<std::string_view> some;
        while (some.size() < throughput_keys) {
            some.insert(some.end(), keys.begin(),
                        keys.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(keys.size(), throughput_keys - some.size())));
        }
        const probe<c_call_hasher> c_probe(keys);
        const probe<hash2::hasher> cxx_probe(keys);
        const probe<std_hasher> std_probe(keys);

        double best[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
        for (int round = 0; round < repetitions; ++round) {
            const double t[6] = {
                time_per_item([&] { return c_probe.run(lookups); }, lookups.size()),
                time_per_item([&] { return cxx_probe.run(lookups); }, lookups.size()),
                time_per_item([&] { return std_probe.run(lookups); }, lookups.size()),
                time_per_item([&] { return hash_all<c_call_hasher>(some); }, some.size()),
                time_per_item([&] { return hash_all<hash2::hasher>(some); }, some.size()),
                time_per_item([&] { return hash_all<std_hasher>(some); }, some.size()),
            };
            for (int i = 0; i < 6; ++i) {
                best[i] = std::min(best[i], t[i]);
            }
        }
        std::printf("| %s | %zu | %zu | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                    name, length, keys.size(), best[0], best[1], best[2], best[1] / best[0],
                    best[3], best[4], best[5], best[4] / best[3]);
    }
    return 0;
}
