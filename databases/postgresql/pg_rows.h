/* SPDX-License-Identifier: MIT */
/* Row hashes over a call's arguments, for the row functions and the table
 * checksum. */
#ifndef HASH2_PG_ROWS_H
#define HASH2_PG_ROWS_H

#include "postgres.h"

#include "fmgr.h"

#include "pg_keys.h"

/* A row's hash so far: `h` (64-bit) or `pair` (128-bit, when `wide`). */
typedef struct h2pg_row_hash {
    bool wide;
    uint64_t h;
    h2sql_pair pair;
} h2pg_row_hash;

void h2pg_row_begin(h2pg_row_hash* row, bool wide, uint64_t seed);

/* Adds one column's value: missing when `isnull` or a float NaN. */
void h2pg_row_add_value(h2pg_row_hash* row, Datum value, bool isnull, h2pg_key_kind kind);

/* A 128-bit hash as a uuid, its bytes the hex digest's. */
Datum h2pg_pair_uuid(h2sql_pair pair);

#endif /* HASH2_PG_ROWS_H */
