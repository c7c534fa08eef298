# Fails unless the shared LIBRARY carries SONAME and exports exactly the five
# public functions.
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${LIBRARY}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
    message(FATAL_ERROR "${LIBRARY} does not carry the soname ${SONAME}")
endif()
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]+\\(" exported "${symbols}")
list(SORT exported)
set(expected "hash2_atonce(;hash2_atonce128(;hash2_final(;hash2_init(;hash2_update(")
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "exported functions: ${exported}\nexpected: ${expected}\n${symbols}")
endif()
