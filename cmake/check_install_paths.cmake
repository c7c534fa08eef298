# SPDX-License-Identifier: MIT
# Configures the library as a distribution does, with absolute library and
# include directories under a prefix that holds a space, builds it shared
# and static, installs both into one staging DESTDIR, and consumes the
# staged copy as a packager's build does:
# - hash2.pc lands in the library directory and gives the paths configured,
#   and a C program builds against the stage through PKG_CONFIG_SYSROOT_DIR;
# - find_package, through CMAKE_PREFIX_PATH and through CMAKE_FIND_ROOT_PATH,
#   finds working paths and offers both kinds: hash2::hash2_shared,
#   hash2::hash2_static and hash2::hash2, the shared one unless
#   hash2_SHARED_LIBS is OFF.
#   SOURCE    the project's source tree
#   BUILD     a scratch folder
#   COMPILER  the C compiler for the pkg-config consumer
#   APP       that consumer's source
#   CONSUMER  the CMake consumer's source folder
#   ARGS      a ;-list of its configure arguments (compilers)
#   LIBRARY_ARCHITECTURE  CMAKE_LIBRARY_ARCHITECTURE, where there is one
# Tools' messages are read in English whatever the caller's locale.
set(ENV{LC_ALL} C)
include("${CMAKE_CURRENT_LIST_DIR}/pkg_config_flags.cmake")
file(REMOVE_RECURSE "${BUILD}")
set(prefix "/opt/hash two")
# The multiarch library directory where the host has one (Debian's layout:
# the directory a consumer's find_package searches under a staged root).
set(libdir "${prefix}/lib/${LIBRARY_ARCHITECTURE}")
string(REGEX REPLACE "/$" "" libdir "${libdir}")
set(includedir "${prefix}/include/hash two")
set(stage "${BUILD}/stage")
foreach(build_shared IN ITEMS ON OFF)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}/library-${build_shared}" -G Ninja
        -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=ON
        -DBUILD_SHARED_LIBS=${build_shared}
        "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DCMAKE_INSTALL_LIBDIR=${libdir}"
        "-DCMAKE_INSTALL_INCLUDEDIR=${includedir}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}/library-${build_shared}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{DESTDIR} "${stage}")
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}/library-${build_shared}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    unset(ENV{DESTDIR})
endforeach()

# No installed file names the build's absolute directories: every path in
# the CMake package is computed from its own location.
file(GLOB package_files "${stage}${libdir}/cmake/hash2/*.cmake")
foreach(file IN LISTS package_files)
    file(READ "${file}" text)
    string(FIND "${text}" "${libdir}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names the absolute directory ${libdir}")
    endif()
endforeach()

set(pc_dir "${stage}${libdir}/pkgconfig")
if(NOT EXISTS "${pc_dir}/hash2.pc")
    file(GLOB_RECURSE found "${stage}/*.pc")
    message(FATAL_ERROR "hash2.pc not in ${pc_dir}; installed: ${found}")
endif()

set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
hash2_pkg_config_flags(flags)
set(expected "-I${includedir}" "-L${libdir}" -lhash2)
if(NOT flags STREQUAL expected)
    message(FATAL_ERROR "pkg-config gives '${flags}', expected '${expected}'")
endif()

# The staged copy, found through the sysroot pkg-config prepends.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${stage}")
hash2_pkg_config_flags(flags)
# -Werror unless WERROR is OFF.
if(NOT DEFINED WERROR OR WERROR)
    set(fatal -Werror)
endif()
execute_process(COMMAND "${COMPILER}" -std=c99 -Wall -Wextra -Wpedantic ${fatal} "${APP}" ${flags}
    -o "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(ENV{LD_LIBRARY_PATH} "${stage}${libdir}")
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)

# True when PROGRAM names the shared library among what it needs.
function(needs_shared_library out program)
    execute_process(COMMAND readelf -d "${program}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
    if(dynamic MATCHES "\\[libhash2\\.so\\.1\\]")
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# name|configure arguments, comma-separated|whether hash2::hash2 is shared
set(consumers
    "prefix_path|-DCMAKE_PREFIX_PATH=${stage}${prefix}|ON"
    "find_root_path|-DCMAKE_FIND_ROOT_PATH=${stage},-DCMAKE_PREFIX_PATH=${prefix}|ON"
    "static_chosen|-DCMAKE_PREFIX_PATH=${stage}${prefix},-Dhash2_SHARED_LIBS=OFF|OFF")
foreach(consumer IN LISTS consumers)
    string(REPLACE "|" ";" fields "${consumer}")
    list(GET fields 0 name)
    list(GET fields 1 configure)
    list(GET fields 2 default_shared)
    string(REPLACE "," ";" configure "${configure}")
    set(build "${BUILD}/consumer-${name}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${build}" -G Ninja
        ${ARGS} ${configure} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    foreach(kind IN ITEMS shared static default)
        if(kind STREQUAL default)
            set(want ${default_shared})
        elseif(kind STREQUAL shared)
            set(want ON)
        else()
            set(want OFF)
        endif()
        foreach(app IN ITEMS app_${kind} app_cxx_${kind})
            needs_shared_library(got "${build}/${app}")
            if(NOT got STREQUAL want)
                message(FATAL_ERROR "${name}: ${app} linked the wrong kind (shared: ${got})")
            endif()
            execute_process(COMMAND "${build}/${app}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endforeach()
endforeach()
