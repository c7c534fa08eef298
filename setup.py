# SPDX-License-Identifier: MIT
"""Builds the hash2 Python package: the extension hash2._hash2 over the C++
core, compiled from the same sources as the CMake build. The metadata is in
pyproject.toml; the version is read from the C header, its one source."""
import re
from pathlib import Path

from setuptools import Extension, setup

ROOT = Path(__file__).resolve().parent


def header_version():
    text = (ROOT / "include" / "hash2" / "hash2.h").read_text(encoding="ascii")
    parts = [re.search(rf"^#define HASH2_VERSION_{part} (\d+)$", text, re.M).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


# The core is C++20 without exceptions or RTTI, so it needs no C++ runtime and
# the extension links with the C compiler. Both hide every symbol but the
# module's PyInit.
core = ("hash2_core", {
    "sources": ["src/hash2.cpp"],
    "include_dirs": ["include"],
    "cflags": ["-std=c++20", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
               "-fno-exceptions", "-fno-rtti", "-DNDEBUG"],
})

extension = Extension(
    "hash2._hash2",
    sources=["python/hash2module.c"],
    include_dirs=["include"],
    extra_compile_args=["-std=c11", "-fvisibility=hidden"],
)

setup(
    version=header_version(),
    libraries=[core],
    ext_modules=[extension],
    packages=["hash2"],
    package_dir={"": "python"},
    package_data={"hash2": ["py.typed", "__init__.pyi"]},
)
