/*
 * Checks nextToken as these cases expect it to work. It skips leading whitespace and copies one
 * word into a bounded buffer. It consumes the single character that ended the word. It returns
 * where the next call should start, or null once the text is used up. The cases show the word
 * stopping at the given delimiter, at whitespace or, when the delimiter is NUL, at any
 * punctuation. Later tests chain calls over a list and check that the output buffer is never
 * overrun.
 */
#include "skypelink/next_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One call's input and what it must give: the word copied out and where scanning resumes.
struct Case {
    const char* text;
    char delimiter;
    const char* token;
    int rest;  // offset of the returned position, -1 for null
};

TEST(NextToken, Words)
{
    // In each offset the ending character is consumed: "  alice:12" gives rest 8, one past the ':'
    // at 7, and "\t\n\v\f\rword\rnext" gives 10, one past the '\r' at 9.
    const Case cases[] = {
        {"  alice:12 bob:7", ':', "alice", 8},
        {"12 bob:7", '=', "12", 3},
        {"ALTER APPLICATION x", '\0', "ALTER", 6},
        {"ONLINE", '\0', "ONLINE", -1},
        {"", '\0', "", -1},
        {"   ", ',', "", -1},
        {",rest", ',', "", 1},            // a delimiter first gives an empty word
        {"a.b,c", ',', "a.b", 4},         // other punctuation belongs to the word
        {"a.b,c", '\0', "a", 2},          // without a delimiter any punctuation ends it
        {"\t\n\v\f\rword\rnext", '\0', "word", 10},
        {"na\xc3\xafve x", '\0', "na\xc3\xafve", 7},  // bytes from 0x80 are word characters
        {"137).\r\n", ')', "137", 4},
    };
    for (const Case& c : cases) {
        char out[64];
        const char* rest = nextToken(c.text, out, sizeof out, c.delimiter);
        EXPECT_STREQ(out, c.token) << c.text;
        // The returned pointer is turned into an offset from the start of the text so that it can
        // be compared with the table.
        EXPECT_EQ(rest ? static_cast<int>(rest - c.text) : -1, c.rest) << c.text;
    }
}

TEST(NextToken, SplitsAListCallAfterCall)
{
    const char* text = "bob:1=200 carol:2=40";
    // Delimiter NUL after "200" lets the space end the word, and the last "40" runs to the end of
    // the text, so the final call returns null.
    const char delimiters[] = {':', '=', '\0', ':', '=', '\0'};
    char out[16];
    std::string seen;
    const char* p = text;
    for (char delimiter : delimiters) {
        p = nextToken(p, out, sizeof out, delimiter);
        seen += std::string(out) + "|";
    }
    EXPECT_EQ(seen, "bob|1|200|carol|2|40|");
    EXPECT_EQ(p, nullptr);
}

TEST(NextToken, NeverWritesPastTheBufferAndConsumesTheWholeWord)
{
    // The four guard bytes past the stated size of 8 must stay untouched: seven characters and a
    // NUL fill the eight.
    char out[8 + 4];
    std::memset(out, '#', sizeof out);
    const char* text = "abcdefghijklmnop next";
    const char* rest = nextToken(text, out, 8, '\0');
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(std::string(out + 8, 4), "####");
    EXPECT_STREQ(rest, "next");

    // A one-byte buffer can hold only the NUL, and that call yields null, as a null text does.
    char none[1] = {'#'};
    EXPECT_EQ(nextToken("abc", none, 1, '\0'), nullptr);
    EXPECT_EQ(none[0], '\0');
    EXPECT_EQ(nextToken(nullptr, none, 1, '\0'), nullptr);
}

}  // namespace
