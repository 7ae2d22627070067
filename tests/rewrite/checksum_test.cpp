/*
 * Checks rewrite::internetChecksum, the inverted ones'-complement sum of 16-bit words, against a
 * known example and against the independent testframes::onesSum. Also checks that
 * transportChecksum covers the IPv4 pseudo-header.
 */
#include "rewrite/checksum.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/rewrite/test_frames.h"

namespace {

TEST(Checksum, Rfc1071Example)
{
    const std::uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // 0001+f203+f4f5+f6f7 = 2ddf0. Folding the carry gives ddf0+2 = ddf2, and inverting that gives
    // 220d.
    EXPECT_EQ(rewrite::internetChecksum(data, sizeof data), 0x220d);  // sum ddf2
}

// Every length (odd ones pad a zero byte) and every alignment of the start
// agree with a plain word-by-word sum.
TEST(Checksum, AgreesWithAPlainSumForEveryLengthAndAlignment)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> buffer(1600);
    for (auto& byte : buffer)
        byte = static_cast<std::uint8_t>(random());
    // Starts 0 to 7 give every alignment relative to an 8-byte word. The lengths include 0, odd
    // sizes and full Ethernet frame sizes.
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 20, 60, 1513, 1514}) {
            auto expected = static_cast<std::uint16_t>(~testframes::onesSum(buffer.data() + start, length));
            EXPECT_EQ(rewrite::internetChecksum(buffer.data() + start, length), expected)
                << start << " " << length;
        }
    }
}

TEST(Checksum, CarriesFoldBackWhenEveryByteIsFf)
{
    // The sum of 65535 bytes of 0xff carries far past 16 bits, so the carries must be folded back
    // repeatedly to match.
    std::vector<std::uint8_t> ones(65535, 0xff);
    EXPECT_EQ(rewrite::internetChecksum(ones.data(), ones.size()),
              static_cast<std::uint16_t>(~testframes::onesSum(ones.data(), ones.size())));
}

TEST(Checksum, TransportChecksumCoversThePseudoHeader)
{
    testframes::Bytes frame = testframes::udpFrame("10.1.2.3", "10.3.2.1", "odd");
    // Bytes 40–41 are the UDP checksum (14 Ethernet + 20 IP + 6). They must be zero while the sum
    // runs over them.
    frame[40] = frame[41] = 0;
    // Offset 14 is the IP header, which supplies the pseudo-header addresses, and offset 34 is the
    // UDP header. 11 is the 8-byte header plus the three payload bytes.
    std::uint16_t value = rewrite::transportChecksum(frame.data() + 14, frame.data() + 34, 11);
    testframes::put16(frame, 40, value);
    EXPECT_TRUE(testframes::transportChecksumValid(frame));
}

}  // namespace
