# SPDX-License-Identifier: MIT
# Compiles the C and C++ consumers (which call every part of both headers)
# in every language mode the headers claim, and tests/cxx_strict_use.cpp
# (every C++ template instantiated) in C++17 and C++20, under the strictest
# warnings a user may turn on, with every compiler of g++, clang++, gcc and
# clang that is installed. Fails on any warning, unless WERROR is OFF (as in
# a distribution's build, whose next compiler may warn anew): then the
# warnings are printed and only an error fails.
#   SOURCE_DIR   the project's source tree
#   WERROR       ON (default) or OFF
#   COMPILERS    the compilers to try (default: g++ clang++ gcc clang)
#   EXTRA_FLAGS  more flags for every compilation, a ;-list
if(NOT DEFINED WERROR)
    set(WERROR ON)
endif()
if(NOT DEFINED COMPILERS)
    set(COMPILERS g++ clang++ gcc clang)
endif()
set(consumers "${SOURCE_DIR}/tests/consumers")
set(gnu_cxx_warnings -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wold-style-cast -Wuseless-cast -Wzero-as-null-pointer-constant)
set(gnu_c_warnings -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
# -Wpadded: the C consumer pads a struct on purpose, to test the record's
# alignment.
set(clang_warnings -Weverything -Wno-c++98-compat -Wno-c++98-compat-pedantic -Wno-padded)
set(cxx_modes -std=c++11 -std=c++14 -std=c++17 -std=c++20 "-std=c++20 -fno-char8_t")
set(c_modes -std=c99 -std=c11)

if(WERROR)
    set(fatal -Werror)
else()
    set(fatal)
endif()
set(checked 0)
set(warned 0)
foreach(compiler IN LISTS COMPILERS)
    find_program(path_${compiler} ${compiler})
    if(NOT path_${compiler})
        message(STATUS "${compiler} is not installed: not checked")
        continue()
    endif()
    if(compiler MATCHES "\\+\\+$")
        set(modes ${cxx_modes})
        set(source "${consumers}/app.cpp")
        set(warnings ${gnu_cxx_warnings})
    else()
        set(modes ${c_modes})
        set(source "${consumers}/app.c")
        set(warnings ${gnu_c_warnings})
    endif()
    if(compiler MATCHES "^clang")
        set(warnings ${clang_warnings})
    endif()
    foreach(mode IN LISTS modes)
        separate_arguments(mode_flags UNIX_COMMAND "${mode}")
        set(sources "${source}")
        if(mode MATCHES "c\\+\\+(17|20)")
            list(APPEND sources "${SOURCE_DIR}/tests/cxx_strict_use.cpp")
        endif()
        foreach(file IN LISTS sources)
            execute_process(COMMAND "${path_${compiler}}" ${mode_flags} ${warnings} ${fatal}
                    ${EXTRA_FLAGS} -I "${SOURCE_DIR}/include" -fsyntax-only "${file}"
                RESULT_VARIABLE failed ERROR_VARIABLE messages)
            if(failed)
                message(FATAL_ERROR "${compiler} ${mode} ${file}: warnings in the headers:\n${messages}")
            elseif(messages)
                message(WARNING "${compiler} ${mode} ${file}:\n${messages}")
                math(EXPR warned "${warned} + 1")
            endif()
        endforeach()
        math(EXPR checked "${checked} + 1")
    endforeach()
endforeach()
if(warned)
    message(STATUS "${checked} compiler and mode pairs, ${warned} files with warnings (not fatal: WERROR is OFF)")
else()
    message(STATUS "${checked} compiler and mode pairs warning-free")
endif()
