# SPDX-License-Identifier: MIT
# Fails unless every file that states the project's version states the one in
# include/hash2/hash2.h, and the files that compute it compute it from there:
# the README's "Version X.Y.Z.", the JavaScript package and its lockfile, the
# man page, the Debian changelog's newest entry, CHANGELOG.md's newest
# section, the file names in the pages, and setup.py and pyproject.toml,
# which read the header.
#   SOURCE_DIR  the project's source tree
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(STRINGS "${SOURCE_DIR}/include/hash2/hash2.h" lines
    REGEX "^#define HASH2_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^#define HASH2_VERSION_([A-Z]+) ([0-9]+)$" _ "${line}")
    set(part_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(version "${part_MAJOR}.${part_MINOR}.${part_PATCH}")
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "include/hash2/hash2.h holds no whole version (${version})")
endif()

set(faults "")
# expect_version(FILE LABEL FOUND): FOUND, read from FILE, is the version.
function(expect_version file label found)
    if(NOT found STREQUAL version)
        set(faults "${faults}\n  ${file}: ${label} is '${found}'" PARENT_SCOPE)
    endif()
endfunction()

# first_match(OUT FILE REGEX): the first group of the first line of FILE that
# matches REGEX, or "(none)".
function(first_match out file regex)
    file(STRINGS "${SOURCE_DIR}/${file}" matched REGEX "${regex}" LIMIT_COUNT 1)
    if(matched MATCHES "${regex}")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "(none)" PARENT_SCOPE)
    endif()
endfunction()

foreach(file IN ITEMS js/package.json js/package-lock.json)
    file(READ "${SOURCE_DIR}/${file}" json)
    string(JSON found GET "${json}" version)
    expect_version(${file} "version" "${found}")
endforeach()
file(READ "${SOURCE_DIR}/js/package-lock.json" json)
string(JSON found GET "${json}" packages "" version)
expect_version(js/package-lock.json "the root package's version" "${found}")

foreach(page IN ITEMS man/wordhash.1 man/hash2sum.1)
    first_match(found ${page} "^\\.TH [^\"]*\"hash2 ([^\"]*)\"")
    expect_version(${page} "the .TH line's version" "${found}")
endforeach()

# The upstream version of the newest entry: what precedes the revision.
first_match(found debian/changelog "^hash2 \\(([^)]*)-[^)-]*\\) ")
expect_version(debian/changelog "the newest entry's upstream version" "${found}")

first_match(found README.md "^Version ([0-9.]*[0-9])\\.")
expect_version(README.md "the stated version" "${found}")

first_match(found CHANGELOG.md "^## ([^ ]+)")
expect_version(CHANGELOG.md "the newest section" "${found}")

# Files and folders the pages name by version: hash2-1.0.0.tgz,
# hash2_1.0.0.orig.tar.xz, hash2-1.0.0/.
set(named_regex "hash2[-_][0-9]+\\.[0-9]+\\.[0-9]+")
file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.md" "${SOURCE_DIR}/docs/*.md")
list(REMOVE_ITEM pages CHANGELOG.md)
foreach(page IN LISTS pages)
    file(STRINGS "${SOURCE_DIR}/${page}" lines REGEX "${named_regex}")
    foreach(line IN LISTS lines)
        string(REGEX MATCHALL "${named_regex}" names "${line}")
        foreach(name IN LISTS names)
            string(SUBSTRING "${name}" 6 -1 found)
            expect_version(${page} "the name ${name}" "${found}")
        endforeach()
    endforeach()
endforeach()

# The Python package's version is computed from the header: no file may
# state its own.
file(READ "${SOURCE_DIR}/setup.py" setup)
if(NOT setup MATCHES "\n[ ]+version=header_version\\(\\),")
    set(faults "${faults}\n  setup.py: the version is not header_version()")
endif()
file(READ "${SOURCE_DIR}/pyproject.toml" pyproject)
if(pyproject MATCHES "\nversion *=" OR NOT pyproject MATCHES "\ndynamic = \\[[^]]*\"version\"")
    set(faults "${faults}\n  pyproject.toml: the version is not left to setup.py")
endif()

if(faults)
    message(FATAL_ERROR "the header says ${version}; these differ:${faults}")
endif()
message(STATUS "version ${version} everywhere")
