/* SPDX-License-Identifier: MIT */
/* The key of a PostgreSQL value, by its type, as hash2.pandas makes the key
 * of the same value in a frame. */
#ifndef HASH2_PG_KEYS_H
#define HASH2_PG_KEYS_H

#include "postgres.h"

#include "../sql_rules.h"

typedef enum h2pg_key_kind {
    PG_KEY_INT2,
    PG_KEY_INT4,
    PG_KEY_INT8,
    PG_KEY_BOOL,
    PG_KEY_FLOAT4,
    PG_KEY_FLOAT8,
    PG_KEY_TEXT,
    PG_KEY_LITERAL, /* an untyped literal passed as "any": a C string, taken as text */
    PG_KEY_BYTEA,
    PG_KEY_TIMESTAMP,
    PG_KEY_TIMESTAMPTZ,
    PG_KEY_DATE,
    PG_KEY_UUID
} h2pg_key_kind;

/* The kind of key for values of `type` (a domain by its base type); an
 * ERROR naming the type when it has none. */
h2pg_key_kind h2pg_key_kind_of(Oid type);

/* The key of a non-null `value` of that kind. Returns false for a value that
 * is missing (a float NaN). Text is taken as UTF-8, converted from the
 * database's encoding when that differs; `*copy` is set to memory to pfree
 * after hashing, or NULL. */
bool h2pg_key_of(h2sql_key* key, Datum value, h2pg_key_kind kind, void** copy);

/* The UTF-8 bytes of a text datum: sets *data and *length, and returns
 * memory to pfree after hashing, or NULL. */
void* h2pg_text_utf8(Datum value, const char** data, uint64_t* length);

#endif /* HASH2_PG_KEYS_H */
