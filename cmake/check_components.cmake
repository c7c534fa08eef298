# SPDX-License-Identifier: MIT
# Installs each component of BUILD alone into a fresh prefix under PREFIX and
# fails unless exactly its files land there, so that packages made from the
# components hold disjoint files: Library the shared library's files
# (LIBRARY_FILES: none in a static build), Development the development files
# (LIBRARY: the static library or the shared library's link), Tool and
# Hash2sum each tool and its man page.
function(check_component component)
    set(prefix "${PREFIX}/${component}")
    file(REMOVE_RECURSE "${prefix}")
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
        --component ${component} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
    list(SORT installed)
    set(expected ${ARGN})
    list(SORT expected)
    if(NOT "${installed}" STREQUAL "${expected}")
        message(FATAL_ERROR "the ${component} component installs:\n${installed}\nexpected:\n${expected}")
    endif()
endfunction()

check_component(Development
    include/hash2/detail/hash2_core.hpp
    include/hash2/detail/hash_bits.hpp
    include/hash2/hash2.h
    include/hash2/hash2.hpp
    ${LIBDIR}/cmake/hash2/hash2-config-version.cmake
    ${LIBDIR}/cmake/hash2/hash2-config.cmake
    ${LIBDIR}/cmake/hash2/hash2-${KIND}-targets-${CONFIG}.cmake
    ${LIBDIR}/cmake/hash2/hash2-${KIND}-targets.cmake
    ${LIBDIR}/${LIBRARY}
    ${LIBDIR}/pkgconfig/hash2.pc)
set(library_files)
foreach(file IN LISTS LIBRARY_FILES)
    list(APPEND library_files ${LIBDIR}/${file})
endforeach()
check_component(Library ${library_files})
check_component(Tool bin/wordhash share/man/man1/wordhash.1)
check_component(Hash2sum bin/hash2sum share/man/man1/hash2sum.1)
