// SPDX-License-Identifier: MIT
// File names in lines and messages. In a checksum line a name that holds a
// newline, a carriage return or a backslash is written with those escaped
// (\n, \r, \\) and the line starts with a backslash, so that every line is
// one line and reads back to the same name; other names are written as
// they are. In a message a name is quoted as a shell would need it.
#pragma once

#include <cstddef>

#include "byte_buffer.hpp"

namespace hash2sum {

bool needs_escape(const char* name, std::size_t length) noexcept;

// Appends the name with \n, \r and \\ escaped.
bool append_escaped(byte_buffer* b, const char* name, std::size_t length) noexcept;

// Undoes append_escaped over [name, name + *length) in place, shortening
// *length; false for a backslash followed by anything else or by nothing.
bool unescape_in_place(char* name, std::size_t* length) noexcept;

// Appends the name as it stands when it needs no quoting (letters, digits
// and -_./:,+=@%^ and bytes above 0x7F), else in single quotes, a single
// quote as '\'' and a control byte as '$'\n'' (octal for those without a
// letter); a name with a single quote and no other special byte goes in
// double quotes instead.
bool append_quoted(byte_buffer* b, const char* name, std::size_t length) noexcept;

}  // namespace hash2sum
