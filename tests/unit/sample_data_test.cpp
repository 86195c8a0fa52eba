// The generated compression inputs are the same bytes on every machine and
// build: the deflate pins of tests/compress_oracle.py rest on them.
#include <gtest/gtest.h>

#include <string>

#include "services/checksum.hpp"
#include "tests/sample_data.hpp"

namespace {

uint32_t crc_of(const zun::sample::Bytes& b) { return zun::checksum::crc32(b.data(), b.size()); }

TEST(SampleData, SetIsFixed) {
    struct Pin {
        const char* name;
        uint32_t crc;
    };
    const Pin pins[] = {
        {"text-4k", 0x2A1C26CE},   {"text-11k", 0xD356CA4E},   {"text-150k", 0xD278E16C},
        {"text-480k", 0x3F214A42}, {"binary-38k", 0x726B4C48}, {"binary-1m", 0xD6FC2412},
        {"repetitive-500k", 0xCBF8D9F7},
    };
    ASSERT_EQ(std::size(zun::sample::k_set), std::size(pins));
    for (size_t i = 0; i < std::size(pins); i++) {
        const zun::sample::Named& n = zun::sample::k_set[i];
        const zun::sample::Bytes b = zun::sample::make(n);
        EXPECT_EQ(std::string(n.name), pins[i].name);
        EXPECT_EQ(b.size(), n.size) << n.name;
        EXPECT_EQ(crc_of(b), pins[i].crc) << n.name;
    }
    const zun::sample::Bytes book = zun::sample::make(zun::sample::k_book);
    EXPECT_EQ(book.size(), 4000000u);
    EXPECT_EQ(crc_of(book), 0xC6852144u);
}

// Text reads as text: printable ASCII lines no longer than 76 columns, blank
// lines between paragraphs, "the" the commonest word.
TEST(SampleData, TextHasLinesAndWordFrequencies) {
    const zun::sample::Bytes b = zun::sample::text(200000, 11);
    size_t column = 0, longest = 0, blank = 0, the = 0, words = 0;
    std::string word;
    for (size_t i = 0; i < b.size(); i++) {
        const char c = char(b[i]);
        ASSERT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << "byte " << i;
        if (c == '\n') {
            blank += column == 0;
            longest = std::max(longest, column);
            column = 0;
        } else {
            column++;
        }
        if (c >= 'a' && c <= 'z') {
            word += c;
        } else if (!word.empty()) {
            words++, the += word == "the", word.clear();
        }
    }
    EXPECT_LE(longest, 76u);
    EXPECT_GT(blank, 100u);
    EXPECT_GT(words, 30000u);
    EXPECT_GT(the * 40, words);  // above 2.5 %
}

}  // namespace
