// delay_bridge: joins two network interfaces like a cable that takes its time.
// Every frame that arrives on one side leaves on the other after a fixed delay,
// in the order it came. It stands in for the distance between a home router
// and the internet in the test topology (the kernel here has no netem).
//
//   delay_bridge IF_A IF_B DELAY_MS [QUEUE_BYTES]
//
// DELAY_MS is one way and may be fractional; QUEUE_BYTES (default 4 MiB) bounds
// what each direction holds: a frame that does not fit is dropped, as a router
// with a full queue drops it. TERM or INT ends it cleanly.
//
// The sockets carry a virtio-net header, so segmentation-offloaded frames
// (larger than the MTU) and frames whose checksum is still to be filled in
// pass through as the kernel handed them over: the interfaces keep their
// default offloads.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// struct virtio_net_hdr (linux/virtio_net.h, which does not compile as C++):
// flags, GSO type, then four 16-bit fields. It is passed on untouched.
constexpr size_t virtioNetHeaderSize = 10;
// A virtio-net header and a frame of up to 64 KiB (a GSO frame).
constexpr size_t maxRecord = virtioNetHeaderSize + 65536 + ETH_HLEN;

struct Held {
    Clock::time_point due;
    std::vector<unsigned char> record;  // virtio-net header, then the frame
};

// One direction: frames read from `from`, held, then written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Held> held;
    size_t heldBytes = 0;
    unsigned long dropped = 0;
};

int openPort(const char* name) {
    unsigned index = if_nametoindex(name);
    if (index == 0) {
        std::fprintf(stderr, "delay_bridge: no interface %s\n", name);
        return -1;
    }
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        std::perror("delay_bridge: packet socket");
        return -1;
    }
    int on = 1;
    // Our own writes must not come back to us as frames seen on the interface.
    if (setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on) < 0
        || setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &on, sizeof on) < 0) {
        std::perror("delay_bridge: packet socket options");
        close(fd);
        return -1;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        std::perror("delay_bridge: bind");
        close(fd);
        return -1;
    }
    return fd;
}

// Reads every frame waiting on the direction's input and holds it.
void receive(Direction& direction, Clock::duration delay, size_t queueBytes) {
    std::vector<unsigned char> buffer(maxRecord);
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(direction.from, buffer.data(), buffer.size(), 0,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;  // EAGAIN: nothing more; other errors: try again on the next poll
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        if (direction.heldBytes + static_cast<size_t>(n) > queueBytes) {
            ++direction.dropped;
            continue;
        }
        direction.held.push_back({Clock::now() + delay, {buffer.begin(), buffer.begin() + n}});
        direction.heldBytes += static_cast<size_t>(n);
    }
}

// Writes the held frames whose time has come. A full send buffer leaves the
// rest for the next pass, in order.
void release(Direction& direction, Clock::time_point now) {
    while (!direction.held.empty() && direction.held.front().due <= now) {
        const auto& record = direction.held.front().record;
        if (send(direction.to, record.data(), record.size(), 0) < 0) {
            if (errno == EAGAIN || errno == ENOBUFS) return;
            ++direction.dropped;  // e.g. the far interface went down
        }
        direction.heldBytes -= record.size();
        direction.held.pop_front();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: delay_bridge IF_A IF_B DELAY_MS [QUEUE_BYTES]\n");
        return 2;
    }
    char* end = nullptr;
    double delayMs = std::strtod(argv[3], &end);
    if (*end != '\0' || !(delayMs >= 0) || delayMs > 60000) {
        std::fprintf(stderr, "delay_bridge: delay must be 0 to 60000 ms, not %s\n", argv[3]);
        return 2;
    }
    size_t queueBytes = 4u << 20;
    if (argc == 5) {
        unsigned long long value = std::strtoull(argv[4], &end, 10);
        if (*end != '\0' || value < maxRecord) {
            std::fprintf(stderr, "delay_bridge: queue must hold at least %zu bytes\n", maxRecord);
            return 2;
        }
        queueBytes = value;
    }
    auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(delayMs));

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    int a = openPort(argv[1]);
    int b = openPort(argv[2]);
    if (signals < 0 || a < 0 || b < 0) return 1;
    Direction directions[2];
    directions[0].from = a;
    directions[0].to = b;
    directions[1].from = b;
    directions[1].to = a;

    for (;;) {
        auto now = Clock::now();
        for (auto& direction : directions) release(direction, now);

        // Sleep until the next frame is due; a frame that is due already
        // found the output full, so look again shortly.
        int timeoutMs = -1;
        for (auto& direction : directions) {
            if (direction.held.empty()) continue;
            auto wait = direction.held.front().due - now;
            // Rounded up, so that a wake-up never comes before the frame is due.
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            ms = ms < 1 ? 1 : ms;
            if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = ms;
        }
        pollfd fds[] = {{signals, POLLIN, 0}, {a, POLLIN, 0}, {b, POLLIN, 0}};
        if (poll(fds, std::size(fds), timeoutMs) < 0 && errno != EINTR) {
            std::perror("delay_bridge: poll");
            return 1;
        }
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) receive(directions[0], delay, queueBytes);
        if (fds[2].revents & POLLIN) receive(directions[1], delay, queueBytes);
    }
    for (auto& direction : directions)
        if (direction.dropped > 0)
            std::fprintf(stderr, "delay_bridge: %lu frames dropped from %s\n", direction.dropped,
                &direction == &directions[0] ? argv[1] : argv[2]);
    close(a);
    close(b);
    return 0;
}
