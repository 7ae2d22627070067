#pragma once
// corvane's side of corvane-bridge: starts the helper, feeds the EATHER's
// queues from its socket and drains them into it, shows its log lines and
// ping LED, and ends it. The workers run in the helper; here one pump thread
// moves the records.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

class EATHER;

class BridgeProcess {
public:
    BridgeProcess() = default;
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    // Where the helper is: beside the build's corvane, or installed.
    static std::string program();

    // Starts the helper on the EATHER's selected adapter and waits until its
    // workers are made. False (with a log line) when it could not be started
    // or ended at once.
    bool start(EATHER& eather);
    // Asks the helper to stop and waits for its end.
    void stop();
    // True from start until stop.
    bool running() const { return child > 0; }
    void sendPeerAddress(std::uint32_t address);

private:
    bool spawn();
    bool sendMessage(std::uint8_t kind, const void* body, std::size_t size);
    // Reads messages on the calling thread until one of `kind` or the end of
    // the socket; false at the end.
    bool readUntil(std::uint8_t kind, int timeoutMs);
    void handle(const std::uint8_t* message, std::size_t length, bool onCallerThread);
    void pump();
    void endChild();

    EATHER* eather = nullptr;
    pid_t child = -1;
    int socketFd = -1;
    int wakeFd = -1;  // wakes the pump: to stop, or records for the LAN queued
    std::thread pumpThread;
    std::atomic<bool> pumpStop{false};
    bool registered = false;
};
