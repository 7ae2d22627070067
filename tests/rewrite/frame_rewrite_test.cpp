#include "rewrite/frame_rewrite.h"

#include <gtest/gtest.h>

#include "rewrite/adjust_cache.h"
#include "tests/rewrite/ftp_exchange_frames.h"
#include "tests/rewrite/test_frames.h"
#include "tests/support/log_capture.h"

using namespace testframes;

namespace {

constexpr const char* PEER = "10.0.0.5";
constexpr const char* OWN = "192.168.1.2";
constexpr const char* NETMASK = "255.255.255.0";

class DownstreamRewrite : public testing::Test {
protected:
    // Rewrites `frame` in a buffer with `room` spare bytes behind it (exactly
    // sized, so reading or writing past it is caught under AddressSanitizer)
    // and trims the frame to its new length.
    int rewrite(Bytes& frame, std::size_t room = 0)
    {
        std::size_t length = frame.size();
        frame.resize(length + room);
        int change = rewriteDownstream(frame.data(), length, frame.size(), address(PEER), address(OWN),
                                       address(NETMASK), cache);
        frame.resize(static_cast<std::size_t>(static_cast<long>(length) + change));
        return change;
    }

    std::string payload(const Bytes& frame) const
    {
        std::size_t start = 14 + (frame[14] & 15) * 4 + (frame[14 + (frame[14] & 15) * 4 + 12] >> 4) * 4;
        return std::string(frame.begin() + static_cast<long>(start), frame.end());
    }

    ADJUST_CACHE cache;
};

TEST_F(DownstreamRewrite, FtpPassiveExchangeMatchesTheFramesExpectedOnTheLan)
{
    LogCapture log;
    Bytes reply = fromHex(ftpframes::PASV_REPLY);
    EXPECT_EQ(rewrite(reply), -5);
    EXPECT_EQ(reply, fromHex(ftpframes::PASV_REPLY_REWRITTEN));
    EXPECT_TRUE(ipChecksumValid(reply));
    EXPECT_TRUE(transportChecksumValid(reply));
    EXPECT_TRUE(log.contains("make string:227 ENTERING PASSIVE MODE (10,0,0,5,19,137)\r\n"));
    EXPECT_TRUE(log.contains("Make NEW ENTRY  adjust=-5\n"));

    // The server's next segment comes 5 lower.
    Bytes listing = fromHex(ftpframes::LISTING_REPLY);
    EXPECT_EQ(rewrite(listing), 0);
    EXPECT_EQ(listing, fromHex(ftpframes::LISTING_REPLY_REWRITTEN));

    // The local client's acknowledgement of the shorter text is shifted back
    // up, so the server sees all of its own bytes acknowledged.
    Bytes ack = fromHex(ftpframes::CLIENT_ACK);
    rewriteAck(ack.data(), ack.size(), cache);
    EXPECT_EQ(ack, fromHex(ftpframes::CLIENT_ACK_REWRITTEN));
    EXPECT_TRUE(transportChecksumValid(ack));
    EXPECT_TRUE(log.contains("RET ACK PACKET REWRIE! adjust=-5\n"));
}

TEST_F(DownstreamRewrite, RetransmittedReplyIsRewrittenAgainWithoutShiftingTwice)
{
    Bytes first = fromHex(ftpframes::PASV_REPLY);
    rewrite(first);
    LogCapture log;
    Bytes again = fromHex(ftpframes::PASV_REPLY);
    EXPECT_EQ(rewrite(again), -5);
    EXPECT_EQ(again, fromHex(ftpframes::PASV_REPLY_REWRITTEN));
    EXPECT_TRUE(log.contains("SAME SEQ NO. UPDATE SKIP!\n"));

    Bytes listing = fromHex(ftpframes::LISTING_REPLY);
    rewrite(listing);
    EXPECT_EQ(listing, fromHex(ftpframes::LISTING_REPLY_REWRITTEN));
}

TEST_F(DownstreamRewrite, PortCommandCarriesThePeerAddressAndShrinks)
{
    Bytes command = fromHex(ftpframes::PORT_COMMAND);
    EXPECT_EQ(rewrite(command), -3);
    EXPECT_EQ(command, fromHex(ftpframes::PORT_COMMAND_REWRITTEN));
    EXPECT_TRUE(transportChecksumValid(command));

    // Later segments of that connection are 3 lower.
    Bytes next = tcpFrame("192.168.0.7", "192.168.0.20", 50001, 21, 7000 + 25, "LIST\r\n");
    rewrite(next);
    EXPECT_EQ(be32(next, 38), 7000u + 25 - 3);
    EXPECT_TRUE(transportChecksumValid(next));
}

struct FtpCase {
    const char* name;
    std::uint16_t sourcePort, destinationPort;
    std::string text;
    std::string expected;  // the payload on the LAN
};

class FtpText : public DownstreamRewrite, public testing::WithParamInterface<FtpCase> {};

TEST_P(FtpText, PayloadOnTheLan)
{
    const FtpCase& c = GetParam();
    Bytes frame = tcpFrame("192.168.0.20", "192.168.0.7", c.sourcePort, c.destinationPort, 1, c.text);
    int change = rewrite(frame, 64);
    EXPECT_EQ(payload(frame), c.expected);
    EXPECT_EQ(change, static_cast<int>(c.expected.size()) - static_cast<int>(c.text.size()));
    EXPECT_EQ(be16(frame, 16), frame.size() - 14);
    EXPECT_TRUE(ipChecksumValid(frame));
    EXPECT_TRUE(transportChecksumValid(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpText,
    testing::Values(
        FtpCase{"LowerCaseReply", 21, 50000, "227 entering passive mode (192,168,0,20,4,1)\r\n",
                "227 ENTERING PASSIVE MODE (10,0,0,5,4,1)\r\n"},
        FtpCase{"PortGrowsWhenThePeerAddressIsLonger", 50000, 21, "PORT 1,2,3,4,5,6\r\n",
                "PORT 10,0,0,5,5,6\r\n"},
        FtpCase{"PortWithoutLineEnd", 50000, 21, "PORT 192,168,0,7,4,1", "PORT 10,0,0,5,4,1\r\n"},
        FtpCase{"LinesAfterTheReplyAreKept", 21, 50000,
                "227 Entering Passive Mode (192,168,0,20,4,1).\r\n211 End\r\n",
                "227 ENTERING PASSIVE MODE (10,0,0,5,4,1)\r\n211 End\r\n"},
        FtpCase{"TextEndsAtZeroBytesWhichAreKept", 50000, 21, std::string("PORT 9,9,9,9,4,1\r\n\0\0", 20),
                std::string("PORT 10,0,0,5,4,1\r\n\0\0", 21)},
        FtpCase{"TooFewFieldsLeftAlone", 50000, 21, "PORT 1,2,3\r\n", "PORT 1,2,3\r\n"},
        FtpCase{"EmptyPortFieldLeftAlone", 50000, 21, "PORT 1,2,3,4,,6\r\n", "PORT 1,2,3,4,,6\r\n"},
        FtpCase{"OverlongFieldLeftAlone", 50000, 21, "PORT 1,2,3,4," + std::string(200, '5') + ",6\r\n",
                "PORT 1,2,3,4," + std::string(200, '5') + ",6\r\n"},
        FtpCase{"SplitSegmentContinuationLeftAlone", 21, 50000, "20,4,1)\r\n", "20,4,1)\r\n"},
        FtpCase{"OtherPortLeftAlone", 50000, 2121, "PORT 1,2,3,4,5,6\r\n", "PORT 1,2,3,4,5,6\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownstreamRewrite, TextThatWouldNotFitTheBufferIsLeftAlone)
{
    Bytes frame = tcpFrame("192.168.0.7", "192.168.0.20", 50000, 21, 1, "PORT 1,2,3,4,5,6\r\n");
    Bytes before = frame;
    EXPECT_EQ(rewrite(frame, 0), 0);
    EXPECT_EQ(payload(frame), "PORT 1,2,3,4,5,6\r\n");
    EXPECT_EQ(frame.size(), before.size());
    EXPECT_TRUE(transportChecksumValid(frame));
}

struct AddressCase {
    const char* destination;
    const char* expected;
};

class Addresses : public DownstreamRewrite, public testing::WithParamInterface<AddressCase> {};

TEST_P(Addresses, SourceBecomesPeerDestinationOwnUnlessBroadcast)
{
    Bytes frame = udpFrame("172.16.5.9", GetParam().destination, "hello");
    EXPECT_EQ(rewrite(frame), 0);
    EXPECT_EQ(std::memcmp(&frame[26], Bytes{10, 0, 0, 5}.data(), 4), 0);
    std::uint32_t expected = address(GetParam().expected);
    EXPECT_EQ(std::memcmp(&frame[30], &expected, 4), 0);
    EXPECT_TRUE(ipChecksumValid(frame));
    EXPECT_TRUE(transportChecksumValid(frame));
}

INSTANTIATE_TEST_SUITE_P(Destinations, Addresses,
                         testing::Values(AddressCase{"172.16.5.1", OWN},
                                         AddressCase{"255.255.255.255", "255.255.255.255"},
                                         AddressCase{"192.168.1.255", "192.168.1.255"},
                                         AddressCase{"172.16.5.255", OWN},
                                         AddressCase{"224.0.0.251", "224.0.0.251"},
                                         AddressCase{"239.255.255.250", "239.255.255.250"}));

// A directed broadcast of the peer's LAN, sent to every Ethernet station
// there, is a broadcast to this LAN; to a unicast Ethernet address the same
// datagram is for this computer.
TEST_F(DownstreamRewrite, PeersDirectedBroadcastBecomesThisLansBroadcast)
{
    Bytes broadcast = withBytes(udpFrame("172.16.5.9", "172.16.5.255", "game"), 0, Bytes(6, 0xff));
    Bytes unicast = udpFrame("172.16.5.9", "172.16.5.255", "game");
    rewrite(broadcast);
    rewrite(unicast);
    EXPECT_EQ(be32(broadcast, 30), be32(Bytes{192, 168, 1, 255}, 0));
    EXPECT_EQ(be32(unicast, 30), be32(Bytes{192, 168, 1, 2}, 0));
    EXPECT_TRUE(ipChecksumValid(broadcast));
    EXPECT_TRUE(transportChecksumValid(broadcast));
}

TEST_F(DownstreamRewrite, ArpAddressesBecomePeerAndOwnHardwareUntouched)
{
    for (std::uint16_t operation : {1, 2, 3}) {
        Bytes frame = arpFrame(operation, "172.16.5.9", "172.16.5.1");
        Bytes before = frame;
        EXPECT_EQ(rewrite(frame), 0);
        EXPECT_EQ(std::memcmp(&frame[28], Bytes{10, 0, 0, 5}.data(), 4), 0);
        EXPECT_EQ(std::memcmp(&frame[38], Bytes{192, 168, 1, 2}.data(), 4), 0);
        for (std::size_t at : {0, 6, 22, 32})
            EXPECT_EQ(std::memcmp(&frame[at], &before[at], 6), 0) << at;
    }
}

TEST_F(DownstreamRewrite, OtherPortsGetOnlyTheirOwnShiftAndAFreshChecksum)
{
    cache.setAdjust(21, 50000, 1, -5);
    Bytes frame = tcpFrame("192.168.0.20", "192.168.0.7", 80, 50000, 777, "GET / HTTP/1.0\r\n");
    EXPECT_EQ(rewrite(frame), 0);
    EXPECT_EQ(be32(frame, 38), 777u);
    EXPECT_TRUE(transportChecksumValid(frame));
}

// A frame whose header fields point outside it must come out untouched.
struct MalformedCase {
    const char* name;
    Bytes (*make)();
};

Bytes truncated(Bytes f, std::size_t n)
{
    f.resize(n);
    return f;
}

Bytes tcpSample() { return tcpFrame("192.168.0.20", "192.168.0.7", 21, 50000, 1, "PORT 1,2,3,4,5,6\r\n"); }
Bytes udpSample() { return udpFrame("172.16.5.9", "172.16.5.1", "hello"); }

class Malformed : public DownstreamRewrite, public testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, IsLeftAsItIs)
{
    Bytes frame = GetParam().make();
    Bytes before = frame;
    EXPECT_EQ(rewrite(frame, 64), 0);
    EXPECT_EQ(frame, before);
    rewriteAck(frame.data(), frame.size(), cache);
    EXPECT_EQ(frame, before);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Malformed,
    testing::Values(
        MalformedCase{"ShorterThanEthernet", [] { return truncated(tcpSample(), 13); }},
        MalformedCase{"ShorterThanIpHeader", [] { return truncated(tcpSample(), 33); }},
        MalformedCase{"IpHeaderLengthBelow20", [] { Bytes f = tcpSample(); f[14] = 0x44; return f; }},
        MalformedCase{"IpHeaderLengthPastFrame", [] { Bytes f = truncated(tcpSample(), 60); f[14] = 0x4f; put16(f, 16, 46); return f; }},
        MalformedCase{"NotVersion4", [] { Bytes f = tcpSample(); f[14] = 0x65; return f; }},
        MalformedCase{"TotalLengthPastFrame", [] { Bytes f = tcpSample(); put16(f, 16, be16(f, 16) + 1); return f; }},
        MalformedCase{"TotalLengthBelowHeader", [] { Bytes f = tcpSample(); put16(f, 16, 19); return f; }},
        MalformedCase{"TcpHeaderPastDatagram", [] { Bytes f = tcpSample(); f[46] = 0xf0; return f; }},
        MalformedCase{"TcpHeaderBelow20", [] { Bytes f = tcpSample(); f[46] = 0x40; return f; }},
        MalformedCase{"TcpSegmentTooShortForHeader", [] { Bytes f = truncated(tcpSample(), 50); put16(f, 16, 36); return f; }},
        MalformedCase{"UdpLengthPastDatagram", [] { Bytes f = udpSample(); put16(f, 38, 200); return f; }},
        MalformedCase{"UdpLengthBelowHeader", [] { Bytes f = udpSample(); put16(f, 38, 7); return f; }},
        MalformedCase{"ArpTruncated", [] { return truncated(arpFrame(1, "1.2.3.4", "5.6.7.8"), 41); }},
        MalformedCase{"ArpOtherAddressSizes", [] { Bytes f = arpFrame(1, "1.2.3.4", "5.6.7.8"); f[18] = 8; return f; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownstreamRewrite, FirstFragmentKeepsAChecksumValidForTheWholeDatagram)
{
    // A UDP datagram of 1,000 bytes, sent as a first fragment of 500 and the rest.
    Bytes whole = udpFrame("172.16.5.9", "172.16.5.1", std::string(1000, 'x'));
    Bytes first(whole.begin(), whole.begin() + 14 + 20 + 8 + 496);
    put16(first, 16, 20 + 8 + 496);
    put16(first, 20, 0x2000);  // more fragments
    put16(first, 24, 0);
    put16(first, 24, static_cast<std::uint16_t>(~onesSum(first.data() + 14, 20)));
    Bytes rest = whole;
    put16(rest, 20, 504 / 8);

    rewrite(first);
    EXPECT_TRUE(ipChecksumValid(first));
    // Reassembled with the new addresses, the datagram's checksum still holds.
    Bytes reassembled = whole;
    std::copy(first.begin() + 26, first.begin() + 34, reassembled.begin() + 26);
    std::copy(first.begin() + 34, first.end(), reassembled.begin() + 34);
    EXPECT_TRUE(transportChecksumValid(reassembled));

    // A later fragment holds no transport header: only its addresses change.
    Bytes later(rest.begin(), rest.begin() + 14 + 20 + 100);
    put16(later, 16, 120);
    Bytes before = later;
    rewrite(later);
    EXPECT_TRUE(ipChecksumValid(later));
    EXPECT_TRUE(std::equal(later.begin() + 34, later.end(), before.begin() + 34));
}

TEST_F(DownstreamRewrite, IcmpKeepsItsBodyAndGetsAValidHeader)
{
    Bytes frame = ipv4Frame(1, "172.16.5.9", "172.16.5.1", Bytes{8, 0, 0xf7, 0xff, 0, 0, 0, 0});
    rewrite(frame);
    EXPECT_TRUE(ipChecksumValid(frame));
    EXPECT_EQ(be16(frame, 36), 0xf7ff);
}

class AckRewrite : public testing::Test {
protected:
    Bytes ackFrame(std::uint8_t flags, std::uint32_t acknowledgement)
    {
        Bytes f = tcpFrame("192.168.1.3", PEER, 50000, 21, 100, "");
        put16(f, 42, static_cast<std::uint16_t>(acknowledgement >> 16));
        put16(f, 44, static_cast<std::uint16_t>(acknowledgement));
        f[47] = flags;
        fixTransportChecksum(f);
        return f;
    }
    ADJUST_CACHE cache;
};

TEST_F(AckRewrite, SubtractsTheAdjustWhateverItsSign)
{
    for (std::int32_t change : {12, -5}) {
        cache.clearAll();
        cache.setAdjust(50000, 21, 1000, change);
        Bytes frame = ackFrame(0x10, 1000 + 50 + static_cast<std::uint32_t>(change));
        rewriteAck(frame.data(), frame.size(), cache);
        EXPECT_EQ(be32(frame, 42), 1050u) << change;
        EXPECT_TRUE(transportChecksumValid(frame));
    }
}

TEST_F(AckRewrite, LeavesOtherSegmentsAlone)
{
    cache.setAdjust(50000, 21, 1000, 12);
    Bytes noAck = ackFrame(0x02, 2000);
    Bytes before = noAck;
    rewriteAck(noAck.data(), noAck.size(), cache);
    EXPECT_EQ(noAck, before);

    cache.clearAll();
    Bytes noEntry = ackFrame(0x10, 2000);
    before = noEntry;
    rewriteAck(noEntry.data(), noEntry.size(), cache);
    EXPECT_EQ(noEntry, before);
}

}  // namespace
