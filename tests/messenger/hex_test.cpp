/*
 * Checks the hex codec: decodeHex accepts either case and returns false on odd length or any
 * non-hex character, and encodeHex writes lowercase pairs that decode back to the same bytes.
 */
#include "messenger/hex.h"

#include <gtest/gtest.h>

namespace messenger {
namespace {

TEST(Hex, DecodesEitherCaseAndRejectsWhatIsNotHex)
{
    const struct {
        const char* text;
        bool ok;
        // Expected bytes, compared only when ok is true; a value holding a zero byte is built with
        // an explicit length, since a C string would end at it.
        Bytes bytes;
    } cases[] = {
        {"", true, ""},
        {"0a0B", true, "\x0a\x0b"},
        {"00ff7F80", true, Bytes("\x00\xff\x7f\x80", 4)},
        {"abc", false, ""},
        {"0g", false, ""},
        {"0 ", false, ""},
        {"-1", false, ""},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(decodeHex(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(Hex, EncodesLowercaseAndRoundTrips)
{
    Bytes all;
    // All 256 byte values, so the round trip covers zero, the high bit and 0xff.
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string text;
    encodeHex(all, text);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    Bytes back;
    ASSERT_TRUE(decodeHex(text, back));
    EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace messenger
