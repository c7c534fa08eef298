# SPDX-License-Identifier: MIT
# Configures and builds a consumer project, then runs its programs.
#   SOURCE, BUILD   the consumer's source and build folders
#   ARGS            a ;-list of extra configure arguments
#   APPS            the programs to run (default: app)
if(NOT DEFINED APPS)
    set(APPS app)
endif()
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja ${ARGS}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)
foreach(app IN LISTS APPS)
    execute_process(COMMAND "${BUILD}/${app}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
