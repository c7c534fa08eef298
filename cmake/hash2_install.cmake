# SPDX-License-Identifier: MIT
# Install rules: the library with its CMake package and pkg-config file, and
# the tool with its man page, all under GNUInstallDirs paths, in two
# components for packagers:
#   Runtime      the shared library (when built), the tool and its man page
#   Development  the headers, the static library or the shared library's
#                namelink, the CMake package and the pkg-config file
include(CMakePackageConfigHelpers)

set(hash2_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/hash2")

install(TARGETS hash2 EXPORT hash2-targets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
        NAMELINK_COMPONENT Development
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)
install(FILES include/hash2/hash2.h include/hash2/hash2.hpp
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/hash2" COMPONENT Development)
install(FILES include/hash2/detail/hash_bits.hpp include/hash2/detail/hash2_core.hpp
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/hash2/detail" COMPONENT Development)
install(EXPORT hash2-targets NAMESPACE hash2:: DESTINATION "${hash2_cmake_dir}"
    COMPONENT Development)

configure_package_config_file(cmake/hash2-config.cmake.in
    "${PROJECT_BINARY_DIR}/hash2-config.cmake"
    INSTALL_DESTINATION "${hash2_cmake_dir}")
# Within a major version the functions and every hash value stay the same;
# a new major version is the only place either may change.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/hash2-config-version.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/hash2-config.cmake"
    "${PROJECT_BINARY_DIR}/hash2-config-version.cmake"
    DESTINATION "${hash2_cmake_dir}" COMPONENT Development)

# The .pc file is written at install time for the prefix installed to, then
# installed like any other file, so that absolute directories and DESTDIR
# are honoured as they are for the rest.
set(hash2_pc "${PROJECT_BINARY_DIR}/pkgconfig/hash2.pc")
install(CODE "
    set(PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/hash2.pc.in]])
    set(PC_OUTPUT [[${hash2_pc}]])
    set(PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
    set(PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
    set(PC_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PC_VERSION [[${PROJECT_VERSION}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/write_pkg_config.cmake]])
    " COMPONENT Development)
install(FILES "${hash2_pc}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT Development)

if(HASH2_BUILD_TOOL)
    install(TARGETS wordhash RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)
    install(FILES man/wordhash.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT Runtime)
endif()
