// SPDX-License-Identifier: MIT
// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace hash2_fuzz {

// Takes up to eight bytes from the front of the input as a little-endian word.
inline std::uint64_t take_word(const std::uint8_t*& data, std::size_t& size) {
    std::uint64_t word = 0;
    const std::size_t count = size < 8 ? size : 8;
    for (std::size_t i = 0; i < count; ++i) {
        word |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    }
    data += count;
    size -= count;
    return word;
}

// A copy of bytes in a heap block of exactly offset + size bytes, the copy
// starting at `offset`: AddressSanitizer reports any read past its end, and
// the heap's 16-byte alignment makes `offset` the copy's alignment.
class exact_copy {
public:
    exact_copy(const std::uint8_t* bytes, std::size_t size, std::size_t offset)
        : block_(new unsigned char[offset + size]), data_(block_.get() + offset) {
        if (size > 0) {
            std::memcpy(data_, bytes, size);
        }
    }
    const unsigned char* data() const { return data_; }

private:
    std::unique_ptr<unsigned char[]> block_;
    unsigned char* data_;
};

}  // namespace hash2_fuzz
