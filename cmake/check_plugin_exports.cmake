# Builds the plugin consumer (a hidden-visibility shared object linking the
# static library) and fails if the library's functions leak from it.
#   SOURCE, BUILD, ARGS   as for run_consumer.cmake
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja ${ARGS}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)
find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only "${BUILD}/libplugin.so"
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "plugin_hash")
    message(FATAL_ERROR "the plugin does not export its own function:\n${symbols}")
endif()
if(symbols MATCHES "hash2_")
    message(FATAL_ERROR "the static library's functions leak from the plugin:\n${symbols}")
endif()
