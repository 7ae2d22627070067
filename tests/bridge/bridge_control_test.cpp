// corvane's side of corvane-bridge when one of the two goes away with the
// GATE open: the other notices, and nothing is left behind.
#include "lan/eather.h"
#include "tests/bridge/helper_process.h"
#include "tests/lan/log_capture.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

bool eventually(const std::function<bool()>& condition, int seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The child processes of `pid` (of its main thread).
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;)
        children.push_back(child);
    return children;
}

}  // namespace

// The helper gone, or its adapter: the window is told (it closes the GATE),
// and the stop that follows still unregisters the queues and ends cleanly.
TEST(BridgeControl, ReportsTheBridgeLostWhenTheHelperOrItsAdapterGoes)
{
    struct Case {
        const char* name;
        std::function<void(TestNetwork&, pid_t helper)> loseIt;
        const char* logged;
    };
    const Case cases[] = {
        {"adapter deleted", [](TestNetwork& network, pid_t) { network.shell("ip -n \"$PREFIX-pc\" link del lan0"); },
         "EATHER: adapter failed, the bridge ends\n"},
        {"helper killed", [](TestNetwork&, pid_t helper) { kill(helper, SIGKILL); },
         "EATHER: corvane-bridge has ended\n"},
    };
    EATHER_CONTROL& control = EATHER_CONTROL::instance();
    EATHER* eather = control.getEather();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestNetwork network;
        ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
        network.enter("-pc");
        LogCapture log;
        eather->listAdaptersAgain();
        while (std::strcmp(eather->getAdapterName(eather->getSelectedAdapter()), "lan0") != 0)
            ASSERT_NE(eather->nextAdapter(), 0) << "lan0 not listed";
        std::atomic<int> registered{0}, lost{0};
        EATHER_HOOKS hooks;
        hooks.peerAddress = [] { return 0xc801a8c0u; };
        hooks.setEatherObject = [&](EATHER*) { ++registered; };
        hooks.resetEatherObject = [&] { --registered; };
        hooks.bridgeLost = [&] { ++lost; };
        control.setHooks(hooks);

        control.start();
        ASSERT_TRUE(control.running());
        EXPECT_EQ(registered, 1);
        const std::vector<pid_t> helpers = childrenOf(getpid());
        ASSERT_EQ(helpers.size(), 1u);
        c.loseIt(network, helpers.front());
        EXPECT_TRUE(eventually([&] { return lost == 1; })) << log.seen();

        control.stop();
        EXPECT_FALSE(control.running());
        EXPECT_EQ(registered, 0);
        EXPECT_EQ(lost, 1);
        EXPECT_TRUE(log.contains(c.logged)) << log.seen();
        EXPECT_TRUE(childrenOf(getpid()).empty());
    }
}

// corvane killed with the GATE open: the helper sees its socket close,
// removes the filters, closes the adapter and ends.
TEST(BridgeControl, KilledControllerLeavesNoFilterAndNoProcess)
{
    // Orphans come to this process, so the helper's end can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TestNetwork network;
    ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
    network.enter("-pc");
    HelperProcess::Options holding;
    holding.program = GATE_HOLDER;
    holding.control = HelperProcess::Control::None;
    HelperProcess holder(holding);
    ASSERT_TRUE(eventually([&] { return egressFilters(network); }));
    const std::vector<pid_t> helpers = childrenOf(holder.pid());
    ASSERT_EQ(helpers.size(), 1u);

    kill(holder.pid(), SIGKILL);
    EXPECT_EQ(holder.waitExit(), 128 + SIGKILL);
    int status = -1;
    EXPECT_TRUE(eventually([&] { return waitpid(helpers.front(), &status, WNOHANG) == helpers.front(); }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(egressFilters(network));
}
