// SPDX-License-Identifier: MIT
// What the benchmark and quality reports say about the machine and how they
// write it: fields of /proc/cpuinfo and JSON string literals.
#pragma once

#include <fstream>
#include <string>

namespace bench {

// A field of the first processor in /proc/cpuinfo ("model name", "cpu
// family", "model"), or `otherwise` where there is none.
inline std::string cpu_field(const std::string& name, const std::string& otherwise = "") {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && line.rfind(name, 0) == 0 &&
            line.find_last_not_of(" \t", colon - 1) + 1 == name.size()) {
            return line.substr(colon + 2);
        }
    }
    return otherwise;
}

// A JSON string literal; control characters are dropped.
inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(ch) >= 0x20) {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace bench
