/*
 * Each TestNetwork names its namespaces with a prefix built from the process id, runs bash scripts
 * that source scripts/netns with PREFIX set, and moves the calling thread between namespaces with
 * setns(). A descriptor to the thread's starting namespace is kept so leave() can return there.
 * PacketSocket makes its raw socket inside the chosen namespace and then returns the thread home;
 * the socket keeps working on that namespace's device.
 */
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Wraps text in single quotes for bash and writes each embedded quote as '\'' , so the whole
// script reaches bash -c as one word; for example, it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

TestNetwork::TestNetwork() : prefix("cvt" + std::to_string(getpid()) + "n")
{
    // This is opened before any enter(), so it refers to the namespace the thread started in.
    homeNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // Clears namespaces left by earlier runs under the cvt prefix, and any under this prefix,
    // before a test creates its own.
    shell("netns_remove_stale cvt; netns_delete_prefix \"$PREFIX\"");
}

TestNetwork::~TestNetwork()
{
    leave();
    shell("netns_delete_prefix \"$PREFIX\"");
    close(homeNamespace);
}

bool TestNetwork::shell(const std::string& commands)
{
    // With set -e, the first failing command ends the script with a nonzero status, so shell()
    // reports false.
    const std::string script = "set -e; source " CORVANE_SOURCE_DIR "/scripts/netns; PREFIX=" + prefix + "; " + commands;
    const int status = std::system(("bash -c " + quoted(script)).c_str());
    return status == 0;
}

void TestNetwork::enter(const std::string& suffix)
{
    const std::string path = "/run/netns/" + ns(suffix);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(setns(fd, CLONE_NEWNET), 0) << std::strerror(errno);
    close(fd);
}

void TestNetwork::leave()
{
    // Does nothing when the home namespace could not be opened.
    if (homeNamespace >= 0)
        setns(homeNamespace, CLONE_NEWNET);
}

PacketSocket::PacketSocket(TestNetwork& network, const std::string& nsSuffix, const char* device)
{
    // The socket stays in the namespace it was made in when the thread leaves.
    network.enter(nsSuffix);
    fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ifindex = static_cast<int>(if_nametoindex(device));
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", device);
    if (fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0)
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    network.leave();
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_NE(ifindex, 0) << device;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = ifindex;
    // Binding to ifindex with ETH_P_ALL restricts the socket to frames of every protocol on this
    // one device.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
}

PacketSocket::~PacketSocket()
{
    if (fd >= 0)
        close(fd);
}

void PacketSocket::send(const Frame& frame)
{
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size())) << std::strerror(errno);
}

Frame PacketSocket::receive(const std::function<bool(const Frame&)>& match, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
    Frame frame(65536);
    while (clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        pollfd waitFor{fd, POLLIN, 0};
        // Waits for the remaining time plus 1 ms, so a remainder under a millisecond still polls.
        // A timeout or error only rechecks the deadline.
        if (poll(&waitFor, 1, static_cast<int>(left) + 1) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Frames this socket's own device sends are looped to it as well; a
        // test host sees what arrives, not what it sent itself.
        if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        // Copies only the received bytes out of the 64 KiB buffer, which is reused for every
        // frame.
        Frame received(frame.begin(), frame.begin() + got);
        if (match(received))
            return received;
    }
    return {};
}
