# SPDX-License-Identifier: MIT
# Writes hash2.pc for the prefix being installed to; run at install time, so
# that `cmake --install --prefix` gives the right paths.
#   PC_TEMPLATE, PC_OUTPUT          cmake/hash2.pc.in and the file to write
#   PC_LIBDIR, PC_INCLUDEDIR        relative to the prefix where they lie under
#                                   it, else absolute
#   PC_DESCRIPTION, PC_VERSION
# The prefix is written as a plain path, so that pkg-config can recognise a
# system directory and drop it from its output. Spaces are escaped with a
# backslash, which pkg-config undoes when it reads the file and writes again
# in its output, for the shell.
function(pc_escape out path)
    string(REPLACE " " "\\ " escaped "${path}")
    set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# A directory under the prefix is written through the variable that names it.
function(pc_directory out dir base_variable)
    pc_escape(path "${dir}")
    if(NOT IS_ABSOLUTE "${dir}")
        set(path "\${${base_variable}}/${path}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

pc_escape(pc_prefix "${CMAKE_INSTALL_PREFIX}")
pc_directory(pc_libdir "${PC_LIBDIR}" exec_prefix)
pc_directory(pc_includedir "${PC_INCLUDEDIR}" prefix)
set(pc_description "${PC_DESCRIPTION}")
set(pc_version "${PC_VERSION}")
configure_file("${PC_TEMPLATE}" "${PC_OUTPUT}" @ONLY)
