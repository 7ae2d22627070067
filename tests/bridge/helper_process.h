#pragma once
// corvane-bridge started the way a test needs it: by this process or by a
// child of it, as root or as another user, with a chosen environment and a
// chosen descriptor 3. The test speaks the controller's side of the protocol.
#include "bridge/bridge_protocol.h"

#include <sys/types.h>

#include <string>
#include <vector>

class HelperProcess {
public:
    enum class Control {
        Socketpair,        // as corvane does it
        StreamSocketpair,  // the wrong kind of socket
        None,              // no descriptor 3 at all
        FromGrandparent,   // the pair is made here, the helper started by a child
    };
    struct Options {
        std::string program = CORVANE_BRIDGE;
        uid_t uid = 0;  // 0: as this process; otherwise that user (and its group)
        gid_t gid = 0;
        std::vector<std::string> environment;
        Control control = Control::Socketpair;
    };

    explicit HelperProcess(const Options& options);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Sends OPEN for the adapter, with log lines, and reads until STARTED.
    bool open(const char* adapter, std::uint32_t peer = 0);
    bool send(bridgewire::Kind kind, const void* body = nullptr, std::size_t size = 0);
    // Reads messages (log lines into `log`) until one of `kind` comes (true)
    // or the socket ends or `timeoutMs` pass (false). Kind 0 reads to the end.
    bool readUntil(std::uint8_t kind, int timeoutMs = 10000);
    // The exit status, or -1 when it did not end within `timeoutMs`.
    int waitExit(int timeoutMs = 20000);
    // The helper's (or, for FromGrandparent, the starting child's) process id.
    pid_t pid() const { return child; }

    std::string log;

private:
    pid_t child = -1;
    int fd = -1;
    bool exited = false;
};

class TestNetwork;
// True while lan0 of the network's "-pc" namespace has egress filters.
bool egressFilters(TestNetwork& network);

// One line ("CapPrm", "CapEff", ...) of every thread's status of process `pid`.
std::vector<std::string> threadStatusField(pid_t pid, const char* field);
