#pragma once
// One test LAN: "-host" 192.168.1.3 — "-pc" 192.168.1.2, joined by lan0. The
// bridge runs in the pc (this thread is moved there) with lan0 selected; the
// test host sends and watches through a raw socket, and `pc` tells the pc's MAC.
#include "lan/eather.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

class BridgeTestLan : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
        host = std::make_unique<PacketSocket>(network, "-host", "lan0");
        pc = std::make_unique<PacketSocket>(network, "-pc", "lan0");
        network.enter("-pc");
        eather = std::make_unique<EATHER>();
        while (std::strcmp(eather->getAdapterName(eather->getSelectedAdapter()), "lan0") != 0)
            ASSERT_NE(eather->nextAdapter(), 0) << "lan0 not listed";
    }

    void TearDown() override
    {
        if (eather && eather->threadsExist())
            eather->stopThreads();
    }

    TestNetwork network;
    std::unique_ptr<PacketSocket> host, pc;
    std::unique_ptr<EATHER> eather;
};
