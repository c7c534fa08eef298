// SPDX-License-Identifier: MIT
/* hash2._hash2, the compiled part of the hash2 Python package: a thin
 * binding over the library's C interface.
 *
 * Input is any object with the buffer protocol, read in place; `bytes`
 * takes a shorter path, since the call itself is most of a short key's cost.
 * Inputs of RELEASE_GIL_AT bytes and more are hashed with the GIL released,
 * on every path. The batch calls (atonce64_many, atonce128_many) hand whole
 * columns to the library's batch functions; NumPy is imported only to make
 * their results. 128-bit results are one integer, the first word high and
 * the second low, so that hex(result) and hexdigest() read the words in the
 * order the library returns them; digests are that integer's big-endian
 * bytes.
 *
 * A Stream shared between threads behaves as hashlib's objects do: every
 * method runs under the object's lock (made at the first update that
 * releases the GIL; until then the GIL alone orders the calls), so the
 * digest is always that of some serial order of the updates.
 *
 * Multi-phase initialisation with a heap type and no global state, so each
 * interpreter, subinterpreters with their own GIL included, gets its own
 * module. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x03090000
#error "the hash2 module needs Python 3.9 or later"
#endif

#include <hash2/hash2.h>
#include <stdio.h>
#include <string.h>

/* Inputs at least this long (1 MiB) are hashed with the GIL released. A
 * thread that releases it waits for it again until the thread holding it
 * gives it up, a whole switch interval (5 ms) where that one computes in
 * Python: from 4 KiB up, a busy thread beside made a 4 KiB hash 0.2 us ->
 * 313 us and 64 KiB 2.8 us -> 3.7 ms. At 1 MiB the hash takes some 45 us,
 * and four threads hashing such inputs reach 3x the throughput of one GIL
 * held throughout (66 against 22 GB/s on 15 cores). */
#define RELEASE_GIL_AT (1024 * 1024)

/* Stream()'s seeds, the same as the C++ hash2::stream's: not (0, 0), under
 * which sparse messages collide. */
#define DEFAULT_SEED_A 0ULL
#define DEFAULT_SEED_B 0x9E3779B97F4A7C15ULL

/* A buffer's bytes for one call; `bytes` objects are read without a view. */
typedef struct {
    const void* data;
    Py_ssize_t length;
    Py_buffer view;
    int has_view;
} input;

static void release_input(input* in) {
    if (in->has_view) {
        PyBuffer_Release(&in->view);
    }
}

/* Fills `in` from `data`. Only a buffer that exists but is not contiguous
 * gets a new error, naming the way out; every other failure of the exporter
 * (a released memoryview, a closed mmap, an exception from __buffer__)
 * passes through unchanged. */
static int get_input(PyObject* data, input* in) {
    in->has_view = 0;
    if (PyBytes_CheckExact(data)) {
        in->data = PyBytes_AS_STRING(data);
        in->length = PyBytes_GET_SIZE(data);
        return 0;
    }
    if (PyUnicode_Check(data)) {
        PyErr_SetString(PyExc_TypeError, "Strings must be encoded before hashing");
        return -1;
    }
    if (PyObject_GetBuffer(data, &in->view, PyBUF_SIMPLE) == 0) {
        in->data = in->view.buf;
        in->length = in->view.len;
        in->has_view = 1;
        return 0;
    }
    if (!PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
        return -1;
    }
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    Py_buffer strided;
    if (PyObject_GetBuffer(data, &strided, PyBUF_STRIDES) == 0) {
        PyBuffer_Release(&strided);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        PyErr_Format(PyExc_BufferError,
                     "%.100s is not C-contiguous: hash bytes(data) or a contiguous copy",
                     Py_TYPE(data)->tp_name);
        return -1;
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return -1;
}

/* A seed: any object with __index__ (int, bool, NumPy integers) whose value
 * is in 0 .. 2**64 - 1. */
static int get_seed(PyObject* object, uint64_t* seed) {
    PyObject* index = PyNumber_Index(object);
    if (index == NULL) {
        return -1;
    }
    unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (value == (unsigned long long)-1 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_OverflowError, "seed must be in 0 .. 2**64 - 1");
        }
        return -1;
    }
    *seed = value;
    return 0;
}

/* Parses (data, /, seed=0) from a fast call, with CPython's own messages. */
static int parse_data_seed(const char* name, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, PyObject** data, uint64_t* seed) {
    PyObject* seed_object = nargs == 2 ? args[1] : NULL;
    Py_ssize_t nkw = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
    if (nargs > 2) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most 2 arguments (%zd given)", name,
                     nargs + nkw);
        return -1;
    }
    for (Py_ssize_t i = 0; i < nkw; ++i) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, i);
        if (PyUnicode_CompareWithASCIIString(keyword, "seed") == 0) {
            if (nargs == 2) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument 'seed'",
                             name);
                return -1;
            }
            seed_object = args[nargs + i];
        } else if (PyUnicode_CompareWithASCIIString(keyword, "data") == 0) {
            PyErr_Format(PyExc_TypeError,
                         "%s() got some positional-only arguments passed as keyword "
                         "arguments: 'data'",
                         name);
            return -1;
        } else {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name,
                         keyword);
            return -1;
        }
    }
    if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%s() missing required argument 'data' (pos 1)", name);
        return -1;
    }
    *data = args[0];
    *seed = 0;
    return seed_object == NULL ? 0 : get_seed(seed_object, seed);
}

typedef struct {
    uint64_t first;
    uint64_t second;
} pair;

static pair hash_input(const input* in, uint64_t seed, int wide) {
    pair h = {0, 0};
    h.first = wide ? hash2_atonce128(&h.second, in->data, (uint64_t)in->length, seed)
                   : hash2_atonce(in->data, (uint64_t)in->length, seed);
    return h;
}

/* Hashes `data` with the one-shot function, 64 or 128 bits. */
static int one_shot(PyObject* data, uint64_t seed, int wide, pair* out) {
    input in;
    if (get_input(data, &in) < 0) {
        return -1;
    }
    if (in.length >= RELEASE_GIL_AT) {
        Py_BEGIN_ALLOW_THREADS *out = hash_input(&in, seed, wide);
        Py_END_ALLOW_THREADS
    } else {
        *out = hash_input(&in, seed, wide);
    }
    release_input(&in);
    return 0;
}

/* Results as int, hex digits or big-endian bytes. */
enum form { AS_INT, AS_HEX, AS_BYTES };

static PyObject* result_64(uint64_t h, enum form form) {
    if (form == AS_INT) {
        return PyLong_FromUnsignedLongLong(h);
    }
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = (unsigned char)(h >> (56 - 8 * i));
    }
    if (form == AS_BYTES) {
        return PyBytes_FromStringAndSize((const char*)bytes, 8);
    }
    char hex[17];
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    return PyUnicode_FromStringAndSize(hex, 16);
}

static PyObject* result_128(pair h, enum form form) {
    if (form == AS_INT) {
        PyObject* high = PyLong_FromUnsignedLongLong(h.first);
        PyObject* low = PyLong_FromUnsignedLongLong(h.second);
        PyObject* shift = PyLong_FromLong(64);
        PyObject* shifted = high && shift ? PyNumber_Lshift(high, shift) : NULL;
        PyObject* result = shifted && low ? PyNumber_Or(shifted, low) : NULL;
        Py_XDECREF(high);
        Py_XDECREF(low);
        Py_XDECREF(shift);
        Py_XDECREF(shifted);
        return result;
    }
    PyObject* first = result_64(h.first, form);
    PyObject* second = result_64(h.second, form);
    PyObject* result = first && second ? PySequence_Concat(first, second) : NULL;
    Py_XDECREF(first);
    Py_XDECREF(second);
    return result;
}

static PyObject* call_one_shot(const char* name, int wide, enum form form, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* data;
    uint64_t seed;
    pair h = {0, 0};
    if (parse_data_seed(name, args, nargs, kwnames, &data, &seed) < 0 ||
        one_shot(data, seed, wide, &h) < 0) {
        return NULL;
    }
    return wide ? result_128(h, form) : result_64(h.first, form);
}

#define ONE_SHOT(fname, wide, form)                                                   \
    static PyObject* fname(PyObject* module, PyObject* const* args, Py_ssize_t nargs, \
                           PyObject* kwnames) {                                       \
        (void)module;                                                                 \
        return call_one_shot(#fname, wide, form, args, nargs, kwnames);               \
    }
ONE_SHOT(atonce64, 0, AS_INT)
ONE_SHOT(atonce64_hexdigest, 0, AS_HEX)
ONE_SHOT(atonce64_digest, 0, AS_BYTES)
ONE_SHOT(atonce128, 1, AS_INT)
ONE_SHOT(atonce128_hexdigest, 1, AS_HEX)
ONE_SHOT(atonce128_digest, 1, AS_BYTES)
#undef ONE_SHOT

/* --- Batches ------------------------------------------------------------ */

/* Keys are gathered and hashed this many at a time: the pointer and length
 * arrays stay on the stack and in cache, and a list's keys are held only
 * for their chunk. A multiple of 8, so a chunk starts on a bitmap byte. */
#define CHUNK 1024

/* The NumPy module when it is importable, else None; new references. An
 * ImportError is the only failure taken as "not installed". */
static PyObject* import_numpy(void) {
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (numpy == NULL && PyErr_ExceptionMatches(PyExc_ImportError)) {
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    return numpy;
}

/* Whether `object` is a NumPy array. NumPy is looked up only where it is
 * already imported: nothing else can have made one. */
static int is_numpy_array(PyObject* object, PyObject** numpy) {
    *numpy = NULL;
    PyObject* name = PyUnicode_FromString("numpy");
    if (name == NULL) {
        return -1;
    }
    PyObject* module = PyImport_GetModule(name);
    Py_DECREF(name);
    if (module == NULL || module == Py_None) { /* None: imports of it are blocked */
        Py_XDECREF(module);
        return PyErr_Occurred() ? -1 : 0;
    }
    PyObject* ndarray = PyObject_GetAttrString(module, "ndarray");
    int is = ndarray == NULL ? -1 : PyObject_IsInstance(object, ndarray);
    Py_XDECREF(ndarray);
    if (is == 1) {
        *numpy = module;
    } else {
        Py_DECREF(module);
    }
    return is;
}

static int host_is_little_endian(void) {
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

/* Whether a buffer's items are native 64-bit unsigned integers (NumPy's
 * uint64 is 'L' on LP64 hosts, array('Q') and memoryview.cast('Q') 'Q'). */
static int is_native_u64(const Py_buffer* view) {
    const char* format = view->format == NULL ? "B" : view->format;
    if (*format == '@' || *format == '=' || (*format == '<' && host_is_little_endian()) ||
        ((*format == '>' || *format == '!') && !host_is_little_endian())) {
        ++format;
    }
    return view->itemsize == 8 && (strcmp(format, "Q") == 0 || strcmp(format, "L") == 0);
}

static int is_bytes_format(const Py_buffer* view) {
    const char* format = view->format == NULL ? "B" : view->format;
    return view->itemsize == 1 &&
           (strcmp(format, "B") == 0 || strcmp(format, "b") == 0 || strcmp(format, "c") == 0);
}

/* A buffer of `words` uint64: items of format Q (native), or raw bytes of
 * 8 * words. `what` names the argument in errors. */
static int get_words(PyObject* object, int flags, Py_ssize_t words, const char* what,
                     Py_buffer* view) {
    if (PyObject_GetBuffer(object, view, flags | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
        return -1;
    }
    if (!is_native_u64(view) && !is_bytes_format(view)) {
        PyErr_Format(PyExc_TypeError, "%s must hold uint64 (format 'Q' or raw bytes), not '%s'",
                     what, view->format == NULL ? "B" : view->format);
    } else if (view->len != words * 8) {
        PyErr_Format(PyExc_ValueError, "%s holds %zd bytes; %zd uint64 (%zd bytes) are needed",
                     what, view->len, words, words * 8);
    } else {
        return 0;
    }
    PyBuffer_Release(view);
    return -1;
}

static int ranges_overlap(const void* a, Py_ssize_t a_length, const void* b, Py_ssize_t b_length) {
    uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return a_length > 0 && b_length > 0 && x < y + (uintptr_t)b_length &&
           y < x + (uintptr_t)a_length;
}

/* The keys as the call reads them. */
enum layout { SEQUENCE, FIXED, STRIPPED_BYTES, UCS4_TEXT };

typedef struct {
    int wide;
    Py_ssize_t count;
    enum layout layout;
    PyObject* sequence;       /* SEQUENCE: the list or tuple, */
    PyObject* const* objects; /* ... or an object array's elements */
    PyObject* array;          /* the other layouts: a contiguous little-endian array */
    Py_buffer keys;           /* ... its bytes */
    int has_keys;
    uint64_t width;
    uint64_t seed;
    Py_buffer seeds;
    int has_seeds;
    uint8_t* bitmap; /* null: every key present, unless the sequence holds None */
    /* Null, or a callable that says which other objects of a sequence are
     * missing values (hash2.pandas passes pandas' own test): then float NaN
     * and these are missing keys too, and only str and bytes are keys. */
    PyObject* is_missing;
    PyObject* markers; /* with is_missing: a tuple of objects missing by identity (pd.NA) */
    Py_buffer out;
    int has_out;
    PyObject* result;
} batch;

static void release_batch(batch* b) {
    if (b->has_keys) {
        PyBuffer_Release(&b->keys);
    }
    if (b->has_seeds) {
        PyBuffer_Release(&b->seeds);
    }
    if (b->has_out) {
        PyBuffer_Release(&b->out);
    }
    Py_XDECREF(b->sequence);
    Py_XDECREF(b->array);
    Py_XDECREF(b->result);
    PyMem_Free(b->bitmap);
}

static const uint64_t* seeds_of(const batch* b) {
    return b->has_seeds ? (const uint64_t*)b->seeds.buf : NULL;
}

static uint64_t* out_of(const batch* b) {
    return (uint64_t*)b->out.buf;
}

/* An object array's elements, read in place as a list's: a contiguous
 * object array is its objects' pointers (held by the array, which is held
 * for the call and cannot be resized while it is). */
static int take_object_array(batch* b, PyObject* numpy, PyObject* keys) {
    b->layout = SEQUENCE;
    b->array = PyObject_CallMethod(numpy, "ascontiguousarray", "O", keys);
    b->count = b->array == NULL ? -1 : PyObject_Length(b->array);
    if (b->count <= 0) {
        return (int)b->count;
    }
    PyObject* interface = PyObject_GetAttrString(b->array, "__array_interface__");
    PyObject* data = interface == NULL || !PyDict_Check(interface)
                         ? NULL
                         : PyDict_GetItemString(interface, "data");
    PyObject* address = data != NULL && PyTuple_Check(data) && PyTuple_GET_SIZE(data) == 2
                            ? PyTuple_GET_ITEM(data, 0)
                            : NULL;
    b->objects = address == NULL ? NULL : PyLong_AsVoidPtr(address);
    Py_XDECREF(interface);
    if (b->objects == NULL && !PyErr_Occurred()) {
        PyErr_SetString(PyExc_TypeError, "the object array gives no address of its elements");
    }
    return b->objects == NULL ? -1 : 0;
}

/* A masked array's data under its masked entries is no key, and reading
 * its data as an array would hash it: the mask must come in as valid=. */
static int refuse_masked(PyObject* numpy, PyObject* keys) {
    PyObject* ma = PyObject_GetAttrString(numpy, "ma");
    PyObject* masked = ma == NULL ? NULL : PyObject_GetAttrString(ma, "MaskedArray");
    Py_XDECREF(ma);
    int is = masked == NULL ? -1 : PyObject_IsInstance(keys, masked);
    Py_XDECREF(masked);
    if (is == 1) {
        PyErr_SetString(PyExc_TypeError,
                        "keys is a masked array: pass keys.data, "
                        "valid=~numpy.ma.getmaskarray(keys)");
    }
    return is == 0 ? 0 : -1;
}

/* Whether a float or complex dtype is NumPy's longdouble or clongdouble;
 * -1 with an exception. */
static int is_long_double(PyObject* dtype) {
    PyObject* code = PyObject_GetAttrString(dtype, "char");
    if (code == NULL) {
        return -1;
    }
    if (!PyUnicode_Check(code) || PyUnicode_GET_LENGTH(code) != 1) {
        Py_DECREF(code);
        return 0;
    }
    Py_UCS4 c = PyUnicode_READ_CHAR(code, 0);
    Py_DECREF(code);
    return c == 'g' || c == 'G';
}

/* An array as `count` keys of `width` bytes, little-endian and contiguous
 * (copied when it is neither), and which of the layouts reads them. */
static int take_plain_array(batch* b, PyObject* numpy, PyObject* keys) {
    PyObject* ndim = PyObject_GetAttrString(keys, "ndim");
    long dimensions = ndim == NULL ? -1 : PyLong_AsLong(ndim);
    Py_XDECREF(ndim);
    if (dimensions == -1 && PyErr_Occurred()) {
        return -1;
    }
    if (dimensions != 1) {
        PyErr_Format(PyExc_ValueError, "keys must be a 1-dimensional array, not %ld-dimensional",
                     dimensions);
        return -1;
    }
    PyObject* dtype = PyObject_GetAttrString(keys, "dtype");
    PyObject* kind = dtype == NULL ? NULL : PyObject_GetAttrString(dtype, "kind");
    if (kind == NULL || !PyUnicode_Check(kind)) {
        Py_XDECREF(dtype);
        Py_XDECREF(kind);
        return -1;
    }
    Py_UCS4 k = PyUnicode_GET_LENGTH(kind) == 1 ? PyUnicode_READ_CHAR(kind, 0) : 0;
    Py_DECREF(kind);
    if (k == 'O') {
        Py_DECREF(dtype);
        return take_object_array(b, numpy, keys);
    }
    /* V: raw bytes, unless it has fields (whose padding is no part of a key). */
    PyObject* fields = k == 'V' ? PyObject_GetAttrString(dtype, "names") : NULL;
    if (k == 'V' && fields == NULL) {
        Py_DECREF(dtype);
        return -1;
    }
    int structured = fields != NULL && fields != Py_None;
    Py_XDECREF(fields);
    if (k == 0 || strchr("biufcmMSUV", (int)k) == NULL || structured) {
        PyErr_Format(PyExc_TypeError,
                     "keys of dtype %R cannot be hashed: numbers, S, U, V and object arrays can",
                     dtype);
        Py_DECREF(dtype);
        return -1;
    }
    /* A long double's bytes are the host's format, and x86's 10 bytes in 16
     * leave padding that arithmetic does not clear: equal values would
     * differ as keys. */
    int long_double = k == 'f' || k == 'c' ? is_long_double(dtype) : 0;
    if (long_double != 0) {
        if (long_double == 1) {
            PyErr_Format(PyExc_TypeError,
                         "keys of dtype %R cannot be hashed: a long double's padding is no "
                         "part of its value (cast the keys to float64 or complex128)",
                         dtype);
        }
        Py_DECREF(dtype);
        return -1;
    }
    b->layout = k == 'S' ? STRIPPED_BYTES : k == 'U' ? UCS4_TEXT : FIXED;
    PyObject* little = PyObject_CallMethod(dtype, "newbyteorder", "s", "<");
    Py_DECREF(dtype);
    if (little == NULL) {
        return -1;
    }
    /* The same array when it is already contiguous and little-endian. */
    b->array = PyObject_CallMethod(numpy, "ascontiguousarray", "OO", keys, little);
    Py_DECREF(little);
    PyObject* itemsize = b->array == NULL ? NULL : PyObject_GetAttrString(b->array, "itemsize");
    Py_ssize_t width = itemsize == NULL ? -1 : PyLong_AsSsize_t(itemsize);
    Py_XDECREF(itemsize);
    b->count = b->array == NULL ? -1 : PyObject_Length(b->array);
    if (width < 0 || b->count < 0) {
        return -1;
    }
    b->width = (uint64_t)width;
    if (width == 0 || b->count == 0) {
        b->layout = FIXED; /* every key empty, or none */
        return 0;
    }
    /* As bytes: NumPy exports no buffer of datetimes. */
    PyObject* bytes = PyObject_CallMethod(b->array, "view", "s", "u1");
    if (bytes == NULL) {
        return -1;
    }
    int got = PyObject_GetBuffer(bytes, &b->keys, PyBUF_C_CONTIGUOUS);
    Py_DECREF(bytes);
    if (got < 0) {
        return -1;
    }
    b->has_keys = 1;
    return 0;
}

/* The array as a plain ndarray first: a subclass's dtype or ndim may say
 * what its memory does not hold (an object dtype over integers would have
 * them read as pointers). */
static int take_array(batch* b, PyObject* numpy, PyObject* keys) {
    PyObject* ndarray = PyObject_GetAttrString(numpy, "ndarray");
    if (ndarray == NULL) {
        return -1;
    }
    int exact = (PyObject*)Py_TYPE(keys) == ndarray;
    Py_DECREF(ndarray);
    PyObject* plain = keys;
    if (exact) {
        Py_INCREF(plain);
    } else if (refuse_masked(numpy, keys) < 0 ||
               (plain = PyObject_CallMethod(numpy, "asarray", "O", keys)) == NULL) {
        return -1;
    }
    int taken = take_plain_array(b, numpy, plain);
    Py_DECREF(plain);
    return taken;
}

/* seed=: an int for every key, or a buffer of one per key. NumPy's integer
 * scalars have both forms: they are ints here, as in the one-key calls. */
static int take_seeds(batch* b, PyObject* seed) {
    if (seed == NULL) {
        return 0;
    }
    PyObject* numpy = NULL;
    int array = 0;
    if (PyObject_CheckBuffer(seed) && PyIndex_Check(seed) &&
        (array = is_numpy_array(seed, &numpy)) < 0) {
        return -1;
    }
    Py_XDECREF(numpy);
    if (array) { /* a 0-d array is one number, as NumPy's scalars are */
        PyObject* ndim = PyObject_GetAttrString(seed, "ndim");
        long dimensions = ndim == NULL ? -1 : PyLong_AsLong(ndim);
        Py_XDECREF(ndim);
        if (dimensions == -1 && PyErr_Occurred()) {
            return -1;
        }
        array = dimensions != 0;
    }
    if (PyObject_CheckBuffer(seed) && (array || !PyIndex_Check(seed))) {
        if (get_words(seed, PyBUF_SIMPLE, b->count, "seed", &b->seeds) < 0) {
            return -1;
        }
        b->has_seeds = 1;
        return 0;
    }
    if (!PyIndex_Check(seed)) {
        PyErr_Format(PyExc_TypeError,
                     "seed must be an int or a buffer of one uint64 per key, not %.100s",
                     Py_TYPE(seed)->tp_name);
        return -1;
    }
    return get_seed(seed, &b->seed);
}

/* valid=: count flags, any nonzero byte a present key, made a bitmap. */
static int take_validity(batch* b, PyObject* valid) {
    if (valid == NULL || valid == Py_None) {
        return 0;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(valid, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
        return -1;
    }
    const char* format = view.format == NULL ? "B" : view.format;
    if (view.itemsize != 1 || *format == 0 || strchr("?Bbc", *format) == NULL || format[1] != 0) {
        PyErr_Format(PyExc_TypeError, "valid must hold one flag per key (bool or uint8), not '%s'",
                     format);
        PyBuffer_Release(&view);
        return -1;
    }
    if (view.len != b->count) {
        PyErr_Format(PyExc_ValueError, "valid holds %zd flags for %zd keys", view.len, b->count);
        PyBuffer_Release(&view);
        return -1;
    }
    b->bitmap = PyMem_Calloc((size_t)b->count / 8 + 1, 1);
    if (b->bitmap == NULL) {
        PyBuffer_Release(&view);
        PyErr_NoMemory();
        return -1;
    }
    const unsigned char* present = view.buf;
    for (Py_ssize_t i = 0; i < b->count; ++i) {
        b->bitmap[i / 8] |= (uint8_t)((present[i] != 0) << (i % 8));
    }
    PyBuffer_Release(&view);
    return 0;
}

/* out=, checked against what the call reads; or a new array of results. */
static int take_out(batch* b, PyObject* out) {
    Py_ssize_t words = b->count * (b->wide ? 2 : 1);
    if (out == NULL || out == Py_None) {
        PyObject* numpy = import_numpy();
        if (numpy == NULL) {
            return -1;
        }
        if (numpy != Py_None) {
            b->result = b->wide
                            ? PyObject_CallMethod(numpy, "empty", "(nn)s", b->count, 2, "uint64")
                            : PyObject_CallMethod(numpy, "empty", "ns", b->count, "uint64");
        } else {
            PyObject* module = PyImport_ImportModule("array");
            PyObject* one =
                module == NULL ? NULL : PyObject_CallMethod(module, "array", "s[i]", "Q", 0);
            b->result = one == NULL ? NULL : PySequence_Repeat(one, words);
            Py_XDECREF(one);
            Py_XDECREF(module);
        }
        Py_DECREF(numpy);
        if (b->result == NULL) {
            return -1;
        }
        out = b->result;
    } else {
        Py_INCREF(out);
        b->result = out;
    }
    if (get_words(out, PyBUF_WRITABLE, words, "out", &b->out) < 0) {
        return -1;
    }
    b->has_out = 1;
    const Py_ssize_t length = b->out.len;
    const Py_ssize_t pointers = b->objects == NULL ? 0 : b->count * (Py_ssize_t)sizeof(PyObject*);
    if ((b->has_keys && ranges_overlap(b->out.buf, length, b->keys.buf, b->keys.len)) ||
        ranges_overlap(b->out.buf, length, b->objects, pointers)) {
        PyErr_SetString(PyExc_ValueError, "out overlaps the keys");
        return -1;
    }
    if (b->has_seeds && ranges_overlap(b->out.buf, length, b->seeds.buf, b->seeds.len) &&
        (b->wide || b->out.buf != b->seeds.buf)) {
        PyErr_SetString(PyExc_ValueError,
                        b->wide ? "the 128-bit results cannot be written over the seeds"
                                : "out overlaps the seeds without being them");
        return -1;
    }
    return 0;
}

typedef void pointers_call(uint64_t*, const void* const*, const uint64_t*, size_t, uint64_t,
                           const uint64_t*, const uint8_t*, uint64_t);
typedef size_t offsets_call(uint64_t*, const void*, uint64_t, const uint64_t*, size_t, uint64_t,
                            const uint64_t*, const uint8_t*, uint64_t);

/* Hashes keys [start, start + n) given as pointers and lengths. */
static void hash_pointers(const batch* b, Py_ssize_t start, Py_ssize_t n,
                          const void* const* pointers, const uint64_t* lengths) {
    pointers_call* call = b->wide ? hash2_batch128_pointers : hash2_batch_pointers;
    const uint64_t* seeds = seeds_of(b);
    call(out_of(b) + start * (b->wide ? 2 : 1), pointers, lengths, (size_t)n, b->seed,
         seeds == NULL ? NULL : seeds + start, b->bitmap, (uint64_t)start);
}

/* Appends code point c as UTF-8; 0 for one UTF-8 has no form for (a
 * surrogate, or past U+10FFFF). */
static int put_utf8(uint32_t c, unsigned char** to) {
    unsigned char* p = *to;
    if (c < 0x80) {
        *p++ = (unsigned char)c;
    } else if (c < 0x800) {
        *p++ = (unsigned char)(0xC0 | c >> 6);
        *p++ = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c < 0xE000) {
            return 0;
        }
        *p++ = (unsigned char)(0xE0 | c >> 12);
        *p++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        *p++ = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        *p++ = (unsigned char)(0xF0 | c >> 18);
        *p++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
        *p++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        *p++ = (unsigned char)(0x80 | (c & 0x3F));
    } else {
        return 0;
    }
    *to = p;
    return 1;
}

/* The most bytes the UTF-8 of `length` code points of a str of `kind` takes. */
static size_t utf8_bound(int kind, Py_ssize_t length) {
    return (size_t)length * (kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4);
}

/* Writes the UTF-8 of a str's code points (its canonical one, two or four
 * bytes each) at *to and moves *to past it; 0 for a surrogate. The str is
 * only read: asking CPython for its UTF-8 would keep a copy on the object
 * for the object's life. */
static int encode_str(int kind, const void* data, Py_ssize_t length, unsigned char** to) {
    unsigned char* p = *to;
    if (kind == PyUnicode_1BYTE_KIND) {
        const Py_UCS1* s = data;
        for (Py_ssize_t i = 0; i < length; ++i) {
            if (s[i] < 0x80) {
                *p++ = s[i];
            } else {
                *p++ = (unsigned char)(0xC0 | s[i] >> 6);
                *p++ = (unsigned char)(0x80 | (s[i] & 0x3F));
            }
        }
    } else if (kind == PyUnicode_2BYTE_KIND) {
        const Py_UCS2* s = data;
        for (Py_ssize_t i = 0; i < length; ++i) {
            if (!put_utf8(s[i], &p)) {
                return 0;
            }
        }
    } else {
        const Py_UCS4* s = data;
        for (Py_ssize_t i = 0; i < length; ++i) {
            if (!put_utf8(s[i], &p)) {
                return 0;
            }
        }
    }
    *to = p;
    return 1;
}

/* Whether a str needs PyUnicode_READY, which makes its canonical form (only
 * the legacy strings of the deprecated wchar_t API lack it; Python 3.12
 * has none). */
static int make_ready(PyObject* text) {
#if PY_VERSION_HEX < 0x030C0000
    return PyUnicode_READY(text);
#else
    (void)text;
    return 0;
#endif
}

/* A list's or tuple's keys, gathered chunk by chunk under the GIL. Bytes
 * and str are read in place. Taking another object's buffer can run code
 * that drops a key gathered before it, and with the GIL released any
 * thread can: from then on, the chunk's keys are held (with their buffers)
 * until they are hashed. The GIL is released when a chunk's bytes reach the
 * one-key calls' threshold. */
typedef struct {
    const void* pointers[CHUNK];
    uint64_t lengths[CHUNK];
    PyObject* keys[CHUNK]; /* null for a missing key */
    Py_ssize_t gathered;
    int held;
    Py_buffer* views;
    Py_ssize_t viewed;
    uint64_t bytes;
    /* The UTF-8 of the chunk's non-ASCII str keys, made here: key
     * encoded[e]'s bytes start at text + encoded_at[e] (the buffer may move
     * as it grows, so the pointers are set once the chunk is gathered). */
    unsigned char* text;
    size_t text_size;
    size_t text_used;
    Py_ssize_t encoded[CHUNK];
    size_t encoded_at[CHUNK];
    Py_ssize_t encoded_count;
} chunk;

/* A chunk ends early once this much UTF-8 has been made for it. */
#define TEXT_CHUNK (1024 * 1024)

static void hold_chunk(chunk* c) {
    if (!c->held) {
        for (Py_ssize_t j = 0; j < c->gathered; ++j) {
            Py_XINCREF(c->keys[j]);
        }
        c->held = 1;
    }
}

static void drop_chunk(chunk* c) {
    for (Py_ssize_t j = 0; j < c->viewed; ++j) {
        PyBuffer_Release(&c->views[j]);
    }
    if (c->held) {
        for (Py_ssize_t j = 0; j < c->gathered; ++j) {
            Py_XDECREF(c->keys[j]);
        }
    }
    c->gathered = c->viewed = 0;
    c->held = 0;
    c->bytes = 0;
    c->text_used = 0;
    c->encoded_count = 0;
}

/* Key j's UTF-8, appended to the chunk's text; -1 with an exception. */
static int encode_key(chunk* c, Py_ssize_t j, PyObject* key, Py_ssize_t* length) {
    if (make_ready(key) < 0) {
        return -1;
    }
    const int kind = PyUnicode_KIND(key);
    const size_t bound = utf8_bound(kind, PyUnicode_GET_LENGTH(key));
    if (bound > c->text_size - c->text_used) {
        size_t size = c->text_size == 0 ? 4096 : c->text_size;
        while (size - c->text_used < bound) {
            size *= 2;
        }
        unsigned char* grown = PyMem_Realloc(c->text, size);
        if (grown == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        c->text = grown;
        c->text_size = size;
    }
    unsigned char* start = c->text + c->text_used;
    unsigned char* end = start;
    if (!encode_str(kind, PyUnicode_DATA(key), PyUnicode_GET_LENGTH(key), &end)) {
        /* A lone surrogate: the error str.encode() raises, from a copy that
         * is not kept. */
        PyObject* encoded = PyUnicode_AsUTF8String(key);
        Py_XDECREF(encoded);
        if (encoded != NULL) {
            PyErr_SetString(PyExc_ValueError, "a str key has no UTF-8 form");
        }
        return -1;
    }
    c->encoded[c->encoded_count] = j;
    c->encoded_at[c->encoded_count++] = c->text_used;
    c->text_used += (size_t)(end - start);
    *length = end - start;
    return 0;
}

/* Points the chunk's encoded keys at their bytes, where the text is now. */
static void point_at_text(chunk* c) {
    for (Py_ssize_t e = 0; e < c->encoded_count; ++e) {
        c->pointers[c->encoded[e]] = c->text + c->encoded_at[e];
    }
}

/* Whether a key other than str, bytes and None is a missing value: one of
 * b->markers, a float NaN, or what b->is_missing says; -1 with an
 * exception. */
static int is_missing_value(const batch* b, PyObject* key) {
    for (Py_ssize_t m = 0; m < PyTuple_GET_SIZE(b->markers); ++m) {
        if (key == PyTuple_GET_ITEM(b->markers, m)) {
            return 1;
        }
    }
    if (PyFloat_Check(key)) {
        const double v = PyFloat_AS_DOUBLE(key);
        if (v != v) {
            return 1;
        }
    }
    PyObject* answer = PyObject_CallOneArg(b->is_missing, key);
    if (answer == NULL) {
        return -1;
    }
    const int is = answer == Py_True ? 1 : answer == Py_False ? 0 : PyObject_IsTrue(answer);
    Py_DECREF(answer);
    return is;
}

static int mark_missing(batch* b, Py_ssize_t i) {
    const size_t size = (size_t)b->count / 8 + 1;
    if (b->bitmap == NULL) {
        if ((b->bitmap = PyMem_Malloc(size)) == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        memset(b->bitmap, 0xFF, size);
    }
    b->bitmap[i / 8] &= (uint8_t) ~(1u << (i % 8));
    return 0;
}

/* Adds key i to the chunk; -1 with an exception for a key that is none. */
static int gather_key(batch* b, chunk* c, Py_ssize_t i) {
    Py_ssize_t j = c->gathered;
    c->keys[j] = NULL;
    c->pointers[j] = NULL;
    c->lengths[j] = 0;
    if (b->bitmap != NULL && !((b->bitmap[i / 8] >> (i % 8)) & 1)) {
        c->gathered = j + 1;
        return 0;
    }
    if (b->objects == NULL && i >= PySequence_Fast_GET_SIZE(b->sequence)) {
        PyErr_SetString(PyExc_RuntimeError, "keys changed size during the call");
        return -1;
    }
    PyObject* key = b->objects != NULL ? b->objects[i] : PySequence_Fast_GET_ITEM(b->sequence, i);
    if (key == NULL) { /* an object array not filled in */
        key = Py_None;
    }
    Py_ssize_t length;
    if (PyBytes_CheckExact(key)) {
        c->pointers[j] = PyBytes_AS_STRING(key);
        length = PyBytes_GET_SIZE(key);
    } else if (PyUnicode_Check(key)) {
        if (PyUnicode_IS_COMPACT_ASCII(key)) {
            c->pointers[j] = PyUnicode_DATA(key);
            length = PyUnicode_GET_LENGTH(key);
        } else if (encode_key(c, j, key, &length) < 0) {
            return -1;
        }
    } else if (key == Py_None) {
        c->gathered = j + 1;
        return mark_missing(b, i);
    } else if (b->is_missing != NULL && !PyBytes_Check(key)) {
        const int missing = is_missing_value(b, key);
        if (missing == 0) {
            PyErr_Format(PyExc_TypeError, "keys[%zd] is %.100s: str, bytes and missing values are keys",
                         i, Py_TYPE(key)->tp_name);
        }
        c->gathered = j + 1;
        return missing == 1 ? mark_missing(b, i) : -1;
    } else {
        if (c->views == NULL && (c->views = PyMem_New(Py_buffer, CHUNK)) == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        hold_chunk(c);
        Py_INCREF(key); /* the code its buffer runs may drop it too */
        c->keys[j] = key;
        c->gathered = j + 1;
        input in;
        if (get_input(key, &in) < 0) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Format(PyExc_TypeError,
                             "keys[%zd] is %.100s: bytes-like objects, str and None are keys", i,
                             Py_TYPE(key)->tp_name);
            }
            return -1;
        }
        c->pointers[j] = in.data;
        length = in.length;
        if (in.has_view) {
            c->views[c->viewed++] = in.view;
        }
    }
    if (c->keys[j] == NULL && c->held) { /* a bytes or str key, in a chunk held already */
        Py_INCREF(key);
    }
    c->keys[j] = key;
    c->lengths[j] = (uint64_t)length;
    c->bytes += (uint64_t)length;
    c->gathered = j + 1;
    return 0;
}

static int hash_sequence(batch* b) {
    chunk* c = PyMem_Malloc(sizeof *c);
    if (c == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    c->views = NULL;
    c->gathered = c->viewed = 0;
    c->held = 0;
    c->bytes = 0;
    c->text = NULL;
    c->text_size = c->text_used = 0;
    c->encoded_count = 0;
    int failed = 0;
    for (Py_ssize_t start = 0, n = 0; start < b->count && !failed; start += n) {
        const Py_ssize_t end = b->count - start < CHUNK ? b->count : start + CHUNK;
        Py_ssize_t i = start;
        while (i < end && !failed && c->text_used < TEXT_CHUNK) {
            failed = gather_key(b, c, i++) < 0;
        }
        n = i - start;
        point_at_text(c);
        if (failed) {
        } else if (c->bytes >= RELEASE_GIL_AT) {
            hold_chunk(c);
            Py_BEGIN_ALLOW_THREADS hash_pointers(b, start, n, c->pointers, c->lengths);
            Py_END_ALLOW_THREADS
        } else {
            hash_pointers(b, start, n, c->pointers, c->lengths);
        }
        drop_chunk(c);
    }
    PyMem_Free(c->text);
    PyMem_Free(c->views);
    PyMem_Free(c);
    return failed ? -1 : 0;
}

/* Whether any of keys [start, start + n) of an S array ends in NUL. */
static int any_padded(const batch* b, Py_ssize_t start, Py_ssize_t n) {
    const unsigned char* last =
        (const unsigned char*)b->keys.buf + (uint64_t)start * b->width + b->width - 1;
    int padded = 0;
    for (Py_ssize_t j = 0; j < n; ++j) {
        padded |= last[(uint64_t)j * b->width] == 0;
    }
    return padded;
}

static void hash_fixed_run(const batch* b, Py_ssize_t start, Py_ssize_t n, const uint64_t* seeds) {
    (b->wide ? hash2_batch128_fixed : hash2_batch_fixed)(
        out_of(b) + start * (b->wide ? 2 : 1),
        (const unsigned char*)b->keys.buf + (uint64_t)start * b->width, b->width, (size_t)n,
        b->seed, seeds, b->bitmap, (uint64_t)start);
}

/* S keys: each without its trailing NULs. A chunk where no key has one is
 * hashed as fixed-width keys. Where the chunk before had none, a chunk is
 * hashed so first, which also brings it into cache for the check, and
 * again key by key if the check finds a NUL (with the seeds kept aside when
 * the results go over them); after a chunk that had one, it is checked
 * first. */
static void hash_stripped_bytes(const batch* b) {
    const void* pointers[CHUNK];
    uint64_t lengths[CHUNK];
    uint64_t kept[CHUNK];
    const unsigned char* data = b->keys.buf;
    const uint64_t* seeds = seeds_of(b);
    const int over_seeds = seeds != NULL && (const void*)seeds == (const void*)out_of(b);
    int padded = 0;
    for (Py_ssize_t start = 0; start < b->count; start += CHUNK) {
        Py_ssize_t n = b->count - start < CHUNK ? b->count - start : CHUNK;
        const uint64_t* chunk_seeds = seeds == NULL ? NULL : seeds + start;
        if (!padded) {
            if (over_seeds) {
                memcpy(kept, chunk_seeds, (size_t)n * sizeof kept[0]);
                chunk_seeds = kept;
            }
            hash_fixed_run(b, start, n, chunk_seeds);
            if (!(padded = any_padded(b, start, n))) {
                continue;
            }
        } else if (!(padded = any_padded(b, start, n))) {
            hash_fixed_run(b, start, n, chunk_seeds);
            continue;
        }
        for (Py_ssize_t j = 0; j < n; ++j) {
            const unsigned char* key = data + (uint64_t)(start + j) * b->width;
            uint64_t length = b->width;
            while (length > 0 && key[length - 1] == 0) {
                --length;
            }
            pointers[j] = key;
            lengths[j] = length;
        }
        (b->wide ? hash2_batch128_pointers : hash2_batch_pointers)(
            out_of(b) + start * (b->wide ? 2 : 1), pointers, lengths, (size_t)n, b->seed,
            chunk_seeds, b->bitmap, (uint64_t)start);
    }
}

/* Appends the UTF-8 of a little-endian UCS4 key without its trailing NULs;
 * 0 for a code point UTF-8 has no form for (a surrogate, or past U+10FFFF). */
static int utf8_of_ucs4(const unsigned char* key, uint64_t code_points, unsigned char** to) {
    while (code_points > 0) {
        const unsigned char* last = key + 4 * (code_points - 1);
        if (last[0] | last[1] | last[2] | last[3]) {
            break;
        }
        --code_points;
    }
    unsigned char* p = *to;
    for (uint64_t i = 0; i < code_points; ++i, key += 4) {
        const uint32_t c = (uint32_t)key[0] | (uint32_t)key[1] << 8 | (uint32_t)key[2] << 16 |
                           (uint32_t)key[3] << 24;
        if (!put_utf8(c, &p)) {
            return 0;
        }
    }
    *to = p;
    return 1;
}

/* U keys, encoded a chunk at a time into `text` (room for `per_chunk` keys:
 * UTF-8 takes at most the 4 bytes a code point has in UCS4). Returns the
 * index of a key that has no UTF-8 form, else -1. */
static Py_ssize_t hash_ucs4_text(const batch* b, unsigned char* text, Py_ssize_t per_chunk) {
    uint64_t offsets[CHUNK + 1];
    offsets_call* call = b->wide ? hash2_batch128_offsets64 : hash2_batch_offsets64;
    const uint64_t* seeds = seeds_of(b);
    const unsigned char* data = b->keys.buf;
    for (Py_ssize_t start = 0; start < b->count; start += per_chunk) {
        Py_ssize_t n = b->count - start < per_chunk ? b->count - start : per_chunk;
        unsigned char* end = text;
        offsets[0] = 0;
        for (Py_ssize_t j = 0; j < n; ++j) {
            Py_ssize_t i = start + j;
            int present = b->bitmap == NULL || ((b->bitmap[i / 8] >> (i % 8)) & 1);
            if (present && !utf8_of_ucs4(data + (uint64_t)i * b->width, b->width / 4, &end)) {
                return i;
            }
            offsets[j + 1] = (uint64_t)(end - text);
        }
        call(out_of(b) + start * (b->wide ? 2 : 1), text, offsets[n], offsets, (size_t)n, b->seed,
             seeds == NULL ? NULL : seeds + start, b->bitmap, (uint64_t)start);
    }
    return -1;
}

static void hash_fixed(const batch* b) {
    static const unsigned char none[1] = {0};
    (b->wide ? hash2_batch128_fixed : hash2_batch_fixed)(
        out_of(b), b->has_keys ? b->keys.buf : none, b->width, (size_t)b->count, b->seed,
        seeds_of(b), b->bitmap, 0);
}

/* The layouts that touch no Python object, with the GIL released from the
 * one-key calls' threshold on. */
static int hash_array(batch* b) {
    unsigned char* text = NULL;
    Py_ssize_t per_chunk = CHUNK;
    if (b->layout == UCS4_TEXT) {
        if (b->width / 4 > 0 && (Py_ssize_t)(65536 / b->width) < per_chunk) {
            per_chunk = 65536 / (Py_ssize_t)b->width > 0 ? 65536 / (Py_ssize_t)b->width : 1;
        }
        text = PyMem_Malloc((size_t)(per_chunk * (Py_ssize_t)b->width) + 1);
        if (text == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    Py_ssize_t refused = -1;
    int release = (uint64_t)b->count * b->width >= RELEASE_GIL_AT;
    PyThreadState* state = release ? PyEval_SaveThread() : NULL;
    switch (b->layout) {
    case FIXED: hash_fixed(b); break;
    case STRIPPED_BYTES: hash_stripped_bytes(b); break;
    case UCS4_TEXT: refused = hash_ucs4_text(b, text, per_chunk); break;
    case SEQUENCE: break;
    }
    if (state != NULL) {
        PyEval_RestoreThread(state);
    }
    PyMem_Free(text);
    if (refused >= 0) {
        /* A surrogate's own encoding raises the error str.encode() would;
         * a code point past U+10FFFF makes no str at all. */
        PyObject* key = PySequence_GetItem(b->array, refused);
        PyObject* encoded = key == NULL ? NULL : PyUnicode_AsUTF8String(key);
        Py_XDECREF(key);
        Py_XDECREF(encoded);
        if (encoded == NULL && PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
            return -1;
        }
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "keys[%zd] has no UTF-8 form", refused);
        return -1;
    }
    return 0;
}

/* atonce64_many(keys, seed=0, *, valid=None, out=None) and the 128-bit form. */
static PyObject* run_many(int wide, PyObject* keys, PyObject* seed, PyObject* valid, PyObject* out,
                          PyObject* markers, PyObject* is_missing) {
    batch b;
    memset(&b, 0, sizeof b);
    b.wide = wide;
    b.markers = markers;
    b.is_missing = is_missing;
    PyObject* numpy = NULL;
    int failed = 0;
    if (PyList_Check(keys) || PyTuple_Check(keys)) {
        b.layout = SEQUENCE;
        Py_INCREF(keys);
        b.sequence = keys;
        b.count = PySequence_Fast_GET_SIZE(keys);
    } else {
        int is = is_numpy_array(keys, &numpy);
        if (is == 0) {
            PyErr_Format(PyExc_TypeError,
                         "keys must be a list, a tuple or a NumPy array, not %.100s",
                         Py_TYPE(keys)->tp_name);
        }
        failed = is != 1 || take_array(&b, numpy, keys) < 0;
        Py_XDECREF(numpy);
    }
    /* 2 * 8 bytes a key must fit a Py_ssize_t: zero-width keys take no
     * memory, so an array of them can have any length. */
    if (!failed && b.count > PY_SSIZE_T_MAX / 16) {
        PyErr_Format(PyExc_OverflowError, "too many keys (%zd)", b.count);
        failed = 1;
    }
    failed = failed || take_seeds(&b, seed) < 0 || take_validity(&b, valid) < 0 ||
             take_out(&b, out) < 0 ||
             (b.layout == SEQUENCE ? hash_sequence(&b) : hash_array(&b)) < 0;
    PyObject* result = failed ? NULL : b.result;
    Py_XINCREF(result);
    release_batch(&b);
    return result;
}

static PyObject* call_many(int wide, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"keys", "seed", "valid", "out", NULL};
    PyObject *keys, *seed = NULL, *valid = NULL, *out = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs,
                                     wide ? "O|O$OO:atonce128_many" : "O|O$OO:atonce64_many",
                                     keywords, &keys, &seed, &valid, &out)) {
        return NULL;
    }
    return run_many(wide, keys, seed, valid, out, NULL, NULL);
}

/* _many_with_missing_values(wide, keys, seed, out, markers, is_missing):
 * atonce64_many (wide false) or atonce128_many of a list or object array
 * of str or bytes keys among missing values, which are None, the objects
 * of the tuple `markers` (by identity), float NaN, and any other object for
 * which is_missing(object) is true; anything else raises TypeError. For
 * hash2.pandas, whose object columns mark missing values so: no pass to
 * find them beside the batch call's own. */
static PyObject* many_with_missing_values(PyObject* module, PyObject* args) {
    (void)module;
    int wide;
    PyObject *keys, *seed, *out, *markers, *is_missing;
    if (!PyArg_ParseTuple(args, "pOOOO!O:_many_with_missing_values", &wide, &keys, &seed, &out,
                          &PyTuple_Type, &markers, &is_missing)) {
        return NULL;
    }
    if (!PyCallable_Check(is_missing)) {
        PyErr_SetString(PyExc_TypeError, "is_missing must be callable");
        return NULL;
    }
    return run_many(wide, keys, seed, NULL, out, markers, is_missing);
}

static PyObject* atonce64_many(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    return call_many(0, args, kwargs);
}

static PyObject* atonce128_many(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    return call_many(1, args, kwargs);
}

/* --- Buckets ------------------------------------------------------------ */

/* Whether a buffer's items are native 64-bit signed integers (NumPy's int64
 * is 'l' on LP64 hosts, array('q') 'q'). */
static int is_native_i64(const Py_buffer* view) {
    const char* format = view->format == NULL ? "B" : view->format;
    if (*format == '@' || *format == '=' || (*format == '<' && host_is_little_endian()) ||
        ((*format == '>' || *format == '!') && !host_is_little_endian())) {
        ++format;
    }
    return view->itemsize == 8 && (strcmp(format, "q") == 0 || strcmp(format, "l") == 0);
}

/* The high word of the 128-bit product h * n: one instruction where the
 * compiler has 128-bit integers (a GNU extension in C). */
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 product128;
#endif
static uint64_t multiply_high(uint64_t h, uint64_t n) {
#if defined(__SIZEOF_INT128__)
    return (uint64_t)(((product128)h * n) >> 64);
#else
    const uint64_t h_hi = h >> 32, h_lo = h & 0xFFFFFFFFu, n_hi = n >> 32, n_lo = n & 0xFFFFFFFFu;
    const uint64_t lo_lo = h_lo * n_lo, lo_hi = h_lo * n_hi, hi_lo = h_hi * n_lo;
    const uint64_t middle = (lo_lo >> 32) + (lo_hi & 0xFFFFFFFFu) + (hi_lo & 0xFFFFFFFFu);
    return h_hi * n_hi + (lo_hi >> 32) + (hi_lo >> 32) + (middle >> 32);
#endif
}

static uint64_t word_at(const unsigned char* words, Py_ssize_t i) {
    uint64_t w;
    memcpy(&w, words + 8 * i, 8);
    return w;
}

static void put_bucket(unsigned char* out, Py_ssize_t i, int64_t b) {
    memcpy(out + 8 * i, &b, 8);
}

/* Keys in flight at once in jump_all. */
#define JUMP_LANES 8

/* Lamping and Veach's jump consistent hash of each of `count` keys, their
 * listing exactly: b = -1, j = 0; while j < n: b = j, key = key *
 * 2862933555777941757 + 1, j = (int64)((b + 1) * (2^31 / ((key >> 33) + 1)))
 * in double precision. One key's steps are a chain, each waiting for the
 * division before, so JUMP_LANES keys are stepped in turn, their chains
 * overlapping; a lane whose key is done takes the next key (3x the
 * key-by-key loop's rate). Every j stays below 2^62, as b < n <= 2^31. Key i
 * is read before bucket i is written, so out may be the keys' own words. */
static void jump_all(const unsigned char* keys, unsigned char* out, Py_ssize_t count, int64_t n) {
    uint64_t key[JUMP_LANES];
    int64_t b[JUMP_LANES], j[JUMP_LANES];
    Py_ssize_t which[JUMP_LANES]; /* the lane's key, or -1 */
    for (int l = 0; l < JUMP_LANES; ++l) {
        key[l] = 0;
        b[l] = -1;
        j[l] = n; /* done, with no key */
        which[l] = -1;
    }
    Py_ssize_t next = 0, done = 0;
    while (done < count) {
        for (int l = 0; l < JUMP_LANES; ++l) {
            if (j[l] >= n) {
                if (which[l] >= 0) {
                    put_bucket(out, which[l], b[l]);
                    ++done;
                    which[l] = -1;
                }
                if (next == count) {
                    continue;
                }
                which[l] = next;
                key[l] = word_at(keys, next++);
                b[l] = -1;
                j[l] = 0;
            }
            b[l] = j[l];
            key[l] = key[l] * 2862933555777941757ULL + 1;
            j[l] = (int64_t)((double)(b[l] + 1) *
                             ((double)(1LL << 31) / (double)((key[l] >> 33) + 1)));
        }
    }
}

enum bucketing { PARTITION, JUMP };

/* Bucket numbers of `count` hashes into out, one pass; out may be the
 * hashes' own words. */
static void fill_buckets(enum bucketing how, const unsigned char* hashes, unsigned char* out,
                         Py_ssize_t count, uint64_t n) {
    if (how == JUMP) {
        jump_all(hashes, out, count, (int64_t)n);
        return;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        put_bucket(out, i, (int64_t)multiply_high(word_at(hashes, i), n));
    }
}

/* _partition(hashes, n, out=None) and _jump(...): hashes a contiguous buffer
 * of native uint64, n checked by the caller (hash2.pandas), out a writable
 * buffer of as many native int64 (a new NumPy array where None). Returns
 * out. */
static PyObject* call_buckets(enum bucketing how, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"hashes", "n", "out", NULL};
    PyObject *hashes, *count_object, *out = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, how == PARTITION ? "OO|O:_partition" : "OO|O:_jump",
                                     keywords, &hashes, &count_object, &out)) {
        return NULL;
    }
    PyObject* index = PyNumber_Index(count_object);
    const unsigned long long n = index == NULL ? 0 : PyLong_AsUnsignedLongLong(index);
    Py_XDECREF(index);
    const unsigned long long limit = how == PARTITION ? 1ULL << 63 : 0x7FFFFFFFu;
    if (n == 0 || n > limit) {
        if (index == NULL || !PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "n must be in 1 .. %llu", limit);
        }
        return NULL;
    }
    Py_buffer in;
    if (PyObject_GetBuffer(hashes, &in, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
        return NULL;
    }
    if (!is_native_u64(&in)) {
        PyErr_Format(PyExc_TypeError, "hashes must hold uint64 (format 'Q'), not '%s'",
                     in.format == NULL ? "B" : in.format);
        PyBuffer_Release(&in);
        return NULL;
    }
    const Py_ssize_t count = in.len / 8;
    PyObject* result = NULL;
    if (out == Py_None) {
        PyObject* numpy = PyImport_ImportModule("numpy");
        result = numpy == NULL ? NULL : PyObject_CallMethod(numpy, "empty", "ns", count, "int64");
        Py_XDECREF(numpy);
    } else {
        Py_INCREF(out);
        result = out;
    }
    Py_buffer to;
    if (result == NULL ||
        PyObject_GetBuffer(result, &to, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) < 0) {
        PyBuffer_Release(&in);
        Py_XDECREF(result);
        return NULL;
    }
    int failed = 1;
    if (!is_native_i64(&to)) {
        PyErr_Format(PyExc_TypeError, "out must hold int64 (format 'q'), not '%s'",
                     to.format == NULL ? "B" : to.format);
    } else if (to.len != in.len) {
        PyErr_Format(PyExc_ValueError, "out holds %zd int64 for %zd hashes", to.len / 8, count);
    } else if (to.buf != in.buf && ranges_overlap(to.buf, to.len, in.buf, in.len)) {
        PyErr_SetString(PyExc_ValueError, "out overlaps the hashes without being them");
    } else if (in.len >= RELEASE_GIL_AT) {
        Py_BEGIN_ALLOW_THREADS fill_buckets(how, in.buf, to.buf, count, n);
        Py_END_ALLOW_THREADS
        failed = 0;
    } else {
        fill_buckets(how, in.buf, to.buf, count, n);
        failed = 0;
    }
    PyBuffer_Release(&to);
    PyBuffer_Release(&in);
    if (failed) {
        Py_DECREF(result);
        return NULL;
    }
    return result;
}

static PyObject* partition_hashes(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    return call_buckets(PARTITION, args, kwargs);
}

static PyObject* jump_hashes(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    return call_buckets(JUMP, args, kwargs);
}

/* --- Stream ------------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    /* Null until an update first releases the GIL; never freed before the
     * object. */
    PyThread_type_lock lock;
    uint64_t seed_a;
    uint64_t seed_b;
    /* The record, placed on a 16-byte boundary inside `storage`. */
    unsigned char storage[sizeof(hash2_stream) + 15];
} stream_object;

static hash2_stream* record(stream_object* self) {
    uintptr_t at = (uintptr_t)self->storage;
    return (hash2_stream*)(void*)(self->storage + ((16 - at % 16) % 16));
}

/* Takes the object's lock, if it has one, without holding the GIL while it
 * waits: the holder may need the GIL to finish. */
static void enter(stream_object* self) {
    if (self->lock != NULL && !PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
}

static void leave(stream_object* self) {
    if (self->lock != NULL) {
        PyThread_release_lock(self->lock);
    }
}

/* Stream(data=b'', /, *, seed_a=DEFAULT_SEED_A, seed_b=DEFAULT_SEED_B):
 * everything is parsed and checked before the object exists, so a failed
 * call leaves nothing half set, and Stream.__new__(Stream) is Stream(). */
static PyObject* stream_update(PyObject* object, PyObject* data);

static PyObject* stream_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"", "seed_a", "seed_b", NULL};
    PyObject* data = NULL;
    PyObject* a = NULL;
    PyObject* b = NULL;
    uint64_t seed_a = DEFAULT_SEED_A;
    uint64_t seed_b = DEFAULT_SEED_B;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O$OO:Stream", keywords, &data, &a, &b) ||
        (a != NULL && get_seed(a, &seed_a) < 0) || (b != NULL && get_seed(b, &seed_b) < 0)) {
        return NULL;
    }
    stream_object* self = (stream_object*)type->tp_alloc(type, 0);
    if (self == NULL) {
        return NULL;
    }
    self->lock = NULL;
    self->seed_a = seed_a;
    self->seed_b = seed_b;
    hash2_init(record(self), seed_a, seed_b);
    if (data != NULL) {
        PyObject* done = stream_update((PyObject*)self, data);
        if (done == NULL) {
            Py_DECREF(self);
            return NULL;
        }
        Py_DECREF(done);
    }
    return (PyObject*)self;
}

static void stream_dealloc(PyObject* object) {
    stream_object* self = (stream_object*)object;
    PyTypeObject* type = Py_TYPE(object);
    if (self->lock != NULL) {
        PyThread_free_lock(self->lock);
    }
    type->tp_free(object);
    Py_DECREF(type);
}

static PyObject* stream_update(PyObject* object, PyObject* data) {
    stream_object* self = (stream_object*)object;
    input in;
    if (get_input(data, &in) < 0) {
        return NULL;
    }
    if (in.length >= RELEASE_GIL_AT) {
        if (self->lock == NULL && (self->lock = PyThread_allocate_lock()) == NULL) {
            release_input(&in);
            return PyErr_NoMemory();
        }
        Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
        hash2_update(record(self), in.data, (uint64_t)in.length);
        PyThread_release_lock(self->lock);
        Py_END_ALLOW_THREADS
    } else {
        enter(self);
        hash2_update(record(self), in.data, (uint64_t)in.length);
        leave(self);
    }
    release_input(&in);
    Py_RETURN_NONE;
}

/* Closing changes the record in place, so a copy is closed: the object can
 * be asked again and updated afterwards. */
static pair close_copy(stream_object* self, int wide) {
    hash2_stream copy;
    enter(self);
    memcpy(&copy, record(self), sizeof copy);
    leave(self);
    pair h = {0, 0};
    h.first = hash2_final(&copy, wide ? &h.second : NULL);
    return h;
}

#define DIGEST(fname, wide, form)                                     \
    static PyObject* fname(PyObject* object, PyObject* unused) {      \
        (void)unused;                                                 \
        pair h = close_copy((stream_object*)object, wide);            \
        return wide ? result_128(h, form) : result_64(h.first, form); \
    }
DIGEST(stream_intdigest, 0, AS_INT)
DIGEST(stream_hexdigest, 0, AS_HEX)
DIGEST(stream_digest, 0, AS_BYTES)
DIGEST(stream_intdigest128, 1, AS_INT)
DIGEST(stream_hexdigest128, 1, AS_HEX)
DIGEST(stream_digest128, 1, AS_BYTES)
#undef DIGEST

static PyObject* stream_copy(PyObject* object, PyObject* unused) {
    (void)unused;
    stream_object* self = (stream_object*)object;
    PyTypeObject* type = Py_TYPE(object);
    stream_object* copy = (stream_object*)type->tp_alloc(type, 0);
    if (copy == NULL) {
        return NULL;
    }
    copy->lock = NULL;
    copy->seed_a = self->seed_a;
    copy->seed_b = self->seed_b;
    enter(self);
    memcpy(record(copy), record(self), sizeof(hash2_stream));
    leave(self);
    return (PyObject*)copy;
}

static PyObject* stream_reset(PyObject* object, PyObject* unused) {
    (void)unused;
    stream_object* self = (stream_object*)object;
    enter(self);
    hash2_init(record(self), self->seed_a, self->seed_b);
    leave(self);
    Py_RETURN_NONE;
}

static PyObject* get_digest_size(PyObject* self, void* closure) {
    (void)self;
    (void)closure;
    return PyLong_FromLong(8);
}
static PyObject* get_block_size(PyObject* self, void* closure) {
    (void)self;
    (void)closure;
    return PyLong_FromLong(32);
}
static PyObject* get_name(PyObject* self, void* closure) {
    (void)self;
    (void)closure;
    return PyUnicode_FromString("hash2_stream");
}

static PyMethodDef stream_methods[] = {
    {"update", stream_update, METH_O,
     "update($self, data, /)\n--\n\nAdd the bytes of data to the message."},
    {"intdigest", stream_intdigest, METH_NOARGS,
     "intdigest($self, /)\n--\n\nThe 64-bit hash of the message so far, as an int."},
    {"hexdigest", stream_hexdigest, METH_NOARGS,
     "hexdigest($self, /)\n--\n\nThe 64-bit hash as 16 lower-case hex digits."},
    {"digest", stream_digest, METH_NOARGS,
     "digest($self, /)\n--\n\nThe 64-bit hash as 8 big-endian bytes."},
    {"intdigest128", stream_intdigest128, METH_NOARGS,
     "intdigest128($self, /)\n--\n\nThe 128-bit hash, first word high, second low."},
    {"hexdigest128", stream_hexdigest128, METH_NOARGS,
     "hexdigest128($self, /)\n--\n\nThe 128-bit hash as 32 lower-case hex digits."},
    {"digest128", stream_digest128, METH_NOARGS,
     "digest128($self, /)\n--\n\nThe 128-bit hash as 16 big-endian bytes."},
    {"copy", stream_copy, METH_NOARGS, "copy($self, /)\n--\n\nAn independent copy of the stream."},
    {"reset", stream_reset, METH_NOARGS,
     "reset($self, /)\n--\n\nStart a new message under the same seeds."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef stream_getset[] = {
    {"digest_size", get_digest_size, NULL, "Bytes in digest(): 8 (digest128() gives 16).", NULL},
    {"block_size", get_block_size, NULL, "Bytes the hash absorbs at a time: 32.", NULL},
    {"name", get_name, NULL, "The hash's name.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* Slots hold functions as void*, a conversion ISO C makes only through an
 * integer. */
#define SLOT_FUNCTION(f) ((void*)(uintptr_t)(f))

static PyType_Slot stream_slots[] = {
    {Py_tp_doc,
     "Stream(data=b'', /, *, seed_a=0, seed_b=11400714819323198485)\n--\n\n"
     "A message hashed in pieces, starting with data. The result depends on the\n"
     "bytes and the two seeds, not on how the message is cut, and differs from\n"
     "the one-shot functions' result for the same bytes. Asking for a digest\n"
     "does not change the object. The default seeds are (0, 0x9E3779B97F4A7C15),\n"
     "not (0, 0), under which sparse messages collide."},
    {Py_tp_new, SLOT_FUNCTION(stream_new)},
    {Py_tp_dealloc, SLOT_FUNCTION(stream_dealloc)},
    {Py_tp_methods, stream_methods},
    {Py_tp_getset, stream_getset},
    {0, NULL},
};

static PyType_Spec stream_spec = {
    .name = "hash2.Stream",
    .basicsize = sizeof(stream_object),
#if defined(Py_TPFLAGS_IMMUTABLETYPE)
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
#else
    .flags = Py_TPFLAGS_DEFAULT,
#endif
    .slots = stream_slots,
};

#define FASTCALL (METH_FASTCALL | METH_KEYWORDS)
#define CAST(f) (PyCFunction)(void (*)(void))(f)
static PyMethodDef module_methods[] = {
    {"atonce64", CAST(atonce64), FASTCALL,
     "atonce64($module, data, /, seed=0)\n--\n\n"
     "The 64-bit one-shot hash of data under seed, as an int."},
    {"atonce64_hexdigest", CAST(atonce64_hexdigest), FASTCALL,
     "atonce64_hexdigest($module, data, /, seed=0)\n--\n\n"
     "The 64-bit hash as 16 lower-case hex digits."},
    {"atonce64_digest", CAST(atonce64_digest), FASTCALL,
     "atonce64_digest($module, data, /, seed=0)\n--\n\nThe 64-bit hash as 8 big-endian bytes."},
    {"atonce128", CAST(atonce128), FASTCALL,
     "atonce128($module, data, /, seed=0)\n--\n\n"
     "The 128-bit one-shot hash as an int, first word high."},
    {"atonce128_hexdigest", CAST(atonce128_hexdigest), FASTCALL,
     "atonce128_hexdigest($module, data, /, seed=0)\n--\n\n"
     "The 128-bit hash as 32 lower-case hex digits."},
    {"atonce128_digest", CAST(atonce128_digest), FASTCALL,
     "atonce128_digest($module, data, /, seed=0)\n--\n\n"
     "The 128-bit hash as 16 big-endian bytes."},
    {"atonce64_many", CAST(atonce64_many), METH_VARARGS | METH_KEYWORDS,
     "atonce64_many($module, keys, seed=0, *, valid=None, out=None)\n--\n\n"
     "The 64-bit hashes of many keys, key i's the same as atonce64's."},
    {"atonce128_many", CAST(atonce128_many), METH_VARARGS | METH_KEYWORDS,
     "atonce128_many($module, keys, seed=0, *, valid=None, out=None)\n--\n\n"
     "The 128-bit hashes of many keys as word pairs, first word then second."},
    {"_many_with_missing_values", CAST(many_with_missing_values), METH_VARARGS,
     "_many_with_missing_values($module, wide, keys, seed, out, markers, is_missing)\n--\n\n"
     "The batch call over str and bytes keys among missing values: hash2.pandas's."},
    {"_partition", CAST(partition_hashes), METH_VARARGS | METH_KEYWORDS,
     "_partition($module, hashes, n, out=None)\n--\n\n"
     "(h * n) >> 64 of each uint64 hash, as int64: hash2.pandas.partition's work."},
    {"_jump", CAST(jump_hashes), METH_VARARGS | METH_KEYWORDS,
     "_jump($module, hashes, n, out=None)\n--\n\n"
     "The jump consistent hash of each uint64 hash, as int64: hash2.pandas.jump's work."},
    {NULL, NULL, 0, NULL},
};
#undef CAST
#undef FASTCALL

static int module_exec(PyObject* module) {
    PyObject* stream_type = PyType_FromSpec(&stream_spec);
    if (stream_type == NULL) {
        return -1;
    }
    /* The type's __module__ is the package's, where users meet it. */
    if (PyModule_AddObject(module, "Stream", stream_type) < 0) {
        Py_DECREF(stream_type);
        return -1;
    }
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d", HASH2_VERSION_MAJOR, HASH2_VERSION_MINOR,
             HASH2_VERSION_PATCH);
    if (PyModule_AddStringConstant(module, "__version__", version) < 0 ||
        PyModule_AddIntConstant(module, "library_version", (long)hash2_version()) < 0 ||
        PyModule_AddObject(module, "DEFAULT_SEED_A",
                           PyLong_FromUnsignedLongLong(DEFAULT_SEED_A)) < 0 ||
        PyModule_AddObject(module, "DEFAULT_SEED_B",
                           PyLong_FromUnsignedLongLong(DEFAULT_SEED_B)) < 0) {
        return -1;
    }
    return 0;
}

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, SLOT_FUNCTION(module_exec)},
#if defined(Py_mod_multiple_interpreters)
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "hash2._hash2",
    .m_doc = "The compiled part of the hash2 package; import hash2.",
    .m_size = 0,
    .m_methods = module_methods,
    .m_slots = module_slots,
};

PyMODINIT_FUNC PyInit__hash2(void) {
    return PyModuleDef_Init(&module);
}
