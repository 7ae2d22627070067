/*
 * Tests a gate for frames from the peer. A parametrized table checks one frame against a policy
 * that knows the peer, own and netmask addresses and has already learned the peer's source MAC.
 * `check` returns null to admit a frame, or else a fixed reason string. Two more tests cover
 * learning and drop counting. A MAC is learned only from a unicast source of a frame that parses,
 * and `reset` forgets it. `admit` counts drops and logs the first five in detail, then one line
 * per hundred.
 */
#include "rewrite/peer_frame_policy.h"

#include <gtest/gtest.h>

#include "tests/rewrite/test_frames.h"
#include "tests/support/log_capture.h"

using namespace testframes;

namespace {

// Frames as the rewrite leaves them: from the peer address to this computer,
// from the Ethernet address test_frames gives every source (20:21:22:23:24:25).
constexpr const char* PEER = "192.168.1.200";
constexpr const char* OWN = "192.168.1.2";
constexpr const char* NETMASK = "255.255.255.0";

// All three MACs differ from the learned 20:21:22:23:24:25. Broadcast and multicast have the group
// bit (low bit of the first byte) set, while GATEWAY_MAC is unicast.
const Bytes BROADCAST_MAC(6, 0xff);
const Bytes MULTICAST_MAC = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
const Bytes GATEWAY_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};

const Bytes UDP = udpFrame(PEER, OWN, "hello");
const Bytes TCP = tcpFrame(PEER, OWN, 40000, 80, 1, "GET /");
const Bytes ARP_REQUEST = arpFrame(1, PEER, OWN);
// arpFrame addresses the broadcast MAC, so the reply gets a unicast destination written over bytes
// 0 to 5. Its ARP sender MAC at 22 still matches the Ethernet source.
const Bytes ARP_REPLY = withBytes(arpFrame(2, PEER, OWN), 0, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15});

Bytes icmpEcho()
{
    // Echo request, type 8 and code 0. The checksum word 0xf7ff plus the 0x0800 word sums to
    // 0xffff, so the ICMP checksum is valid.
    return ipv4Frame(1, PEER, OWN, {8, 0, 0xf7, 0xff, 0, 0, 0, 0});
}

// One table row: a gtest name, the frame, and the expected reason.
struct PolicyCase {
    const char* name;
    Bytes frame;
    const char* reason;  // null: admitted
};

class PeerFrames : public testing::TestWithParam<PolicyCase> {
protected:
    void SetUp() override
    {
        // Clears any learned MAC and drop count before the addresses are given.
        policy.reset();
        policy.setAddresses(address(PEER), address(OWN), address(NETMASK));
        // ASSERT here aborts the case if learning fails, so every row is checked against a policy
        // bound to the test_frames source MAC.
        ASSERT_EQ(policy.check(UDP.data(), UDP.size()), nullptr);  // learns the peer PC's MAC
    }
    rewrite::PeerFramePolicy policy;
};

TEST_P(PeerFrames, AreAdmittedOnlyAsTheGateAllows)
{
    const PolicyCase& c = GetParam();
    const char* reason = policy.check(c.frame.data(), c.frame.size());
    // A refusal is compared by string content. An admission must give exactly null, and on failure
    // the stream prints the unexpected reason.
    if (c.reason)
        EXPECT_STREQ(reason, c.reason);
    else
        EXPECT_EQ(reason, nullptr) << reason;
}

// Admitted rows come first, then refused ones. The offsets edited are: 12 EtherType; 14 version
// and header length (0x44 gives a 16-byte header); 16 IPv4 total length; 20 flags and fragment
// offset (0x0010 is a later fragment at byte 128, while 0x2000 sets more-fragments at offset 0,
// still a first fragment); 34 UDP source port 67; 38 UDP length; 46 TCP data offset (0xf0 asks for
// 60 bytes in a 25-byte segment); 18 and 20 ARP hardware size and operation. The ARP cut keeps 41
// of 42 bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, PeerFrames,
    testing::Values(
        PolicyCase{"UdpToThisComputer", UDP, nullptr},
        PolicyCase{"TcpToThisComputer", TCP, nullptr},
        PolicyCase{"IcmpToThisComputer", icmpEcho(), nullptr},
        PolicyCase{"Broadcast", withBytes(udpFrame(PEER, "255.255.255.255", "game"), 0, BROADCAST_MAC), nullptr},
        PolicyCase{"DirectedBroadcast", withBytes(udpFrame(PEER, "192.168.1.255", "game"), 0, BROADCAST_MAC), nullptr},
        PolicyCase{"Multicast", withBytes(udpFrame(PEER, "224.0.0.251", "mdns"), 0, MULTICAST_MAC), nullptr},
        PolicyCase{"LaterFragment", with16(UDP, 20, 0x0010), nullptr},
        PolicyCase{"ArpRequest", ARP_REQUEST, nullptr},
        PolicyCase{"ArpReply", ARP_REPLY, nullptr},

        PolicyCase{"Ipv6RouterAdvertisement", with16(UDP, 12, 0x86dd), "neither IPv4 nor ARP"},
        PolicyCase{"VlanTagged", with16(UDP, 12, 0x8100), "neither IPv4 nor ARP"},
        PolicyCase{"Pause", withBytes(with16(Bytes(60, 0), 12, 0x8808), 0, {0x01, 0x80, 0xc2, 0, 0, 1}),
                   "neither IPv4 nor ARP"},
        PolicyCase{"ShorterThanEthernet", Bytes(10, 0), "shorter than an Ethernet header"},
        PolicyCase{"IpTotalLengthBeyondTheFrame", with16(UDP, 16, 500), "malformed IPv4"},
        PolicyCase{"IpHeaderTooShort", withByte(UDP, 14, 0x44), "malformed IPv4"},
        PolicyCase{"Ipv4HeaderCut", Bytes(UDP.begin(), UDP.begin() + 30), "malformed IPv4"},
        PolicyCase{"TcpDataOffsetBeyondTheSegment", withByte(TCP, 46, 0xf0), "malformed IPv4"},
        PolicyCase{"UdpLengthBeyondTheDatagram", with16(UDP, 38, 400), "malformed IPv4"},
        PolicyCase{"ArpWithOtherAddressSizes", withByte(ARP_REQUEST, 18, 8), "malformed ARP"},
        PolicyCase{"ArpUnknownOperation", with16(ARP_REQUEST, 20, 3), "malformed ARP"},
        PolicyCase{"ArpCut", Bytes(ARP_REQUEST.begin(), ARP_REQUEST.begin() + 41), "malformed ARP"},
        PolicyCase{"SpoofedGatewayMac", withBytes(UDP, 6, GATEWAY_MAC), "source MAC not the peer PC's"},
        PolicyCase{"ArpSenderSpoofed", withBytes(ARP_REPLY, 22, GATEWAY_MAC), "ARP sender MAC not the peer PC's"},
        PolicyCase{"SourceNotThePeerAddress", udpFrame("192.168.1.1", OWN, "x"), "IPv4 source not the peer address"},
        PolicyCase{"ArpSenderNotThePeerAddress", arpFrame(2, "192.168.1.1", OWN), "ARP sender not the peer address"},
        PolicyCase{"GroupMacAroundAUnicast", withBytes(UDP, 0, BROADCAST_MAC), "group MAC around a unicast IPv4 destination"},
        PolicyCase{"MulticastMacAroundAUnicast", withBytes(TCP, 0, MULTICAST_MAC),
                   "group MAC around a unicast IPv4 destination"},
        PolicyCase{"UnicastOutsideThisLan", udpFrame(PEER, "10.1.2.3", "x"), "IPv4 destination outside this LAN"},
        PolicyCase{"DhcpOffer", with16(withBytes(udpFrame(PEER, "255.255.255.255", "offer"), 0, BROADCAST_MAC), 34, 67),
                   "DHCP or BOOTP server message"},
        PolicyCase{"DhcpAckUnicast", with16(UDP, 34, 67), "DHCP or BOOTP server message"},
        PolicyCase{"DhcpInAFirstFragment", with16(with16(UDP, 34, 67), 20, 0x2000), "DHCP or BOOTP server message"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeerFramePolicy, LearnsOnlyAUnicastSourceAndForgetsItOnReset)
{
    rewrite::PeerFramePolicy policy;
    policy.setAddresses(address(PEER), address(OWN), address(NETMASK));
    // Neither a group source MAC nor an all-zero one may be learned; both are refused with their
    // own reason.
    Bytes fromGroup = withBytes(UDP, 6, MULTICAST_MAC);
    Bytes fromZero = withBytes(UDP, 6, Bytes(6, 0));
    EXPECT_STREQ(policy.check(fromGroup.data(), fromGroup.size()), "source MAC not a unicast address");
    EXPECT_STREQ(policy.check(fromZero.data(), fromZero.size()), "source MAC not a unicast address");
    // A frame that does not parse teaches nothing either.
    Bytes malformed = with16(UDP, 16, 500);
    // A parse failure is refused before any learning, so the policy still has no MAC after it.
    EXPECT_NE(policy.check(malformed.data(), malformed.size()), nullptr);

    Bytes fromGateway = withBytes(UDP, 6, GATEWAY_MAC);
    // The gateway MAC is the first acceptable source, so it is learned and the real peer PC's MAC
    // is refused from then on.
    EXPECT_EQ(policy.check(fromGateway.data(), fromGateway.size()), nullptr);
    EXPECT_NE(policy.check(UDP.data(), UDP.size()), nullptr);

    policy.reset();
    // After reset, learning starts over and the first frame's MAC wins again.
    EXPECT_EQ(policy.check(UDP.data(), UDP.size()), nullptr);
    EXPECT_NE(policy.check(fromGateway.data(), fromGateway.size()), nullptr);
}

TEST(PeerFramePolicy, CountsDropsAndTellsTheFirstFewThenEveryHundredth)
{
    LogCapture log;
    rewrite::PeerFramePolicy policy;
    policy.setAddresses(address(PEER), address(OWN), address(NETMASK));
    // The first frame teaches the peer MAC, so later drops are for the EtherType alone.
    EXPECT_TRUE(policy.admit(UDP.data(), UDP.size()));
    Bytes ipv6 = with16(UDP, 12, 0x86dd);
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(policy.admit(ipv6.data(), ipv6.size()));
    // Two hundred drops do not unlearn the MAC: a valid TCP frame still passes.
    EXPECT_TRUE(policy.admit(TCP.data(), TCP.size()));
    EXPECT_EQ(policy.dropped(), 200u);
    // The 47 bytes are 14 Ethernet, 20 IPv4, 8 UDP and the 5 bytes of "hello". The type prints in
    // upper-case hex and the count runs from 1.
    EXPECT_TRUE(log.contains("EATHER: frame from the peer dropped (neither IPv4 nor ARP): type 86DD from "
                             "20:21:22:23:24:25, 47 bytes; 1 dropped\n"));
    // Detailed lines stop after the fifth drop.
    EXPECT_TRUE(log.contains("; 5 dropped\n"));
    EXPECT_FALSE(log.contains("; 6 dropped\n"));
    // From then on a summary line appears only at each multiple of 100.
    EXPECT_TRUE(log.contains("EATHER: 100 frames from the peer dropped\n"));
    EXPECT_TRUE(log.contains("EATHER: 200 frames from the peer dropped\n"));
    EXPECT_FALSE(log.contains("EATHER: 101 frames"));

    policy.reset();
    // reset also zeroes the drop counter.
    EXPECT_EQ(policy.dropped(), 0u);
}

}  // namespace
