# SPDX-License-Identifier: MIT
# Big-endian 64-bit s390x, run under user-mode emulation.
set(hash2_cross_arch s390x)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
