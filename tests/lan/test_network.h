#pragma once
// Network namespaces for the tests that open adapters, inject, capture or
// ping: made with scripts/netns, entered by the calling thread with setns(),
// and deleted when the TestNetwork goes, also when a test fails. Threads that
// the test thread starts after entering a namespace (the bridge's workers, the
// tc program) live in it too.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Frame = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

class TestNetwork {
public:
    TestNetwork();
    ~TestNetwork();
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    // Runs bash commands with the scripts/netns functions at hand; PREFIX is
    // set to this network's name prefix. Returns true on exit status 0.
    bool shell(const std::string& commands);

    // The full name of this network's namespace `suffix`.
    std::string ns(const std::string& suffix) const { return prefix + suffix; }

    // Moves the calling thread into namespace `suffix`; leave() moves it back.
    void enter(const std::string& suffix);
    void leave();

private:
    std::string prefix;
    int homeNamespace = -1;
};

// A raw Ethernet socket on one device of one namespace: a test host that
// sends crafted frames and watches what arrives.
class PacketSocket {
public:
    PacketSocket(TestNetwork& network, const std::string& nsSuffix, const char* device);
    ~PacketSocket();
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    void send(const Frame& frame);
    // The first frame arriving within `timeoutMs` for which `match` holds;
    // empty when none came.
    Frame receive(const std::function<bool(const Frame&)>& match, int timeoutMs);

    Mac mac{};

private:
    int fd = -1;
    int ifindex = 0;
};
