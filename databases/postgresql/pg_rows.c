/* SPDX-License-Identifier: MIT */
/* The row hashes, hash2_row64 and hash2_row128, and the table checksum
 * aggregate hash2_checksum, over VARIADIC "any": the values as separate
 * arguments, one row-typed value (a whole row, its columns in order) or an
 * array passed as VARIADIC (its elements in order). */
#include "postgres.h"

#include "access/htup_details.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

#include "pg_rows.h"

/* The seed is the starting state, so a row without columns hashes to the seed itself. Both forms
   are set whichever one `wide` selects. */
void h2pg_row_begin(h2pg_row_hash* row, bool wide, uint64_t seed) {
    row->wide = wide;
    row->h = seed;
    row->pair.first = seed;
    row->pair.second = seed;
}

/* A null is settled before `value` is looked at, so callers may pass any Datum with it. A null and
   a float NaN both reach the step as a NULL key, which still takes a column's place in the row.
   The copy is freed after the step because the key may refer to its bytes. */
void h2pg_row_add_value(h2pg_row_hash* row, Datum value, bool isnull, h2pg_key_kind kind) {
    h2sql_key key;
    void* copy = NULL;
    bool present = !isnull && h2pg_key_of(&key, value, kind, &copy);
    if (row->wide) {
        row->pair = h2sql_row128_step(row->pair, present ? &key : NULL);
    } else {
        row->h = h2sql_row64_step(row->h, present ? &key : NULL);
    }
    if (copy != NULL) {
        pfree(copy);
    }
}

/* Settled once per call site by arguments_plan, from the declared argument types and the use of
   VARIADIC. */
typedef enum row_shape { ROW_ARGUMENTS, ROW_COMPOSITE, ROW_ARRAY } row_shape;

/* One column to hash. An array uses a single entry, whose kind serves all its elements. */
typedef struct row_column {
    int attribute; /* ROW_COMPOSITE: the column's index in the row */
    h2pg_key_kind kind;
} row_column;

/* How a call site's arguments become columns, kept in fn_extra. */
typedef struct row_plan {
    row_shape shape;
    Oid row_type; /* ROW_COMPOSITE: the row type the columns are for */
    /* Needed beside the type because anonymous rows share the type record and are told apart by
       typmod alone. */
    int32 row_typmod;
    TupleDesc row_desc; /* a copy of its descriptor, in fn_mcxt */
    int attributes;
    /* Room for heap_deform_tuple to fill, reused from row to row, with a slot for dropped columns
       too. */
    Datum* values;
    bool* nulls;
    /* This and the next three fields are what deconstruct_array needs to step through the
       elements, looked up once. */
    int16 element_length; /* ROW_ARRAY */
    bool element_byval;
    char element_align;
    Oid element_type;
    /* Entries in use: the arguments, or the live columns of a row. It stays 0 for an array, whose
       length varies from call to call. */
    int count;
    row_column columns[FLEXIBLE_ARRAY_MEMBER];
} row_plan;

/* Allocated in fn_mcxt so that the plan lasts from call to call. Room for one column is kept even
   at count 0, as an array plan uses columns[0]. The zeroing matters: composite_plan takes a null
   `values` to mean that there is nothing older to free. */
static row_plan* new_plan(FmgrInfo* flinfo, row_shape shape, int count) {
    row_plan* plan = (row_plan*)MemoryContextAllocZero(
        flinfo->fn_mcxt, offsetof(row_plan, columns) + sizeof(row_column) * (count > 0 ? count : 1));
    plan->shape = shape;
    plan->count = count;
    return plan;
}

static Oid argument_type(FmgrInfo* flinfo, int n) {
    Oid type = get_fn_expr_argtype(flinfo, n);
    if (!OidIsValid(type)) {
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("hash2 could not determine the types of the row's values")));
    }
    return type;
}

/* `first` is where the row's values start: 0 for the row functions, 1 for the checksum step, whose
   argument 0 is the state. */
static row_plan* arguments_plan(FunctionCallInfo fcinfo, int first) {
    FmgrInfo* flinfo = fcinfo->flinfo;
    row_plan* plan;
    Oid type;
    int count = PG_NARGS() - first;
    if (get_fn_expr_variadic(flinfo)) {
        type = argument_type(flinfo, first);
        plan = new_plan(flinfo, ROW_ARRAY, 0);
        /* The base type is taken first so that a domain over an array is accepted as well. */
        plan->element_type = get_element_type(getBaseType(type));
        if (!OidIsValid(plan->element_type)) {
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("hash2 takes an array after VARIADIC, not %s", format_type_be(type))));
        }
        plan->columns[0].kind = h2pg_key_kind_of(plan->element_type);
        get_typlenbyvalalign(plan->element_type, &plan->element_length, &plan->element_byval,
                             &plan->element_align);
        return plan;
    }
    /* A lone row-typed argument is spread into its columns. Beside other arguments it is an
       ordinary value, and h2pg_key_kind_of refuses its type. */
    if (count == 1 && type_is_rowtype(argument_type(flinfo, first))) {
        plan = new_plan(flinfo, ROW_COMPOSITE, 0);
        /* No row has this type, so the first call of composite_plan builds the columns. */
        plan->row_type = InvalidOid;
        return plan;
    }
    plan = new_plan(flinfo, ROW_ARGUMENTS, count);
    for (int i = 0; i < count; ++i) {
        plan->columns[i].kind = h2pg_key_kind_of(argument_type(flinfo, first + i));
    }
    return plan;
}

/* The plan for rows of one type: its live columns' kinds (dropped columns
 * are not the row's). */
static row_plan* composite_plan(FmgrInfo* flinfo, row_plan* plan, Oid type, int32 typmod) {
    TupleDesc desc;
    row_plan* fresh;
    MemoryContext old_context;
    int live = 0;
    /* The usual case, rows of one type in succession, costs just this comparison. */
    if (plan->row_type == type && plan->row_typmod == typmod) {
        return plan;
    }
    /* The descriptor is reference-counted and must be released below; the plan therefore keeps a
       copy of its own. */
    desc = lookup_rowtype_tupdesc(type, typmod);
    fresh = new_plan(flinfo, ROW_COMPOSITE, desc->natts);
    fresh->row_type = type;
    fresh->row_typmod = typmod;
    fresh->attributes = desc->natts;
    /* CreateTupleDescCopy allocates in the current context, which would not last until the next
       call. */
    old_context = MemoryContextSwitchTo(flinfo->fn_mcxt);
    fresh->row_desc = CreateTupleDescCopy(desc);
    MemoryContextSwitchTo(old_context);
    /* One slot more than needed, so that a row type without attributes still gets an allocation of
       non-zero size. */
    fresh->values = (Datum*)MemoryContextAlloc(flinfo->fn_mcxt, sizeof(Datum) * (desc->natts + 1));
    fresh->nulls = (bool*)MemoryContextAlloc(flinfo->fn_mcxt, sizeof(bool) * (desc->natts + 1));
    for (int i = 0; i < desc->natts; ++i) {
        Form_pg_attribute attribute = TupleDescAttr(desc, i);
        /* A dropped attribute still takes a position in the tuple. With the second of three
           columns dropped, the plan has count 2 and attribute indexes 0 and 2. */
        if (attribute->attisdropped) {
            continue;
        }
        fresh->columns[live].attribute = i;
        fresh->columns[live].kind = h2pg_key_kind_of(attribute->atttypid);
        ++live;
    }
    fresh->count = live;
    ReleaseTupleDesc(desc);
    /* Set together, so one test serves for all three; the placeholder from arguments_plan has none
       of them. */
    if (plan->values != NULL) {
        pfree(plan->values);
        pfree(plan->nulls);
        FreeTupleDesc(plan->row_desc);
    }
    pfree(plan);
    /* Switched after the last step that can raise an ERROR, so fn_extra does not point to a
       half-built plan. The plan passed in is gone now, and callers must go on with the one
       returned. */
    flinfo->fn_extra = fresh;
    return fresh;
}

static void add_composite(FunctionCallInfo fcinfo, int first, row_plan* plan, h2pg_row_hash* row) {
    HeapTupleHeader header;
    HeapTupleData tuple;
    /* There is no tuple to take the type from, so the declared type is used. A null row of a
       three-column type hashes as a row of three nulls does. */
    if (PG_ARGISNULL(first)) {
        /* A null row: each of its type's columns is missing. */
        Oid type = argument_type(fcinfo->flinfo, first);
        if (type == RECORDOID) {
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("hash2 cannot count the columns of a null row of type record")));
        }
        /* Named row types have typmod -1, so this finds the same plan as their non-null rows do. */
        plan = composite_plan(fcinfo->flinfo, plan, type, -1);
        for (int i = 0; i < plan->count; ++i) {
            h2pg_row_add_value(row, (Datum)0, true, plan->columns[i].kind);
        }
        return;
    }
    header = PG_GETARG_HEAPTUPLEHEADER(first);
    /* The type comes from the row itself, since an argument declared as record can bring rows of
       different shapes, and the plan is rebuilt when it changes. */
    plan = composite_plan(fcinfo->flinfo, plan, HeapTupleHeaderGetTypeId(header),
                          HeapTupleHeaderGetTypMod(header));
    /* heap_deform_tuple wants a HeapTuple, so the datum's header is wrapped in one on the stack;
       it is not a stored row and has no position or table. */
    tuple.t_len = HeapTupleHeaderGetDatumLength(header);
    ItemPointerSetInvalid(&tuple.t_self);
    tuple.t_tableOid = InvalidOid;
    tuple.t_data = header;
    heap_deform_tuple(&tuple, plan->row_desc, plan->values, plan->nulls);
    for (int i = 0; i < plan->count; ++i) {
        /* Values lie by attribute number, the plan's columns by live position; the two differ once
           a column has been dropped. */
        int at = plan->columns[i].attribute;
        h2pg_row_add_value(row, plan->values[at], plan->nulls[at], plan->columns[i].kind);
    }
}

static void add_array(FunctionCallInfo fcinfo, int first, const row_plan* plan, h2pg_row_hash* row) {
    ArrayType* array;
    Datum* elements;
    bool* nulls;
    int count;
    if (PG_ARGISNULL(first)) {
        return; /* VARIADIC NULL: no columns */
    }
    array = PG_GETARG_ARRAYTYPE_P(first);
    /* Dimensions are not looked at: {{1,2},{3,4}} adds the columns 1, 2, 3, 4, the same as
       {1,2,3,4}. */
    deconstruct_array(array, plan->element_type, plan->element_length, plan->element_byval,
                      plan->element_align, &elements, &nulls, &count);
    for (int i = 0; i < count; ++i) {
        h2pg_row_add_value(row, elements[i], nulls[i], plan->columns[0].kind);
    }
    pfree(elements);
    pfree(nulls);
}

/* Adds the columns the call's arguments from `first` on give. */
static void add_row(FunctionCallInfo fcinfo, int first, h2pg_row_hash* row) {
    /* The plan belongs to the call site, so the first row pays for the type lookups and later ones
       reuse it. */
    row_plan* plan = (row_plan*)fcinfo->flinfo->fn_extra;
    if (plan == NULL) {
        plan = arguments_plan(fcinfo, first);
        fcinfo->flinfo->fn_extra = plan;
    }
    switch (plan->shape) {
    case ROW_COMPOSITE: add_composite(fcinfo, first, plan, row); return;
    case ROW_ARRAY: add_array(fcinfo, first, plan, row); return;
    case ROW_ARGUMENTS:
        for (int i = 0; i < plan->count; ++i) {
            /* The Datum of a null argument is passed along unread. */
            h2pg_row_add_value(row, PG_GETARG_DATUM(first + i), PG_ARGISNULL(first + i),
                             plan->columns[i].kind);
        }
        return;
    }
}

/* A row with no columns, such as an empty array after VARIADIC, gives the seed, 0. The unsigned
   hash keeps its bits as a bigint, so values from 2^63 up show as negative. */
PG_FUNCTION_INFO_V1(hash2_row64);
Datum hash2_row64(PG_FUNCTION_ARGS) {
    h2pg_row_hash row;
    h2pg_row_begin(&row, false, 0);
    add_row(fcinfo, 0, &row);
    PG_RETURN_INT64((int64)row.h);
}

/* The same walk over the columns as hash2_row64, with the wide state, given as the 16 bytes of a
   uuid. */
PG_FUNCTION_INFO_V1(hash2_row128);
Datum hash2_row128(PG_FUNCTION_ARGS) {
    h2pg_row_hash row;
    h2pg_row_begin(&row, true, 0);
    add_row(fcinfo, 0, &row);
    return h2pg_pair_uuid(row.pair);
}

/* The checksum aggregate's state is an h2sql_checksum in the aggregate's
 * memory; its serial form is the three words as 24 little-endian bytes. */
static MemoryContext aggregate_context(FunctionCallInfo fcinfo, const char* name) {
    /* The context lives as long as the group's state. The check also guards the in-place changes
       below: outside an aggregate, the pointer argument would not be a state that may be written
       to. */
    MemoryContext context;
    if (!AggCheckCallContext(fcinfo, &context)) {
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s is called by the hash2_checksum aggregate only", name)));
    }
    return context;
}

PG_FUNCTION_INFO_V1(hash2_checksum_step);
Datum hash2_checksum_step(PG_FUNCTION_ARGS) {
    MemoryContext context = aggregate_context(fcinfo, "hash2_checksum_step");
    h2sql_checksum* sum;
    h2pg_row_hash row;
    /* No state yet: the group's first row starts from zeroed words. It has to be in the
       aggregate's context, since the memory a single call uses is reset between rows. */
    if (PG_ARGISNULL(0)) {
        sum = (h2sql_checksum*)MemoryContextAllocZero(context, sizeof *sum);
    } else {
        sum = (h2sql_checksum*)PG_GETARG_POINTER(0);
    }
    /* Each row is hashed afresh from seed 0, so its pair does not depend on the rows before it;
       just the sum carries over. */
    h2pg_row_begin(&row, true, 0);
    add_row(fcinfo, 1, &row);
    h2sql_checksum_add(sum, row.pair);
    PG_RETURN_POINTER(sum);
}

/* Merges the second partial state into the first. A null state stands for no rows, so a null
   second leaves the first as it is, and two nulls stay null. */
PG_FUNCTION_INFO_V1(hash2_checksum_combine);
Datum hash2_checksum_combine(PG_FUNCTION_ARGS) {
    MemoryContext context = aggregate_context(fcinfo, "hash2_checksum_combine");
    h2sql_checksum* sum;
    if (PG_ARGISNULL(1)) {
        if (PG_ARGISNULL(0)) {
            PG_RETURN_NULL();
        }
        PG_RETURN_POINTER(PG_GETARG_POINTER(0));
    }
    /* The second state is added to a new zeroed one, not returned itself, because deserialize
       allocates it in the current context, which may not last as long as the group. */
    if (PG_ARGISNULL(0)) {
        sum = (h2sql_checksum*)MemoryContextAllocZero(context, sizeof *sum);
    } else {
        sum = (h2sql_checksum*)PG_GETARG_POINTER(0);
    }
    h2sql_checksum_combine(sum, (const h2sql_checksum*)PG_GETARG_POINTER(1));
    PG_RETURN_POINTER(sum);
}

PG_FUNCTION_INFO_V1(hash2_checksum_serialize);
Datum hash2_checksum_serialize(PG_FUNCTION_ARGS) {
    const h2sql_checksum* sum;
    bytea* out = (bytea*)palloc(VARHDRSZ + 24);
    h2sql_key words[3];
    aggregate_context(fcinfo, "hash2_checksum_serialize");
    sum = (const h2sql_checksum*)PG_GETARG_POINTER(0);
    SET_VARSIZE(out, VARHDRSZ + 24);
    /* The words go out as rows, first, second, at bytes 0, 8 and 16; deserialize reads them in
       that order. h2sql_key_word supplies the byte layout. */
    h2sql_key_word(&words[0], sum->rows);
    h2sql_key_word(&words[1], sum->first);
    h2sql_key_word(&words[2], sum->second);
    for (int i = 0; i < 3; ++i) {
        memcpy(VARDATA(out) + 8 * i, words[i].word, 8);
    }
    PG_RETURN_BYTEA_P(out);
}

/* Goes from the last byte down, so the result does not depend on the machine's byte order or on
   alignment: 01 02 followed by six zero bytes gives 0x0201, or 513. */
static uint64_t little_endian_word(const unsigned char* bytes) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = word << 8 | bytes[i];
    }
    return word;
}

PG_FUNCTION_INFO_V1(hash2_checksum_deserialize);
Datum hash2_checksum_deserialize(PG_FUNCTION_ARGS) {
    bytea* in;
    const unsigned char* bytes;
    h2sql_checksum* sum;
    aggregate_context(fcinfo, "hash2_checksum_deserialize");
    in = PG_GETARG_BYTEA_PP(0);
    /* Checked before the reads below, which take 24 bytes without looking at the length again. */
    if (VARSIZE_ANY_EXHDR(in) != 24) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("a hash2_checksum state is 24 bytes")));
    }
    bytes = (const unsigned char*)VARDATA_ANY(in);
    /* In the current context, not the aggregate's; combine adds it into a state that lasts. */
    sum = (h2sql_checksum*)palloc(sizeof *sum);
    sum->rows = little_endian_word(bytes);
    sum->first = little_endian_word(bytes + 8);
    sum->second = little_endian_word(bytes + 16);
    PG_RETURN_POINTER(sum);
}

/* With no state, when no row was added, the result is the checksum of zero rows and not a null.
   The words match the zeroed state that the first step starts from. */
PG_FUNCTION_INFO_V1(hash2_checksum_final);
Datum hash2_checksum_final(PG_FUNCTION_ARGS) {
    h2sql_checksum empty = {0, 0, 0};
    const h2sql_checksum* sum = PG_ARGISNULL(0) ? &empty : (const h2sql_checksum*)PG_GETARG_POINTER(0);
    return h2pg_pair_uuid(h2sql_checksum_value(sum));
}
