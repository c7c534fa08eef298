# Install rules: the library with its CMake package and pkg-config file, and
# the tool with its man page, all under GNUInstallDirs paths.
include(CMakePackageConfigHelpers)

set(hash2_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/hash2")

install(TARGETS hash2 EXPORT hash2-targets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES src/hash2.hpp DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/hash2")
install(EXPORT hash2-targets NAMESPACE hash2:: DESTINATION "${hash2_cmake_dir}")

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
    DESTINATION "${hash2_cmake_dir}")

# The .pc file finds the prefix from its own place, so the tree can move.
file(RELATIVE_PATH hash2_pc_prefix_from_pcdir
    "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/hash2.pc.in "${PROJECT_BINARY_DIR}/hash2.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/hash2.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(HASH2_BUILD_TOOL)
    install(TARGETS wordhash RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES man/wordhash.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
