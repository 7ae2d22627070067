/*
 * Probes peerAddress with ICMP echo requests over a raw socket and shows each outcome on the ping
 * LED: 2 after sending, 3 on an answer, 0 on failure and at the end. executePing opens the socket
 * with a 1 s receive timeout and a 200 ms send timeout. It publishes the socket under
 * pingSocketMutex so that wakePingSocket can shut it down, then calls probeOnce until pingStop
 * becomes nonzero. Each probe sends one request and reads until it gets an answer, has made 10
 * reads, or 5 seconds have passed. It then pauses 30 s after an answer or 3 s otherwise, through
 * waitOrStop.
 */
#include "lan/dotted_address.h"
#include "lan/eather.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"
#include "probe/echo_request.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t PROBE_LIMIT_MS = 5000;
constexpr int PROBE_ATTEMPTS = 10;
constexpr unsigned PAUSE_AFTER_ANSWER_MS = 30000;
constexpr unsigned PAUSE_AFTER_FAILURE_MS = 3000;

bool isTimeout(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool setTimeout(int fd, int option, long milliseconds)
{
    timeval value{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

void EATHER::waitOrStop(unsigned milliseconds)
{
    // The division rounds down: 30000 gives 300 sleeps, and a value under 100 gives none. A stop
    // is noticed within about 100 ms.
    for (unsigned step = 0; step < milliseconds / 100; ++step) {
        platform::sleepMs(100);
        if (pingStop != 0)
            return;
    }
}

void EATHER::setPingLed(int state)
{
    if (hooks.setPingLed)
        hooks.setPingLed(state);
}

// Wakes a receive that blocks on the ping socket. The socket stays open until
// the ping thread closes it itself, so its number cannot be reused meanwhile.
void EATHER::wakePingSocket()
{
    std::lock_guard lock(pingSocketMutex);
    if (pingSocket >= 0)
        shutdown(pingSocket, SHUT_RDWR);
}

bool EATHER::pingSocketOpened()
{
    std::lock_guard lock(pingSocketMutex);
    return pingSocket >= 0;
}

void EATHER::executePing()
{
    platform::sleepMs(500);
    platform::debugLog("executePing thred Start\n");
    // pingRunning is 1 from here on, and each return path below sets it back to 0.
    pingRunning = 1;

    // Opening a raw ICMP socket needs the privilege for raw sockets; without it the thread ends at
    // once.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        platform::debugLog("WSASocket error=%d\n", errno);
        pingRunning = 0;
        return;
    }
    if (!setTimeout(fd, SO_RCVTIMEO, 1000)) {
        platform::debugLog("setsocketopt(SO_RCVTIMEO) error=%d\n", errno);
        pingRunning = 0;
        close(fd);
        return;
    }
    if (!setTimeout(fd, SO_SNDTIMEO, 200)) {
        platform::debugLog("setsocketopt(SO_SNDIMEO) error=%d\n", errno);
        pingRunning = 0;
        close(fd);
        return;
    }
    {
        std::lock_guard lock(pingSocketMutex);
        pingSocket = fd;
    }

    // A raw ICMP socket also receives replies to other programs' pings; the process id, cut to 16
    // bits, tells ours apart.
    const auto identifier = static_cast<std::uint16_t>(getpid());
    while (pingStop == 0)
        probeOnce(fd, identifier);

    pingRunning = 0;
    {
        // Closing under the mutex keeps wakePingSocket from shutting down a number that is already
        // closed or reused.
        std::lock_guard lock(pingSocketMutex);
        close(fd);
        pingSocket = -1;
    }
    setPingLed(0);
    platform::debugLog("Ping-Thread end\n");
}

void EATHER::probeOnce(int fd, std::uint16_t identifier)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = peerAddress;

    const std::uint32_t sentTick = platform::tickCount();
    probe::buildEchoRequest(pingRequest, identifier, sentTick);
    platform::debugLog("TickTime[SEND]:%x [Count]\n", sentTick);
    // Only a send timeout leads to the short pause; any other send error goes on to wait for
    // replies.
    if (sendto(fd, pingRequest, probe::ECHO_REQUEST_LENGTH, 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof destination) < 0
        && isTimeout(errno)) {
        platform::debugLog("PING 送信がTIMEOUTしました\n");
        waitOrStop(PAUSE_AFTER_FAILURE_MS);
        return;
    }
    setPingLed(2);
    platform::debugLog("PING 送信 OK\n");

    const std::uint32_t probeStart = platform::tickCount();
    // Each read blocks for up to the 1 s receive timeout. With no traffic at all, the 5 s limit
    // ends the probe around the sixth read, before the ten attempts run out. Unrelated ICMP
    // packets use up attempts faster.
    for (int attempt = 0; pingStop == 0;) {
        if (platform::tickCount() - probeStart >= PROBE_LIMIT_MS) {
            setPingLed(0);
            waitOrStop(PAUSE_AFTER_FAILURE_MS);
            return;
        }
        const std::uint32_t receiveStart = platform::tickCount();
        std::memset(pingReply, 0, sizeof pingReply);
        sockaddr_in source{};
        socklen_t sourceLength = sizeof source;
        const ssize_t received = recvfrom(fd, pingReply, sizeof pingReply, 0,
                                          reinterpret_cast<sockaddr*>(&source), &sourceLength);
        // A read error other than a timeout is counted as an attempt without any line being
        // logged.
        if (received < 0) {
            if (isTimeout(errno)) {
                platform::debugLog("PING 受信がTIMEOUTしました\n");
                platform::debugLog("TIME OUT = %d,count=%d\n", int(platform::tickCount() - receiveStart), attempt);
            }
        } else {
            const probe::EchoReply reply = probe::checkEchoReply(pingReply, std::size_t(received), identifier);
            switch (reply.check) {
            case probe::ReplyCheck::WrongSize:
                setPingLed(0);
                platform::debugLog("PING 受信されたデータサイズが不正です。\n");
                break;
            case probe::ReplyCheck::NotEchoReply:
                setPingLed(0);
                platform::debugLog("PING 送信したパケットの応答ではありません.type=%d\n", reply.type);
                break;
            case probe::ReplyCheck::OtherIdentifier:
                setPingLed(0);
                platform::debugLog("PING 送信したパケットの応答ではありません.Id=%d\n", reply.identifier);
                break;
            case probe::ReplyCheck::Answer:
                setPingLed(3);
                platform::debugLog("Address       :%s\n", dottedAddress(source.sin_addr.s_addr));
                // Unsigned subtraction stays right across the tick wrap: a request sent at
                // 0xFFFFFFF0 and answered at 0x10 shows 32 ms.
                platform::debugLog("RoundTripTime :%d [msec]\n", int(platform::tickCount() - reply.sentTick));
                platform::debugLog("TickTime[RECV]:%x [Count]\n", reply.sentTick);
                platform::debugLog("ReplyDataSize :%d [bytes]\n", int(received));
                waitOrStop(PAUSE_AFTER_ANSWER_MS);
                return;
            }
        }
        // Every read that is not the answer counts as an attempt, timeouts included.
        if (++attempt >= PROBE_ATTEMPTS) {
            setPingLed(0);
            waitOrStop(PAUSE_AFTER_FAILURE_MS);
            return;
        }
    }
}
