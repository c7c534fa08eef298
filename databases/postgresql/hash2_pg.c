/* SPDX-License-Identifier: MIT */
/* The hash2 extension's SQL functions: one-key hashes, bucket numbers and
 * the hash operator classes' support functions. The row hash and the table
 * checksum are in pg_rows.c. */
#include "postgres.h"

#include "catalog/pg_collation.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/uuid.h"

#include "pg_keys.h"
#include "pg_rows.h"

PG_MODULE_MAGIC;

/* The key kind of the function's first argument, found once per call site:
 * one C function serves the SQL overloads of every key type. */
static h2pg_key_kind first_argument_kind(FunctionCallInfo fcinfo) {
    h2pg_key_kind* cached = (h2pg_key_kind*)fcinfo->flinfo->fn_extra;
    if (cached == NULL) {
        Oid type = get_fn_expr_argtype(fcinfo->flinfo, 0);
        if (!OidIsValid(type)) {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("hash2 could not determine the type of the key")));
        }
        cached = (h2pg_key_kind*)MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof *cached);
        *cached = h2pg_key_kind_of(type);
        fcinfo->flinfo->fn_extra = cached;
    }
    return *cached;
}

Datum h2pg_pair_uuid(h2sql_pair pair) {
    pg_uuid_t* uuid = (pg_uuid_t*)palloc(sizeof *uuid);
    h2sql_pair_bytes(pair, uuid->data);
    return UUIDPGetDatum(uuid);
}

/* The running row hash a one-key call is: one column under the seed. */
static h2pg_row_hash one_key_row(FunctionCallInfo fcinfo, bool wide) {
    h2pg_row_hash row;
    h2pg_row_begin(&row, wide, (uint64_t)PG_GETARG_INT64(1));
    h2pg_row_add_value(&row, PG_GETARG_DATUM(0), false, first_argument_kind(fcinfo));
    return row;
}

PG_FUNCTION_INFO_V1(hash2_atonce64_key);
Datum hash2_atonce64_key(PG_FUNCTION_ARGS) {
    PG_RETURN_INT64((int64)one_key_row(fcinfo, false).h);
}

PG_FUNCTION_INFO_V1(hash2_atonce128_key);
Datum hash2_atonce128_key(PG_FUNCTION_ARGS) {
    return h2pg_pair_uuid(one_key_row(fcinfo, true).pair);
}

PG_FUNCTION_INFO_V1(hash2_partition);
Datum hash2_partition(PG_FUNCTION_ARGS) {
    int64 n = PG_GETARG_INT64(1);
    if (n < 1) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("hash2_partition takes n from 1 to 9223372036854775807, not " INT64_FORMAT,
                               n)));
    }
    PG_RETURN_INT64((int64)h2sql_partition((uint64_t)PG_GETARG_INT64(0), (uint64_t)n));
}

PG_FUNCTION_INFO_V1(hash2_jump);
Datum hash2_jump(PG_FUNCTION_ARGS) {
    int32 n = PG_GETARG_INT32(1);
    if (n < 1) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("hash2_jump takes n from 1 to 2147483647, not %d", n)));
    }
    PG_RETURN_INT32(h2sql_jump((uint64_t)PG_GETARG_INT64(0), n));
}

/* The operator classes' support functions: the extended one is atonce64 of
 * the key under the seed it is given, the standard one the low 32 bits of
 * atonce64 under seed 0. Integers of every width share their 64-bit key, so
 * equal values of int2, int4 and int8 hash alike across the family. */
static Datum support_hash(const h2sql_key* key, FunctionCallInfo fcinfo, bool extended) {
    uint64_t seed = extended ? (uint64_t)PG_GETARG_INT64(1) : 0;
    uint64_t h = hash2_atonce(h2sql_key_data(key), key->length, seed);
    if (extended) {
        PG_RETURN_INT64((int64)h);
    }
    PG_RETURN_INT32((int32)(uint32)h);
}

static Datum support_hash_integer(int64 value, FunctionCallInfo fcinfo, bool extended) {
    h2sql_key key;
    h2sql_key_word(&key, (uint64_t)value);
    return support_hash(&key, fcinfo, extended);
}

static Datum support_hash_bytes(Datum value, FunctionCallInfo fcinfo, bool extended) {
    h2sql_key key;
    bytea* bytes = DatumGetByteaPP(value);
    Datum h;
    h2sql_key_bytes(&key, VARDATA_ANY(bytes), VARSIZE_ANY_EXHDR(bytes));
    h = support_hash(&key, fcinfo, extended);
    if ((Pointer)bytes != DatumGetPointer(value)) {
        pfree(bytes);
    }
    return h;
}

/* Text equality under a nondeterministic collation holds for different
 * bytes, which would hash differently. */
static void check_text_collation(Oid collation) {
    if (collation == DEFAULT_COLLATION_OID || collation == C_COLLATION_OID ||
        collation == POSIX_COLLATION_OID || !OidIsValid(collation)) {
        return;
    }
    if (!get_collation_isdeterministic(collation)) {
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash2_text_ops cannot hash text under a nondeterministic collation")));
    }
}

static Datum support_hash_text(Datum value, FunctionCallInfo fcinfo, bool extended) {
    h2sql_key key;
    const char* data;
    uint64_t length;
    void* copy;
    Datum h;
    check_text_collation(PG_GET_COLLATION());
    copy = h2pg_text_utf8(value, &data, &length);
    h2sql_key_bytes(&key, data, length);
    h = support_hash(&key, fcinfo, extended);
    if (copy != NULL) {
        pfree(copy);
    }
    return h;
}

PG_FUNCTION_INFO_V1(hash2_hash_int2);
Datum hash2_hash_int2(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT16(0), fcinfo, false); }
PG_FUNCTION_INFO_V1(hash2_hash_int2_extended);
Datum hash2_hash_int2_extended(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT16(0), fcinfo, true); }
PG_FUNCTION_INFO_V1(hash2_hash_int4);
Datum hash2_hash_int4(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT32(0), fcinfo, false); }
PG_FUNCTION_INFO_V1(hash2_hash_int4_extended);
Datum hash2_hash_int4_extended(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT32(0), fcinfo, true); }
PG_FUNCTION_INFO_V1(hash2_hash_int8);
Datum hash2_hash_int8(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT64(0), fcinfo, false); }
PG_FUNCTION_INFO_V1(hash2_hash_int8_extended);
Datum hash2_hash_int8_extended(PG_FUNCTION_ARGS) { return support_hash_integer(PG_GETARG_INT64(0), fcinfo, true); }
PG_FUNCTION_INFO_V1(hash2_hash_bytea);
Datum hash2_hash_bytea(PG_FUNCTION_ARGS) { return support_hash_bytes(PG_GETARG_DATUM(0), fcinfo, false); }
PG_FUNCTION_INFO_V1(hash2_hash_bytea_extended);
Datum hash2_hash_bytea_extended(PG_FUNCTION_ARGS) { return support_hash_bytes(PG_GETARG_DATUM(0), fcinfo, true); }
PG_FUNCTION_INFO_V1(hash2_hash_text);
Datum hash2_hash_text(PG_FUNCTION_ARGS) { return support_hash_text(PG_GETARG_DATUM(0), fcinfo, false); }
PG_FUNCTION_INFO_V1(hash2_hash_text_extended);
Datum hash2_hash_text_extended(PG_FUNCTION_ARGS) { return support_hash_text(PG_GETARG_DATUM(0), fcinfo, true); }
