#include "bridge/bridge_session.h"

#include "bridge/bridge_protocol.h"
#include "bridge/privileges.h"
#include "lan/eather.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "platform/debug_log.h"
#include "platform/tick_count.h"

#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace bridge {

volatile std::sig_atomic_t endRequested = 0;

namespace {

// The loop waits for the controller and for records from the LAN (their
// queue rings a doorbell); it looks this often whether the adapter is still
// there, and more often while the raw capability or a full queue to the LAN
// waits for it.
constexpr int ADAPTER_LOOK_MS = 500;
constexpr int SHORT_WAIT_MS = 10;
// The ping thread opens its raw socket half a second after its start; past
// this the raw capability goes anyway and the probe stays without a socket.
constexpr std::uint32_t RAW_SOCKET_WAIT_MS = 5000;

bool sendMessage(int fd, bridgewire::Kind kind, const void* body, std::size_t size)
{
    std::uint8_t message[bridgewire::MESSAGE_SIZE];
    if (size > sizeof message - 1)
        return false;
    const std::size_t length = bridgewire::compose(message, kind, body, size);
    return send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

class Session {
public:
    explicit Session(int fd) : fd(fd), eather(std::make_unique<EATHER>()) {}

    int run()
    {
        if (!open())
            return EXIT_STOPPED;
        const int status = adapterOpen ? serve() : EXIT_ADAPTER_LOST;
        {
            RaisedCapability admin(NetCapability::Admin);
            eather->stopThreads();
        }
        eather->upstreamQue->setDoorbell(-1);
        if (doorbell >= 0)
            close(doorbell);
        platform::setDebugLogSink({});
        return status;
    }

private:
    // Waits for the controller's OPEN; anything else first ends the session.
    bool open()
    {
        std::uint8_t message[bridgewire::MESSAGE_SIZE];
        const ssize_t got = recv(fd, message, sizeof message, 0);
        bridgewire::OpenRequest request{};
        if (got != 1 + static_cast<ssize_t>(sizeof request) || message[0] != bridgewire::OPEN) {
            std::fprintf(stderr, "corvane-bridge: no OPEN from the controller\n");
            return false;
        }
        std::memcpy(&request, message + 1, sizeof request);
        request.adapter[sizeof request.adapter - 1] = '\0';

        if (request.logLines)
            platform::setDebugLogSink([fd = fd](std::string_view line) {
                sendMessage(fd, bridgewire::LOG, line.data(), line.size());
            });
        peer = request.peerAddress;
        eather->hooks.peerAddress = [this] { return peer.load(); };
        eather->hooks.setEatherObject = [this](EATHER*) { sendMessage(fd, bridgewire::REGISTER, nullptr, 0); };
        eather->hooks.resetEatherObject = [this] { sendMessage(fd, bridgewire::UNREGISTER, nullptr, 0); };
        eather->hooks.setPingLed = [this](int state) {
            const std::uint8_t led = static_cast<std::uint8_t>(state);
            sendMessage(fd, bridgewire::PING_LED, &led, 1);
        };
        eather->ownAddress = request.ownAddress;
        eather->ownNetmask = request.ownNetmask;
        {
            // The workers are made while the raw capability is raised: the
            // ping thread opens its socket with it.
            RaisedCapability raw(NetCapability::Raw);
            {
                RaisedCapability admin(NetCapability::Admin);
                adapterOpen = eather->openAdapter(request.adapter) == 1;
                std::snprintf(adapterName, sizeof adapterName, "%s", request.adapter);
                adapterIndex = if_nametoindex(adapterName);
            }
            // Without the adapter the workers would only fail: the session
            // ends as when the adapter goes away later.
            if (adapterOpen) {
                doorbell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                eather->upstreamQue->setDoorbell(doorbell);
                eather->startThreads();
            }
        }
        rawUntil = platform::tickCount() + RAW_SOCKET_WAIT_MS;
        return sendMessage(fd, bridgewire::STARTED, nullptr, 0);
    }

    int serve()
    {
        std::uint8_t message[bridgewire::MESSAGE_SIZE];
        bool receiveSeen = false;
        while (!endRequested) {
            dropRawOnceProbeHasSocket();
            // A record waits in the socket while the queue to the LAN is full.
            const bool room = eather->downstreamQue->hasRoom();
            pollfd waits[2] = {{fd, static_cast<short>(room ? POLLIN : 0), 0}, {doorbell, POLLIN, 0}};
            if (poll(waits, 2, rawDropped && room ? ADAPTER_LOOK_MS : SHORT_WAIT_MS) > 0) {
                if (waits[1].revents & POLLIN) {
                    std::uint64_t rings;
                    (void)!read(doorbell, &rings, sizeof rings);
                }
                if (waits[0].revents & (POLLHUP | POLLERR))
                    return EXIT_STOPPED;
                if (waits[0].revents & POLLIN) {
                    const ssize_t got = recv(fd, message, sizeof message, MSG_DONTWAIT);
                    if (got == 0)
                        return EXIT_STOPPED;
                    if (got > 0 && !handle(message, static_cast<std::size_t>(got)))
                        return EXIT_STOPPED;
                }
            }
            if (!forwardUpstream(message))
                return EXIT_STOPPED;
            // The receive thread ends by itself only when the adapter fails;
            // a deleted adapter leaves a capture that only reads nothing.
            receiveSeen = receiveSeen || eather->recvRunning == 1;
            if ((receiveSeen && eather->recvRunning == 0) || adapterGone()) {
                platform::debugLog("EATHER: adapter failed, the bridge ends\n");
                return EXIT_ADAPTER_LOST;
            }
        }
        return EXIT_STOPPED;
    }

    // False when the controller asks the session to end.
    bool handle(const std::uint8_t* message, std::size_t length)
    {
        switch (message[0]) {
        case bridgewire::DOWN_RECORD:
            eather->downstreamQue->enque(message + 1, length - 1);
            return true;
        case bridgewire::PEER:
            if (length == 5) {
                std::uint32_t address;
                std::memcpy(&address, message + 1, 4);
                peer = address;
                eather->peerAddress = address;
            }
            return true;
        case bridgewire::STOP:
            return false;
        case bridgewire::OPEN:
            platform::debugLog("EATHER: the bridge is open already, second OPEN refused\n");
            return true;
        default:
            platform::debugLog("EATHER: unknown message %u from the controller ignored\n", message[0]);
            return true;
        }
    }

    bool forwardUpstream(std::uint8_t* message)
    {
        std::uint8_t* record = message + 1;
        while (eather->upstreamQue->deque(record)) {
            const std::size_t size = std::min(peerlink::recordSize(record), PW_PACKETQUE::SLOT_SIZE);
            if (!sendMessage(fd, bridgewire::UP_RECORD, record, size))
                return false;
        }
        return true;
    }

    bool adapterGone()
    {
        const std::uint32_t now = platform::tickCount();
        if (now - lastAdapterLook < ADAPTER_LOOK_MS)
            return false;
        lastAdapterLook = now;
        return if_nametoindex(adapterName) != adapterIndex;
    }

    void dropRawOnceProbeHasSocket()
    {
        if (rawDropped)
            return;
        if (eather->pingSocketOpened() || static_cast<std::int32_t>(platform::tickCount() - rawUntil) >= 0) {
            dropRawForGood();
            rawDropped = true;
        }
    }

    const int fd;
    std::unique_ptr<EATHER> eather;
    std::atomic<std::uint32_t> peer{0};
    std::uint32_t rawUntil = 0;
    bool rawDropped = false;
    bool adapterOpen = false;
    char adapterName[bridgewire::ADAPTER_NAME_SIZE] = {};
    unsigned adapterIndex = 0;
    std::uint32_t lastAdapterLook = 0;
    int doorbell = -1;
};

}  // namespace

int runSession(int fd)
{
    return Session(fd).run();
}

}  // namespace bridge
