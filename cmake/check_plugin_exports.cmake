# SPDX-License-Identifier: MIT
# Builds the hidden-visibility consumer (a plugin and a program), runs the
# program and fails if the library's functions are defined in the plugin's
# exports: a static copy must stay hidden inside it, a shared library must be
# linked, not copied.
#   SOURCE, BUILD, ARGS   as for run_consumer.cmake
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja ${ARGS}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only "${BUILD}/libplugin.so"
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "plugin_hash")
    message(FATAL_ERROR "the plugin does not export its own function:\n${symbols}")
endif()
if(symbols MATCHES "hash2_")
    message(FATAL_ERROR "the library's functions are exported from the plugin:\n${symbols}")
endif()
