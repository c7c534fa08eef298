/* The hash2 Python module: a thin binding over the library's C interface.
 *
 * Input is any object with the buffer protocol, read in place; `bytes`
 * takes a shorter path, since the call itself is most of a short key's cost.
 * 128-bit results are one integer, the first word high and the second low,
 * so that hex(result) and hexdigest() read the words in the order the
 * library returns them; digests are that integer's big-endian bytes. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <hash2/hash2.h>
#include <string.h>

/* Inputs at least this long are hashed with the GIL released. */
#define RELEASE_GIL_AT 4096

/* Fills `view` from `data`; on failure sets the error hashlib would. */
static int get_bytes(PyObject* data, Py_buffer* view) {
    if (PyUnicode_Check(data)) {
        PyErr_SetString(PyExc_TypeError, "Strings must be encoded before hashing");
        return -1;
    }
    if (PyObject_GetBuffer(data, view, PyBUF_SIMPLE) == 0) {
        return 0;
    }
    /* An exporter that refuses a contiguous view says so in its own words
     * (NumPy with ValueError); the caller is told the one way out. */
    if (PyObject_CheckBuffer(data) && !PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_BufferError,
                     "%.100s is not C-contiguous: hash bytes(data) or a contiguous copy",
                     Py_TYPE(data)->tp_name);
    }
    return -1;
}

static int get_seed(PyObject* object, uint64_t* seed) {
    if (!PyLong_Check(object)) {
        PyErr_Format(PyExc_TypeError, "seed must be an int, not %.100s", Py_TYPE(object)->tp_name);
        return -1;
    }
    unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (value == (unsigned long long)-1 && PyErr_Occurred()) {
        PyErr_SetString(PyExc_OverflowError, "seed must be in 0 .. 2**64 - 1");
        return -1;
    }
    *seed = value;
    return 0;
}

/* Parses (data, seed=0) from a fast call. */
static int parse_data_seed(const char* name, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, PyObject** data, uint64_t* seed) {
    PyObject* seed_object = NULL;
    Py_ssize_t nkw = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
    if (nargs < 1 || nargs + nkw > 2) {
        PyErr_Format(PyExc_TypeError, "%s() takes data and an optional seed", name);
        return -1;
    }
    *data = args[0];
    if (nargs == 2) {
        seed_object = args[1];
    } else if (nkw == 1) {
        if (!PyUnicode_Check(PyTuple_GET_ITEM(kwnames, 0)) ||
            PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "seed") != 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument", name);
            return -1;
        }
        seed_object = args[1];
    }
    *seed = 0;
    return seed_object == NULL ? 0 : get_seed(seed_object, seed);
}

typedef struct {
    uint64_t first;
    uint64_t second;
} pair;

/* Hashes `data` with the one-shot function, 64 or 128 bits. */
static int one_shot(PyObject* data, uint64_t seed, int wide, pair* out) {
    if (PyBytes_CheckExact(data)) {
        const char* bytes = PyBytes_AS_STRING(data);
        Py_ssize_t length = PyBytes_GET_SIZE(data);
        out->first = wide ? hash2_atonce128(&out->second, bytes, (uint64_t)length, seed)
                          : hash2_atonce(bytes, (uint64_t)length, seed);
        return 0;
    }
    Py_buffer view;
    if (get_bytes(data, &view) < 0) {
        return -1;
    }
    if (view.len >= RELEASE_GIL_AT) {
        Py_BEGIN_ALLOW_THREADS out->first =
            wide ? hash2_atonce128(&out->second, view.buf, (uint64_t)view.len, seed)
                 : hash2_atonce(view.buf, (uint64_t)view.len, seed);
        Py_END_ALLOW_THREADS
    } else {
        out->first = wide ? hash2_atonce128(&out->second, view.buf, (uint64_t)view.len, seed)
                          : hash2_atonce(view.buf, (uint64_t)view.len, seed);
    }
    PyBuffer_Release(&view);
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

/* --- Stream ------------------------------------------------------------- */

typedef struct {
    PyObject_HEAD uint64_t seed_a;
    uint64_t seed_b;
    /* The record, placed on a 16-byte boundary inside `storage`. */
    unsigned char storage[sizeof(hash2_stream) + 16];
} stream_object;

static hash2_stream* record(stream_object* self) {
    uintptr_t at = (uintptr_t)self->storage;
    return (hash2_stream*)(void*)(self->storage + ((16 - at % 16) % 16));
}

static int stream_init(PyObject* object, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"seed_a", "seed_b", NULL};
    stream_object* self = (stream_object*)object;
    PyObject* a = NULL;
    PyObject* b = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:Stream", keywords, &a, &b)) {
        return -1;
    }
    self->seed_a = 0;
    self->seed_b = 0;
    if ((a != NULL && get_seed(a, &self->seed_a) < 0) ||
        (b != NULL && get_seed(b, &self->seed_b) < 0)) {
        return -1;
    }
    hash2_init(record(self), self->seed_a, self->seed_b);
    return 0;
}

static PyObject* stream_update(PyObject* object, PyObject* data) {
    stream_object* self = (stream_object*)object;
    Py_buffer view;
    if (get_bytes(data, &view) < 0) {
        return NULL;
    }
    if (view.len >= RELEASE_GIL_AT) {
        /* The record is only touched by this call: a Stream shared between
         * threads must be locked by its users, as hashlib's objects are. */
        Py_BEGIN_ALLOW_THREADS hash2_update(record(self), view.buf, (uint64_t)view.len);
        Py_END_ALLOW_THREADS
    } else {
        hash2_update(record(self), view.buf, (uint64_t)view.len);
    }
    PyBuffer_Release(&view);
    Py_RETURN_NONE;
}

/* Closing changes the record in place, so a copy is closed: the object can
 * be asked again and updated afterwards. */
static pair close_copy(stream_object* self, int wide) {
    hash2_stream copy;
    memcpy(&copy, record(self), sizeof copy);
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
    stream_object* copy = PyObject_New(stream_object, Py_TYPE(object));
    if (copy == NULL) {
        return NULL;
    }
    copy->seed_a = self->seed_a;
    copy->seed_b = self->seed_b;
    memcpy(record(copy), record(self), sizeof(hash2_stream));
    return (PyObject*)copy;
}

static PyObject* stream_reset(PyObject* object, PyObject* unused) {
    (void)unused;
    stream_object* self = (stream_object*)object;
    hash2_init(record(self), self->seed_a, self->seed_b);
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
     "update(data, /)\n--\n\nAdd the bytes of data to the message."},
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
    {"digest_size", get_digest_size, NULL, "Bytes in digest(): 8.", NULL},
    {"block_size", get_block_size, NULL, "Bytes the hash absorbs at a time: 32.", NULL},
    {"name", get_name, NULL, "The hash's name.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject stream_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "hash2.Stream",
    .tp_basicsize = sizeof(stream_object),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc =
        "Stream(seed_a=0, seed_b=0)\n--\n\n"
        "A message hashed in pieces. The result depends on the bytes and the two\n"
        "seeds, not on how the message is cut, and differs from the one-shot\n"
        "functions' result for the same bytes. Asking for a digest does not change\n"
        "the object.",
    .tp_methods = stream_methods,
    .tp_getset = stream_getset,
    .tp_init = stream_init,
    .tp_new = PyType_GenericNew,
};

#define FASTCALL (METH_FASTCALL | METH_KEYWORDS)
#define CAST(f) (PyCFunction)(void (*)(void))(f)
static PyMethodDef module_methods[] = {
    {"atonce64", CAST(atonce64), FASTCALL,
     "atonce64(data, seed=0)\n--\n\nThe 64-bit one-shot hash of data under seed, as an int."},
    {"atonce64_hexdigest", CAST(atonce64_hexdigest), FASTCALL,
     "atonce64_hexdigest(data, seed=0)\n--\n\nThe 64-bit hash as 16 lower-case hex digits."},
    {"atonce64_digest", CAST(atonce64_digest), FASTCALL,
     "atonce64_digest(data, seed=0)\n--\n\nThe 64-bit hash as 8 big-endian bytes."},
    {"atonce128", CAST(atonce128), FASTCALL,
     "atonce128(data, seed=0)\n--\n\nThe 128-bit one-shot hash as an int, first word high."},
    {"atonce128_hexdigest", CAST(atonce128_hexdigest), FASTCALL,
     "atonce128_hexdigest(data, seed=0)\n--\n\nThe 128-bit hash as 32 lower-case hex digits."},
    {"atonce128_digest", CAST(atonce128_digest), FASTCALL,
     "atonce128_digest(data, seed=0)\n--\n\nThe 128-bit hash as 16 big-endian bytes."},
    {NULL, NULL, 0, NULL},
};
#undef CAST
#undef FASTCALL

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "hash2",
    .m_doc =
        "A 64-bit and 128-bit non-cryptographic hash, one-shot and streaming.\n\n"
        "Not for passwords or message authentication.",
    .m_size = -1,
    .m_methods = module_methods,
};

PyMODINIT_FUNC PyInit_hash2(void) {
    if (PyType_Ready(&stream_type) < 0) {
        return NULL;
    }
    PyObject* m = PyModule_Create(&module);
    if (m == NULL) {
        return NULL;
    }
    Py_INCREF(&stream_type);
    if (PyModule_AddObject(m, "Stream", (PyObject*)&stream_type) < 0 ||
        PyModule_AddIntConstant(m, "library_version", (long)hash2_version()) < 0) {
        Py_DECREF(&stream_type);
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
