-- SPDX-License-Identifier: MIT
-- hash2 1.0.0: the one-key hashes, the row hashes, the bucket numbers, the
-- table checksum and the hash operator classes. docs/databases.md holds the
-- keys by type and the formulas.
\echo Use "CREATE EXTENSION hash2" to load this file. \quit

-- One key under a seed (bigint, read as the unsigned 64-bit word of the
-- same bits). 64-bit results are bigint, the two's-complement reading of the
-- unsigned word; 128-bit results a uuid whose 32 hex digits are the hex
-- digest (first word, then second, most significant digit first). A NaN is
-- a missing value and hashes as one. character(n) is hashed with its padding,
-- as it is stored and as a client reads it.

CREATE FUNCTION hash2_atonce64(key bytea, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key bytea, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key text, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key text, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key character, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key character, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key smallint, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key smallint, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key integer, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key integer, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key bigint, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key bigint, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key real, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key real, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key double precision, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key double precision, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key boolean, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key boolean, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key timestamp, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key timestamp, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key timestamptz, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key timestamptz, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key date, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key date, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce64(key uuid, seed bigint DEFAULT 0) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_atonce64_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_atonce128(key uuid, seed bigint DEFAULT 0) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_atonce128_key' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- The row formulas over the values in order (a whole row: its columns in
-- order), NULL and NaN as missing values, seed 0.
CREATE FUNCTION hash2_row64(VARIADIC "any") RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_row64' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION hash2_row128(VARIADIC "any") RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_row128' LANGUAGE C IMMUTABLE PARALLEL SAFE;

-- Bucket numbers of a 64-bit hash: (h * n) >> 64 over the unsigned words,
-- and the jump consistent hash.
CREATE FUNCTION hash2_partition(h bigint, n bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_partition' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_jump(h bigint, n integer) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_jump' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- The table checksum: a function of the multiset of the rows' 128-bit
-- hashes, the same whatever the order or the plan (parallel included).
CREATE FUNCTION hash2_checksum_step(internal, VARIADIC "any") RETURNS internal
    AS 'MODULE_PATHNAME', 'hash2_checksum_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION hash2_checksum_combine(internal, internal) RETURNS internal
    AS 'MODULE_PATHNAME', 'hash2_checksum_combine' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION hash2_checksum_serialize(internal) RETURNS bytea
    AS 'MODULE_PATHNAME', 'hash2_checksum_serialize' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_checksum_deserialize(bytea, internal) RETURNS internal
    AS 'MODULE_PATHNAME', 'hash2_checksum_deserialize' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_checksum_final(internal) RETURNS uuid
    AS 'MODULE_PATHNAME', 'hash2_checksum_final' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE hash2_checksum(VARIADIC "any") (
    SFUNC = hash2_checksum_step,
    STYPE = internal,
    FINALFUNC = hash2_checksum_final,
    COMBINEFUNC = hash2_checksum_combine,
    SERIALFUNC = hash2_checksum_serialize,
    DESERIALFUNC = hash2_checksum_deserialize,
    PARALLEL = SAFE
);

-- Hash operator classes whose values are the same on every host: standard
-- support function the low 32 bits of atonce64(key, 0), extended support
-- function atonce64(key, seed). Integers of every width share one key.

CREATE FUNCTION hash2_hash_int2(int2) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_hash_int2' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_int2_extended(int2, bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_hash_int2_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_int4(int4) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_hash_int4' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_int4_extended(int4, bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_hash_int4_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_int8(int8) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_hash_int8' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_int8_extended(int8, bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_hash_int8_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_text(text) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_hash_text' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_text_extended(text, bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_hash_text_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_bytea(bytea) RETURNS integer
    AS 'MODULE_PATHNAME', 'hash2_hash_bytea' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION hash2_hash_bytea_extended(bytea, bigint) RETURNS bigint
    AS 'MODULE_PATHNAME', 'hash2_hash_bytea_extended' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR FAMILY hash2_integer_ops USING hash;
CREATE OPERATOR CLASS hash2_int2_ops FOR TYPE int2 USING hash FAMILY hash2_integer_ops AS
    OPERATOR 1 = (int2, int2),
    FUNCTION 1 hash2_hash_int2(int2),
    FUNCTION 2 hash2_hash_int2_extended(int2, bigint);
CREATE OPERATOR CLASS hash2_int4_ops FOR TYPE int4 USING hash FAMILY hash2_integer_ops AS
    OPERATOR 1 = (int4, int4),
    FUNCTION 1 hash2_hash_int4(int4),
    FUNCTION 2 hash2_hash_int4_extended(int4, bigint);
CREATE OPERATOR CLASS hash2_int8_ops FOR TYPE int8 USING hash FAMILY hash2_integer_ops AS
    OPERATOR 1 = (int8, int8),
    FUNCTION 1 hash2_hash_int8(int8),
    FUNCTION 2 hash2_hash_int8_extended(int8, bigint);
ALTER OPERATOR FAMILY hash2_integer_ops USING hash ADD
    OPERATOR 1 = (int2, int4),
    OPERATOR 1 = (int2, int8),
    OPERATOR 1 = (int4, int2),
    OPERATOR 1 = (int4, int8),
    OPERATOR 1 = (int8, int2),
    OPERATOR 1 = (int8, int4);
CREATE OPERATOR CLASS hash2_text_ops FOR TYPE text USING hash AS
    OPERATOR 1 = (text, text),
    FUNCTION 1 hash2_hash_text(text),
    FUNCTION 2 hash2_hash_text_extended(text, bigint);
CREATE OPERATOR CLASS hash2_bytea_ops FOR TYPE bytea USING hash AS
    OPERATOR 1 = (bytea, bytea),
    FUNCTION 1 hash2_hash_bytea(bytea),
    FUNCTION 2 hash2_hash_bytea_extended(bytea, bigint);
