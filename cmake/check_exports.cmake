# SPDX-License-Identifier: MIT
# Fails unless the shared LIBRARY carries SONAME, exports exactly the public
# functions under their C names, and needs the C library alone.
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${LIBRARY}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
    message(FATAL_ERROR "${LIBRARY} does not carry the soname ${SONAME}")
endif()
set(BINARY "${LIBRARY}")
include("${CMAKE_CURRENT_LIST_DIR}/check_needed_libraries.cmake")
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]+\n" exported "${symbols}")
string(REPLACE "\n" "" exported "${exported}")
list(SORT exported)
set(expected hash2_atonce hash2_atonce128
    hash2_batch128_fixed hash2_batch128_offsets32 hash2_batch128_offsets32_signed
    hash2_batch128_offsets64 hash2_batch128_offsets64_signed hash2_batch128_pointers
    hash2_batch128_strings
    hash2_batch_fixed hash2_batch_offsets32 hash2_batch_offsets32_signed hash2_batch_offsets64
    hash2_batch_offsets64_signed hash2_batch_pointers hash2_batch_strings
    hash2_final hash2_init hash2_update hash2_version)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}\n${symbols}")
endif()
