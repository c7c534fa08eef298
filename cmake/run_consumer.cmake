# Configures, builds and runs a consumer project.
#   SOURCE, BUILD   the consumer's source and build folders
#   ARGS            a ;-list of extra configure arguments
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja ${ARGS}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${BUILD}/app" COMMAND_ERROR_IS_FATAL ANY)
