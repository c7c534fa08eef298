# SPDX-License-Identifier: MIT
# Runs FUZZER for SECONDS over SEED_CORPUS, writing what it finds to WORK_CORPUS.
file(MAKE_DIRECTORY "${WORK_CORPUS}")
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -print_final_stats=1
            -artifact_prefix=${WORK_CORPUS}/
            "${WORK_CORPUS}" "${SEED_CORPUS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed: ${result}")
endif()
