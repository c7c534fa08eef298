/* SPDX-License-Identifier: MIT */
#include "pg_keys.h"

#include "catalog/pg_type.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/lsyscache.h"
#include "utils/timestamp.h"
#include "utils/uuid.h"

/* getBaseType sees through domains, so a domain over integer gets the integer kind. The three
   character types share one kind and their stored bytes are used as they are: 'a' in a char(3) is
   passed on with its two padding blanks. */
h2pg_key_kind h2pg_key_kind_of(Oid type) {
    switch (getBaseType(type)) {
    case INT2OID: return PG_KEY_INT2;
    case INT4OID: return PG_KEY_INT4;
    case INT8OID: return PG_KEY_INT8;
    case BOOLOID: return PG_KEY_BOOL;
    case FLOAT4OID: return PG_KEY_FLOAT4;
    case FLOAT8OID: return PG_KEY_FLOAT8;
    case TEXTOID:
    case VARCHAROID:
    case BPCHAROID: return PG_KEY_TEXT;
    case UNKNOWNOID: return PG_KEY_LITERAL;
    case BYTEAOID: return PG_KEY_BYTEA;
    case TIMESTAMPOID: return PG_KEY_TIMESTAMP;
    case TIMESTAMPTZOID: return PG_KEY_TIMESTAMPTZ;
    case DATEOID: return PG_KEY_DATE;
    case UUIDOID: return PG_KEY_UUID;
    default:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash2 has no key for type %s", format_type_be(type)),
                        errhint("Cast the value to one of smallint, integer, bigint, boolean, real, "
                                "double precision, text, bytea, timestamp, timestamptz, date "
                                "or uuid.")));
    }
    /* ereport(ERROR) does not return; this tells the compiler so, as no value is returned here. */
    pg_unreachable();
}

/* `size` bytes at `bytes` in the database's encoding as UTF-8; `copy` is
 * what to pfree once they are hashed. */
static void* utf8_of(const char* bytes, int size, void* copy, const char** data, uint64_t* length) {
    char* converted;
    /* Nothing to convert: the bytes are used in place, and `copy`, if there is one, still holds
       them and goes back to the caller. */
    if (GetDatabaseEncoding() == PG_UTF8) {
        *data = bytes;
        *length = (uint64_t)size;
        return copy;
    }
    /* Refused with the conversion's own ERROR where there is none (a
     * SQL_ASCII database's bytes that are not UTF-8). */
    converted = pg_server_to_any(bytes, size, PG_UTF8);
    /* pg_server_to_any returns its own argument when no conversion was needed, so this must not be
       treated as a new allocation. */
    if (converted == bytes) {
        *data = bytes;
        *length = (uint64_t)size;
        return copy;
    }
    /* The converted string replaces the detoasted copy, so the caller has at most one block to
       free. It ends in a NUL, and text holds no NUL of its own, so strlen gives its length. */
    if (copy != NULL) {
        pfree(copy);
    }
    *data = converted;
    *length = strlen(converted);
    return converted;
}

/* DatumGetTextPP returns the datum itself unless it had to be detoasted, and just a detoasted copy
   is ours to free. It may leave a short header in place, hence the _ANY macros. */
void* h2pg_text_utf8(Datum value, const char** data, uint64_t* length) {
    text* t = DatumGetTextPP(value);
    void* copy = (Pointer)t == DatumGetPointer(value) ? NULL : t;
    return utf8_of(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t), copy, data, length);
}

/* PostgreSQL counts microseconds from 2000-01-01, the key nanoseconds from 1970: 2000-01-01 00:00
   is 0 in the first and 946684800000000000 in the second. Out of range raises an ERROR, so on
   return the key is set. */
static void time_key(h2sql_key* key, int64 micros, const char* type) {
    int64_t ns;
    if (!h2sql_ns_from_pg_micros(micros, &ns)) {
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                        errmsg("hash2 takes %s values from 1677-09-21 to 2262-04-11 only", type),
                        errdetail("The key is the count of nanoseconds since 1970 as a 64-bit "
                                  "integer, which holds no other time (nor infinity).")));
    }
    h2sql_key_word(key, (uint64_t)ns);
}

bool h2pg_key_of(h2sql_key* key, Datum value, h2pg_key_kind kind, void** copy) {
    *copy = NULL;
    switch (kind) {
    /* Widened with the sign, so that -1 gives the same word, all bits set, from each of the
       integer types. */
    case PG_KEY_INT2: h2sql_key_word(key, (uint64_t)(int64_t)DatumGetInt16(value)); return true;
    case PG_KEY_INT4: h2sql_key_word(key, (uint64_t)(int64_t)DatumGetInt32(value)); return true;
    case PG_KEY_INT8: h2sql_key_word(key, (uint64_t)DatumGetInt64(value)); return true;
    case PG_KEY_BOOL: h2sql_key_word(key, DatumGetBool(value) ? 1 : 0); return true;
    /* The widening to double is exact: 0.5 has one key as real and as double precision, but 0.1
       has two, since the two types round it differently. */
    case PG_KEY_FLOAT4: return h2sql_key_float(key, (double)DatumGetFloat4(value));
    case PG_KEY_FLOAT8: return h2sql_key_float(key, DatumGetFloat8(value));
    case PG_KEY_TEXT: {
        const char* data;
        uint64_t length;
        *copy = h2pg_text_utf8(value, &data, &length);
        h2sql_key_bytes(key, data, length);
        return true;
    }
    case PG_KEY_LITERAL: {
        /* A C string without a varlena header, so the text path cannot read it. NULL is passed as
           the copy because the literal is not ours to free. */
        const char* literal = DatumGetCString(value);
        const char* data;
        uint64_t length;
        *copy = utf8_of(literal, (int)strlen(literal), NULL, &data, &length);
        h2sql_key_bytes(key, data, length);
        return true;
    }
    case PG_KEY_BYTEA: {
        bytea* b = DatumGetByteaPP(value);
        if ((Pointer)b != DatumGetPointer(value)) {
            *copy = b;
        }
        h2sql_key_bytes(key, VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
        return true;
    }
    case PG_KEY_TIMESTAMP: time_key(key, DatumGetTimestamp(value), "timestamp"); return true;
    case PG_KEY_TIMESTAMPTZ: time_key(key, DatumGetTimestampTz(value), "timestamptz"); return true;
    case PG_KEY_DATE: {
        DateADT days = DatumGetDateADT(value);
        /* Well past the nanosecond range either way, and no overflow. */
        if (DATE_NOT_FINITE(days) || days < -1000000 || days > 1000000) {
            /* DT_NOEND is infinity, which has no nanosecond count, so this call raises the ERROR
               and does not return. */
            time_key(key, DT_NOEND, "date");
        }
        /* A date has the key of the timestamp at its midnight. */
        time_key(key, (int64)days * USECS_PER_DAY, "date");
        return true;
    }
    case PG_KEY_UUID:
        h2sql_key_bytes(key, DatumGetUUIDP(value)->data, UUID_LEN);
        return true;
    }
    pg_unreachable();
}
