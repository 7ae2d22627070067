/*
 * Runs the bridge's ping thread inside a test network and checks the LED states it reports through
 * the setPingLed hook. SetUp builds the namespaces, enters the "-pc" side, creates the EATHER and
 * points its peer-address hook at the LAN host. The LED hook records only changes of state, so the
 * vector holds the transitions in order. Each test starts the threads, polls the recorded states
 * with ledsUntil, checks the captured log, and stops the threads.
 */
#include "lan/eather.h"
#include "tests/lan/log_capture.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The bridge in "-pc" probes the host 192.168.1.3 of its LAN; the test
// watches the ping LED's states.
class PingOnLan : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, so the test body is skipped and eather stays null,
        // which TearDown allows for.
        ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
        network.enter("-pc");
        eather = std::make_unique<EATHER>();
        eather->hooks.peerAddress = [] { return inet_addr("192.168.1.3"); };
        // The hook runs on the ping thread, so it takes the same mutex as ledsUntil. A repeated
        // state is dropped, so the reports 2, 2, 3 are stored as {2, 3}.
        eather->hooks.setPingLed = [this](int state) {
            std::lock_guard lock(mutex);
            if (leds.empty() || leds.back() != state)
                leds.push_back(state);
        };
    }

    void TearDown() override
    {
        // The check skips a second stop after a test has already called stopThreads. It also
        // covers a null eather when SetUp failed.
        if (eather && eather->threadsExist())
            eather->stopThreads();
    }

    // The LED states so far, once `state` has been reached or `seconds` passed.
    std::vector<int> ledsUntil(int state, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Polls every 20 ms because the hook only appends. On time-out it returns whatever was
        // seen, so the failing EXPECT shows the actual sequence.
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (!leds.empty() && leds.back() == state)
                    return leds;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard lock(mutex);
        return leds;
    }

    TestNetwork network;
    std::unique_ptr<EATHER> eather;
    std::mutex mutex;
    std::vector<int> leds;
};

}  // namespace

TEST_F(PingOnLan, AnsweredProbeTurnsTheLedToThreeAndStopEndsThePause)
{
    LogCapture log;
    eather->startThreads();
    EXPECT_EQ(ledsUntil(3, 10), (std::vector<int>{2, 3}));
    EXPECT_TRUE(log.contains("Address       :192.168.1.3\n"));
    EXPECT_TRUE(log.contains("ReplyDataSize :65 [bytes]\n"));

    // Now in its 30-second pause, which a stop ends.
    eather->stopThreads();
    // The 1-second limit shows that stopThreads cuts the 30-second pause short rather than waiting
    // it out. pingRunning at 0 confirms that the thread has ended.
    EXPECT_EQ(ledsUntil(0, 1), (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(eather->pingRunning, 0);
}

TEST_F(PingOnLan, UnansweredProbeTurnsTheLedOffAfterFiveSeconds)
{
    // With the host ignoring echo requests, the probe gets no reply, so the LED goes from 2
    // straight to 0 once the receive times out.
    ASSERT_TRUE(network.shell("netns_exec \"${PREFIX}-host\" sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
    LogCapture log;
    eather->startThreads();
    EXPECT_EQ(ledsUntil(0, 10), (std::vector<int>{2, 0}));
    EXPECT_TRUE(log.contains("PING 受信がTIMEOUTしました\n"));
    eather->stopThreads();
}
