#include "widgets/cp932_text.h"

#include <gtest/gtest.h>

namespace {

struct LengthCase {
    const char* text;
    int bytes;
};

TEST(Cp932Text, CountsSingleAndDoubleByteCharacters)
{
    const LengthCase cases[] = {
        {"", 0},
        {"abc123", 6},
        {"接続", 4},                  // kanji: two bytes each
        {"ｱｲｳ", 3},                   // half-width katakana: one byte each
        {"ﾟ｡", 2},                    // the ends of the half-width range
        {"ＭＳ ゴシック", 13},        // full-width letters and kana with a blank
        {"IPアドレス", 10},
        {"\xF0\x9F\x98\x80", 2},      // outside the code page: counted as two
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp932Length(c.text), c.bytes) << c.text;
}

struct PrefixCase {
    const char* text;
    int maxBytes;
    const char* prefix;
};

TEST(Cp932Text, PrefixNeverSplitsACharacter)
{
    const PrefixCase cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {"接続中", 4, "接続"},
        {"接続中", 5, "接続"},        // the third kanji would need bytes 5 and 6
        {"a接続", 2, "a"},
        {"ｱｲｳ", 2, "ｱｲ"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp932Prefix(c.text, c.maxBytes), c.prefix) << c.text << " / " << c.maxBytes;
}

TEST(Cp932Text, TruncatedUtf8SequenceIsKeptWhole)
{
    // A lead byte whose continuation is missing counts as one character and
    // is never read past the end of the text.
    const std::string broken = "ab\xE6\x8E";
    EXPECT_EQ(cp932Length(broken), 4);
    EXPECT_EQ(cp932Prefix(broken, 3), "ab");
}

}  // namespace
