# SPDX-License-Identifier: MIT
# Fails unless BINARY's dynamic section names libc.so.6 as its only library.
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(entry IN LISTS needed)
    if(NOT entry MATCHES "\\[libc\\.so\\.6\\]")
        message(FATAL_ERROR "${BINARY} needs more than the C library: ${entry}")
    endif()
endforeach()
list(LENGTH needed count)
if(count EQUAL 0)
    message(FATAL_ERROR "${BINARY} names no library; is it the tool?")
endif()
