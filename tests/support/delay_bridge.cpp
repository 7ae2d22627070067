// delay_bridge: joins two network interfaces like a cable that takes its time.
// Every frame that arrives on one side leaves on the other after a fixed delay,
// in the order it came. It stands in for the distance between a home router
// and the internet in the test topology (the kernel here has no netem).
//
//   delay_bridge [--tamper AFTER,MIN_BYTES] IF_A IF_B DELAY_MS [QUEUE_BYTES]
//
// DELAY_MS is one way and may be fractional; QUEUE_BYTES (default 4 MiB) bounds
// what each direction holds: a frame that does not fit is dropped, as a router
// with a full queue drops it. TERM or INT ends it cleanly.
//
// With --tamper, it also stands in for someone on the path who alters a
// packet: once AFTER IPv4 UDP datagrams with at least MIN_BYTES bytes of
// payload have passed (either way), it flips every bit of the middle byte of
// the next such payload, once, and fixes the UDP checksum so that the
// receiver's kernel takes it. It says so on standard error.
//
// The sockets carry a virtio-net header, so segmentation-offloaded frames
// (larger than the MTU) and frames whose checksum is still to be filled in
// pass through as the kernel handed them over: the interfaces keep their
// default offloads.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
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
// Its flag for a checksum that the sending side still has to fill in.
constexpr unsigned char virtioNeedsChecksum = 1;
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

// The one datagram to alter (--tamper).
struct Tamper {
    bool armed = false;
    unsigned long after = 0;  // datagrams of at least minBytes to let pass first
    size_t minBytes = 0;
    unsigned long seen = 0;
};

// One's complement sum of two 16-bit values.
uint16_t onesAdd(uint32_t a, uint32_t b) {
    uint32_t sum = a + b;
    return static_cast<uint16_t>((sum & 0xffff) + (sum >> 16));
}

// The UDP payload of an IPv4 frame that is no fragment and no GSO super-frame,
// as the offset of its UDP header in the record and the payload's length;
// false for anything else.
bool udpPayload(const std::vector<unsigned char>& record, size_t& udpAt, size_t& length) {
    constexpr size_t ipAt = virtioNetHeaderSize + ETH_HLEN;
    if (record.size() < ipAt + sizeof(iphdr) + sizeof(udphdr) || record[1] != 0) return false;
    if (record[virtioNetHeaderSize + 12] != 0x08 || record[virtioNetHeaderSize + 13] != 0x00) return false;
    iphdr ip;
    std::memcpy(&ip, &record[ipAt], sizeof ip);
    if (ip.version != 4 || ip.protocol != IPPROTO_UDP || (ntohs(ip.frag_off) & 0x3fff) != 0) return false;
    udpAt = ipAt + ip.ihl * 4u;
    if (record.size() < udpAt + sizeof(udphdr)) return false;
    udphdr udp;
    std::memcpy(&udp, &record[udpAt], sizeof udp);
    size_t udpLength = ntohs(udp.len);
    if (udpLength < sizeof udp || record.size() < udpAt + udpLength) return false;
    length = udpLength - sizeof udp;
    return true;
}

// Flips the middle byte of the payload if this is the datagram to alter.
void tamper(Tamper& tamper, std::vector<unsigned char>& record) {
    size_t udpAt = 0, length = 0;
    if (!tamper.armed || !udpPayload(record, udpAt, length) || length < tamper.minBytes) return;
    if (tamper.seen++ < tamper.after) return;
    tamper.armed = false;
    size_t at = sizeof(udphdr) + length / 2;  // from the UDP header, whose words the checksum sums
    unsigned char before = record[udpAt + at];
    unsigned char after = static_cast<unsigned char>(~before);
    record[udpAt + at] = after;
    udphdr udp;
    std::memcpy(&udp, &record[udpAt], sizeof udp);
    const char* checksum = "still to be filled in";  // it covers the new byte then
    if (!(record[0] & virtioNeedsChecksum) && udp.check == 0) {
        checksum = "none";
    } else if (!(record[0] & virtioNeedsChecksum)) {
        // RFC 1624: HC' = ~(~HC + ~m + m'), m the 16-bit word holding the byte.
        int shift = at % 2 == 0 ? 8 : 0;
        uint16_t sum = onesAdd(onesAdd(static_cast<uint16_t>(~ntohs(udp.check)),
                                   static_cast<uint16_t>(~(before << shift))),
            static_cast<uint16_t>(after << shift));
        uint16_t check = static_cast<uint16_t>(~sum);
        udp.check = htons(check == 0 ? 0xffff : check);
        std::memcpy(&record[udpAt], &udp, sizeof udp);
        checksum = "updated";
    }
    iphdr ip;
    std::memcpy(&ip, &record[virtioNetHeaderSize + ETH_HLEN], sizeof ip);
    char from[INET_ADDRSTRLEN], to[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &ip.saddr, from, sizeof from);
    inet_ntop(AF_INET, &ip.daddr, to, sizeof to);
    std::fprintf(stderr,
        "delay_bridge: flipped byte %zu of %zu in the UDP payload from %s:%u to %s:%u (checksum %s)\n",
        at - sizeof(udphdr), length, from, ntohs(udp.source), to, ntohs(udp.dest), checksum);
}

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
void receive(Direction& direction, Clock::duration delay, size_t queueBytes, Tamper& altering) {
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
        tamper(altering, direction.held.back().record);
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
    char* end = nullptr;
    Tamper altering;
    if (argc > 2 && std::strcmp(argv[1], "--tamper") == 0) {
        altering.armed = true;
        altering.after = std::strtoul(argv[2], &end, 10);
        if (*end == ',') altering.minBytes = std::strtoul(end + 1, &end, 10);
        if (*end != '\0' || altering.minBytes == 0) {
            std::fprintf(stderr, "delay_bridge: --tamper takes AFTER,MIN_BYTES, not %s\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: delay_bridge [--tamper AFTER,MIN_BYTES] IF_A IF_B DELAY_MS [QUEUE_BYTES]\n");
        return 2;
    }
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
        if (fds[1].revents & POLLIN) receive(directions[0], delay, queueBytes, altering);
        if (fds[2].revents & POLLIN) receive(directions[1], delay, queueBytes, altering);
    }
    for (auto& direction : directions) {
        const char* name = &direction == &directions[0] ? argv[1] : argv[2];
        // Frames the kernel could not hand over: the socket's buffer was full.
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (getsockopt(direction.from, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0 && stats.tp_drops > 0)
            std::fprintf(stderr, "delay_bridge: %u frames lost on %s before they were read\n", stats.tp_drops, name);
        if (direction.dropped > 0)
            std::fprintf(stderr, "delay_bridge: %lu frames dropped from %s\n", direction.dropped, name);
    }
    close(a);
    close(b);
    return 0;
}
