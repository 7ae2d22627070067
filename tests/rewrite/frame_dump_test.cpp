/*
 * Checks the one-line text that dumpFrame logs for an Ethernet frame, and the protocolName table
 * it uses for IPv4 protocol numbers. The dump helper captures everything logged for one frame, so
 * each test compares the whole line: MAC addresses, EtherType, then per-protocol fields, ending in
 * a space and newline. Truncated or inconsistent frames show that each field is printed only when
 * the frame holds it.
 */
#include "rewrite/frame_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rewrite/protocol_names.h"
#include "tests/rewrite/test_frames.h"
#include "tests/support/log_capture.h"

using namespace testframes;

namespace {

std::string dump(const Bytes& frame)
{
    LogCapture log;
    dumpFrame(frame.data(), frame.size());
    return log.text;
}

TEST(FrameDump, IcmpShowsNameAddressesChecksumAndLengthButNoPorts)
{
    Bytes frame = ipv4Frame(1, "192.168.1.3", "10.0.0.5", Bytes(8, 0));
    // The checksum is expected in upper-case hex without leading zeros, with byte 24 as the low
    // byte and byte 25 as the high byte.
    std::string checksum = (std::ostringstream() << std::uppercase << std::hex << (frame[24] | frame[25] << 8)).str();
    EXPECT_EQ(dump(frame), "MAC:10:11:12:13:14:15 20:21:22:23:24:25 PRTCL:0x0800 ICMP SIP:192.168.1.3 "
                           "DIP:10.0.0.5 CHECKSUM:(" + checksum + ") LEN:28 \n");
}

TEST(FrameDump, TcpShowsBothPortsInHostOrder)
{
    Bytes frame = tcpFrame("192.168.1.3", "10.0.0.5", 50000, 21, 1, "");
    EXPECT_NE(dump(frame).find("TCP SIP:192.168.1.3 DIP:10.0.0.5 CHECKSUM:("), std::string::npos);
    // LEN:40 is the IP total length of a 20-byte IP header and a 20-byte TCP header with no
    // payload.
    EXPECT_NE(dump(frame).find(") PORT:50000 PORT:21 LEN:40 \n"), std::string::npos);
}

TEST(FrameDump, ArpOperations)
{
    // Operation 3 is labelled RARP. Each line lists the sender hardware and protocol addresses,
    // then the target ones.
    const std::pair<std::uint16_t, const char*> cases[] = {{1, "REQUEST:"}, {2, "REPLY:"}, {3, "RARP:"}};
    for (auto [operation, label] : cases) {
        EXPECT_EQ(dump(arpFrame(operation, "192.168.1.3", "10.0.0.5")),
                  std::string("MAC:ff:ff:ff:ff:ff:ff 20:21:22:23:24:25 PRTCL:0x0806 ARP:") + label +
                      "SMAC:20:21:22:23:24:25 SIP:192.168.1.3 DMAC:30:31:32:33:34:35 DIP:10.0.0.5 \n");
    }
}

TEST(FrameDump, ShortFramesPrintOnlyWhatTheyHold)
{
    Bytes tcp = tcpFrame("192.168.1.3", "10.0.0.5", 50000, 21, 1, "");
    Bytes arp = arpFrame(1, "1.2.3.4", "5.6.7.8");
    // 20 bytes hold the Ethernet header but not a 20-byte IP header, so only the MAC and protocol
    // fields print. 41 bytes stop one short of the 42 an ARP frame needs. 5 bytes leave just the
    // newline.
    EXPECT_EQ(dump(Bytes(tcp.begin(), tcp.begin() + 20)), "MAC:10:11:12:13:14:15 20:21:22:23:24:25 PRTCL:0x0800 \n");
    EXPECT_EQ(dump(Bytes(arp.begin(), arp.begin() + 41)), "MAC:ff:ff:ff:ff:ff:ff 20:21:22:23:24:25 PRTCL:0x0806 \n");
    EXPECT_EQ(dump(Bytes(tcp.begin(), tcp.begin() + 5)), "\n");
    // The ports lie past a 60-byte IPv4 header that the frame does not hold.
    Bytes longHeader(tcp.begin(), tcp.begin() + 40);
    // 0x4f sets a header length of 15 words, 60 bytes, which would put the ports at offset 74,
    // beyond the 40 bytes held.
    longHeader[14] = 0x4f;
    EXPECT_EQ(dump(longHeader).find("PORT:"), std::string::npos);
}

TEST(ProtocolNames, TableAndNumbersPastIt)
{
    // Gaps inside the table (55, 61, 63, 99) and numbers above its last entry (101, 255) all give
    // "unknown".
    const std::pair<unsigned, const char*> cases[] = {
        {0, "Reserved"}, {1, "ICMP"}, {6, "TCP"}, {17, "UDP"}, {47, "GRE"}, {54, "NHRP"},
        {55, "unknown"}, {61, "unknown"}, {62, "CFTP"}, {63, "unknown"}, {68, "unknown"},
        {89, "OSPFIGP"}, {99, "unknown"}, {100, "GMTP"}, {101, "unknown"}, {255, "unknown"}};
    for (auto [number, name] : cases)
        EXPECT_STREQ(protocolName(number), name) << number;
    // 132 lies above the table, so the dump shows "unknown" where the protocol name would go.
    Bytes sctp = ipv4Frame(132, "1.2.3.4", "5.6.7.8", Bytes(12, 0));
    EXPECT_NE(dump(sctp).find("PRTCL:0x0800 unknown SIP:1.2.3.4"), std::string::npos);
}

}  // namespace
