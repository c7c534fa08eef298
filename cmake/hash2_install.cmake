# SPDX-License-Identifier: MIT
# Install rules: the library with its CMake package and pkg-config file, and
# the tools with their man pages, in four components that follow the
# packages a distribution makes of them:
#   Library      the shared library itself (when built)
#   Development  the headers, the static library or the shared library's
#                namelink, the CMake package and the pkg-config file
#   Tool         wordhash and its man page
#   Hash2sum     hash2sum and its man page
# A shared and a static build may be installed into one prefix: each writes
# its own exported target (hash2::hash2_shared, hash2::hash2_static) and the
# package's hash2::hash2 chooses between those present.
include(CMakePackageConfigHelpers)

set(hash2_cmake_dir "${hash2_install_libdir}/cmake/hash2")
if(BUILD_SHARED_LIBS)
    set(hash2_kind shared)
else()
    set(hash2_kind static)
endif()

set_target_properties(hash2 PROPERTIES EXPORT_NAME hash2_${hash2_kind})
install(TARGETS hash2 EXPORT hash2-${hash2_kind}-targets
    ARCHIVE DESTINATION "${hash2_install_libdir}" COMPONENT Development
    LIBRARY DESTINATION "${hash2_install_libdir}" COMPONENT Library
        NAMELINK_COMPONENT Development
    RUNTIME DESTINATION "${hash2_install_bindir}" COMPONENT Library)
install(FILES include/hash2/hash2.h include/hash2/hash2.hpp
    DESTINATION "${hash2_install_includedir}/hash2" COMPONENT Development)
install(FILES include/hash2/detail/hash_bits.hpp include/hash2/detail/hash2_core.hpp
    DESTINATION "${hash2_install_includedir}/hash2/detail" COMPONENT Development)
install(EXPORT hash2-${hash2_kind}-targets NAMESPACE hash2:: DESTINATION "${hash2_cmake_dir}"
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
# installed like any other file, so that DESTDIR and --prefix are honoured
# as they are for the rest.
set(hash2_pc "${PROJECT_BINARY_DIR}/pkgconfig/hash2.pc")
install(CODE "
    set(PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/hash2.pc.in]])
    set(PC_OUTPUT [[${hash2_pc}]])
    set(PC_LIBDIR [[${hash2_install_libdir}]])
    set(PC_INCLUDEDIR [[${hash2_install_includedir}]])
    set(PC_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PC_VERSION [[${PROJECT_VERSION}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/write_pkg_config.cmake]])
    " COMPONENT Development)
install(FILES "${hash2_pc}" DESTINATION "${hash2_install_libdir}/pkgconfig"
    COMPONENT Development)

if(HASH2_BUILD_TOOL)
    install(TARGETS wordhash RUNTIME DESTINATION "${hash2_install_bindir}" COMPONENT Tool)
    install(FILES man/wordhash.1 DESTINATION "${hash2_install_mandir}/man1" COMPONENT Tool)
    install(TARGETS hash2sum RUNTIME DESTINATION "${hash2_install_bindir}" COMPONENT Hash2sum)
    install(FILES man/hash2sum.1 DESTINATION "${hash2_install_mandir}/man1" COMPONENT Hash2sum)
endif()
