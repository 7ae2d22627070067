/*
 * Tests a segmenter. `start` accepts one oversized frame, then `next` hands back link-sized pieces
 * until it yields an empty one; when `start` refuses a frame, `dropReason` says why. TCP
 * super-frames are compared with the kernel's own segments from pcap fixtures. They are also
 * checked at several MTUs for payload, sequence numbers, flags, identification and checksums. UDP
 * datagrams are cut into IPv4 fragments, with options copied only where marked. Frames that cannot
 * be cut must be refused. A final test passes cut segments through rewriteDownstream, sharing an
 * ADJUST_CACHE, to show rewritten FTP text shifting later sequence numbers.
 */
#include "rewrite/segmenter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "rewrite/adjust_cache.h"
#include "rewrite/frame_rewrite.h"
#include "tests/rewrite/test_frames.h"

using namespace testframes;

namespace {

// The frames of a pcap file (little-endian, as tcpdump writes it here).
std::vector<Bytes> readPcap(const std::string& name)
{
    // FIXTURE_DIR comes from the build, not from this file.
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(in), {}};
    std::vector<Bytes> frames;
    // A pcap file has a 24-byte global header, and each record a 16-byte header whose captured
    // length is bytes 8 to 11, little-endian. The loop ends once fewer than 16 bytes remain.
    for (std::size_t at = 24; at + 16 <= file.size();) {
        // The top byte is widened to size_t before the 24-bit shift, so it never shifts into an
        // int's sign bit.
        std::size_t length = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 | std::size_t{file[at + 11]} << 24;
        at += 16;
        frames.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        at += length;
    }
    return frames;
}

std::vector<Bytes> segment(rewrite::Segmenter& segmenter, const Bytes& frame)
{
    std::vector<Bytes> pieces;
    // A refused start fails the calling test with the segmenter's reason. The loop below then ends
    // at once, because next yields nothing.
    EXPECT_TRUE(segmenter.start(frame.data(), frame.size())) << segmenter.dropReason();
    while (auto piece = segmenter.next())
        pieces.emplace_back(piece.data, piece.data + piece.length);
    return pieces;
}

// An MTU of 0 is passed through unchanged; TcpAtMtu expects it to act as 1500.
std::vector<Bytes> segment(const Bytes& frame, unsigned mtu)
{
    rewrite::Segmenter segmenter;
    segmenter.setLinkMtu(mtu);
    return segment(segmenter, frame);
}

// Ethernet is 14 bytes; the IPv4 header length is the low nibble of byte 14, in 4-byte words.
std::size_t tcpOffset(const Bytes& f) { return 14 + (f[14] & 15) * 4; }
std::size_t payloadOffset(const Bytes& f) { return tcpOffset(f) + (f[tcpOffset(f) + 12] >> 4) * 4; }
// Ends at 14 plus the IPv4 total length, so Ethernet padding behind the datagram is not counted as
// payload.
Bytes tcpPayload(const Bytes& f) { return Bytes(f.begin() + static_cast<long>(payloadOffset(f)), f.begin() + 14 + be16(f, 16)); }
std::uint32_t sequence(const Bytes& f) { return be32(f, tcpOffset(f) + 4); }
std::uint8_t tcpFlags(const Bytes& f) { return f[tcpOffset(f) + 13]; }

// 7*i alone repeats every 256 bytes. Adding i/251 breaks that period, so a piece placed a multiple
// of 256 bytes off would not compare equal. The seed gives UDP payloads a different pattern.
Bytes pattern(std::size_t length, int seed = 0)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + static_cast<std::size_t>(seed));
    return out;
}

Bytes tcpSuperFrame(std::size_t payloadLength, std::uint8_t flags, std::uint16_t sourcePort = 40000,
                    std::uint16_t destinationPort = 5001)
{
    Bytes p = pattern(payloadLength);
    // Sequence 0xfffff000 leaves 4096 bytes before 2^32, so a 65000-byte payload makes later
    // pieces wrap.
    Bytes f = tcpFrame("192.168.1.3", "192.168.1.200", sourcePort, destinationPort, 0xfffff000u,
                       std::string(p.begin(), p.end()));
    // Byte 47 is 14 + 20 + 13, the TCP flags of a frame without options.
    f[47] = flags;
    put16(f, 50, 0x1234);  // a checksum as TSO leaves it: not over the payload
    return f;
}

// ------------------------------------------------------------ the kernel's segments

struct KernelCase {
    const char* name;
    const char* input;  // pcap holding the one super-frame
    bool sameHop;       // captured where the kernel's segments were: same MACs and TTL
};

class KernelReference : public testing::TestWithParam<KernelCase> {};

// The fixture comes from tests/rewrite/fixtures/capture-segments: a 64 KB
// super-frame, as TSO hands it to a veth and as GRO merges it again, and the
// segments the kernel cut from it with offloads off.
TEST_P(KernelReference, SegmentsMatchWhatTheKernelPutsOnTheWire)
{
    // These asserts pin the fixture itself: one super-frame of 65212 IPv4 bytes and 45 kernel
    // segments, before any comparison.
    std::vector<Bytes> input = readPcap(GetParam().input);
    std::vector<Bytes> kernel = readPcap("wire.pcap");
    ASSERT_EQ(input.size(), 1u);
    ASSERT_EQ(kernel.size(), 45u);
    ASSERT_EQ(input[0].size(), 14u + 65212u);

    // The fixtures were cut for a 1500-byte link, so the same MTU must give the same 45 pieces.
    std::vector<Bytes> ours = segment(input[0], 1500);
    ASSERT_EQ(ours.size(), kernel.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& mine = ours[i];
        const Bytes& theirs = kernel[i];
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_EQ(be16(mine, 16), be16(theirs, 16));  // IPv4 total length
        EXPECT_EQ(be16(mine, 18), be16(theirs, 18));  // identification
        EXPECT_EQ(sequence(mine), sequence(theirs));
        EXPECT_EQ(tcpFlags(mine), tcpFlags(theirs));
        EXPECT_EQ(tcpPayload(mine), tcpPayload(theirs));
        // The kernel's segments are checked too, so a damaged fixture shows up as such rather than
        // as a segmenter fault.
        EXPECT_TRUE(ipChecksumValid(mine));
        EXPECT_TRUE(transportChecksumValid(mine));
        EXPECT_TRUE(transportChecksumValid(theirs));
        if (GetParam().sameHop) {
            EXPECT_EQ(mine, theirs);
        } else {
            // The router between them changed the MACs and the TTL and with it the
            // IPv4 checksum; the TCP segment itself, checksum and all, is the same.
            EXPECT_TRUE(std::equal(mine.begin() + static_cast<long>(tcpOffset(mine)), mine.end(),
                                   theirs.begin() + static_cast<long>(tcpOffset(theirs))));
        }
    }
}

// The TSO capture crossed a router and the GRO capture did not, so only GRO frames must match byte
// for byte.
INSTANTIATE_TEST_SUITE_P(Fixture, KernelReference,
                         testing::Values(KernelCase{"TsoSuperFrame", "super.pcap", false},
                                         KernelCase{"GroMerged", "gro.pcap", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ TCP at other MTUs

class TcpAtMtu : public testing::TestWithParam<unsigned> {};

TEST_P(TcpAtMtu, PayloadSequenceAndFlagsCarryOver)
{
    unsigned mtu = GetParam();
    // The test expects 0 to mean 1500 and anything larger to be capped at 1500, so 9000 behaves
    // like 1500.
    unsigned effective = mtu == 0 ? 1500 : std::min(mtu, 1500u);
    constexpr std::uint8_t FLAGS = 0x80 | 0x10 | 0x08 | 0x01;  // CWR ACK PSH FIN
    Bytes frame = tcpSuperFrame(65000, FLAGS);
    std::vector<Bytes> pieces = segment(frame, mtu);
    // 40 bytes of IPv4 and TCP headers without options. At 1500 the MSS is 1460, and 65000 bytes
    // need ceil(65000/1460) = 45 pieces. At 108 the MSS is 68, giving 956 pieces.
    std::size_t mss = effective - 40;
    ASSERT_EQ(pieces.size(), (65000 + mss - 1) / mss);

    Bytes joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& p = pieces[i];
        EXPECT_LE(p.size(), 14 + effective);
        EXPECT_EQ(be16(p, 16), p.size() - 14);
        // Each piece takes the super-frame's identification 0x4242 plus its index.
        EXPECT_EQ(be16(p, 18), static_cast<std::uint16_t>(0x4242 + i));
        EXPECT_EQ(sequence(p), static_cast<std::uint32_t>(0xfffff000u + joined.size()));  // wraps past 2^32
        // ACK stays on every piece, CWR only on the first, and PSH and FIN only on the last.
        std::uint8_t expected = 0x10;
        if (i == 0)
            expected |= 0x80;
        if (i + 1 == pieces.size())
            expected |= 0x08 | 0x01;
        EXPECT_EQ(tcpFlags(p), expected);
        EXPECT_TRUE(ipChecksumValid(p));
        EXPECT_TRUE(transportChecksumValid(p));
        Bytes part = tcpPayload(p);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, pattern(65000));
}

// 68 + 40 gives the smallest MSS tried, 68 bytes of payload per piece.
INSTANTIATE_TEST_SUITE_P(Mtus, TcpAtMtu, testing::Values(1500u, 1400u, 576u, 68u + 40u, 0u, 9000u));

TEST(Segmenter, FrameThatFitsComesBackOnceAsItIs)
{
    // 14 + 20 + 20 + 1460 = 1514 bytes, exactly one 1500-byte link frame.
    Bytes frame = tcpFrame("192.168.1.3", "192.168.1.200", 1, 2, 3, std::string(1460, 'x'));
    rewrite::Segmenter segmenter;
    ASSERT_TRUE(segmenter.start(frame.data(), frame.size()));
    auto piece = segmenter.next();
    // The one piece points into the caller's own frame rather than a copy, and a second next
    // yields nothing.
    EXPECT_EQ(piece.data, frame.data());
    EXPECT_EQ(piece.length, frame.size());
    EXPECT_FALSE(segmenter.next());
}

TEST(Segmenter, PaddingBehindADatagramThatFitsIsCutOff)
{
    Bytes frame = udpFrame("192.168.1.3", "192.168.1.200", std::string(1000, 'x'));
    std::size_t datagram = frame.size();
    // Zero padding takes the frame to 1600 bytes, past a 1500-byte link. Yet the datagram fits, so
    // the IPv4 total length, not the frame size, decides.
    frame.resize(1600, 0);
    std::vector<Bytes> pieces = segment(frame, 1500);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), datagram);
}

// ------------------------------------------------------------ IPv4 fragments

// A UDP datagram of `payload` bytes with the IPv4 options `options` (a multiple
// of 4) and the given flags-and-offset field.
Bytes udpDatagram(std::size_t payload, const Bytes& options, std::uint16_t fragment)
{
    Bytes p = pattern(payload, 3);
    Bytes f = udpFrame("192.168.1.3", "192.168.1.200", std::string(p.begin(), p.end()));
    // Options go right after the 20-byte fixed header at offset 34, pushing the UDP header back.
    // Their length must be a multiple of 4 for the header-length nibble set next to be exact.
    f.insert(f.begin() + 34, options.begin(), options.end());
    f[14] = static_cast<std::uint8_t>(0x40 | (20 + options.size()) / 4);
    put16(f, 16, static_cast<std::uint16_t>(f.size() - 14));
    put16(f, 20, fragment);
    // The checksum field is zeroed before summing, so its old value does not enter the new one.
    put16(f, 24, 0);
    put16(f, 24, static_cast<std::uint16_t>(~onesSum(f.data() + 14, 20 + options.size())));
    return f;
}

struct FragmentCase {
    const char* name;
    std::size_t payload;
    Bytes options;
    Bytes laterOptions;      // as fragments after the first carry them
    std::uint16_t fragment;  // of the datagram cut
    unsigned mtu;
};

class Fragments : public testing::TestWithParam<FragmentCase> {};

TEST_P(Fragments, Rfc791)
{
    const FragmentCase& c = GetParam();
    Bytes frame = udpDatagram(c.payload, c.options, c.fragment);
    // Every fragment keeps this header length: uncopied options become no-operations rather than
    // being removed.
    std::size_t h = 20 + c.options.size();
    std::vector<Bytes> pieces = segment(frame, c.mtu);
    ASSERT_GT(pieces.size(), 1u);
    Bytes joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& p = pieces[i];
        bool last = i + 1 == pieces.size();
        EXPECT_LE(p.size(), 14 + c.mtu);
        EXPECT_TRUE(ipChecksumValid(p));
        EXPECT_EQ(be16(p, 18), 0x4242);                   // one datagram: one identification
        // The offset field counts 8-byte units. Each piece's offset must equal the original offset
        // plus the data bytes already joined.
        EXPECT_EQ((be16(p, 20) & 0x1fff) * 8u, (c.fragment & 0x1fff) * 8u + joined.size());
        // More-fragments is set on every piece but the last. The last keeps whatever the cut
        // datagram had.
        EXPECT_EQ((be16(p, 20) & 0x2000) != 0, !last || (c.fragment & 0x2000));
        if (!last) {
            // Only the last piece may carry data that is not a multiple of 8, since the next
            // offset must be expressible in 8-byte units.
            EXPECT_EQ((p.size() - 14 - h) % 8, 0u);
        }
        // The first keeps every option; later ones only those marked to be
        // copied, the rest turned into no-operations.
        const Bytes& options = i == 0 ? c.options : c.laterOptions;
        EXPECT_TRUE(std::equal(options.begin(), options.end(), p.begin() + 34));
        joined.insert(joined.end(), p.begin() + 14 + static_cast<long>(h), p.end());
    }
    // Fragments cut the IPv4 payload, so the joined data includes the UDP header as well as its
    // payload.
    EXPECT_EQ(joined, Bytes(frame.begin() + 14 + static_cast<long>(h), frame.end()));
}

// 0x94 has the copy bit 0x80 set, while 0x1e lacks it, so after the first fragment its two bytes
// become two 1s. 0x2000 | 100 is a middle fragment at byte 800, whose pieces must all keep
// more-fragments. Offset 200 is a last fragment at byte 1600, whose final piece must clear it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fragments,
    testing::Values(FragmentCase{"WholeDatagram", 4000, {}, {}, 0, 1500},
                    FragmentCase{"SmallLink", 3000, {}, {}, 0, 576},
                    // router alert (copied), then a two-byte unknown option and
                    // two no-operations (not copied)
                    FragmentCase{"OptionsOnlyCopiedOnesAfterTheFirst", 4000, {0x94, 4, 0, 0, 0x1e, 2, 1, 1},
                                 {0x94, 4, 0, 0, 1, 1, 1, 1}, 0, 1500},
                    FragmentCase{"AFragmentCutAgainKeepsItsOffsetAndMoreFlag", 3000, {}, {}, 0x2000 | 100, 1400},
                    FragmentCase{"TheLastFragmentCutAgain", 3000, {}, {}, 200, 1400}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ what cannot be cut

struct DropCase {
    const char* name;
    Bytes frame;
};

Bytes withType(const Bytes& frame, std::uint16_t type)
{
    return with16(frame, 12, type);
}

class Undividable : public testing::TestWithParam<DropCase> {};

TEST_P(Undividable, IsDroppedWithAReason)
{
    rewrite::Segmenter segmenter;
    const Bytes& frame = GetParam().frame;
    EXPECT_FALSE(segmenter.start(frame.data(), frame.size()));
    // A refusal must give a non-empty reason and leave next with nothing to return.
    EXPECT_STRNE(segmenter.dropReason(), "");
    EXPECT_FALSE(segmenter.next());
}

// Both are built large enough to need cutting, so each drop row tests refusal rather than the
// pass-through of a frame that fits.
const Bytes BIG_TCP = tcpSuperFrame(3000, 0x10);
const Bytes BIG_UDP = udpDatagram(3000, {}, 0);

// 0x44 declares a 16-byte IPv4 header and 0x65 declares version 6. At byte 46, 0x40 sets a 16-byte
// TCP header. 0x4f with 0xf0 sets 60-byte IPv4 and 60-byte TCP headers. 0x4000 is don't-fragment
// on a datagram that would need fragments. An option claiming 9 bytes sits in a 4-byte options
// area.
INSTANTIATE_TEST_SUITE_P(
    Frames, Undividable,
    testing::Values(DropCase{"Ipv6", withType(BIG_TCP, 0x86dd)},
                    DropCase{"VlanTagged", withType(BIG_TCP, 0x8100)},
                    DropCase{"TotalLengthBeyondTheFrame", with16(BIG_TCP, 16, 0xffff)},
                    DropCase{"HeaderLengthTooShort", withByte(BIG_TCP, 14, 0x44)},
                    DropCase{"NotVersion4", withByte(BIG_TCP, 14, 0x65)},
                    DropCase{"TcpDataOffsetBeyondTheSegment", withByte(BIG_TCP, 46, 0x40)},
                    DropCase{"TcpHeaderAsLongAsTheLink", withByte(withByte(BIG_TCP, 14, 0x4f), 46, 0xf0)},
                    DropCase{"DontFragment", with16(BIG_UDP, 20, 0x4000)},
                    DropCase{"OptionRunningOutOfTheHeader",
                             udpDatagram(3000, {0x07, 9, 0, 0}, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ FTP on segmented streams

struct FtpSegmentCase {
    const char* name;
    std::uint16_t sourcePort, destinationPort;
    std::string text;
    std::string expected;
};

class FtpInSegments : public testing::TestWithParam<FtpSegmentCase> {};

// The control text starts a segment cut from a super-frame: the rewrite finds
// it there, and the segments after it come shifted by the change of length.
TEST_P(FtpInSegments, TextInACutSegmentIsRewrittenAndLaterSequencesShift)
{
    const FtpSegmentCase& c = GetParam();
    std::string before(1460, 'a');
    std::string after(2000, 'b');
    // Pads the reply so it and its padding exactly fill the second 1460-byte segment.
    std::string rest(1460 - c.text.size(), ' ');  // lines after the reply are kept
    // 1460 + 1460 + 2000 = 4920 bytes, cut at an MSS of 1460 into pieces of 1460, 1460, 1460 and
    // 540, hence four.
    std::string stream = before + c.text + rest + after;
    Bytes frame = tcpFrame("192.168.0.20", "192.168.0.7", c.sourcePort, c.destinationPort, 1000, stream);
    std::vector<Bytes> pieces = segment(frame, 1500);
    ASSERT_EQ(pieces.size(), 4u);

    // One cache serves all pieces in order, so the length change found in the second carries into
    // the sequence numbers of the third and fourth.
    ADJUST_CACHE cache;
    int change = 0;
    std::vector<Bytes> written;
    for (Bytes piece : pieces) {
        std::size_t length = piece.size();
        // The spare room lets the rewrite lengthen the frame. rewriteDownstream is given the used
        // length and this capacity separately.
        piece.resize(65535, 0);
        int delta = rewriteDownstream(piece.data(), length, piece.size(), address("10.0.0.5"),
                                      address("192.168.1.2"), address("255.255.255.0"), cache);
        // The delta may be negative, for example −3 for the PORT row, where 22 bytes of text
        // become 19.
        piece.resize(length + static_cast<std::size_t>(static_cast<long>(delta)));
        change += delta;
        EXPECT_TRUE(ipChecksumValid(piece));
        EXPECT_TRUE(transportChecksumValid(piece));
        written.push_back(piece);
    }
    Bytes second = tcpPayload(written[1]);
    EXPECT_EQ(std::string(second.begin(), second.end()), c.expected + rest);
    EXPECT_EQ(change, static_cast<int>(c.expected.size()) - static_cast<int>(c.text.size()));
    // Segments at or before the rewritten text keep their sequence numbers. Only the later ones
    // shift by the total change.
    EXPECT_EQ(sequence(written[0]), 1000u);
    EXPECT_EQ(sequence(written[1]), 1000u + 1460);
    EXPECT_EQ(sequence(written[2]), static_cast<std::uint32_t>(1000 + 2 * 1460 + change));
    EXPECT_EQ(sequence(written[3]), static_cast<std::uint32_t>(1000 + 3 * 1460 + change));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpInSegments,
    testing::Values(FtpSegmentCase{"PassiveReply", 21, 50000, "227 Entering Passive Mode (192,168,0,20,4,1)\r\n",
                                   "227 ENTERING PASSIVE MODE (10,0,0,5,4,1)\r\n"},
                    FtpSegmentCase{"PortCommand", 50000, 21, "PORT 192,168,0,7,4,1\r\n", "PORT 10,0,0,5,4,1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
