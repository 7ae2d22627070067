/*
 * Builds network namespaces with veth devices, enters one, and checks how an EATHER lists,
 * selects, opens and closes adapters there. Each test makes its own TestNetwork and creates a
 * fresh EATHER only after entering the namespace, with LogCapture collecting what it logs. The
 * cases cover devices with IPv4, IPv6 or no address, the cap of MAX_ADAPTERS slots, cycling
 * through the selection, and the error codes left by a repeated open or close or by an unknown
 * device.
 */
#include "lan/eather.h"
#include "platform/last_error.h"
#include "tests/lan/log_capture.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::uint32_t ip(const char* text)
{
    // inet_addr gives the address in network byte order, the form in which EATHER's addresses and
    // netmasks are compared here.
    return inet_addr(text);
}

int slotOf(const EATHER& eather, const char* name)
{
    // Looks up a device's slot by name, so the test assumes no listing order; gives -1 when the
    // device is not listed.
    for (int i = 0; i < eather.getAdapterCount(); ++i)
        if (std::strcmp(eather.getAdapterName(i), name) == 0)
            return i;
    return -1;
}

}  // namespace

// One namespace "pc" with a device holding two IPv4 addresses, one holding
// only IPv6, and two without addresses; its loopback device stays down.
TEST(EatherAdapters, ListsDevicesWithAddressesAndTheirFirstIPv4Address)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell(R"(
        ip netns add "${PREFIX}pc"
        netns_veth "${PREFIX}pc" v4dev "${PREFIX}pc" bare
        netns_addr "${PREFIX}pc" v4dev 10.1.0.2/24
        netns_addr "${PREFIX}pc" v4dev 10.1.1.2/16
        netns_veth "${PREFIX}pc" v6dev "${PREFIX}pc" v6bare
        netns_addr "${PREFIX}pc" v6dev fd00::2/64
    )"));
    network.enter("pc");
    LogCapture log;
    auto eather = std::make_unique<EATHER>();

    // The two unaddressed veth ends and the down loopback are left out of the count.
    ASSERT_EQ(eather->getAdapterCount(), 2);
    const int v4 = slotOf(*eather, "v4dev");
    const int v6 = slotOf(*eather, "v6dev");
    ASSERT_GE(v4, 0);
    ASSERT_GE(v6, 0);
    EXPECT_EQ(eather->getAdapterAddress(v4), ip("10.1.0.2"));
    EXPECT_EQ(eather->getAdapterNetmask(v4), ip("255.255.255.0"));
    // A device with only IPv6 is still listed, but it reports 0 for its IPv4 address and netmask.
    EXPECT_EQ(eather->getAdapterAddress(v6), 0u);
    EXPECT_EQ(eather->getAdapterNetmask(v6), 0u);
    // Linux devices have no description: the name stands in for it.
    EXPECT_STREQ(eather->getAdapterDescription(v4), "v4dev");

    const std::string seen = log.seen();
    EXPECT_NE(seen.find("\tAddress Family Name: AF_INET\n\tAddress: 10.1.0.2\n\tNetmask: 255.255.255.0\n"
                        "\tBroadcast Address: 10.1.0.255\n"),
              std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("10.1.1.2"), std::string::npos) << "only the first IPv4 address counts";
    EXPECT_NE(seen.find("\tAddress Family Name: AF_INET6\n\tAddress: fd00::2\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Effective adapter is max=2\n"), std::string::npos);

    // The selection starts at slot 0, and nextAdapter returns the new index, wrapping after the
    // last slot: 0, then 1, then 0 again.
    EXPECT_EQ(eather->getSelectedAdapter(), 0);
    EXPECT_EQ(eather->nextAdapter(), 1);
    EXPECT_EQ(eather->nextAdapter(), 0);

    while (eather->getSelectedAdapter() != v4)
        eather->nextAdapter();
    // Opening the selected slot copies that slot's address and netmask into ownAddress and
    // ownNetmask.
    ASSERT_EQ(eather->openSelectedAdapter(), 1);
    EXPECT_EQ(eather->ownAddress, ip("10.1.0.2"));
    EXPECT_EQ(eather->ownNetmask, ip("255.255.255.0"));
    EXPECT_EQ(eather->closeAdapter(), 1);
}

TEST(EatherAdapters, MachineWithoutAddressesListsNoAdapter)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell(R"(
        ip netns add "${PREFIX}pc"
        netns_veth "${PREFIX}pc" bare0 "${PREFIX}pc" bare1
    )"));
    network.enter("pc");
    LogCapture log;
    auto eather = std::make_unique<EATHER>();

    EXPECT_EQ(eather->getAdapterCount(), 0);
    EXPECT_FALSE(log.contains("Effective adapter"));
    // With no slot listed, nextAdapter stays at 0, opening fails, and the description of slot 0 is
    // an empty string.
    EXPECT_EQ(eather->nextAdapter(), 0);
    EXPECT_EQ(eather->openSelectedAdapter(), 0);
    EXPECT_STREQ(eather->getAdapterDescription(0), "");
}

TEST(EatherAdapters, KeepsTenOfTwelveDevicesWithAddresses)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell(R"(
        ip netns add "${PREFIX}pc"
        for n in 1 2 3 4 5 6; do
            netns_veth "${PREFIX}pc" a$n "${PREFIX}pc" b$n
            netns_addr "${PREFIX}pc" a$n 10.2.$n.1/24
            netns_addr "${PREFIX}pc" b$n 10.3.$n.1/24
        done
    )"));
    network.enter("pc");
    auto eather = std::make_unique<EATHER>();

    // Twelve addressed devices exceed the cap, so exactly MAX_ADAPTERS slots are filled, each one
    // with an address.
    ASSERT_EQ(eather->getAdapterCount(), EATHER::MAX_ADAPTERS);
    for (int i = 0; i < EATHER::MAX_ADAPTERS; ++i)
        EXPECT_NE(eather->getAdapterAddress(i), 0u) << eather->getAdapterName(i);
}

TEST(EatherAdapters, OpenAndCloseReportTheirErrors)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell("netns_lan \"${PREFIX}\""));
    network.enter("-pc");
    LogCapture log;
    auto eather = std::make_unique<EATHER>();

    ASSERT_EQ(eather->openAdapter("lan0"), 1);
    // The error is cleared before each failing call, so the check sees a value that this call set;
    // a second open of an open adapter gives ERROR_ALREADY_OPEN.
    platform::setLastError(0);
    EXPECT_EQ(eather->openAdapter("lan0"), 0);
    EXPECT_EQ(platform::lastError(), platform::ERROR_ALREADY_OPEN);

    EXPECT_EQ(eather->closeAdapter(), 1);
    // Closing an adapter that is already closed fails and gives ERROR_NOT_OPEN.
    platform::setLastError(0);
    EXPECT_EQ(eather->closeAdapter(), 0);
    EXPECT_EQ(platform::lastError(), platform::ERROR_NOT_OPEN);

    platform::setLastError(0);
    // An unknown device fails with ERROR_OPEN_ADAPTER and also leaves an open error in the log.
    EXPECT_EQ(eather->openAdapter("nosuchdev"), 0);
    EXPECT_EQ(platform::lastError(), platform::ERROR_OPEN_ADAPTER);
    EXPECT_TRUE(log.contains("WINPCAP OPEN ERROR\n"));
}
