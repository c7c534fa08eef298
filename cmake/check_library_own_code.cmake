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
#
# With OBJECTS (objects of one program, built differently), checks instead
# that no two of them define a symbol of the library's C++ code in common
# (namespace hash2, the global C++ additions, std::hash of its types), which
# the linker could take from one for the other. The standard library's own
# templates instantiated over the library's types (a std::unordered_set's
# members) are the standard library's code, not checked.
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)

# Whether a demangled symbol is the library's C++ code: of namespace hash2,
# a global C++ addition or std::hash of its types, not a C function. The
# instrumented builds' type descriptors are data, the same in every object. The function's own
# name is before its parameters (after a return type written as
# decltype(...)): a member of the standard library's templates is theirs.
function(is_library_code name result)
    string(REGEX REPLACE "^decltype \\(.*\\) (std::)" "\\1" function "${name}")
    string(FIND "${function}" "(" paren)
    string(SUBSTRING "${function}" 0 ${paren} function)
    if(NOT name MATCHES "hash2" OR name MATCHES "^typeinfo" OR
       name MATCHES "^hash2_[a-z0-9_]+(@plt)?$" OR
       (function MATCHES "(^| |\\*|&)std::" AND NOT function MATCHES "^std::hash<hash2"))
        set(${result} OFF PARENT_SCOPE)
    else()
        set(${result} ON PARENT_SCOPE)
    endif()
endfunction()

if(OBJECTS)
    set(seen "\n")
    set(shared)
    foreach(object IN LISTS OBJECTS)
        execute_process(COMMAND "${NM}" -C --defined-only -g "${object}"
            OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${NM} failed on ${object}")
        endif()
        if(NOT symbols MATCHES "(odr_unit|intruder_unit)")
            message(FATAL_ERROR "${NM} shows no unit function in ${object}: the check is vacuous")
        endif()
        # Brackets and semicolons would end or join list elements.
        string(REGEX REPLACE "[][;]" "_" symbols "${symbols}")
        string(REGEX MATCHALL "[^\n]*hash2[^\n]*" lines "${symbols}")
        set(names "\n")
        set(count 0)
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
            is_library_code("${name}" ours)
            if(NOT ours)
                continue()
            endif()
            string(FIND "${seen}" "\n${name}\n" at)
            if(NOT at EQUAL -1)
                list(APPEND shared "${name}")
            endif()
            string(APPEND names "${name}\n")
            math(EXPR count "${count} + 1")
        endforeach()
        message(STATUS "${object}: ${count} symbols of the library's C++ code")
        string(APPEND seen "${names}")
    endforeach()
    if(shared)
        list(JOIN shared "\n" shared)
        message(FATAL_ERROR "objects built differently share definitions:\n${shared}")
    endif()
    return()
endif()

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

# The caller's code holds no copy of the core's loop, and no call in the
# program reaches a copy of anything of the core that the linker could have
# taken from another object: the short path is inlined, the rest is the
# library's own. (Some instrumented builds, clang's UndefinedBehaviorSanitizer
# at -O0, still emit out-of-line copies of the inlined helpers; nothing
# calls them.)
execute_process(COMMAND "${NM}" -C --defined-only -g "${PROBE}" OUTPUT_VARIABLE probe_symbols)
string(REGEX MATCHALL "[^\n]*hash2::core::[^\n]*(absorb_many_blocks|atonce64_blocks)[^\n]*"
    loops "${probe_symbols}")
if(loops)
    list(JOIN loops "\n" loops)
    message(FATAL_ERROR "the caller's object defines copies of the core's loop:\n${loops}")
endif()
string(FIND "${probe_symbols}" "hash2::" uses_the_namespace)
if(uses_the_namespace EQUAL -1)
    message(FATAL_ERROR "the probe instantiated nothing of namespace hash2: the check is vacuous")
endif()
execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${PROBE}"
    OUTPUT_VARIABLE probe_code RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${PROBE}")
endif()
# Calls, and jumps to a function's start (tail calls), not jumps within one,
# to any of the library's C++ code: each must reach the object's own copy.
string(REGEX MATCHALL "(call|jmp|bl|brasl|jg)[ \t]+[0-9a-f]+ <[^+\n]*hash2[^+\n]*>\n"
    reached "${probe_code}")
set(reached_library)
foreach(call IN LISTS reached)
    string(REGEX REPLACE "^[^<]*<(.*)>\n$" "\\1" callee "${call}")
    is_library_code("${callee}" ours)
    if(NOT ours)
        continue()
    endif()
    list(APPEND reached_library "${call}")
    if(NOT call MATCHES "\\(anonymous namespace\\)")
        message(FATAL_ERROR "the program calls a replaceable copy of the library's code: ${call}")
    endif()
endforeach()
set(reached ${reached_library})
list(LENGTH reached reached_count)
message(STATUS "the program's ${reached_count} calls into the library's C++ code reach its own copies")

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
