/*
 * Checks on the test LAN that opening lan0 adds egress tc filters at preferences 49001 to 49003,
 * and that closing removes them with their clsact qdisc while another program's qdisc and filter
 * stay. One test writes frames through the bridge and uses the host's raw socket to check that the
 * pc's own stack answers. The last test runs LOOPBACK_FILTER_TOOL as an unprivileged user, with
 * and without a file capability, and checks its exit status and log line.
 */
#include "lan/eather.h"
#include "tests/lan/lan_fixture.h"
#include "tests/lan/test_frames.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testframes;

namespace {

class LoopbackOnLan : public BridgeTestLan {
protected:
    // Runs command in the pc namespace through the scripts' netns_exec and returns true on exit
    // status 0.
    bool pcShell(const std::string& command)
    {
        return network.shell("netns_exec \"${PREFIX}-pc\" " + command);
    }

};

}  // namespace

TEST_F(LoopbackOnLan, FiltersStayExactlyWhileTheAdapterIsOpen)
{
    ASSERT_EQ(eather->openAdapter("lan0"), 1);
    // Each of the three preferences must be listed while the adapter is open; grep -q turns a
    // match into the exit status.
    for (const char* prio : {"49001", "49002", "49003"})
        EXPECT_TRUE(pcShell(std::string("tc filter show dev lan0 egress | grep -q 'pref ") + prio + "'")) << prio;

    ASSERT_EQ(eather->closeAdapter(), 1);
    // (! grep -q .) succeeds only on empty output, so no egress filter at all may remain after
    // close.
    EXPECT_TRUE(pcShell("tc filter show dev lan0 egress | (! grep -q .)"));
    EXPECT_TRUE(pcShell("tc qdisc show dev lan0 | (! grep -q clsact)"));
}

TEST_F(LoopbackOnLan, LeavesOthersFiltersAndTheirQdiscInPlace)
{
    // A clsact qdisc and a prio 7 u32 filter that exist before open stand for another program's
    // setup.
    ASSERT_TRUE(pcShell("tc qdisc add dev lan0 clsact"));
    ASSERT_TRUE(pcShell("tc filter add dev lan0 egress prio 7 u32 match u8 0 0 flowid 1:1"));

    ASSERT_EQ(eather->openAdapter("lan0"), 1);
    ASSERT_EQ(eather->closeAdapter(), 1);

    EXPECT_TRUE(pcShell("tc qdisc show dev lan0 | grep -q clsact"));
    EXPECT_TRUE(pcShell("tc filter show dev lan0 egress | grep -q 'pref 7 '"));
    // The 'pref 4900' prefix covers all three of the bridge's preferences.
    EXPECT_TRUE(pcShell("tc filter show dev lan0 egress | (! grep -q 'pref 4900')"));
}

// Frames that the bridge writes for "the peer" reach this computer's own stack:
// it answers an ARP request (a group address) and then a ping to its own MAC.
TEST_F(LoopbackOnLan, OwnStackAnswersWhatTheBridgeWrites)
{
    const Mac peer = taggedMac(0x20);
    const std::uint32_t peerIp = address("192.168.1.200");
    ASSERT_EQ(eather->openAdapter("lan0"), 1);

    Bytes request = withMacs(arpFrame(1, "192.168.1.200", "192.168.1.2"), BROADCAST, peer);
    // Offset 22 is the ARP sender hardware address (14 bytes of Ethernet header plus 8 of ARP
    // header), so the pc addresses its reply to peer.
    std::memcpy(request.data() + 22, peer.data(), 6);  // the sender's hardware address
    ASSERT_EQ(eather->Send(request.data(), static_cast<unsigned>(request.size())), 1);
    const Bytes reply = host->receive([&](const Bytes& f) {
        // Opcode 2 at offset 20 is an ARP reply, and offset 38 holds its target protocol address.
        return be16(f, 12) == 0x0806 && be16(f, 20) == 2 && addressAt(f, 38) == peerIp;
    }, 3000);
    ASSERT_FALSE(reply.empty()) << "no ARP reply from this computer";
    // The reply leaves the pc's own interface, so its source MAC is pc->mac.
    EXPECT_EQ(sourceMac(reply), pc->mac);
    EXPECT_EQ(addressAt(reply, 28), address("192.168.1.2"));

    // This time the frame is unicast to the pc's own MAC.
    const Bytes echo = withMacs(icmpEchoFrame("192.168.1.200", "192.168.1.2"), pc->mac, peer);
    ASSERT_EQ(eather->Send(echo.data(), static_cast<unsigned>(echo.size())), 1);
    const Bytes answer = host->receive([&](const Bytes& f) {
        // Offset 23 is the IPv4 protocol (1, ICMP), 34 the ICMP type (0, echo reply) and 30 the
        // destination address, assuming a 20-byte IP header.
        return be16(f, 12) == 0x0800 && f.at(23) == 1 && f.at(34) == 0 && addressAt(f, 30) == peerIp;
    }, 3000);
    EXPECT_FALSE(answer.empty()) << "no echo reply from this computer";
    EXPECT_EQ(eather->closeAdapter(), 1);
}

// Corvane runs as the user, with capabilities granted to its binary; the tc
// program it starts must get CAP_NET_ADMIN from it. Without the capability the
// filters are missing, which is logged, and nothing fails.
TEST(LoopbackFilterPrivileges, FileCapabilityReachesTcAndItsLackIsLogged)
{
    struct Case {
        const char* what;
        const char* grant;
        const char* exitStatus;
        const char* line;
    };
    // Expected exit status and log line follow the tool's return of 0 when the filters were
    // installed and 1 when they were not.
    const Case cases[] = {
        {"with cap_net_admin+ep", "setcap cap_net_admin+ep \"$d/tool\"", "0", "loopback filters installed on lan0"},
        {"without capabilities", "true", "1", "loopback filters not installed on lan0"},
    };
    TestNetwork network;
    ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
    for (const Case& c : cases) {
        // The tool is copied to a temporary directory that is made searchable for the unprivileged
        // user and removed on exit, given c.grant, and run in the pc namespace as uid and gid
        // 65534 with no groups. `|| status=$?` keeps set -e from ending the script when the tool
        // fails. Its output is printed for the test log.
        EXPECT_TRUE(network.shell(std::string(R"(
            d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
            cp ")") + LOOPBACK_FILTER_TOOL + R"(" "$d/tool"; chmod 755 "$d"
            )" + c.grant + R"(
            status=0
            netns_exec "${PREFIX}-pc" setpriv --reuid=65534 --regid=65534 --clear-groups "$d/tool" lan0 \
                > "$d/out" || status=$?
            cat "$d/out"
            grep -q ')" + c.line + "' \"$d/out\" && [ $status = " + c.exitStatus + " ]"))
            << c.what;
    }
    // Neither run may leave a clsact qdisc on lan0.
    EXPECT_TRUE(network.shell("netns_exec \"${PREFIX}-pc\" tc qdisc show dev lan0 | (! grep -q clsact)"));
}
