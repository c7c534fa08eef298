// SPDX-License-Identifier: MIT
/* hash2._hash2, the compiled part of the hash2 Python package: a thin
 * binding over the library's C interface.
 *
 * Input is any object with the buffer protocol, read in place; `bytes`
 * takes a shorter path, since the call itself is most of a short key's cost.
 * Inputs of RELEASE_GIL_AT bytes and more are hashed with the GIL released,
 * on every path. 128-bit results are one integer, the first word high and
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
