/*
 * Tests rewriteDownstream and rewriteAck. rewriteDownstream replaces IPv4 and ARP addresses with
 * the peer and own addresses, and rewrites the address in FTP PORT commands and 227 replies on
 * port 21. It may grow or shrink the frame within a caller-sized buffer, recomputes the IP and
 * transport checksums, and records any length change in an ADJUST_CACHE. rewriteAck later uses
 * that cache to move a LAN client's acknowledgement number and SACK edges back onto the server's
 * numbering. Malformed frames must come out of both unchanged.
 */
#include "rewrite/frame_rewrite.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "rewrite/adjust_cache.h"
#include "tests/rewrite/ftp_exchange_frames.h"
#include "tests/rewrite/test_frames.h"
#include "tests/support/log_capture.h"

using namespace testframes;

namespace {

// PEER replaces source addresses and OWN replaces unicast destinations. OWN with NETMASK decides
// which destination counts as this LAN's broadcast and is kept.
constexpr const char* PEER = "10.0.0.5";
constexpr const char* OWN = "192.168.1.2";
constexpr const char* NETMASK = "255.255.255.0";

// The fixture holds one cache for the whole test, so shifts recorded by one rewrite apply to the
// frames rewritten after it.
class DownstreamRewrite : public testing::Test {
protected:
    // Rewrites `frame` in a buffer with `room` spare bytes behind it (exactly
    // sized, so reading or writing past it is caught under AddressSanitizer)
    // and trims the frame to its new length.
    int rewrite(Bytes& frame, std::size_t room = 0)
    {
        std::size_t length = frame.size();
        frame.resize(length + room);
        // The frame length and the larger buffer size are passed separately, so a grown payload
        // may use the spare room. The return value is the change in bytes.
        int change = rewriteDownstream(frame.data(), length, frame.size(), address(PEER), address(OWN),
                                       address(NETMASK), cache);
        // Going through long lets a negative change shrink the vector instead of wrapping as an
        // unsigned sum.
        frame.resize(static_cast<std::size_t>(static_cast<long>(length) + change));
        return change;
    }

    std::string payload(const Bytes& frame) const
    {
        // Skips the 14 Ethernet bytes, the IP header length (low nibble of byte 14, times 4) and
        // the TCP data offset (high nibble of the TCP header's byte 12, times 4). Without options
        // that is 14 + 20 + 20 = 54.
        std::size_t start = 14 + (frame[14] & 15) * 4 + (frame[14 + (frame[14] & 15) * 4 + 12] >> 4) * 4;
        return std::string(frame.begin() + static_cast<long>(start), frame.end());
    }

    ADJUST_CACHE cache;
};

TEST_F(DownstreamRewrite, FtpPassiveExchangeMatchesTheFramesExpectedOnTheLan)
{
    LogCapture log;
    Bytes reply = fromHex(ftpframes::PASV_REPLY);
    // -5 is both the length change returned and the shift the new cache entry records for this
    // connection.
    EXPECT_EQ(rewrite(reply), -5);
    EXPECT_EQ(reply, fromHex(ftpframes::PASV_REPLY_REWRITTEN));
    EXPECT_TRUE(ipChecksumValid(reply));
    EXPECT_TRUE(transportChecksumValid(reply));
    EXPECT_TRUE(log.contains("make string:227 ENTERING PASSIVE MODE (10,0,0,5,19,137)\r\n"));
    EXPECT_TRUE(log.contains("Make NEW ENTRY  adjust=-5\n"));

    // The server's next segment comes 5 lower.
    Bytes listing = fromHex(ftpframes::LISTING_REPLY);
    // The listing's text is not rewritten, so 0 is returned, yet its header still changes to match
    // the expected frame.
    EXPECT_EQ(rewrite(listing), 0);
    EXPECT_EQ(listing, fromHex(ftpframes::LISTING_REPLY_REWRITTEN));

    // The local client's acknowledgement of the shorter text is shifted back
    // up, so the server sees all of its own bytes acknowledged.
    Bytes ack = fromHex(ftpframes::CLIENT_ACK);
    // rewriteAck works in place within the given length; the frame keeps its size.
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
    // The retransmission gets the same text change and returns -5 again. The cache skips the
    // repeated sequence number, so the listing after it is still shifted by 5, not 10.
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
    // -3 is both the change in the frame and the shift recorded for the connection, as the next
    // segment shows.
    EXPECT_EQ(rewrite(command), -3);
    EXPECT_EQ(command, fromHex(ftpframes::PORT_COMMAND_REWRITTEN));
    EXPECT_TRUE(transportChecksumValid(command));

    // Later segments of that connection are 3 lower.
    Bytes next = tcpFrame("192.168.0.7", "192.168.0.20", 50001, 21, 7000 + 25, "LIST\r\n");
    rewrite(next);
    // Bytes 38–41 are the TCP sequence number (14 + 20 + 4).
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
    // 64 spare bytes let the text grow. The IP total length at bytes 16–17 must then equal the new
    // frame size minus the 14 Ethernet bytes.
    int change = rewrite(frame, 64);
    EXPECT_EQ(payload(frame), c.expected);
    EXPECT_EQ(change, static_cast<int>(c.expected.size()) - static_cast<int>(c.text.size()));
    EXPECT_EQ(be16(frame, 16), frame.size() - 14);
    EXPECT_TRUE(ipChecksumValid(frame));
    EXPECT_TRUE(transportChecksumValid(frame));
}

// The reply is expected upper-cased and without its trailing dot. A PORT command without a line
// end gains CRLF, and later lines and trailing zero bytes are kept. Address lists that are short,
// empty, overlong or split across segments are left alone, as is a connection not using port 21.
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
    // Without spare room, a PORT text that would grow by one byte (1,2,3,4 to 10,0,0,5) is not
    // rewritten at all.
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
    // Bytes 26–29 and 30–33 are the IPv4 source and destination addresses.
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
                                         AddressCase{"172.16.5.255", OWN}));

TEST_F(DownstreamRewrite, ArpAddressesBecomePeerAndOwnHardwareUntouched)
{
    for (std::uint16_t operation : {1, 2, 3}) {
        Bytes frame = arpFrame(operation, "172.16.5.9", "172.16.5.1");
        Bytes before = frame;
        EXPECT_EQ(rewrite(frame), 0);
        // Sender protocol address (28) becomes PEER and target protocol address (38) becomes OWN.
        // The hardware addresses at 0, 6, 22 and 32 stay as they were for all three operations.
        EXPECT_EQ(std::memcmp(&frame[28], Bytes{10, 0, 0, 5}.data(), 4), 0);
        EXPECT_EQ(std::memcmp(&frame[38], Bytes{192, 168, 1, 2}.data(), 4), 0);
        for (std::size_t at : {0, 6, 22, 32})
            EXPECT_EQ(std::memcmp(&frame[at], &before[at], 6), 0) << at;
    }
}

TEST_F(DownstreamRewrite, OtherPortsGetOnlyTheirOwnShiftAndAFreshChecksum)
{
    // An entry for the 21/50000 pair leaves a port-80 segment's sequence number alone. Its
    // checksum is still recomputed for the new addresses.
    cache.setAdjust(21, 50000, 1, -5);
    Bytes frame = tcpFrame("192.168.0.20", "192.168.0.7", 80, 50000, 777, "GET / HTTP/1.0\r\n");
    EXPECT_EQ(rewrite(frame), 0);
    EXPECT_EQ(be32(frame, 38), 777u);
    EXPECT_TRUE(transportChecksumValid(frame));
}

// A frame whose header fields point outside it must come out untouched.
struct MalformedCase {
    const char* name;
    // A factory, so each instance builds its own frame.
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
    // Even with 64 spare bytes, enough for the PORT text in tcpSample to grow, every byte must
    // stay the same, and rewriteAck is held to the same rule.
    EXPECT_EQ(rewrite(frame, 64), 0);
    EXPECT_EQ(frame, before);
    rewriteAck(frame.data(), frame.size(), cache);
    EXPECT_EQ(frame, before);
}

// Each case breaks one length or field. IpHeaderLengthPastFrame claims a 60-byte IP header in a
// 60-byte frame. TcpHeaderPastDatagram sets a 60-byte data offset in a 38-byte segment.
// ArpOtherAddressSizes sets the hardware address size to 8.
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
    // The first fragment holds the 8-byte UDP header and 496 data bytes, 504 in all, a multiple of
    // 8. The rest therefore starts at fragment offset 504 / 8 = 63.
    Bytes first(whole.begin(), whole.begin() + 14 + 20 + 8 + 496);
    put16(first, 16, 20 + 8 + 496);
    put16(first, 20, 0x2000);  // more fragments
    put16(first, 24, 0);
    // The IP checksum is zeroed before the header is summed, so the stored complement makes the
    // truncated fragment start valid.
    put16(first, 24, static_cast<std::uint16_t>(~onesSum(first.data() + 14, 20)));
    Bytes rest = whole;
    put16(rest, 20, 504 / 8);

    rewrite(first);
    EXPECT_TRUE(ipChecksumValid(first));
    // Reassembled with the new addresses, the datagram's checksum still holds.
    Bytes reassembled = whole;
    // Only the new addresses and the first fragment's UDP header go into the whole datagram. The
    // UDP checksum the rewrite wrote must therefore hold for all 1000 bytes, not just the 496
    // present.
    std::copy(first.begin() + 26, first.begin() + 34, reassembled.begin() + 26);
    std::copy(first.begin() + 34, first.end(), reassembled.begin() + 34);
    EXPECT_TRUE(transportChecksumValid(reassembled));

    // A later fragment holds no transport header: only its addresses change.
    Bytes later(rest.begin(), rest.begin() + 14 + 20 + 100);
    // 120 is the 20-byte IP header plus the 100 data bytes kept.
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
    // Bytes 36–37 are the ICMP checksum, which keeps its value since the ICMP sum does not cover
    // IP addresses.
    EXPECT_EQ(be16(frame, 36), 0xf7ff);
}

class AckRewrite : public testing::Test {
protected:
    // Builds a segment from port 50000 to 21 with the acknowledgement at bytes 42–45 and the flags
    // at byte 47. The checksum is recomputed afterwards, so only the rewrite could make it
    // invalid.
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

// TCP options as bytes: a SACK option (RFC 2018) of the given edges, and the
// timestamp option (RFC 7323) that stacks put before it.
Bytes sackOption(std::initializer_list<std::uint32_t> edges)
{
    // Kind 5, with a length of 2 plus 4 per edge, so 10 for one block. Each edge is written
    // big-endian.
    Bytes option{5, static_cast<std::uint8_t>(2 + 4 * edges.size())};
    for (std::uint32_t edge : edges)
        for (int shift : {24, 16, 8, 0})
            option.push_back(static_cast<std::uint8_t>(edge >> shift));
    return option;
}

const Bytes NOP{1};
const Bytes TIMESTAMP{8, 10, 0, 0, 0x12, 0x34, 0, 0, 0x56, 0x78};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A captured acknowledgement from a LAN client to the peer's FTP server whose
// TCP header carries `options` (padded with zeros to whole words).
Bytes ackWithOptions(std::uint32_t acknowledgement, Bytes options)
{
    // Zero bytes are end-of-list padding, needed because the data offset counts 32-bit words.
    options.resize((options.size() + 3) / 4 * 4, 0);
    Bytes tcp(20, 0);
    put16(tcp, 0, 50000);
    put16(tcp, 2, 21);
    put16(tcp, 4, 0);
    put16(tcp, 6, 100);
    put16(tcp, 8, static_cast<std::uint16_t>(acknowledgement >> 16));
    put16(tcp, 10, static_cast<std::uint16_t>(acknowledgement));
    // The data offset goes in the high nibble: 12 option bytes give (20 + 12) / 4 = 8, so 0x80.
    tcp[12] = static_cast<std::uint8_t>((20 + options.size()) / 4 << 4);
    // 0x10 is the ACK flag alone.
    tcp[13] = 0x10;
    put16(tcp, 14, 64240);
    tcp.insert(tcp.end(), options.begin(), options.end());
    Bytes f = ipv4Frame(6, "192.168.1.3", PEER, tcp);
    fixTransportChecksum(f);
    return f;
}

Bytes tcpOptions(const Bytes& frame)
{
    // The options start at byte 54 (14 + 20 + 20) and end where the data offset in byte 46 says
    // the TCP header ends.
    return Bytes(frame.begin() + 54, frame.begin() + 34 + (frame[46] >> 4) * 4);
}

// Pairs a client's acknowledgement and options with what must reach the server. In OneBlock, the
// ack 2012 and the block 3012–4012 all lie past 1000, so each loses the 12 added bytes. In
// BlockFromTheStartOfTheGrownText, the left edge 1000 and the ack 900 stay, while 1112 becomes
// 1100.
struct SackCase {
    const char* name;
    std::uint32_t acknowledgement;
    Bytes options;
    std::uint32_t expectedAcknowledgement;
    Bytes expectedOptions;
};

// The server's reply at sequence 1000 grew by 12 bytes on the LAN: edges past
// it go back by 12 like the acknowledgement, an edge at its start stays. A
// malformed option list keeps its blocks; the acknowledgement still goes back.
const SackCase SACK_CASES[] = {
    {"OneBlock", 2012, join({NOP, NOP, sackOption({3012, 4012})}), 2000, join({NOP, NOP, sackOption({3000, 4000})})},
    {"SeveralBlocks", 2012, join({NOP, NOP, sackOption({3012, 4012, 5012, 6012, 7012, 8012})}), 2000,
     join({NOP, NOP, sackOption({3000, 4000, 5000, 6000, 7000, 8000})})},
    {"AfterTimestamp", 2012, join({NOP, NOP, TIMESTAMP, NOP, NOP, sackOption({3012, 4012})}), 2000,
     join({NOP, NOP, TIMESTAMP, NOP, NOP, sackOption({3000, 4000})})},
    {"BlockFromTheStartOfTheGrownText", 900, join({NOP, NOP, sackOption({1000, 1112})}), 900,
     join({NOP, NOP, sackOption({1000, 1100})})},
    {"DuplicateBelowTheAcknowledgement", 5012, join({NOP, NOP, sackOption({3012, 4012, 6012, 7012})}), 5000,
     join({NOP, NOP, sackOption({3000, 4000, 6000, 7000})})},
    {"OptionRunsPastTheHeader", 2012, join({NOP, NOP, Bytes{5, 18}, sackOption({3012, 4012})}), 2000,
     join({NOP, NOP, Bytes{5, 18}, sackOption({3012, 4012})})},
    {"SackOfNoWholeBlock", 2012, join({NOP, NOP, Bytes{5, 9, 0, 0, 0x0b, 0xc4, 0, 0, 0x0f}}), 2000,
     join({NOP, NOP, Bytes{5, 9, 0, 0, 0x0b, 0xc4, 0, 0, 0x0f}})},
    {"SackWithoutBlocks", 2012, join({NOP, NOP, Bytes{5, 2}}), 2000, join({NOP, NOP, Bytes{5, 2}})},
    {"OptionLengthZero", 2012, join({Bytes{8, 0}, sackOption({3012, 4012})}), 2000,
     join({Bytes{8, 0}, sackOption({3012, 4012})})},
    {"LengthByteMissing", 2012, join({NOP, NOP, NOP, Bytes{5}}), 2000, join({NOP, NOP, NOP, Bytes{5}})},
    {"TwoSackOptions", 2012, join({sackOption({3012, 4012}), sackOption({5012, 6012})}), 2000,
     join({sackOption({3012, 4012}), sackOption({5012, 6012})})},
    {"BlocksAfterTheEndOfTheList", 2012, join({Bytes{0, 1}, sackOption({3012, 4012})}), 2000,
     join({Bytes{0, 1}, sackOption({3012, 4012})})},
};

// Printing only the name keeps gtest's parameter output free of byte vectors.
void PrintTo(const SackCase& c, std::ostream* out)
{
    *out << c.name;
}

class SackBlocks : public AckRewrite, public testing::WithParamInterface<SackCase> {};

TEST_P(SackBlocks, FollowTheAcknowledgement)
{
    const SackCase& c = GetParam();
    // The entry says the server's segment at 1000 grew by 12 on the LAN. It is keyed in the same
    // 50000-then-21 order as the captured acknowledgement.
    cache.setAdjust(50000, 21, 1000, 12);
    Bytes frame = ackWithOptions(c.acknowledgement, c.options);
    Bytes expected = ackWithOptions(c.expectedAcknowledgement, c.expectedOptions);
    rewriteAck(frame.data(), frame.size(), cache);
    EXPECT_EQ(be32(frame, 42), c.expectedAcknowledgement);
    EXPECT_EQ(tcpOptions(frame), tcpOptions(expected));
    EXPECT_EQ(frame, expected) << "nothing else changes";
    EXPECT_TRUE(transportChecksumValid(frame));
}

TEST_P(SackBlocks, StayWithoutAnAdjust)
{
    Bytes frame = ackWithOptions(GetParam().acknowledgement, GetParam().options);
    const Bytes before = frame;
    // An entry for port 50001 must not match this 50000 connection, so nothing changes, not even
    // the checksum.
    cache.setAdjust(50001, 21, 1000, 12);  // another connection
    rewriteAck(frame.data(), frame.size(), cache);
    EXPECT_EQ(frame, before);
}

INSTANTIATE_TEST_SUITE_P(Options, SackBlocks, testing::ValuesIn(SACK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An FTP control connection as the two test LANs have it: the server on the
// far LAN (192.168.1.2) answers PASV with its own address, which this side
// writes as the longer peer address, so the reply grows by 3 bytes. The next
// reply is lost on the way and the one after it arrives: the LAN client
// acknowledges up to the gap and reports the later reply in a SACK block.
// Back at the server both must name bytes it sent itself, or it takes the
// lost reply for delivered (or the block for bogus) and recovers only by its
// retransmission time-out.
TEST(FtpControlLoss, AcknowledgementAndSackNameTheServersOwnBytes)
{
    ADJUST_CACHE cache;
    const std::string replies[] = {"227 Entering passive mode (192,168,1,2,156,64).\r\n",
                                   "150 File status okay. About to open data connection.\r\n",
                                   "226 Transfer complete.\r\n"};
    const std::uint32_t first = 0xfffffff0;  // the numbers wrap on the way
    std::uint32_t sequence = first;
    std::vector<std::uint32_t> sent;       // where each reply starts, as the server numbers it
    std::vector<Bytes> onTheLan;
    for (const std::string& reply : replies) {
        Bytes frame = tcpFrame("192.168.1.2", "192.168.1.200", 21, 50000, sequence, reply);
        std::size_t length = frame.size();
        frame.resize(length + 64);
        // The address text grows from 192,168,1,2 to 192,168,100,200, four characters, and the
        // trailing dot goes. The first reply therefore grows by 3 and the later replies move up by
        // 3.
        int change = rewriteDownstream(frame.data(), length, frame.size(), address("192.168.100.200"),
                                       address("192.168.100.102"), address("255.255.255.0"), cache);
        frame.resize(length + static_cast<std::size_t>(change));
        sent.push_back(sequence);
        onTheLan.push_back(frame);
        // The server's numbering advances by the replies' original lengths.
        sequence += static_cast<std::uint32_t>(reply.size());
    }
    ASSERT_EQ(onTheLan[0].size(), 14 + 20 + 20 + replies[0].size() + 3);
    const std::uint32_t lostOnTheLan = be32(onTheLan[1], 38);
    const std::uint32_t lastOnTheLan = be32(onTheLan[2], 38);

    // In LAN numbering, the client acknowledges up to the lost second reply and reports the third
    // in a SACK block.
    Bytes ack = ackWithOptions(lostOnTheLan, join({NOP, NOP, TIMESTAMP, NOP, NOP,
                                                   sackOption({lastOnTheLan, lastOnTheLan + static_cast<std::uint32_t>(replies[2].size())})}));
    rewriteAck(ack.data(), ack.size(), cache);

    EXPECT_EQ(be32(ack, 42), sent[1]) << "acknowledged up to the lost reply";
    // 54 header bytes, two NOPs, the 10-byte timestamp and two more NOPs, then the SACK kind and
    // length bytes: the left edge is at 70.
    const std::size_t block = 54 + 2 + 10 + 2 + 2;
    EXPECT_EQ(be32(ack, block), sent[2]);
    EXPECT_EQ(be32(ack, block + 4), sent[2] + replies[2].size());
    EXPECT_TRUE(transportChecksumValid(ack));
}

TEST_F(AckRewrite, SubtractsTheAdjustWhateverItsSign)
{
    for (std::int32_t change : {12, -5}) {
        // Clearing stops the second setAdjust at the same sequence number from being skipped as a
        // repeat.
        cache.clearAll();
        cache.setAdjust(50000, 21, 1000, change);
        // The ack lies 50 bytes past the reply start plus the change. Subtracting the stored
        // change gives 1050 for both +12 and -5.
        Bytes frame = ackFrame(0x10, 1000 + 50 + static_cast<std::uint32_t>(change));
        rewriteAck(frame.data(), frame.size(), cache);
        EXPECT_EQ(be32(frame, 42), 1050u) << change;
        EXPECT_TRUE(transportChecksumValid(frame));
    }
}

TEST_F(AckRewrite, LeavesOtherSegmentsAlone)
{
    cache.setAdjust(50000, 21, 1000, 12);
    // 0x02 is SYN without ACK, so the acknowledgement field is left alone even though an entry
    // matches.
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
