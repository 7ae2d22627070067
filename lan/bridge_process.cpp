#include "lan/bridge_process.h"

#include "bridge/bridge_protocol.h"
#include "lan/eather.h"
#include "peerlink/packet_queue.h"
#include "platform/debug_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// The helper's start makes three workers and waits up to a second for each;
// its stop joins them and removes the filters.
constexpr int START_WAIT_MS = 20000;
constexpr int STOP_WAIT_MS = 20000;
// How often the pump looks again whether the full queue to the peer has room.
constexpr int PUMP_WAIT_MS = 10;

std::string runningProgram()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

int millisecondsLeft(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

BridgeProcess::~BridgeProcess()
{
    if (running())
        stop();
}

std::string BridgeProcess::program()
{
    // Programs of the build tree use the helper of the same build.
    const std::string buildDir = CORVANE_BUILD_DIR "/";
    if (runningProgram().compare(0, buildDir.size(), buildDir) == 0)
        return CORVANE_BRIDGE_BUILT;
    return CORVANE_BRIDGE_INSTALLED;
}

bool BridgeProcess::spawn()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        platform::debugLog("EATHER: no socket for corvane-bridge (errno %d)\n", errno);
        return false;
    }
    // dup2 onto the same number would keep close-on-exec set.
    if (ends[1] == bridgewire::CONTROL_FD) {
        const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, bridgewire::CONTROL_FD + 1);
        close(ends[1]);
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], bridgewire::CONTROL_FD);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl-C meant for corvane does not cut the
    // helper off before it has removed its filters; it ends when corvane does.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const std::string path = program();
    char* argv[] = {const_cast<char*>("corvane-bridge"), nullptr};
    char* envp[] = {nullptr};
    const int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (failed) {
        platform::debugLog("EATHER: %s could not be started (%s)\n", path.c_str(), std::strerror(failed));
        close(ends[0]);
        child = -1;
        return false;
    }
    socketFd = ends[0];
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return true;
}

bool BridgeProcess::start(EATHER& bridged)
{
    eather = &bridged;
    registered = false;
    if (!spawn())
        return false;
    bridgewire::OpenRequest request{};
    request.ownAddress = eather->ownAddress;
    request.ownNetmask = eather->ownNetmask;
    request.peerAddress = eather->peerAddress;
    request.logLines = platform::debugLogWanted() ? 1 : 0;
    std::snprintf(request.adapter, sizeof request.adapter, "%s",
                  eather->getAdapterName(eather->getSelectedAdapter()));
    if (!sendMessage(bridgewire::OPEN, &request, sizeof request) || !readUntil(bridgewire::STARTED, START_WAIT_MS)) {
        platform::debugLog("EATHER: corvane-bridge ended before its start was over\n");
        endChild();
        return false;
    }
    pumpStop = false;
    eather->downstreamQue->setDoorbell(wakeFd);
    pumpThread = std::thread(&BridgeProcess::pump, this);
    return true;
}

void BridgeProcess::stop()
{
    if (!running())
        return;
    if (pumpThread.joinable()) {
        eather->downstreamQue->setDoorbell(-1);
        pumpStop = true;
        const std::uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
        pumpThread.join();
    }
    // The end of the socket stops the helper too, after what is queued in it,
    // should STOP find no room.
    sendMessage(bridgewire::STOP, nullptr, 0);
    shutdown(socketFd, SHUT_WR);
    readUntil(0, STOP_WAIT_MS);
    endChild();
}

void BridgeProcess::sendPeerAddress(std::uint32_t address)
{
    if (!sendMessage(bridgewire::PEER, &address, sizeof address))
        platform::debugLog("EATHER: the new peer address did not reach corvane-bridge\n");
}

// Never waits: the helper may itself be waiting for this thread to read, and
// the window thread must not hang on it.
bool BridgeProcess::sendMessage(std::uint8_t kind, const void* body, std::size_t size)
{
    std::uint8_t message[bridgewire::MESSAGE_SIZE];
    const std::size_t length = bridgewire::compose(message, static_cast<bridgewire::Kind>(kind), body, size);
    return send(socketFd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

bool BridgeProcess::readUntil(std::uint8_t kind, int timeoutMs)
{
    std::uint8_t message[bridgewire::MESSAGE_SIZE];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd readable{socketFd, POLLIN, 0};
        const int ready = poll(&readable, 1, millisecondsLeft(end));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            platform::debugLog("EATHER: corvane-bridge did not answer in time\n");
            return false;
        }
        const ssize_t got = recv(socketFd, message, sizeof message, 0);
        if (got <= 0)
            return false;
        handle(message, static_cast<std::size_t>(got), true);
        if (message[0] == kind)
            return true;
    }
}

// Registration reaches the models only on the caller's thread (start and
// stop); the pump leaves it to stop, which unregisters what is left.
void BridgeProcess::handle(const std::uint8_t* message, std::size_t length, bool onCallerThread)
{
    const std::uint8_t* body = message + 1;
    const std::size_t size = length - 1;
    switch (message[0]) {
    case bridgewire::LOG:
        platform::debugLog("%.*s", static_cast<int>(size), reinterpret_cast<const char*>(body));
        break;
    case bridgewire::PING_LED:
        if (size == 1 && eather->hooks.setPingLed)
            eather->hooks.setPingLed(body[0]);
        break;
    case bridgewire::UP_RECORD:
        eather->upstreamQue->enque(body, size);
        break;
    case bridgewire::REGISTER:
        if (onCallerThread && !registered && eather->hooks.setEatherObject) {
            registered = true;
            eather->hooks.setEatherObject(eather);
        }
        break;
    case bridgewire::UNREGISTER:
        if (onCallerThread && registered && eather->hooks.resetEatherObject) {
            registered = false;
            eather->hooks.resetEatherObject();
        }
        break;
    default:
        break;
    }
}

void BridgeProcess::pump()
{
    std::uint8_t in[bridgewire::MESSAGE_SIZE];
    std::uint8_t out[bridgewire::MESSAGE_SIZE];
    std::size_t outLength = 0;
    PW_PACKETQUE& downstream = *eather->downstreamQue;
    PW_PACKETQUE& upstream = *eather->upstreamQue;
    while (!pumpStop) {
        if (outLength == 0) {
            const std::size_t size = std::min(downstream.headSize(), PW_PACKETQUE::SLOT_SIZE);
            if (size != 0 && downstream.deque(out + 1)) {
                out[0] = bridgewire::DOWN_RECORD;
                outLength = 1 + size;
            }
        }
        if (outLength != 0) {
            const ssize_t sent = send(socketFd, out, outLength, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent == static_cast<ssize_t>(outLength))
                outLength = 0;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                break;
        }
        // Records from the LAN wait in the socket while the queue to the
        // peer is full; the helper waits with them.
        const bool room = upstream.hasRoom();
        pollfd waits[2] = {
            {socketFd, static_cast<short>((room ? POLLIN : 0) | (outLength ? POLLOUT : 0)), 0},
            {wakeFd, POLLIN, 0},
        };
        // The queue to the LAN rings the doorbell (wakeFd) as records come:
        // an idle GATE waits here without a time-out, unless the queue to
        // the peer is full and must be looked at again.
        const bool moreToSend = outLength == 0 && downstream.headSize() != 0;
        if (poll(waits, 2, moreToSend ? 0 : room ? -1 : PUMP_WAIT_MS) < 0 && errno != EINTR)
            break;
        if (waits[1].revents & POLLIN) {
            std::uint64_t rings;
            (void)!read(wakeFd, &rings, sizeof rings);
        }
        if (waits[0].revents & POLLIN) {
            const ssize_t got = recv(socketFd, in, sizeof in, MSG_DONTWAIT);
            if (got == 0)
                break;
            if (got > 0)
                handle(in, static_cast<std::size_t>(got), false);
        } else if (waits[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
    }
    if (!pumpStop) {
        platform::debugLog("EATHER: corvane-bridge has ended\n");
        if (eather->hooks.bridgeLost)
            eather->hooks.bridgeLost();
    }
}

void BridgeProcess::endChild()
{
    if (child > 0) {
        // The helper closes its end as it exits; one that hangs is ended.
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_WAIT_MS);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (millisecondsLeft(end) == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            poll(nullptr, 0, 10);
        }
    }
    child = -1;
    if (registered && eather->hooks.resetEatherObject)
        eather->hooks.resetEatherObject();
    registered = false;
    if (socketFd >= 0)
        close(socketFd);
    if (wakeFd >= 0)
        close(wakeFd);
    socketFd = wakeFd = -1;
}
