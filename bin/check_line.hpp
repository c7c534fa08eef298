// SPDX-License-Identifier: MIT
// A line of a check file, in either form the tool writes:
//   HEX  NAME                 (or HEX *NAME)
//   HASH2-128 (NAME) = HEX    (HASH2-64 for the 64-bit form)
// each with a leading backslash when NAME is escaped. The width is the
// line's own: 16 hex digits or the tag HASH2-64 is the 64-bit form, 32 or
// HASH2-128 the 128-bit one, and a tag with digits of the other width is no
// checksum line, so that neither form is taken for the other.
#pragma once

#include <cstddef>

#include "digest_text.hpp"

namespace hash2sum {

struct check_entry {
    digest expected;
    unsigned bits = 0;
    char* name = nullptr;  // inside the line, unescaped, not NUL-terminated
    std::size_t name_length = 0;
};

// Parses [line, line + length), without its line feed; a carriage return
// before it is dropped. Unescapes the name in place. `required_bits`, when
// not 0, refuses lines of the other width. False for a line that is not a
// checksum line.
bool parse_check_line(char* line, std::size_t length, unsigned required_bits,
                      check_entry* entry) noexcept;

}  // namespace hash2sum
