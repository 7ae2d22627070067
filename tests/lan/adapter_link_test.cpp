#include "platform/adapter_link.h"

#include <gtest/gtest.h>

#include "tests/lan/test_network.h"

// The adapter's link facts as the kernel reports them: a veth in a namespace
// of the test with an MTU and an Ethernet address set to known values.
TEST(AdapterLink, ReadsAVethsMtuAndMac)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\" && ip -n \"$PREFIX-pc\" link set lan0 mtu 1400 "
                              "address 02:00:00:00:14:00"));
    network.enter("-pc");
    platform::MacAddress mac{};
    EXPECT_TRUE(platform::adapterMac("lan0", mac));
    EXPECT_EQ(mac, (platform::MacAddress{0x02, 0, 0, 0, 0x14, 0}));
    EXPECT_EQ(platform::adapterMtu("lan0"), 1400u);

    // Without an Ethernet address, and without the device, nothing is made up.
    EXPECT_FALSE(platform::adapterMac("lo", mac));
    EXPECT_FALSE(platform::adapterMac("nosuch0", mac));
    EXPECT_EQ(platform::adapterMtu("nosuch0"), 0u);
    network.leave();
}
