# SPDX-License-Identifier: MIT
# Regenerates the conformance vectors from the library under test and
# compares them with the committed file.
#   GENERATOR  make_vectors; EMULATOR  how to run it, for a cross build
#   EXPECTED   the committed file; OUTPUT  where to write the fresh one
execute_process(COMMAND ${EMULATOR} "${GENERATOR}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${GENERATOR} failed: ${failed}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}"
    RESULT_VARIABLE differ)
if(differ)
    message(FATAL_ERROR "the library's vectors (${OUTPUT}) differ from ${EXPECTED}: "
        "a hash changed, or the file is out of date (regenerate it with make_vectors)")
endif()
