# SPDX-License-Identifier: MIT
# Checks that no caller's object can replace the library's machine code, nor
# the library's or another object's replace the code a caller runs: the
# library defines no visible symbol of the C++ namespace (its instantiations
# of the core's templates are internal); a caller's -O0 object that uses the
# inline C++ calls defines no visible symbol of the core (their short path
# is expanded inline, longer inputs call the library); and in a program whose
# such object is linked first, the library's functions call only the
# library's own copies.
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

# The caller's code holds no copy of the core's loop or of anything else of
# the core that the linker could pick from it for another object.
execute_process(COMMAND "${NM}" -C --defined-only -g "${PROBE}" OUTPUT_VARIABLE probe_symbols)
string(REGEX MATCHALL "[^\n]*hash2::(core|bits)::[^\n]*" copies "${probe_symbols}")
if(copies)
    list(JOIN copies "\n" copies)
    message(FATAL_ERROR "the caller's object defines visible copies of the core:\n${copies}")
endif()
string(FIND "${probe_symbols}" "hash2::" uses_the_namespace)
if(uses_the_namespace EQUAL -1)
    message(FATAL_ERROR "the probe instantiated nothing of namespace hash2: the check is vacuous")
endif()

# Every call the library's functions make into the namespace reaches an
# internal copy.
execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${code}"
    OUTPUT_VARIABLE disassembly RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${code}")
endif()
set(calls_checked 0)
foreach(function hash2_atonce hash2_atonce128 hash2_update hash2_final hash2_batch_pointers
        hash2_batch128_pointers hash2_batch_offsets32)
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
