# SPDX-License-Identifier: MIT
# Builds APP with COMPILER and the flags `pkg-config --cflags --libs hash2`
# gives for the installed PREFIX, and runs it.
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
    message(FATAL_ERROR "compiler '${COMPILER}' not found: run scripts/install-deps ci as root")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/pkg_config_flags.cmake")
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
hash2_pkg_config_flags(flags)
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
file(MAKE_DIRECTORY "${BUILD}")
# -Werror unless WERROR is OFF.
if(NOT DEFINED WERROR OR WERROR)
    set(fatal -Werror)
endif()
execute_process(COMMAND "${COMPILER}" ${extra} -Wall -Wextra -Wpedantic ${fatal} "${APP}" ${flags}
    -o "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
# pkg-config gives no run path; a shared library is found through the environment.
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
