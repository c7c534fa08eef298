# SPDX-License-Identifier: MIT
# Installs only the Development component of BUILD into a fresh PREFIX and
# fails unless exactly the development files land there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    --component Development OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected
    include/hash2/detail/hash2_core.hpp
    include/hash2/detail/hash_bits.hpp
    include/hash2/hash2.h
    include/hash2/hash2.hpp
    ${LIBDIR}/cmake/hash2/hash2-config-version.cmake
    ${LIBDIR}/cmake/hash2/hash2-config.cmake
    ${LIBDIR}/cmake/hash2/hash2-targets-${CONFIG}.cmake
    ${LIBDIR}/cmake/hash2/hash2-targets.cmake
    ${LIBDIR}/${LIBRARY}
    ${LIBDIR}/pkgconfig/hash2.pc)
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "the Development component installs:\n${installed}\nexpected:\n${expected}")
endif()
