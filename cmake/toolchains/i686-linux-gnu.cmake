# SPDX-License-Identifier: MIT
# 32-bit i686: no 128-bit integer type and a 32-bit size_t. An x86-64 kernel
# runs its static executables natively.
set(hash2_cross_arch i686)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
