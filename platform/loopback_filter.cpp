#include "platform/loopback_filter.h"

#include "platform/adapter_link.h"
#include "platform/debug_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {
namespace {

const char* tcPath()
{
    for (const char* path : {"/usr/sbin/tc", "/sbin/tc", "/usr/bin/tc"})
        if (access(path, X_OK) == 0)
            return path;
    return nullptr;
}

// Lets an exec'd program keep CAP_NET_ADMIN when this process holds it only
// through file capabilities (setcap ...+ep): a permitted capability may be made
// inheritable, and an inheritable one ambient, which survives execve.
// Called between fork and exec, so system calls only.
void passNetAdminOn()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[2] = {};
    if (syscall(SYS_capget, &header, sets) != 0)
        return;
    const unsigned word = CAP_NET_ADMIN / 32, bit = 1u << (CAP_NET_ADMIN % 32);
    if (!(sets[word].permitted & bit))
        return;
    sets[word].inheritable |= bit;
    if (syscall(SYS_capset, &header, sets) == 0)
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

// Runs tc with the given arguments; returns its exit status (-1 when it could
// not run). With `output`, tc's standard output is collected there.
int runTc(const std::vector<std::string>& args, std::string* output = nullptr)
{
    const char* path = tcPath();
    if (!path)
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("tc"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    char* const envp[] = {nullptr};

    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int devNull = open("/dev/null", O_RDWR);
        dup2(output ? pipeFds[1] : devNull, 1);
        dup2(devNull, 2);
        passNetAdminOn();
        execve(path, argv.data(), envp);
        _exit(127);
    }
    if (output) {
        close(pipeFds[1]);
        if (pid > 0) {
            char chunk[512];
            ssize_t got;
            while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0)
                output->append(chunk, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

}  // namespace

LoopbackFilter::~LoopbackFilter()
{
    remove();
}

bool LoopbackFilter::install(const char* deviceName)
{
    remove();
    MacAddress mac{};
    if (!adapterMac(deviceName, mac)) {
        debugLog("EATHER: %s is no Ethernet adapter, no loopback filters\n", deviceName);
        return false;
    }
    const std::string dev = deviceName;
    const unsigned macHigh = (unsigned(mac[0]) << 8) | mac[1];
    const unsigned macLow4 = (unsigned(mac[2]) << 24) | (unsigned(mac[3]) << 16) | (unsigned(mac[4]) << 8) | mac[5];
    const unsigned macHigh4 = (unsigned(mac[0]) << 24) | (unsigned(mac[1]) << 16) | (unsigned(mac[2]) << 8) | mac[3];
    const unsigned macLow = (unsigned(mac[4]) << 8) | mac[5];
    auto prio = [](int n) { return std::to_string(FIRST_PRIO + n); };
    // u32 offsets are relative to the network header: the Ethernet
    // destination starts 14 bytes before it, the source 8 bytes before it.
    const std::vector<std::vector<std::string>> filters = {
        // sent by this computer (our own source MAC): pass untouched
        {"filter", "add", "dev", dev, "egress", "prio", prio(0), "u32",
         "match", "u32", hex(macHigh4, 8), "0xffffffff", "at", "-8",
         "match", "u16", hex(macLow, 4), "0xffff", "at", "-4", "flowid", "1:1"},
        // to our own MAC: copy into the receive path
        {"filter", "add", "dev", dev, "egress", "prio", prio(1), "u32",
         "match", "u16", hex(macHigh, 4), "0xffff", "at", "-14",
         "match", "u32", hex(macLow4, 8), "0xffffffff", "at", "-12",
         "action", "mirred", "ingress", "mirror", "dev", dev},
        // to a group address (broadcast, multicast): copy too
        {"filter", "add", "dev", dev, "egress", "prio", prio(2), "u32",
         "match", "u8", "0x01", "0x01", "at", "-14",
         "action", "mirred", "ingress", "mirror", "dev", dev},
    };

    ownQdisc = runTc({"qdisc", "add", "dev", dev, "clsact"}) == 0;
    device = dev;
    if (!ownQdisc)
        deleteOwnFilters();  // left behind by a run that ended without closing
    for (const auto& filter : filters) {
        int status = runTc(filter);
        if (status != 0) {
            debugLog("EATHER: loopback filters not installed on %s (tc status %d, CAP_NET_ADMIN needed): "
                     "frames written to the LAN do not reach this computer\n",
                     deviceName, status);
            remove();
            return false;
        }
    }
    debugLog("EATHER: loopback filters installed on %s\n", deviceName);
    return true;
}

void LoopbackFilter::deleteOwnFilters()
{
    for (int n = 0; n < FILTER_COUNT; ++n)
        runTc({"filter", "del", "dev", device, "egress", "prio", std::to_string(FIRST_PRIO + n)});
}

void LoopbackFilter::remove()
{
    if (device.empty())
        return;
    deleteOwnFilters();
    if (ownQdisc) {
        std::string others;
        runTc({"filter", "show", "dev", device, "egress"}, &others);
        runTc({"filter", "show", "dev", device, "ingress"}, &others);
        if (others.empty())
            runTc({"qdisc", "del", "dev", device, "clsact"});
    }
    device.clear();
    ownQdisc = false;
}

}  // namespace platform
