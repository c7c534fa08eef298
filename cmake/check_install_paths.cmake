# SPDX-License-Identifier: MIT
# Configures the library as a distribution does, with absolute library and
# include directories under a prefix that holds a space, installs it into a
# staging DESTDIR, and checks that hash2.pc lands in the library directory
# and gives the paths configured; then builds and runs the C consumer
# against the staged copy.
#   SOURCE    the project's source tree
#   BUILD     a scratch folder
#   COMPILER  the C compiler for the consumer
#   APP       the consumer's source
include("${CMAKE_CURRENT_LIST_DIR}/pkg_config_flags.cmake")
file(REMOVE_RECURSE "${BUILD}")
set(prefix "/opt/hash two")
set(libdir "${prefix}/lib64")
set(includedir "${prefix}/include/hash two")
set(stage "${BUILD}/stage")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}/library" -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=ON
    "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DCMAKE_INSTALL_LIBDIR=${libdir}"
    "-DCMAKE_INSTALL_INCLUDEDIR=${includedir}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}/library"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(ENV{DESTDIR} "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}/library"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{DESTDIR})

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
execute_process(COMMAND "${COMPILER}" -std=c99 -Wall -Wextra -Wpedantic -Werror "${APP}" ${flags}
    -o "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
