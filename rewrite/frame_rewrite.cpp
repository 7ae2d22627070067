#include "rewrite/frame_rewrite.h"

#include <algorithm>
#include <cstring>

#include "platform/debug_log.h"
#include "rewrite/adjust_cache.h"
#include "rewrite/checksum.h"
#include "rewrite/frame_layout.h"
#include "rewrite/frame_view.h"
#include "rewrite/ftp_rewrite.h"

namespace {

using namespace rewrite;

constexpr std::uint16_t FRAGMENT_MORE = 0x2000;
constexpr std::uint16_t FRAGMENT_OFFSET = 0x1fff;
constexpr std::uint32_t LIMITED_BROADCAST = 0xffffffffu;

// An IPv4 datagram whose header and total length lie inside the frame.
struct Ipv4 {
    std::size_t headerLength = 0;  // H
    std::size_t totalLength = 0;
    std::uint8_t protocol = 0;
    bool fragment = false;       // any fragment: the transport checksum covers more than this frame
    bool firstFragment = false;  // the fragment that holds the transport header
    std::size_t transport() const { return ETH_HEADER_LENGTH + headerLength; }
};

bool parseIpv4(const ConstFrameView& frame, Ipv4& ip)
{
    if (frame.u16(ETH_TYPE) != ETH_TYPE_IPV4 || !frame.has(ETH_HEADER_LENGTH, IP_MIN_HEADER_LENGTH))
        return false;
    std::uint8_t versionIhl = frame.u8(IP_VERSION_IHL);
    ip.headerLength = std::size_t{versionIhl & 0x0fu} * 4;
    ip.totalLength = frame.u16(IP_TOTAL_LENGTH);
    ip.protocol = frame.u8(IP_PROTOCOL);
    std::uint16_t fragment = frame.u16(IP_FRAGMENT);
    ip.fragment = (fragment & (FRAGMENT_MORE | FRAGMENT_OFFSET)) != 0;
    ip.firstFragment = ip.fragment && (fragment & FRAGMENT_OFFSET) == 0;
    return (versionIhl >> 4) == 4 && ip.headerLength >= IP_MIN_HEADER_LENGTH &&
           ip.totalLength >= ip.headerLength && frame.has(ETH_HEADER_LENGTH, ip.totalLength);
}

// The TCP header length T of a whole segment that lies inside the datagram, or 0.
std::size_t tcpHeaderLength(const ConstFrameView& frame, const Ipv4& ip)
{
    if (ip.protocol != IP_PROTOCOL_TCP || ip.fragment ||
        ip.totalLength - ip.headerLength < TCP_MIN_HEADER_LENGTH)
        return 0;
    std::size_t length = static_cast<std::size_t>(frame.u8(ip.transport() + TCP_DATA_OFFSET) >> 4) * 4;
    return length >= TCP_MIN_HEADER_LENGTH && length <= ip.totalLength - ip.headerLength ? length : 0;
}

// The UDP length of a whole datagram that lies inside the IPv4 datagram, or 0.
std::size_t udpLength(const ConstFrameView& frame, const Ipv4& ip)
{
    if (ip.protocol != IP_PROTOCOL_UDP || ip.fragment ||
        ip.totalLength - ip.headerLength < UDP_HEADER_LENGTH)
        return 0;
    std::size_t length = frame.u16(ip.transport() + UDP_LENGTH);
    return length >= UDP_HEADER_LENGTH && length <= ip.totalLength - ip.headerLength ? length : 0;
}

// Where the SACK blocks of a TCP header stand: the offset of the first block
// and how many there are. None when the header has no SACK option, and none
// when its option list is malformed (an option running past the header, a
// SACK option of a length that is no whole number of blocks, or two of them):
// such a list is not read any further.
struct SackBlocks {
    std::size_t offset = 0;
    std::size_t count = 0;
};

SackBlocks findSackBlocks(const ConstFrameView& frame, std::size_t tcp, std::size_t tcpLength)
{
    SackBlocks sack;
    std::size_t at = tcp + TCP_MIN_HEADER_LENGTH;
    const std::size_t end = tcp + tcpLength;
    while (at < end) {
        std::uint8_t kind = frame.u8(at);
        if (kind == TCP_OPTION_END)
            break;
        if (kind == TCP_OPTION_NOP) {
            ++at;
            continue;
        }
        if (end - at < 2)
            return {};
        std::size_t size = frame.u8(at + 1);
        if (size < 2 || size > end - at)
            return {};
        if (kind == TCP_OPTION_SACK) {
            std::size_t blocks = (size - 2) / TCP_SACK_BLOCK_LENGTH;
            if (blocks == 0 || (size - 2) % TCP_SACK_BLOCK_LENGTH != 0 || sack.count != 0)
                return {};
            sack = {at + 2, blocks};
        }
        at += size;
    }
    return sack;
}

void repairIpChecksum(FrameView& frame, const Ipv4& ip)
{
    frame.setU16(IP_CHECKSUM, 0);
    frame.setU16(IP_CHECKSUM, internetChecksum(frame.bytes(ETH_HEADER_LENGTH, ip.headerLength), ip.headerLength));
}

void repairTcpChecksum(FrameView& frame, const Ipv4& ip)
{
    std::size_t checksum = ip.transport() + TCP_CHECKSUM;
    auto length = static_cast<std::uint16_t>(ip.totalLength - ip.headerLength);
    frame.setU16(checksum, 0);
    frame.setU16(checksum, transportChecksum(frame.bytes(ETH_HEADER_LENGTH, ip.headerLength),
                                             frame.bytes(ip.transport(), length), length));
}

void repairUdpChecksum(FrameView& frame, const Ipv4& ip, std::size_t length)
{
    std::size_t checksum = ip.transport() + UDP_CHECKSUM;
    frame.setU16(checksum, 0);
    std::uint16_t value = transportChecksum(frame.bytes(ETH_HEADER_LENGTH, ip.headerLength),
                                            frame.bytes(ip.transport(), length),
                                            static_cast<std::uint16_t>(length));
    // A computed 0 is sent as all ones; 0 would mean "no checksum".
    frame.setU16(checksum, value == 0 ? 0xffff : value);
}

// The first fragment of a TCP or UDP datagram carries a checksum over the whole
// datagram, which this frame does not hold: patch it for the changed addresses
// instead (RFC 1624: HC' = ~(~HC + ~m + m') for every changed 16-bit word).
void patchFragmentChecksum(FrameView& frame, const Ipv4& ip, const std::uint8_t (&oldAddresses)[8])
{
    std::size_t field;
    if (ip.protocol == IP_PROTOCOL_TCP)
        field = ip.transport() + TCP_CHECKSUM;
    else if (ip.protocol == IP_PROTOCOL_UDP)
        field = ip.transport() + UDP_CHECKSUM;
    else
        return;
    if (!ip.firstFragment || !frame.has(field, 2) || field + 2 > ETH_HEADER_LENGTH + ip.totalLength)
        return;
    std::uint16_t checksum = frame.u16(field);
    if (ip.protocol == IP_PROTOCOL_UDP && checksum == 0)
        return;  // sent without a checksum
    std::uint32_t sum = static_cast<std::uint16_t>(~checksum);
    for (std::size_t i = 0; i < 8; i += 2) {
        sum += static_cast<std::uint16_t>(~(oldAddresses[i] << 8 | oldAddresses[i + 1]));
        sum += frame.u16(IP_SOURCE + i);
    }
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    frame.setU16(field, static_cast<std::uint16_t>(~sum));
}

int rewriteIpv4(std::uint8_t* data, std::size_t length, std::size_t capacity,
                std::uint32_t peerAddress, std::uint32_t ownAddress, std::uint32_t ownNetmask,
                ADJUST_CACHE& cache)
{
    FrameView frame(data, length);
    Ipv4 ip;
    if (!parseIpv4(frame, ip))
        return 0;
    std::size_t tcpLength = tcpHeaderLength(frame, ip);
    std::size_t udpBytes = udpLength(frame, ip);
    if (!ip.fragment && ((ip.protocol == IP_PROTOCOL_TCP && tcpLength == 0) ||
                         (ip.protocol == IP_PROTOCOL_UDP && udpBytes == 0)))
        return 0;  // a transport header that does not fit its datagram

    std::uint8_t oldAddresses[8];
    std::memcpy(oldAddresses, frame.bytes(IP_SOURCE, 8), 8);
    frame.setAddress(IP_SOURCE, peerAddress);
    std::uint32_t destination = frame.address(IP_DESTINATION);
    if (destination != (ownAddress | ~ownNetmask) && destination != LIMITED_BROADCAST)
        frame.setAddress(IP_DESTINATION, ownAddress);
    repairIpChecksum(frame, ip);
    platform::debugLog("IP-CHECKSUM=%X\n", frame.u16(IP_CHECKSUM));

    if (ip.fragment) {
        patchFragmentChecksum(frame, ip, oldAddresses);
        return 0;
    }
    if (ip.protocol == IP_PROTOCOL_UDP) {
        repairUdpChecksum(frame, ip, udpBytes);
        return 0;
    }
    if (ip.protocol != IP_PROTOCOL_TCP)
        return 0;

    std::size_t tcp = ip.transport();
    std::uint16_t sourcePort = frame.u16(tcp + TCP_SOURCE_PORT);
    std::uint16_t destinationPort = frame.u16(tcp + TCP_DESTINATION_PORT);
    std::uint32_t sequence = frame.u32(tcp + TCP_SEQUENCE);
    std::int32_t adjust = cache.getAdjustSEQ(destinationPort, sourcePort, sequence);
    frame.setU32(tcp + TCP_SEQUENCE, sequence + static_cast<std::uint32_t>(adjust));

    int change = 0;
    std::size_t payloadLength = ip.totalLength - ip.headerLength - tcpLength;
    if (payloadLength > 0 && (sourcePort == FTP_CONTROL_PORT || destinationPort == FTP_CONTROL_PORT)) {
        std::size_t payload = tcp + tcpLength;
        std::size_t end = ETH_HEADER_LENGTH + ip.totalLength;
        FtpText text{data + payload, payloadLength, length - end,
                     std::min(capacity - length, std::size_t{0xffff} - ip.totalLength)};
        if (rewriteFtpText(text, peerAddress, change)) {
            ip.totalLength = static_cast<std::size_t>(static_cast<long>(ip.totalLength) + change);
            frame = FrameView(data, static_cast<std::size_t>(static_cast<long>(length) + change));
            frame.setU16(IP_TOTAL_LENGTH, static_cast<std::uint16_t>(ip.totalLength));
            repairIpChecksum(frame, ip);
            cache.setAdjust(destinationPort, sourcePort, sequence, change);
        }
    }
    repairTcpChecksum(frame, ip);
    return change;
}

// ARP for Ethernet and IPv4 only: other address sizes put the fields elsewhere.
void rewriteArp(FrameView& frame, std::uint32_t peerAddress, std::uint32_t ownAddress)
{
    if (!frame.has(0, ARP_FRAME_LENGTH) || frame.u16(ARP_PROTOCOL_TYPE) != ETH_TYPE_IPV4 ||
        frame.u8(ARP_HARDWARE_SIZE) != 6 || frame.u8(ARP_PROTOCOL_SIZE) != 4)
        return;
    frame.setAddress(ARP_SENDER_IP, peerAddress);
    frame.setAddress(ARP_TARGET_IP, ownAddress);
}

}  // namespace

int rewriteDownstream(std::uint8_t* frame, std::size_t length, std::size_t capacity,
                      std::uint32_t peerAddress, std::uint32_t ownAddress, std::uint32_t ownNetmask,
                      ADJUST_CACHE& cache)
{
    FrameView view(frame, length);
    switch (view.u16(ETH_TYPE)) {
    case ETH_TYPE_IPV4:
        return rewriteIpv4(frame, length, std::max(capacity, length), peerAddress, ownAddress,
                           ownNetmask, cache);
    case ETH_TYPE_ARP:
        rewriteArp(view, peerAddress, ownAddress);
        return 0;
    default:
        return 0;
    }
}

void rewriteAck(std::uint8_t* frame, std::size_t length, ADJUST_CACHE& cache)
{
    FrameView view(frame, length);
    Ipv4 ip;
    if (!parseIpv4(view, ip))
        return;
    std::size_t tcp = ip.transport();
    std::size_t tcpLength = tcpHeaderLength(view, ip);
    if (tcpLength == 0 || !(view.u8(tcp + TCP_FLAGS) & TCP_FLAG_ACK))
        return;
    std::uint16_t sourcePort = view.u16(tcp + TCP_SOURCE_PORT);
    std::uint16_t destinationPort = view.u16(tcp + TCP_DESTINATION_PORT);

    std::uint32_t acknowledgement = view.u32(tcp + TCP_ACKNOWLEDGEMENT);
    std::int32_t adjust = cache.getAdjustACK(sourcePort, destinationPort, acknowledgement);
    if (adjust != 0) {
        platform::debugLog("ACK adjust before ACK=%x\n", acknowledgement);
        acknowledgement -= static_cast<std::uint32_t>(adjust);
        view.setU32(tcp + TCP_ACKNOWLEDGEMENT, acknowledgement);
        platform::debugLog("ACK adjust after ACK=%x\n", acknowledgement);
    }

    // The edges of SACK blocks count in the same numbers as the acknowledgement
    // and go back by the same rule, each by the shift in force where it lies;
    // left as they are, they would report bytes the peer never sent.
    const SackBlocks sack = findSackBlocks(view, tcp, tcpLength);
    const std::size_t sackEnd = sack.offset + sack.count * TCP_SACK_BLOCK_LENGTH;
    std::size_t shiftedEdges = 0;
    for (std::size_t edge = sack.offset; edge < sackEnd; edge += 4) {
        std::uint32_t value = view.u32(edge);
        std::int32_t shift = cache.getAdjustACK(sourcePort, destinationPort, value);
        if (shift == 0)
            continue;
        view.setU32(edge, value - static_cast<std::uint32_t>(shift));
        ++shiftedEdges;
    }

    if (adjust == 0 && shiftedEdges == 0)
        return;
    repairTcpChecksum(view, ip);
    if (shiftedEdges != 0)
        platform::debugLog("SACK adjust: %zu block edges shifted back\n", shiftedEdges);
    if (adjust != 0)
        platform::debugLog("RET ACK PACKET REWRIE! adjust=%d\n", adjust);
}
