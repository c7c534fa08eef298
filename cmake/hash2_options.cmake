# SPDX-License-Identifier: MIT
# Compiler settings shared by the project's own targets. Consumers that add
# this project as a subdirectory get none of them forced on their targets.

# Paths in assertion messages and debug information are relative to the
# source tree, so builds are reproducible and messages name src/hash_bits.hpp.
set(hash2_common_options "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(HASH2_SANITIZE)
    set(hash2_sanitize_options
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

function(hash2_configure_target target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic ${hash2_common_options} ${hash2_sanitize_options})
    if(HASH2_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(HASH2_SANITIZE)
        target_link_options(${target} PRIVATE ${hash2_sanitize_options})
    endif()
endfunction()
