#pragma once
// CONTRACT (written before the implementation): the owner of lan/ implements
// EATHER and EATHER_CONTROL in plain C++ (no Qt). The peer link uses the two
// queues; the system object uses the adapter table; start-up installs the hooks.
#include <cstdint>
#include <functional>

class PW_PACKETQUE;
class ADJUST_CACHE;

class EATHER {
public:
    int EnumAdapter();
    const char* getAdapterDescription(int index) const;
    int getSelectedAdapter() const;
    int nextAdapter();
    int openSelectedAdapter();
    int openAdapter(const char* deviceName);
    int closeAdapter();

    // Addresses in network byte order, as they stand in a packet.
    std::uint32_t peerAddress = 0;
    std::uint32_t ownAddress = 0;
    std::uint32_t ownNetmask = 0;

    PW_PACKETQUE* downstreamQue = nullptr;  // peer to LAN
    PW_PACKETQUE* upstreamQue = nullptr;    // LAN to peer
    ADJUST_CACHE* adjustCache = nullptr;
};

// How the bridge reaches the rest of the program; start-up fills them in, tests
// may fill them with their own.
struct EATHER_HOOKS {
    std::function<std::uint32_t()> peerAddress;  // the accepted peer address
    std::function<void(EATHER*)> setEatherObject;
    std::function<void()> resetEatherObject;
    std::function<void(int)> setPingLed;         // called from the ping thread
};

class EATHER_CONTROL {
public:
    static EATHER_CONTROL& instance();
    EATHER* getEather();
    void setHooks(EATHER_HOOKS hooks);
    void start();  // open the selected adapter, start the three threads
    void stop();   // stop the threads, close the adapter
};
