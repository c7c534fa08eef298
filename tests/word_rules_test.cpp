// SPDX-License-Identifier: MIT
#include "word_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::uint64_t trimmed(const std::string& word) {
    return wordhash::trimmed_length(reinterpret_cast<const unsigned char*>(word.data()),
                                    word.size());
}

bool ascii(const std::string& word) {
    return wordhash::is_ascii(reinterpret_cast<const unsigned char*>(word.data()), word.size());
}

TEST(WordRules, OnlyTheSixWhiteSpaceBytesAreTrimmed) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        const std::string word = std::string("a") + static_cast<char>(byte);
        EXPECT_EQ(trimmed(word), space ? 1u : 2u) << "byte " << byte;
    }
    EXPECT_EQ(trimmed(" a b \t\n\v\f\r "), 4u);
    EXPECT_EQ(trimmed(" \t\n\v\f\r"), 0u);
    EXPECT_EQ(trimmed(""), 0u);
}

TEST(WordRules, AnyHighBitRefusesTheWord) {
    EXPECT_TRUE(ascii(""));
    EXPECT_TRUE(ascii(std::string("\0\x01\x7f", 3)));
    EXPECT_FALSE(ascii("\x80"));
    EXPECT_FALSE(ascii("abc\xff"));
    // Past the first chunk the test still sees every byte.
    std::string long_word(10000, 'a');
    EXPECT_TRUE(ascii(long_word));
    long_word.back() = '\xa0';
    EXPECT_FALSE(ascii(long_word));
}

// Every byte is looked at: a high byte at any position of a word that spans
// more than one chunk and many vector widths refuses it.
TEST(WordRules, AHighByteAtEveryPositionIsSeen) {
    std::string word(4096 + 129, 'a');
    for (std::size_t i = 0; i < word.size(); ++i) {
        for (char high : {'\x80', '\xff'}) {
            word[i] = high;
            ASSERT_FALSE(ascii(word)) << "high byte at " << i;
        }
        word[i] = '\x7f';
        ASSERT_TRUE(ascii(word)) << "DEL at " << i;
        word[i] = 'a';
    }
}

}  // namespace
