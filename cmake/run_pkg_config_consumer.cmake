# Builds APP with COMPILER and the flags `pkg-config --cflags --libs hash2`
# gives for the installed PREFIX, and runs it.
if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
    message(FATAL_ERROR "compiler '${COMPILER}' not found: run scripts/install-deps ci as root")
endif()
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs hash2
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
file(MAKE_DIRECTORY "${BUILD}")
execute_process(COMMAND "${COMPILER}" ${extra} -Wall -Wextra -Wpedantic -Werror "${APP}" ${flags}
    -o "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
# pkg-config gives no run path; a shared library is found through the environment.
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
