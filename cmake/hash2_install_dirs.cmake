# SPDX-License-Identifier: MIT
# The install directories as the install rules and the exported targets use
# them: relative to the prefix, also where a distribution passes them as
# absolute paths under it (-DCMAKE_INSTALL_LIBDIR=/usr/lib/x86_64-linux-gnu),
# so that the CMake package computes every path from its own location and a
# staged copy (DESTDIR, a sysroot) finds its files where they are. A
# directory outside the prefix stays absolute.
function(hash2_install_dir out dir)
    if(IS_ABSOLUTE "${dir}")
        cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${dir}" NORMALIZE under_prefix)
        if(under_prefix)
            file(RELATIVE_PATH dir "${CMAKE_INSTALL_PREFIX}" "${dir}")
        endif()
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

hash2_install_dir(hash2_install_bindir "${CMAKE_INSTALL_BINDIR}")
hash2_install_dir(hash2_install_libdir "${CMAKE_INSTALL_LIBDIR}")
hash2_install_dir(hash2_install_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
hash2_install_dir(hash2_install_mandir "${CMAKE_INSTALL_MANDIR}")
