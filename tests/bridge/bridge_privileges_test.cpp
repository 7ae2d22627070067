// What corvane-bridge holds and whom it serves. The helper opens lan0 of a
// test LAN; as root from the build tree, and as an ordinary user from a copy
// with the file capabilities the package gives it.
#include "tests/bridge/helper_process.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
const char* const NET_ADMIN_ONLY = "0000000000001000";
const char* const NO_CAPABILITY = "0000000000000000";

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Waits until the probe has had its half second to open its raw socket and
// the helper has let the raw capability go.
void waitForRawDropped(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const auto permitted = threadStatusField(pid, "CapPrm");
        if (!permitted.empty() && permitted.front() == NET_ADMIN_ONLY)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class HelperOnLan : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
        network.enter("-pc");
    }

    // Every thread: CAP_NET_ADMIN kept for removing the filters, nothing
    // effective, nothing to hand on; the environment wiped.
    void expectLeastPrivilege(pid_t pid)
    {
        waitForRawDropped(pid);
        for (const char* field : {"CapPrm", "CapEff", "CapInh", "CapAmb"}) {
            const auto values = threadStatusField(pid, field);
            ASSERT_GE(values.size(), 4u) << "main thread and three workers";
            for (const std::string& value : values)
                EXPECT_EQ(value, std::string(field) == "CapPrm" ? NET_ADMIN_ONLY : NO_CAPABILITY) << field;
        }
        const std::string environment = fileText("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_EQ(environment.find_first_not_of('\0'), std::string::npos) << environment;
    }

    TestNetwork network;
};

// A copy of the helper with file capabilities, runnable by everybody, in a
// folder that everybody may write to (the marks of the attack go there).
class InstalledCopy {
public:
    explicit InstalledCopy(const char* capabilities, mode_t mode = 0755)
        : folder(fs::temp_directory_path() / ("cvb" + std::to_string(getpid()) + "-" + std::to_string(++made)))
    {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        fs::copy_file(CORVANE_BRIDGE, program());
        chmod(program().c_str(), mode);
        if (capabilities)
            std::system(("setcap " + std::string(capabilities) + " " + program()).c_str());
    }
    ~InstalledCopy() { fs::remove_all(folder); }

    std::string program() const { return (folder / "corvane-bridge").string(); }
    std::string path(const char* name) const { return (folder / name).string(); }

private:
    static inline int made = 0;
    fs::path folder;
};

}  // namespace

TEST_F(HelperOnLan, AsRootKeepsOnlyWhatItUsesAndEndsCleanly)
{
    HelperProcess helper({});
    ASSERT_TRUE(helper.open("lan0")) << helper.log;
    EXPECT_TRUE(egressFilters(network));
    expectLeastPrivilege(helper.pid());
    EXPECT_EQ(threadStatusField(helper.pid(), "CapBnd").front(), "0000000000003000");

    ASSERT_TRUE(helper.send(bridgewire::STOP));
    helper.readUntil(0);
    EXPECT_EQ(helper.waitExit(), 0);
    EXPECT_FALSE(egressFilters(network));
    EXPECT_NE(helper.log.find("スレッド終了を検知しました\n"), std::string::npos) << helper.log;
}

// The attack on a program with capabilities: a user who may run it brings
// code or settings of their own. The helper loads no plugin and no toolkit,
// the loader ignores LD_PRELOAD for it, it runs tc from its fixed place, and
// its environment is empty; yet it does its work.
TEST_F(HelperOnLan, OrdinaryUserGainsNothingFromTheEnvironment)
{
    InstalledCopy copy("cap_net_raw,cap_net_admin+ep");
    fs::copy_file(CORVANE_PRELOAD_PROBE, copy.path("probe.so"));
    std::ofstream(copy.path("tc")) << "#!/bin/sh\ntouch " << copy.path("tc-ran") << "\n";
    chmod(copy.path("tc").c_str(), 0755);
    const std::vector<std::string> environment = {
        "LD_PRELOAD=" + copy.path("probe.so"), "CORVANE_PRELOAD_MARK=" + copy.path("preloaded"),
        "PATH=" + copy.path(""), "QT_PLUGIN_PATH=" + copy.path(""), "QT_QPA_PLATFORM_PLUGIN_PATH=" + copy.path(""),
        "QT_STYLE_OVERRIDE=probe", "LD_LIBRARY_PATH=" + copy.path("")};

    // The probe works: a program without capabilities runs it.
    HelperProcess plain({.program = "/bin/true", .uid = NOBODY, .gid = NOGROUP, .environment = environment,
                         .control = HelperProcess::Control::None});
    EXPECT_EQ(plain.waitExit(), 0);
    ASSERT_TRUE(fs::exists(copy.path("preloaded"))) << "the probe library does not leave its mark";
    fs::remove(copy.path("preloaded"));

    HelperProcess helper({.program = copy.program(), .uid = NOBODY, .gid = NOGROUP, .environment = environment});
    ASSERT_TRUE(helper.open("lan0")) << helper.log;
    EXPECT_TRUE(egressFilters(network)) << "tc ran with CAP_NET_ADMIN handed on: " << helper.log;
    expectLeastPrivilege(helper.pid());
    const std::string maps = fileText("/proc/" + std::to_string(helper.pid()) + "/maps");
    EXPECT_EQ(maps.find("libQt"), std::string::npos);
    EXPECT_EQ(maps.find("probe.so"), std::string::npos);

    ASSERT_TRUE(helper.send(bridgewire::STOP));
    helper.readUntil(0);
    EXPECT_EQ(helper.waitExit(), 0);
    EXPECT_FALSE(egressFilters(network));
    EXPECT_FALSE(fs::exists(copy.path("preloaded")));
    EXPECT_FALSE(fs::exists(copy.path("tc-ran")));
}

// Started in a way that is not corvane's, the helper does nothing at all.
TEST_F(HelperOnLan, RefusesAnyOtherWayOfStartingIt)
{
    struct Case {
        const char* name;
        const char* capabilities;  // of a copy run by nobody; null: the build's helper as root
        mode_t mode;
        HelperProcess::Control control;
    };
    const Case cases[] = {
        {"one capability more", "cap_net_raw,cap_net_admin,cap_sys_admin+ep", 0755, HelperProcess::Control::Socketpair},
        {"set-user-ID root", nullptr, 04755, HelperProcess::Control::Socketpair},
        {"no socket", nullptr, 0, HelperProcess::Control::None},
        {"stream socket", nullptr, 0, HelperProcess::Control::StreamSocketpair},
        {"socket of another process", nullptr, 0, HelperProcess::Control::FromGrandparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool copied = c.capabilities || c.mode;
        InstalledCopy copy(c.capabilities, c.mode ? c.mode : 0755);
        HelperProcess::Options options;
        if (copied) {
            options.program = copy.program();
            options.uid = NOBODY;
            options.gid = NOGROUP;
        }
        options.control = c.control;
        HelperProcess helper(options);
        helper.open("lan0");
        EXPECT_EQ(helper.waitExit(), 1);
        EXPECT_FALSE(egressFilters(network));
    }
}

// One controller: an OPEN on an open session is refused and changes nothing.
TEST_F(HelperOnLan, RefusesASecondOpen)
{
    HelperProcess helper({});
    ASSERT_TRUE(helper.open("lan0")) << helper.log;
    bridgewire::OpenRequest again{};
    std::snprintf(again.adapter, sizeof again.adapter, "lo");
    ASSERT_TRUE(helper.send(bridgewire::OPEN, &again, sizeof again));
    ASSERT_TRUE(helper.send(bridgewire::STOP));
    helper.readUntil(0);
    EXPECT_EQ(helper.waitExit(), 0);
    EXPECT_NE(helper.log.find("second OPEN refused"), std::string::npos) << helper.log;
    EXPECT_EQ(helper.log.find("loopback filters installed on lo"), std::string::npos);
}
