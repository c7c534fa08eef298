-- The extension's functions against the values the other bindings give,
-- their errors, the operator classes and the checksum under parallel query.
CREATE EXTENSION hash2;
SET extra_float_digits = 0;

-- One key: 64-bit as bigint (to_hex shows the unsigned word), 128-bit as a
-- uuid spelling the hex digest; a text literal is text, UTF-8.
SELECT to_hex(hash2_atonce64('hello')) AS text_hello,
       to_hex(hash2_atonce64('hello'::bytea)) AS bytea_hello,
       hash2_atonce128('abc') AS abc128,
       hash2_atonce64(''::bytea) AS empty_seed0,
       hash2_atonce64('é') = hash2_atonce64('\xc3a9'::bytea) AS utf8,
       hash2_atonce64('ab'::char(3)) = hash2_atonce64('ab ') AS padded,
       hash2_row64('ab'::char(3)) = hash2_atonce64('ab ') AS padded_row;

-- Seeds are bigint words: -1 is 0xffffffffffffffff.
SELECT hash2_atonce64('hello', -1) = hash2_atonce64('hello', ~0::bigint) AS seed_bits,
       hash2_atonce64('hello', 1) <> hash2_atonce64('hello') AS seeded;

-- Integers of every width and booleans share the 64-bit word's key.
SELECT hash2_atonce64((-1)::smallint) = hash2_atonce64((-1)::bigint) AS int2_int8,
       hash2_atonce64(7) = hash2_atonce64('\x0700000000000000'::bytea) AS int4_bytes,
       hash2_atonce64(true) = hash2_atonce64(1) AS bool_one,
       hash2_atonce64(false) = hash2_atonce64(0) AS bool_zero;

-- Floats: float64 bytes, real widened, -0.0 as 0.0, NaN the missing key
-- (the empty key under the complement of the seed).
SELECT hash2_atonce64(1.5::float8) = hash2_atonce64('\x000000000000f83f'::bytea) AS float_bytes,
       hash2_atonce64(1.5::real) = hash2_atonce64(1.5::float8) AS real_widened,
       hash2_atonce64('-0'::float8) = hash2_atonce64(0::float8) AS negative_zero,
       hash2_atonce64('NaN'::float8, 5) = hash2_atonce64(''::bytea, ~5::bigint) AS nan_missing,
       hash2_atonce128('NaN'::real) = hash2_atonce128(''::bytea, -1) AS nan_missing128;

-- Times: nanoseconds since 1970 as a 64-bit integer; timestamptz by its
-- UTC instant, a date as its midnight.
SET TimeZone = 'Asia/Tokyo';
SELECT hash2_atonce64('1970-01-01 00:00:01'::timestamp) = hash2_atonce64(1000000000::bigint) AS timestamp_ns,
       hash2_atonce64('2000-01-01 09:00:00+09'::timestamptz) = hash2_atonce64(946684800000000000) AS timestamptz_utc,
       hash2_atonce64('1969-12-31'::date) = hash2_atonce64(-86400000000000) AS date_midnight,
       hash2_atonce64('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid)
           = hash2_atonce64('\xa0eebc999c0b4ef8bb6d6bb9bd380a11'::bytea) AS uuid_bytes;
RESET TimeZone;
SELECT hash2_atonce64('1677-09-21 00:12:43.145225'::timestamp) = hash2_atonce64(-9223372036854775000) AS first_ns,
       hash2_atonce64('2262-04-11 23:47:16.854775'::timestamp) = hash2_atonce64(9223372036854775000) AS last_ns;
SELECT hash2_atonce64('1677-09-21 00:12:43.145224'::timestamp);
SELECT hash2_atonce64('2262-04-11 23:47:16.854776'::timestamp);
SELECT hash2_atonce64('infinity'::timestamptz);
SELECT hash2_atonce64('infinity'::date);

-- NULL in, NULL out for one key; a row's NULL is a missing value.
SELECT hash2_atonce64(NULL::text) IS NULL AS strict64, hash2_atonce128(NULL::int) IS NULL AS strict128;

-- Rows: the formula over the values in order, missing values included.
SELECT to_hex(hash2_row64(17, 'Oslo')) AS row_17_oslo,
       hash2_row64(17) = hash2_atonce64(17) AS one_column,
       hash2_row64(42, NULL::text) = hash2_atonce64(''::bytea, ~hash2_atonce64(42)) AS null_missing,
       hash2_row64(NULL::int) = hash2_atonce64(''::bytea, -1) AS null_first,
       hash2_row64('NaN'::float8, 1) = hash2_row64(NULL::float8, 1) AS nan_is_null,
       hash2_row64(1, 2) <> hash2_row64(2, 1) AS ordered,
       hash2_row128(17, 'Oslo') <> hash2_row128(VARIADIC ARRAY[17]) AS two_columns;
SELECT hash2_row128('abc') = hash2_atonce128('abc') AS one_column128,
       hash2_row128(1, NULL::int) <> hash2_row128(1) AS null_counts;

CREATE TABLE visits (id int, city text, seen timestamptz, score float8, tag bytea);
INSERT INTO visits VALUES
    (17, 'Oslo', '2024-05-01 10:00:00+00', -0.0, '\x'),
    (42, NULL, NULL, 'NaN', NULL),
    (17, 'Oslo', '2024-05-01 10:00:00+00', 0.0, ''),
    (7, 'Zürich', '2024-05-02 00:00:00+00', 2.5, '\x00ff');
-- A whole row is its columns in order; a dropped column is not one.
SELECT count(DISTINCT hash2_row64(v)) AS distinct_rows,
       bool_and(hash2_row64(v) = hash2_row64(id, city, seen, score, tag)) AS whole_row,
       bool_and(hash2_row128(v) = hash2_row128(id, city, seen, score, tag)) AS whole_row128
FROM visits v;
ALTER TABLE visits ADD COLUMN dropped int;
ALTER TABLE visits DROP COLUMN dropped;
SELECT bool_and(hash2_row64(v) = hash2_row64(id, city, seen, score, tag)) AS after_drop FROM visits v;
SELECT hash2_row64(ROW(1, 'a'::text)) = hash2_row64(1, 'a'::text) AS anonymous_row,
       hash2_row64(NULL::visits) = hash2_row64(NULL::int, NULL::text, NULL::timestamptz, NULL::float8, NULL::bytea) AS null_row,
       hash2_row64(VARIADIC ARRAY[1, NULL, 3]) = hash2_row64(1, NULL::int, 3) AS variadic_array,
       hash2_row64(VARIADIC NULL::int[]) AS no_columns;

-- Buckets, as hash2.pandas numbers them.
SELECT hash2_partition(0, 8) AS p0, hash2_partition(-1, 8) AS p_max,
       hash2_partition(x'8000000000000000'::bigint, 3) AS p_half,
       hash2_partition(-1, 9223372036854775807) AS p_big,
       hash2_jump(0, 1) AS j1, hash2_jump(42, 2147483647) AS j_big,
       hash2_jump(hash2_atonce64('hello'), 10) AS j_hello;
SELECT hash2_partition(1, 0);
SELECT hash2_jump(1, -5);

-- Unsupported types and argument counts are errors, never crashes.
SELECT hash2_atonce64(1.5);
SELECT hash2_atonce64(point(1, 2));
SELECT hash2_row64(1, point(1, 2));
SELECT hash2_row64(ROW(1, ROW(2, 3)));
SELECT hash2_row64(NULL::record);
SELECT hash2_row64();
SELECT hash2_atonce64('a', 1, 2);
SELECT hash2_checksum();

-- A large value hashes whole.
SELECT hash2_atonce64(repeat('x', 50000000)) = hash2_atonce64(convert_to(repeat('x', 50000000), 'UTF8')) AS large;

-- The checksum: the order does not count, each row does, once per copy.
SELECT hash2_checksum(v) AS whole, hash2_checksum(id, city, seen, score, tag) = hash2_checksum(v) AS same
FROM visits v;
SELECT (SELECT hash2_checksum(v) FROM (SELECT * FROM visits ORDER BY id DESC) v)
     = (SELECT hash2_checksum(v) FROM (SELECT * FROM visits ORDER BY id) v) AS order_free,
       (SELECT hash2_checksum(v) FROM (SELECT * FROM visits UNION ALL SELECT * FROM visits WHERE id = 7) v)
     <> (SELECT hash2_checksum(v) FROM visits v) AS duplicate_counts,
       (SELECT hash2_checksum(v) FROM visits v WHERE id <> 7)
     <> (SELECT hash2_checksum(v) FROM visits v) AS removal_counts,
       (SELECT hash2_checksum(id) FROM visits WHERE false) = '8a1abf9d-7876-5d50-13bd-94e997d6d1cb' AS empty_table;
SELECT hash2_checksum(x) AS empty FROM generate_series(1, 0) x;

-- Under parallel query: the partial states combined give the serial value.
CREATE TABLE many AS SELECT i AS id, md5(i::text) AS name FROM generate_series(1, 100000) i;
ANALYZE many;
SELECT hash2_checksum(m) AS serial FROM many m \gset
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
EXPLAIN (COSTS OFF) SELECT hash2_checksum(m) FROM many m;
SELECT hash2_checksum(m) = :'serial' AS parallel_same FROM many m;
RESET ALL;

-- Operator classes: hash indexes and hash partitions by hash2's values.
CREATE INDEX ON many USING hash (name hash2_text_ops);
CREATE INDEX ON many USING hash (id hash2_int4_ops);
SET enable_seqscan = off;
SELECT id FROM many WHERE name = md5('4242');
SELECT count(*) FROM many WHERE id = 4242::bigint;
RESET enable_seqscan;
SELECT hash2_hash_int2(5::int2) = hash2_hash_int8(5::int8) AS family_equal,
       hash2_hash_text_extended('hello', 0) = hash2_atonce64('hello') AS extended,
       hash2_hash_text('hello') = (hash2_atonce64('hello') & x'ffffffff'::bigint)::bit(32)::int AS standard,
       hash2_hash_bytea_extended('\x01', 9) = hash2_atonce64('\x01'::bytea, 9) AS bytea_ops;
CREATE TABLE sharded (name text, n bigint) PARTITION BY HASH (name hash2_text_ops);
CREATE TABLE sharded_0 PARTITION OF sharded FOR VALUES WITH (MODULUS 4, REMAINDER 0);
CREATE TABLE sharded_1 PARTITION OF sharded FOR VALUES WITH (MODULUS 4, REMAINDER 1);
CREATE TABLE sharded_2 PARTITION OF sharded FOR VALUES WITH (MODULUS 4, REMAINDER 2);
CREATE TABLE sharded_3 PARTITION OF sharded FOR VALUES WITH (MODULUS 4, REMAINDER 3);
INSERT INTO sharded SELECT 'key ' || i, i FROM generate_series(1, 12) i;
SELECT tableoid::regclass AS part, string_agg(n::text, ',' ORDER BY n) FROM sharded GROUP BY 1 ORDER BY 1;
CREATE COLLATION case_free (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE TABLE folded (name text COLLATE case_free) PARTITION BY HASH (name hash2_text_ops);
CREATE TABLE folded_0 PARTITION OF folded FOR VALUES WITH (MODULUS 1, REMAINDER 0);
INSERT INTO folded VALUES ('a');

-- Marked as they are.
SELECT proname, provolatile, proisstrict, proparallel, count(*)
FROM pg_proc WHERE proname LIKE 'hash2%' GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4;
