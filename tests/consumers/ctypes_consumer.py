# SPDX-License-Identifier: MIT
"""Runs the ctypes recipe of docs/c.md exactly as it stands and checks what it
prints against the values its comments give; then checks the library's
version and the streaming functions on records at every offset of a buffer.

    ctypes_consumer.py docs/c.md LIBRARY VERSION_NUMBER

The library's directory must be on LD_LIBRARY_PATH: the recipe loads it by
its soname, as a user's program does."""
import contextlib
import ctypes
import io
import re
import sys

readme, library, version_number = sys.argv[1], sys.argv[2], int(sys.argv[3])

text = open(readme, encoding="utf-8").read()
match = re.search(r"<!-- example: skip [^>]*ctypes recipe[^>]*-->\n```python\n(.*?)```", text, re.S)
if match is None:
    sys.exit(f"{readme}: no ctypes recipe block")
recipe = match.group(1)
# Each print's expected output is the comment on its last line.
expected = [m.group(1).strip() for m in re.finditer(r"#\s*((?:0x[0-9a-f]+ ?)+)$", recipe, re.M)]
output = io.StringIO()
with contextlib.redirect_stdout(output):
    exec(compile(recipe, f"{readme} (ctypes recipe)", "exec"), {})
printed = output.getvalue().split("\n")[:-1]
failed = [] if printed == expected else [f"the recipe printed {printed}, its comments say {expected}"]

lib = ctypes.CDLL(library)
u64, ptr = ctypes.c_uint64, ctypes.c_void_p
lib.hash2_init.argtypes = [ptr, u64, u64]
lib.hash2_init.restype = None
lib.hash2_update.argtypes = [ptr, ptr, u64]
lib.hash2_update.restype = None
lib.hash2_final.argtypes = [ptr, ctypes.POINTER(u64)]
lib.hash2_final.restype = u64
lib.hash2_version.restype = ctypes.c_uint
if lib.hash2_version() != version_number:
    failed.append(f"hash2_version: {lib.hash2_version()}, expected {version_number}")

# A record at every offset of a buffer, 8 modulo 16 among them.
storage = ctypes.create_string_buffer(80 + 16)
base = ctypes.addressof(storage) + (-ctypes.addressof(storage) % 16)
room = ctypes.addressof(storage) + len(storage) - base
for offset in range(room - 80 + 1):
    record = base + offset
    lib.hash2_init(record, 0, 0)
    lib.hash2_update(record, b"a" * 40, 40)
    lib.hash2_update(record, b"bc", 2)
    second = u64()
    got = (lib.hash2_final(record, ctypes.byref(second)), second.value)
    lib.hash2_init(record, 0, 0)
    lib.hash2_update(record, b"a" * 40 + b"bc", 42)
    second_whole = u64()
    want = (lib.hash2_final(record, ctypes.byref(second_whole)), second_whole.value)
    if got != want:
        failed.append(f"record at 16k + {offset}: {got}, expected {want}")

print("\n".join(failed) or "ctypes: the recipe of docs/c.md and every record offset")
sys.exit(1 if failed else 0)
