# SPDX-License-Identifier: MIT
# Installs the build tree BUILD into a fresh PREFIX and checks what lands there.
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(path IN ITEMS
        include/hash2/hash2.h
        include/hash2/hash2.hpp
        include/hash2/detail/hash_bits.hpp
        include/hash2/detail/hash2_core.hpp
        ${LIBDIR}/cmake/hash2/hash2-config.cmake
        ${LIBDIR}/cmake/hash2/hash2-config-version.cmake
        ${LIBDIR}/pkgconfig/hash2.pc
        bin/wordhash
        share/man/man1/wordhash.1
        bin/hash2sum
        share/man/man1/hash2sum.1)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

# The .pc file names the install prefix itself, so that pkg-config can drop
# system directories from its output.
file(STRINGS "${PREFIX}/${LIBDIR}/pkgconfig/hash2.pc" pc_prefix REGEX "^prefix=")
if(NOT pc_prefix STREQUAL "prefix=${PREFIX}")
    message(FATAL_ERROR "hash2.pc says ${pc_prefix}, expected prefix=${PREFIX}")
endif()

find_program(MAN man)
if(NOT MAN)
    message(FATAL_ERROR "man is not installed, so the man page cannot be checked: "
        "run scripts/install-deps as root, or apt-get install man-db")
endif()
# man-db's seccomp filter refuses its formatters the semaphores a preloaded
# libfaketime needs (as under reprotest), and they fail; the pages are ours.
set(ENV{MAN_DISABLE_SECCOMP} 1)
foreach(tool wordhash hash2sum)
    execute_process(COMMAND "${MAN}" -l "${PREFIX}/share/man/man1/${tool}.1"
        OUTPUT_VARIABLE page ENCODING UTF-8 COMMAND_ERROR_IS_FATAL ANY)
    if(NOT page MATCHES "EXIT STATUS")
        message(FATAL_ERROR "the installed man page ${tool}.1 has no EXIT STATUS section")
    endif()
endforeach()
