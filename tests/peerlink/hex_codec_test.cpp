/*
 * Checks hexEncode and hexDecode: encoding writes two lowercase digits per byte followed by a NUL,
 * and decoding turns digit pairs back into bytes, refusing text of odd length or text whose bytes
 * would not fit the output.
 */
#include "peerlink/hex_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

using peerlink::hexDecode;
using peerlink::hexEncode;

TEST(HexCodec, EncodesEveryByteAsTwoLowercaseDigits)
{
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    std::string text(513, '?');
    hexEncode(all.data(), all.size(), text.data());
    std::string expected;
    char pair[3];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(pair, sizeof pair, "%2.2x", i);
        expected += pair;
    }
    // The 513th character, '?' before the call, must now be the NUL written after the 512 digits.
    EXPECT_EQ(text, expected + '\0');

    std::vector<std::uint8_t> back(256);
    EXPECT_EQ(hexDecode(text.data(), 512, back.data(), back.size()), 256u);
    EXPECT_EQ(back, all);
}

TEST(HexCodec, DecodesBothCasesAndCountsOtherCharactersAsZero)
{
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"0a0B", {0x0a, 0x0b}}, {"FfeE", {0xff, 0xee}}, {"g1z!", {0x01, 0x00}}, {"", {}}};
    for (const auto& [text, expected] : cases) {
        std::vector<std::uint8_t> out(8, 0x55);
        std::size_t n = hexDecode(text, std::strlen(text), out.data(), out.size());
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(n)), expected) << text;
    }
}

TEST(HexCodec, OddOrOversizedTextDecodesNothing)
{
    std::vector<std::uint8_t> out(2, 0x55);
    LogCapture log;
    EXPECT_EQ(hexDecode("0a0", 3, out.data(), out.size()), 0u);
    EXPECT_EQ(log.text, "受信データの文字数が奇数です\n");
    // Six digits make three bytes but out holds only two, so nothing is decoded and out keeps its
    // 0x55 fill.
    EXPECT_EQ(hexDecode("0a0b0c", 6, out.data(), out.size()), 0u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(2, 0x55));
}

}  // namespace
