# SPDX-License-Identifier: MIT
"""Builds the hash2 Python package: the extension hash2._hash2 over the C++
core, compiled from the same sources as the CMake build. The metadata is in
pyproject.toml; the version is read from the C header, its one source."""
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_clib import build_clib
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def header_version():
    text = (ROOT / "include" / "hash2" / "hash2.h").read_text(encoding="ascii")
    parts = [re.search(rf"^#define HASH2_VERSION_{part} (\d+)$", text, re.M).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


# After Python's own flags (-O2 -g -fwrapv on Debian), so they win: the
# release build's optimisation, and no debug information in the wheel.
RELEASE_FLAGS = ["-O3", "-g0"]

# The core is every C++20 source of src/, as src/CMakeLists.txt builds it,
# without exceptions or RTTI, so it needs no C++ runtime and the extension
# links with the C compiler. Both hide every symbol but the
# module's PyInit.
core = ("hash2_core", {
    "sources": sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src").glob("*.cpp")),
    "include_dirs": ["include"],
    "cflags": ["-std=c++20", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
               "-fno-exceptions", "-fno-rtti", "-DNDEBUG", *RELEASE_FLAGS],
})

extension = Extension(
    "hash2._hash2",
    sources=["python/hash2module.c"],
    include_dirs=["include"],
    extra_compile_args=["-std=c11", "-fvisibility=hidden", *RELEASE_FLAGS],
    extra_link_args=["-Wl,--strip-debug"],
)


# setuptools reuses the objects of an earlier build in the tree's build/
# directory when their sources are older than them, and knows nothing of the
# headers they include: after `git pull`, a reinstall would install the old
# library with the new version's metadata. Both steps always compile afresh
# (a second or two).
class BuildClibAfresh(build_clib):
    # setuptools' build_clib compiles only sources newer than their objects,
    # whatever --force says: remove the objects first.
    def build_libraries(self, libraries):
        for _, info in libraries:
            for obj in self.compiler.object_filenames(info["sources"], output_dir=self.build_temp):
                Path(obj).unlink(missing_ok=True)
        super().build_libraries(libraries)


class BuildExtAfresh(build_ext):
    def finalize_options(self):
        super().finalize_options()
        self.force = True

setup(
    version=header_version(),
    cmdclass={"build_clib": BuildClibAfresh, "build_ext": BuildExtAfresh},
    libraries=[core],
    ext_modules=[extension],
    packages=["hash2"],
    package_dir={"": "python"},
    package_data={"hash2": ["py.typed", "__init__.pyi", "pandas.pyi"]},
)
