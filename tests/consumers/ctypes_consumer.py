# SPDX-License-Identifier: MIT
"""Calls the shared library through ctypes and checks the reference values."""
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1])
u64 = ctypes.c_uint64
lib.hash2_atonce.argtypes = [ctypes.c_void_p, u64, u64]
lib.hash2_atonce.restype = u64
lib.hash2_atonce128.argtypes = [ctypes.POINTER(u64), ctypes.c_void_p, u64, u64]
lib.hash2_atonce128.restype = u64
lib.hash2_init.argtypes = [ctypes.c_void_p, u64, u64]
lib.hash2_init.restype = None
lib.hash2_update.argtypes = [ctypes.c_void_p, ctypes.c_void_p, u64]
lib.hash2_update.restype = None
lib.hash2_final.argtypes = [ctypes.c_void_p, ctypes.POINTER(u64)]
lib.hash2_final.restype = u64
lib.hash2_version.restype = ctypes.c_uint

second = u64()
# The README's recipe: the record is 80 bytes aligned to 16, and ctypes
# buffers only promise 8, so it is placed at the first 16-byte boundary of a
# buffer 15 bytes longer.
storage = ctypes.create_string_buffer(80 + 15)
record = ctypes.addressof(storage) + (-ctypes.addressof(storage) % 16)
assert record % 16 == 0 and record + 80 <= ctypes.addressof(storage) + len(storage)

lib.hash2_init(record, 0, 0)
lib.hash2_update(record, b"a", 1)
lib.hash2_update(record, b"bc", 2)
results = {
    "hash2_atonce": (lib.hash2_atonce(b"hello", 5, 0), 0x2A5F2ABD74DF73B4),
    "hash2_atonce128 first": (lib.hash2_atonce128(ctypes.byref(second), b"abc", 3, 0),
                              0xA62A8987D5BE9540),
    "hash2_atonce128 second": (second.value, 0xFEB7D424570AE06A),
    "streamed": (lib.hash2_final(record, None), 0xD03EF8122BC05EDD),
    "hash2_version": (lib.hash2_version(), int(sys.argv[2])),
}
failed = [f"{name}: {got:#018x}, expected {want:#018x}"
          for name, (got, want) in results.items() if got != want]
print("\n".join(failed) or "ctypes: all reference values")
sys.exit(1 if failed else 0)
