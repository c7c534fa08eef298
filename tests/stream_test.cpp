// SPDX-License-Identifier: MIT
#include <hash2/hash2.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_bytes.hpp"

namespace {

using hash2_test::pattern;
using hash2_test::placed_bytes;

// Checks the streaming hash by its results and by the fields of the hash2_stream record between
// calls. The calls run in order: hash2_init, then updates, then hash2_final, which itself changes
// the record. The stream helper drives a message through that order and returns both widths of
// result as a digest, which the tests compare with a table or with another way of cutting the
// message. The StreamRecord tests look at lanes, pending, byte_count and block directly, several
// of them on a record from seeded.
struct digest {
    std::uint64_t h64;
    std::uint64_t first;
    std::uint64_t second;

    bool operator==(const digest&) const = default;
};

// A record whose block starts out filled with a sentinel, so that a test can
// tell which bytes were copied into it.
hash2_stream seeded(std::uint64_t seed_a, std::uint64_t seed_b) {
    hash2_stream ctx;
    // The fill has to come before hash2_init, and survives in the block only as long as hash2_init
    // leaves the block alone, which WholeBlocksAreAbsorbedWithoutCopying depends on.
    std::memset(&ctx, 0xAA, sizeof ctx);
    hash2_init(&ctx, seed_a, seed_b);
    return ctx;
}

// The results of one message passed in the given pieces, each piece copied
// to its own buffer `offset` bytes past an 8-byte boundary.
digest stream(std::uint64_t seed_a, std::uint64_t seed_b, const std::string& message,
              const std::vector<std::size_t>& pieces, const std::vector<std::size_t>& offsets) {
    hash2_stream ctx = seeded(seed_a, seed_b);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // An empty `offsets` puts every piece on the boundary; otherwise it needs one entry per
        // piece. The buffer is gone at the end of the iteration, so the record has to take in or
        // copy the bytes during the update.
        placed_bytes piece(message.substr(at, pieces[i]), offsets.empty() ? 0 : offsets[i]);
        hash2_update(&ctx, piece.data(), piece.size());
        at += pieces[i];
    }
    // Copied before finishing, because hash2_final appends to the record and a second call on it
    // would give another result.
    hash2_stream copy = ctx;
    digest d{};
    d.h64 = hash2_final(&ctx, nullptr);
    d.first = hash2_final(&copy, &d.second);
    return d;
}

digest stream_whole(std::uint64_t seed_a, std::uint64_t seed_b, const std::string& message) {
    return stream(seed_a, seed_b, message, {message.size()}, {});
}

struct reference {
    std::uint64_t seed_a;
    std::uint64_t seed_b;
    std::string message;
    digest expected;
};

// Tests pick rows by index: references[0] must stay the empty message and references[7] the
// 100-byte pattern, both with seeds (0, 0). The rows with seeds (1, 2) and (2, 1) show that the
// order of the seeds matters.
const reference references[] = {
    {0, 0, "", {0x3c8426e33cb41606u, 0xcd2801d3b92237d6u, 0xa86ceeaeabbfcde1u}},
    {0, 0, "abc", {0xd03ef8122bc05eddu, 0xa217e53c902c29f3u, 0x89968569442c760au}},
    {1, 2, "abc", {0xaab27e398a8a84f9u, 0xf53f152012082275u, 0x6947e3d178c640a8u}},
    {2, 1, "abc", {0x29864a62b66b8b0du, 0xcb7e2707a72e414fu, 0x96d50c869a75fc90u}},
    {0, 0, pattern(24), {0x7491ecddf2aa9d05u, 0xbbfebfd9cf6ededfu, 0x7961665804946d1au}},
    {0, 0, pattern(32), {0xd26766df7f68672bu, 0xd480eb35f1a08819u, 0x6ba2617ae742118fu}},
    {0, 0, pattern(64), {0x3e1aefc84f5baabeu, 0xc249001d6968af95u, 0x900c84b359450455u}},
    {0, 0, pattern(100), {0x6ca3582c8079b8a9u, 0x124f5eecdc59810bu, 0x2aafe48acc2298c3u}},
};

TEST(Stream, ReferenceValues) {
    for (const reference& row : references) {
        SCOPED_TRACE("seeds (" + std::to_string(row.seed_a) + ", " + std::to_string(row.seed_b) +
                     "), length " + std::to_string(row.message.size()));
        EXPECT_EQ(stream_whole(row.seed_a, row.seed_b, row.message), row.expected);
    }
    // No update at all equals one update of length 0.
    EXPECT_EQ(stream(0, 0, "", {}, {}), references[0].expected);
}

// Starting from the same lanes does not make the two hashes agree, so neither can stand in for the
// other.
TEST(Stream, DiffersFromTheOneShotHashSeededAlike) {
    // hash2_atonce seeds its lanes for abc under seed 0 from (0, 3).
    EXPECT_EQ(stream_whole(0, 3, "abc").h64, 0x0e3253218f6cb1e8u);
    EXPECT_EQ(hash2_atonce("abc", 3, 0), 0x16bae0f716c45f2eu);
}

TEST(Stream, NamedSplitsOfTheHundredByteMessage) {
    const std::string message = pattern(100);
    const digest expected = references[7].expected;
    EXPECT_EQ(stream(0, 0, message, std::vector<std::size_t>(100, 1), {}), expected);
    // The first two pieces leave 31 bytes pending, the empty one must not disturb them, and the
    // last gives 1 byte to complete the block, then two whole blocks and 4 bytes over.
    EXPECT_EQ(stream(0, 0, message, {1, 30, 0, 69}, {}), expected);
    // Here 24 and 8 complete a block exactly, 32 arrives with nothing pending, and 36 is a block
    // and 4 bytes.
    EXPECT_EQ(stream(0, 0, message, {0, 24, 8, 32, 36}, {}), expected);
}

// Random cuts, empty pieces included, each piece at a random alignment.
TEST(Stream, ResultDoesNotDependOnTheCuts) {
    const std::string bytes = pattern(300);
    // A fixed seed gives the same cuts in every run, so a failure can be repeated from its length
    // and trial.
    std::mt19937_64 random(1218);
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string message = bytes.substr(0, length);
        const digest expected = stream_whole(5, 6, message);
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<std::size_t> pieces;
            std::vector<std::size_t> offsets;
            std::size_t left = length;
            // At least two pieces are drawn, so length 0 becomes two empty updates. A piece has at
            // most 70 bytes, enough to complete a pending block and still pass a whole one.
            while (left > 0 || pieces.size() < 2) {
                const std::size_t most = left < 70 ? left : 70;
                const std::size_t piece = random() % (most + 1);
                pieces.push_back(piece);
                offsets.push_back(random() % 8);
                left -= piece;
            }
            SCOPED_TRACE("length " + std::to_string(length) + ", trial " + std::to_string(trial));
            ASSERT_EQ(stream(5, 6, message, pieces, offsets), expected);
        }
    }
}

void expect_same_record(const hash2_stream& x, const hash2_stream& y) {
    EXPECT_EQ(x.lanes.a, y.lanes.a);
    EXPECT_EQ(x.lanes.b, y.lanes.b);
    EXPECT_EQ(x.lanes.c, y.lanes.c);
    EXPECT_EQ(x.lanes.d, y.lanes.d);
    EXPECT_EQ(x.pending, y.pending);
    EXPECT_EQ(x.byte_count, y.byte_count);
    // Only the pending bytes are compared: what lies past them in the block is left over from
    // earlier copies or the sentinel, and differs between records with the same meaning.
    EXPECT_EQ(0, std::memcmp(x.block, y.block, x.pending));
}

TEST(StreamRecord, ZeroLengthUpdateChangesNothing) {
    // Nothing pending, a few bytes, one short of a block, and one block with 8 bytes pending.
    for (std::size_t already : {0u, 5u, 31u, 40u}) {
        SCOPED_TRACE("after " + std::to_string(already) + " bytes");
        hash2_stream ctx = seeded(1, 2);
        const std::string bytes = pattern(already);
        hash2_update(&ctx, bytes.data(), bytes.size());
        const hash2_stream before = ctx;
        hash2_update(&ctx, nullptr, 0);
        // Compares the whole record, including the unused bytes of the block, so even a stray
        // write that could not change the result is found.
        EXPECT_EQ(0, std::memcmp(&before, &ctx, sizeof ctx));
    }
}

TEST(StreamRecord, BlockCompletedByASecondPieceEqualsOneWholeBlock) {
    const std::string bytes = pattern(32);
    hash2_stream split = seeded(1, 2);
    hash2_update(&split, bytes.data(), 24);
    hash2_update(&split, bytes.data() + 24, 8);
    hash2_stream whole = seeded(1, 2);
    hash2_update(&whole, bytes.data(), 32);
    // A completed block is absorbed at once and not held until the next update, so pending goes
    // back to 0 at 32 bytes.
    EXPECT_EQ(split.pending, 0u);
    expect_same_record(split, whole);
}

TEST(StreamRecord, WholeBlocksAreAbsorbedWithoutCopying) {
    hash2_stream ctx = seeded(1, 2);
    const hash2_state seeded_lanes = ctx.lanes;
    const std::string bytes = pattern(32);
    hash2_update(&ctx, bytes.data(), 32);
    EXPECT_EQ(ctx.pending, 0u);
    EXPECT_EQ(ctx.byte_count, 32u);
    EXPECT_NE(ctx.lanes.a, seeded_lanes.a);
    // With the lanes changed and the sentinel intact, the block must have been read straight from
    // the caller's buffer.
    for (unsigned char byte : ctx.block) {
        ASSERT_EQ(byte, 0xAA);
    }
}

TEST(StreamRecord, FinalAppendsTheLengthWord) {
    struct row {
        std::size_t length;
        std::uint64_t pending_after;
    };
    // Finishing adds 8 bytes, and pending is the new count modulo 32: 24 + 8 = 32 leaves 0, 25 + 8
    // = 33 leaves 1, and 31 + 8 = 39 leaves 7.
    for (const row r : {row{0, 8}, row{24, 0}, row{25, 1}, row{31, 7}, row{32, 8}}) {
        SCOPED_TRACE("length " + std::to_string(r.length));
        hash2_stream ctx = seeded(0, 0);
        const std::string bytes = pattern(r.length);
        hash2_update(&ctx, bytes.data(), bytes.size());
        hash2_final(&ctx, nullptr);
        EXPECT_EQ(ctx.byte_count, r.length + 8);
        EXPECT_EQ(ctx.pending, r.pending_after);
    }
}

// The length word completes a block, and so changes lanes c and d, exactly
// when the message length is 24 to 31 modulo 32.
TEST(StreamRecord, FinalTouchesLanesCAndDOnlyWhenTheLengthWordCompletesABlock) {
    const std::string bytes = pattern(96);
    for (std::size_t length = 0; length <= 96; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        hash2_stream ctx = seeded(0, 0);
        hash2_update(&ctx, bytes.data(), length);
        // Taken after the update, so that only what hash2_final does shows. At length 23 the word
        // brings the block to 31 bytes and nothing is absorbed; at 24 it reaches 32.
        const hash2_state before = ctx.lanes;
        hash2_final(&ctx, nullptr);
        const bool absorbed = length % 32 >= 24;
        EXPECT_EQ(ctx.lanes.c != before.c, absorbed);
        EXPECT_EQ(ctx.lanes.d != before.d, absorbed);
    }
}

// The first final leaves 3 + 8 = 11 bytes counted, so a second one finishes a longer message and
// gives a different word. A result must therefore be kept, not asked for again.
TEST(StreamRecord, SecondFinalContinuesFromTheSpentState) {
    hash2_stream ctx = seeded(0, 0);
    hash2_update(&ctx, "abc", 3);
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0x05bd32961539f16au);
    // hash2_init starts a new message on the same record.
    hash2_init(&ctx, 0, 0);
    hash2_update(&ctx, "abc", 3);
    EXPECT_EQ(hash2_final(&ctx, nullptr), 0xd03ef8122bc05eddu);
}

TEST(StreamRecord, LengthWordTakesTheByteCountModulo2To61) {
    hash2_stream ctx = seeded(0, 0);
    hash2_update(&ctx, "abc", 3);
    hash2_stream wrapped = ctx;
    // 2^61 bytes are 2^64 bits, so a bit count held in 64 bits comes round to the same value. The
    // step is also a multiple of 32, so the position within the block stays the same.
    wrapped.byte_count += std::uint64_t{1} << 61;
    EXPECT_EQ(hash2_final(&wrapped, nullptr), hash2_final(&ctx, nullptr));
}

// A record at any address, as an FFI may place one (ctypes, Go and Java
// allocate at 8 modulo 16): at each of the 16 offsets every streaming
// function gives the aligned record's results, and a record's bytes copied
// to another offset go on as the original would.
TEST(StreamRecord, WorksAtEveryOffset) {
    const std::string message = pattern(200);
    const digest expected = stream(3, 4, message, {3, 150, 47}, {});
    // The 16 spare bytes leave room for a record that starts up to 15 bytes in.
    alignas(16) unsigned char memory[2][sizeof(hash2_stream) + 16];
    for (std::size_t offset = 0; offset < 16; ++offset) {
        void* place = memory[0] + offset;
        // The copy always sits at another offset than the original: 3 goes to 11, and 12 goes to
        // 4.
        void* moved = memory[1] + (offset + 8) % 16;
        auto* ctx = static_cast<hash2_stream*>(place);
        hash2_init(ctx, 3, 4);
        hash2_update(ctx, message.data(), 3);
        hash2_update(ctx, message.data() + 3, 150);
        // After 153 bytes, four blocks and 25 bytes, the copy is made with a block partly filled,
        // so the pending bytes must move with the record.
        std::memcpy(moved, place, sizeof(hash2_stream));
        hash2_update(ctx, message.data() + 153, 47);
        hash2_update(static_cast<hash2_stream*>(moved), message.data() + 153, 47);
        digest d{};
        // The 64-bit result comes from the original and the 128-bit one from the moved copy, so
        // the single comparison below checks both records.
        d.h64 = hash2_final(ctx, nullptr);
        d.first = hash2_final(static_cast<hash2_stream*>(moved), &d.second);
        EXPECT_EQ(d, expected) << "record at 16k + " << offset;
    }
}

// The header's precondition: data that does not overlap the record. Builds
// with assertions stop a call that breaks it.
TEST(StreamPreconditions, DataOverlappingTheRecordIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    struct {
        unsigned char before[16];
        hash2_stream ctx;
        unsigned char after[16];
    } memory = {};
    hash2_init(&memory.ctx, 0, 0);
    hash2_update(&memory.ctx, "abc", 3);
    const auto* record = reinterpret_cast<const unsigned char*>(&memory.ctx);
    struct overlap {
        const unsigned char* data;
        std::uint64_t length;
    };
    // The cases are a run inside the block, the record's first byte, its last byte, and 17 bytes
    // from `before`, of which only the last reaches into the record.
    for (const overlap& o :
         {overlap{memory.ctx.block, 8}, overlap{record, 1},
          overlap{record + sizeof(hash2_stream) - 1, 1}, overlap{memory.before, 17}}) {
        hash2_stream* ctx = &memory.ctx;
        // The call dies in a child process, so this record still holds 3 bytes afterwards, and the
        // two adjacent updates below bring it to 3 + 16 + 16 = 35. The pattern must match the text
        // of the failed assertion, so renaming is_apart_from means changing it here too.
        EXPECT_DEATH(hash2_update(ctx, o.data, o.length), "is_apart_from")
            << "data at record + " << (o.data - record) << ", " << o.length << " bytes";
    }
    // Bytes that end where the record starts or start where it ends are apart.
    hash2_update(&memory.ctx, memory.before, sizeof memory.before);
    hash2_update(&memory.ctx, memory.after, sizeof memory.after);
    EXPECT_EQ(memory.ctx.byte_count, 35u);
#endif
}

}  // namespace
