# SPDX-License-Identifier: MIT
# Cross build for Linux on `hash2_cross_arch` with Debian's
# g++-<arch>-linux-gnu; included by the per-target toolchain files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${hash2_cross_arch})
set(CMAKE_C_COMPILER ${hash2_cross_arch}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${hash2_cross_arch}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${hash2_cross_arch}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every Debian target is ELF; said here because CMake infers it only for the
# first language a project enables.
set(CMAKE_EXECUTABLE_FORMAT ELF)
# Static executables need no target loader or libraries on the host.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
