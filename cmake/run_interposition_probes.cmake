# SPDX-License-Identifier: MIT
# Runs each of PROGRAMS (tests/interposition_probe.cpp linked after an object
# built another way) and prints its timings: figures of this machine, not
# judged. Fails only where a program fails, that is where a value is wrong.
set(failed)
foreach(program IN LISTS PROGRAMS)
    get_filename_component(name "${program}" NAME)
    execute_process(COMMAND "${program}" "${name}"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
    string(STRIP "${output}${errors}" output)
    message(STATUS "${output}")
    if(NOT result EQUAL 0)
        list(APPEND failed "${name}")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "wrong values in: ${failed}")
endif()
