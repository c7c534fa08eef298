# SPDX-License-Identifier: MIT
# Checks that no caller's object can replace the library's machine code: the
# library defines no visible symbol of the C++ namespace (its instantiations
# of the core's templates are internal), and in a program whose -O0 object
# instantiating the same templates is linked first, the library's functions
# call only the library's own copies.
#   LIBRARY  the static or shared library
#   PROBE    that program
#   NM, OBJDUMP  the tools for the target
if(LIBRARY MATCHES "\\.a$")
    set(visible -g)
    set(code "${PROBE}")
else()
    set(visible -D)
    set(code "${LIBRARY}")
endif()

execute_process(COMMAND "${NM}" -C --defined-only ${visible} "${LIBRARY}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*hash2::[^\n]*" exposed "${symbols}")
if(exposed)
    list(JOIN exposed "\n" exposed)
    message(FATAL_ERROR "the library defines visible C++ symbols a caller's could replace:\n${exposed}")
endif()

# The probe's own, weak copies exist: the check below is not vacuous.
execute_process(COMMAND "${NM}" -C "${PROBE}" OUTPUT_VARIABLE probe_symbols)
if(NOT probe_symbols MATCHES "\n[0-9a-f]+ W [^\n]*hash2::core::")
    message(FATAL_ERROR "the probe instantiated no weak copy of the core's templates")
endif()

# Every call the library's functions make into the namespace reaches an
# internal copy.
execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${code}"
    OUTPUT_VARIABLE disassembly RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${code}")
endif()
set(calls_checked 0)
foreach(function hash2_atonce hash2_atonce128 hash2_update hash2_final)
    string(REGEX MATCH "<${function}>:\n.*" body "${disassembly}")
    string(FIND "${body}" "\n\n" end)
    string(SUBSTRING "${body}" 0 ${end} body)
    string(REGEX MATCHALL "(call|jmp|bl|brasl|jg)[ \t][^\n]*<[^\n]*hash2::[^\n]*" calls "${body}")
    foreach(call IN LISTS calls)
        if(NOT call MATCHES "\\(anonymous namespace\\)")
            message(FATAL_ERROR "${function} calls a replaceable copy: ${call}")
        endif()
        math(EXPR calls_checked "${calls_checked} + 1")
    endforeach()
endforeach()
message(STATUS "${calls_checked} calls into the core, all to the library's own copies")
