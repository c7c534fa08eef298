# SPDX-License-Identifier: MIT
# hash2_pkg_config_flags(OUT): the arguments `pkg-config --cflags --libs
# hash2` gives in the current environment (PKG_CONFIG_PATH,
# PKG_CONFIG_SYSROOT_DIR), split as a shell would.
function(hash2_pkg_config_flags out)
    execute_process(COMMAND pkg-config --cflags --libs hash2
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()
