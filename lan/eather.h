#pragma once
// CONTRACT (written before the implementation): the owner of lan/ implements
// EATHER and EATHER_CONTROL in plain C++ (no Qt). The peer link uses the two
// queues; the system object uses the adapter table; start-up installs the hooks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/adapter_link.h"
#include "platform/loopback_filter.h"

class PW_PACKETQUE;
class ADJUST_CACHE;
typedef struct pcap pcap_t;

// How the bridge reaches the rest of the program; start-up fills them in, tests
// may fill them with their own.
struct EATHER_HOOKS {
    std::function<std::uint32_t()> peerAddress;  // the accepted peer address
    std::function<void(class EATHER*)> setEatherObject;
    std::function<void()> resetEatherObject;
    std::function<void(int)> setPingLed;         // called from the ping thread
};

class EATHER {
public:
    static constexpr int MAX_ADAPTERS = 10;
    static constexpr int ADAPTER_TEXT_SIZE = 1024;
    static constexpr int FRAME_BUFFER_SIZE = 65536;
    static constexpr int WORK_BUFFER_SIZE = 65535;
    static constexpr int READ_TIMEOUT_MS = 20;

    EATHER();
    ~EATHER();
    EATHER(const EATHER&) = delete;
    EATHER& operator=(const EATHER&) = delete;

    int EnumAdapter();
    const char* getAdapterDescription(int index) const;
    const char* getAdapterName(int index) const;
    int getAdapterCount() const { return adapterCount; }
    std::uint32_t getAdapterAddress(int index) const;
    std::uint32_t getAdapterNetmask(int index) const;
    int getSelectedAdapter() const;
    int nextAdapter();
    int openSelectedAdapter();
    int openAdapter(const char* deviceName);
    int closeAdapter();

    void startThreads();
    void stopThreads();
    // True while any of the three workers has not been joined yet.
    bool threadsExist() const;

    void executeReciev();
    int readFrame();
    int forwardFilter();
    void keepOtherHostsFrame();
    void queueReceivedFrame();
    void executeSend();
    void sendTakenRecord();
    int Send(const std::uint8_t* frame, unsigned length);
    void executePing();
    void probeOnce(int fd, std::uint16_t identifier);
    void waitOrStop(unsigned milliseconds);

    EATHER_HOOKS hooks;

    // Addresses in network byte order, as they stand in a packet.
    std::atomic<std::uint32_t> peerAddress{0};
    std::uint32_t ownAddress = 0;
    std::uint32_t ownNetmask = 0;
    // The open adapter's own Ethernet address and MTU, read when it is opened.
    platform::MacAddress ownMac{};
    unsigned linkMtu = 0;
    // Frames of other LAN hosts for the peer address that stayed on the LAN
    // since the adapter was opened.
    std::atomic<std::uint32_t> otherHostsFrames{0};

    PW_PACKETQUE* downstreamQue = nullptr;  // peer to LAN
    PW_PACKETQUE* upstreamQue = nullptr;    // LAN to peer
    ADJUST_CACHE* adjustCache = nullptr;

    // Stop requests and running reports between the GUI thread and a worker.
    std::atomic<int> recvStop{0}, sendStop{0}, pingStop{0};
    std::atomic<int> recvRunning{0}, sendRunning{0}, pingRunning{0};

private:
    bool startOneThread(std::thread& handle, std::atomic<int>& stop, std::atomic<int>& running,
                        void (*entry)(EATHER*), const char* creationFailed,
                        const char* created, const char* notRunning);
    void wakePingSocket();
    void setPingLed(int state);

    std::uint8_t receiveFrame[FRAME_BUFFER_SIZE];
    unsigned receiveLength = 0;
    std::uint8_t sendRecord[FRAME_BUFFER_SIZE];
    unsigned sendLength = 0;
    std::uint8_t recordBuild[WORK_BUFFER_SIZE];
    std::uint8_t frameWork[WORK_BUFFER_SIZE];
    std::uint8_t pingRequest[1024];
    std::uint8_t pingReply[1024];
    char captureErrorText[256];

    std::thread recvThread, sendThread, pingThread;

    std::uint32_t adapterAddress[MAX_ADAPTERS] = {};
    std::uint32_t adapterNetmask[MAX_ADAPTERS] = {};
    char adapterName[MAX_ADAPTERS][ADAPTER_TEXT_SIZE] = {};
    char adapterDescription[MAX_ADAPTERS][ADAPTER_TEXT_SIZE] = {};
    int adapterCount = 0;
    int selectedAdapter = 0;

    // Opened and closed on the GUI thread, used by the pumps in between; the
    // pumps never outlive it because stopThreads joins them first.
    pcap_t* captureHandle = nullptr;
    platform::LoopbackFilter loopbackFilter;

    std::mutex pingSocketMutex;
    int pingSocket = -1;
};

class EATHER_CONTROL {
public:
    static EATHER_CONTROL& instance();
    EATHER* getEather();
    void setHooks(EATHER_HOOKS hooks);
    void start();  // open the selected adapter, start the three threads
    void stop();   // stop the threads, close the adapter

private:
    EATHER_CONTROL();
    EATHER* eather;
};
