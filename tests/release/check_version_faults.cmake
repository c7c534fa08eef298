# SPDX-License-Identifier: MIT
# check_version.cmake against copies of the tree, each with one statement of
# the version changed: every copy must be refused, naming the file changed.
#   SOURCE_DIR  the project's source tree
#   WORK        a scratch folder
set(stated_files include/hash2/hash2.h README.md CHANGELOG.md CONTRIBUTING.md js/package.json
    js/package-lock.json man/wordhash.1 man/hash2sum.1 debian/changelog setup.py pyproject.toml)
file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*.md" "${SOURCE_DIR}/*.md")
list(APPEND stated_files ${pages})
list(REMOVE_DUPLICATES stated_files)

file(STRINGS "${SOURCE_DIR}/include/hash2/hash2.h" parts
    REGEX "^#define HASH2_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
list(TRANSFORM parts REPLACE "^.* " "")
list(JOIN parts "\\." v)
set(other 99.99.99)

# file|text as the tree has it (a regex)|text in its place
set(cases
    "README.md|\nVersion ${v}\\.|\nVersion ${other}."
    "man/wordhash.1|\"hash2 ${v}\"|\"hash2 ${other}\""
    "man/hash2sum.1|\"hash2 ${v}\"|\"hash2 ${other}\""
    "debian/changelog|^hash2 \\(${v}-|hash2 (${other}-"
    "js/package.json|\"version\": \"${v}\"|\"version\": \"${other}\""
    "docs/install.md|hash2_${v}\\.orig|hash2_${other}.orig")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 changed)
    list(GET fields 1 from)
    list(GET fields 2 to)
    set(copy "${WORK}/copy")
    file(REMOVE_RECURSE "${copy}")
    foreach(file IN LISTS stated_files)
        configure_file("${SOURCE_DIR}/${file}" "${copy}/${file}" COPYONLY)
    endforeach()
    file(READ "${copy}/${changed}" text)
    string(REGEX REPLACE "${from}" "${to}" edited "${text}")
    if(edited STREQUAL text)
        message(FATAL_ERROR "${changed} holds no '${from}': the case tests nothing")
    endif()
    file(WRITE "${copy}/${changed}" "${edited}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${copy}
            -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_version.cmake"
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT failed OR NOT output MATCHES "  ${changed}: ")
        message(FATAL_ERROR "check_version.cmake did not refuse ${changed} at ${other}:\n${output}")
    endif()
endforeach()
list(LENGTH cases count)
message(STATUS "${count} changed statements of the version refused")
