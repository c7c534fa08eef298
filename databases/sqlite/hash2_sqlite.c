/* SPDX-License-Identifier: MIT */
/* The hash2 SQLite extension: one-key hashes, row hashes, bucket numbers
 * and the table checksum aggregate, with keys by storage class: INTEGER as
 * its 64-bit word, REAL as float64 (-0.0 as 0.0), TEXT as its UTF-8 bytes,
 * BLOB as its bytes, NULL as a missing value. 64-bit results are INTEGER
 * (the two's-complement reading of the word), 128-bit ones a 16-byte BLOB
 * (the hex digest's bytes). Loaded with `.load` in the shell or
 * sqlite3_load_extension; every function is deterministic and innocuous. */
#include <sqlite3ext.h>

#include "../sql_rules.h"

SQLITE_EXTENSION_INIT1

/* The key of a value; false when it is missing (NULL, or a NaN). */
static bool key_of(sqlite3_value* value, h2sql_key* key) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        h2sql_key_word(key, (uint64_t)sqlite3_value_int64(value));
        return true;
    case SQLITE_FLOAT:
        return h2sql_key_float(key, sqlite3_value_double(value));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(value);
        h2sql_key_bytes(key, text, (uint64_t)sqlite3_value_bytes(value));
        return true;
    }
    case SQLITE_BLOB: {
        int size = sqlite3_value_bytes(value);
        h2sql_key_bytes(key, size > 0 ? sqlite3_value_blob(value) : "", (uint64_t)size);
        return true;
    }
    default:
        return false;
    }
}

static void result_pair(sqlite3_context* context, h2sql_pair pair) {
    unsigned char bytes[16];
    h2sql_pair_bytes(pair, bytes);
    sqlite3_result_blob(context, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

/* An INTEGER argument as the unsigned word of the same bits. */
static bool word_argument(sqlite3_context* context, sqlite3_value* value, const char* message,
                          uint64_t* word) {
    if (sqlite3_value_type(value) != SQLITE_INTEGER) {
        sqlite3_result_error(context, message, -1);
        return false;
    }
    *word = (uint64_t)sqlite3_value_int64(value);
    return true;
}

/* hash2_atonce64(key [, seed]) and hash2_atonce128(key [, seed]): NULL for
 * a NULL key. */
static bool one_key_row(sqlite3_context* context, int argc, sqlite3_value** argv, uint64_t* seed,
                        h2sql_key** key, h2sql_key* storage) {
    *seed = 0;
    if (argc == 2 &&
        !word_argument(context, argv[1], "hash2: the seed must be an INTEGER", seed)) {
        return false;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return false;
    }
    *key = key_of(argv[0], storage) ? storage : NULL;
    return true;
}

static void atonce64(sqlite3_context* context, int argc, sqlite3_value** argv) {
    uint64_t seed;
    h2sql_key storage;
    h2sql_key* key;
    if (one_key_row(context, argc, argv, &seed, &key, &storage)) {
        sqlite3_result_int64(context, (sqlite3_int64)h2sql_row64_step(seed, key));
    }
}

static void atonce128(sqlite3_context* context, int argc, sqlite3_value** argv) {
    uint64_t seed;
    h2sql_key storage;
    h2sql_key* key;
    if (one_key_row(context, argc, argv, &seed, &key, &storage)) {
        h2sql_pair start = {seed, seed};
        result_pair(context, h2sql_row128_step(start, key));
    }
}

/* The row formulas over the arguments in order, seed 0. */
static h2sql_pair row128_of(int argc, sqlite3_value** argv) {
    h2sql_pair row = {0, 0};
    for (int i = 0; i < argc; ++i) {
        h2sql_key key;
        row = h2sql_row128_step(row, key_of(argv[i], &key) ? &key : NULL);
    }
    return row;
}

static bool has_values(sqlite3_context* context, int argc) {
    if (argc == 0) {
        sqlite3_result_error(context, "hash2: a row takes at least one value", -1);
        return false;
    }
    return true;
}

static void row64(sqlite3_context* context, int argc, sqlite3_value** argv) {
    uint64_t h = 0;
    if (!has_values(context, argc)) {
        return;
    }
    for (int i = 0; i < argc; ++i) {
        h2sql_key key;
        h = h2sql_row64_step(h, key_of(argv[i], &key) ? &key : NULL);
    }
    sqlite3_result_int64(context, (sqlite3_int64)h);
}

static void row128(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (has_values(context, argc)) {
        result_pair(context, row128_of(argc, argv));
    }
}

static void partition(sqlite3_context* context, int argc, sqlite3_value** argv) {
    uint64_t h, n;
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (!word_argument(context, argv[0], "hash2_partition: the hash must be an INTEGER", &h) ||
        !word_argument(context, argv[1], "hash2_partition: n must be an INTEGER", &n)) {
        return;
    }
    if ((sqlite3_int64)n < 1) {
        sqlite3_result_error(context, "hash2_partition takes n from 1 to 9223372036854775807", -1);
        return;
    }
    sqlite3_result_int64(context, (sqlite3_int64)h2sql_partition(h, n));
}

static void jump(sqlite3_context* context, int argc, sqlite3_value** argv) {
    uint64_t h, n;
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (!word_argument(context, argv[0], "hash2_jump: the hash must be an INTEGER", &h) ||
        !word_argument(context, argv[1], "hash2_jump: n must be an INTEGER", &n)) {
        return;
    }
    if ((sqlite3_int64)n < 1 || (sqlite3_int64)n > INT32_MAX) {
        sqlite3_result_error(context, "hash2_jump takes n from 1 to 2147483647", -1);
        return;
    }
    sqlite3_result_int64(context, h2sql_jump(h, (int32_t)n));
}

/* hash2_checksum(...): the aggregate's state lives in SQLite's aggregate
 * memory, zeroed on the first row. */
static void checksum_step(sqlite3_context* context, int argc, sqlite3_value** argv) {
    h2sql_checksum* sum;
    if (!has_values(context, argc)) {
        return;
    }
    sum = (h2sql_checksum*)sqlite3_aggregate_context(context, sizeof *sum);
    if (sum == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    h2sql_checksum_add(sum, row128_of(argc, argv));
}

static void checksum_final(sqlite3_context* context) {
    h2sql_checksum empty = {0, 0, 0};
    h2sql_checksum* sum = (h2sql_checksum*)sqlite3_aggregate_context(context, 0);
    result_pair(context, h2sql_checksum_value(sum ? sum : &empty));
}

typedef struct scalar_function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
} scalar_function;

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_hash2_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    static const scalar_function scalars[] = {
        {"hash2_atonce64", 1, atonce64},   {"hash2_atonce64", 2, atonce64},
        {"hash2_atonce128", 1, atonce128}, {"hash2_atonce128", 2, atonce128},
        {"hash2_row64", -1, row64},        {"hash2_row128", -1, row128},
        {"hash2_partition", 2, partition}, {"hash2_jump", 2, jump},
    };
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = SQLITE_OK;
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    for (size_t i = 0; rc == SQLITE_OK && i < sizeof scalars / sizeof scalars[0]; ++i) {
        rc = sqlite3_create_function(db, scalars[i].name, scalars[i].arguments, flags, NULL,
                                     scalars[i].call, NULL, NULL);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "hash2_checksum", -1, flags, NULL, NULL, checksum_step,
                                     checksum_final);
    }
    return rc;
}

/* The entry point SQLite looks for first when none is named. */
#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return sqlite3_hash2_init(db, error, api);
}
