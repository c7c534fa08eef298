/* SPDX-License-Identifier: MIT */
/* The rules the database extensions share with hash2.pandas: the keys of
 * numbers and times, the missing key, the row formulas, the bucket numbers
 * and the table checksum. C99 over the C interface; every function is
 * static inline, so each extension carries its own copy. */
#ifndef HASH2_SQL_RULES_H
#define HASH2_SQL_RULES_H

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include <hash2/hash2.h>

/* A key: `length` bytes at `data`, or the eight bytes of `word` when `data`
 * is null (so that a copy of the record is a copy of its key). */
typedef struct h2sql_key {
    const void* data;
    uint64_t length;
    unsigned char word[8];
} h2sql_key;

static inline void h2sql_key_bytes(h2sql_key* key, const void* data, uint64_t length) {
    key->data = data;
    key->length = length;
}

/* A 64-bit word as its 8 little-endian bytes: the key of an integer (two's
 * complement), a bool (1 or 0) and a time count. */
static inline void h2sql_key_word(h2sql_key* key, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        key->word[i] = (unsigned char)(value >> (8 * i));
    }
    key->data = NULL;
    key->length = 8;
}

static inline const void* h2sql_key_data(const h2sql_key* key) {
    return key->data ? key->data : key->word;
}

/* A float's key: its float64 bytes, -0.0 as 0.0. Returns false for NaN, a
 * missing value. */
static inline bool h2sql_key_float(h2sql_key* key, double value) {
    uint64_t bits;
    if (value != value) {
        return false;
    }
    value += 0.0; /* -0.0 + 0.0 is 0.0 */
    memcpy(&bits, &value, sizeof bits);
    h2sql_key_word(key, bits);
    return true;
}

/* Microseconds since 2000-01-01 (PostgreSQL's timestamps) as nanoseconds
 * since 1970-01-01 (the key of a datetime64[ns]). Returns false outside
 * the int64 nanosecond range, 1677-09-21 to 2262-04-11. */
static inline bool h2sql_ns_from_pg_micros(int64_t micros, int64_t* ns) {
    const int64_t epoch_shift = INT64_C(946684800000000); /* 1970 to 2000 in microseconds */
    const int64_t limit = INT64_MAX / 1000;
    if (micros > limit - epoch_shift || micros < -limit - epoch_shift) {
        return false;
    }
    *ns = (micros + epoch_shift) * 1000;
    return true;
}

/* A 128-bit hash: `first` is the word hash2_atonce128 returns. */
typedef struct h2sql_pair {
    uint64_t first;
    uint64_t second;
} h2sql_pair;

/* The row formulas, one column at a time; a missing key (null: key == NULL)
 * is the empty key under the complement of the running seed. */
static inline uint64_t h2sql_row64_step(uint64_t h, const h2sql_key* key) {
    if (key == NULL) {
        return hash2_atonce(NULL, 0, ~h);
    }
    return hash2_atonce(h2sql_key_data(key), key->length, h);
}

static inline h2sql_pair h2sql_row128_step(h2sql_pair row, const h2sql_key* key) {
    h2sql_pair next;
    uint64_t unused;
    const void* data = key ? h2sql_key_data(key) : NULL;
    uint64_t length = key ? key->length : 0;
    uint64_t seed_a = key ? row.first : ~row.first;
    uint64_t seed_b = key ? row.second : ~row.second;
    if (seed_a == seed_b) {
        next.first = hash2_atonce128(&next.second, data, length, seed_a);
        return next;
    }
    next.first = hash2_atonce128(&unused, data, length, seed_a);
    hash2_atonce128(&next.second, data, length, seed_b);
    return next;
}

/* 64-bit words for a 128-bit pair, first word first, each most significant
 * byte first: the bytes of the hex digest, as a uuid's 16 bytes. */
static inline void h2sql_pair_bytes(h2sql_pair pair, unsigned char out[16]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = (unsigned char)(pair.first >> (56 - 8 * i));
        out[8 + i] = (unsigned char)(pair.second >> (56 - 8 * i));
    }
}

/* (h * n) >> 64, in 32-bit halves. */
static inline uint64_t h2sql_partition(uint64_t h, uint64_t n) {
    uint64_t h_hi = h >> 32, h_lo = h & 0xFFFFFFFFu;
    uint64_t n_hi = n >> 32, n_lo = n & 0xFFFFFFFFu;
    uint64_t lo_lo = h_lo * n_lo, lo_hi = h_lo * n_hi, hi_lo = h_hi * n_lo;
    uint64_t middle = (lo_lo >> 32) + (lo_hi & 0xFFFFFFFFu) + (hi_lo & 0xFFFFFFFFu);
    return h_hi * n_hi + (lo_hi >> 32) + (hi_lo >> 32) + (middle >> 32);
}

/* Lamping and Veach's jump consistent hash, their listing; n >= 1. */
static inline int32_t h2sql_jump(uint64_t key, int32_t n) {
    int64_t bucket = -1;
    int64_t candidate = 0;
    while (candidate < n) {
        bucket = candidate;
        key = key * UINT64_C(2862933555777941757) + 1;
        candidate = (int64_t)((double)(bucket + 1) *
                              ((double)(INT64_C(1) << 31) / (double)((key >> 33) + 1)));
    }
    return (int32_t)bucket;
}

/* The table checksum's running state: the row count and the sums, modulo
 * 2^64, of the rows' 128-bit hashes' words. Order-independent and a
 * multiset: a repeated row adds its hash again. */
typedef struct h2sql_checksum {
    uint64_t rows;
    uint64_t first;
    uint64_t second;
} h2sql_checksum;

static inline void h2sql_checksum_add(h2sql_checksum* sum, h2sql_pair row) {
    sum->rows += 1;
    sum->first += row.first;
    sum->second += row.second;
}

static inline void h2sql_checksum_combine(h2sql_checksum* sum, const h2sql_checksum* other) {
    sum->rows += other->rows;
    sum->first += other->first;
    sum->second += other->second;
}

/* The checksum's value: atonce128 of the state's three words as 24
 * little-endian bytes (rows, first, second), seed 0. */
static inline h2sql_pair h2sql_checksum_value(const h2sql_checksum* sum) {
    h2sql_key words[3];
    unsigned char record[24];
    h2sql_pair value;
    h2sql_key_word(&words[0], sum->rows);
    h2sql_key_word(&words[1], sum->first);
    h2sql_key_word(&words[2], sum->second);
    for (int i = 0; i < 3; ++i) {
        memcpy(record + 8 * i, words[i].word, 8);
    }
    value.first = hash2_atonce128(&value.second, record, sizeof record, 0);
    return value;
}

#endif /* HASH2_SQL_RULES_H */
