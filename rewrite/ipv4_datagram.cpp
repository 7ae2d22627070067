/*
 * Parses the IPv4 header and the TCP or UDP header of an Ethernet frame through the checked view,
 * and recomputes the IPv4, TCP and UDP checksums after a rewrite. The other functions trust the
 * lengths in the Ipv4 that parseIpv4 fills, so parseIpv4 must succeed before they are called.
 */
#include "rewrite/ipv4_datagram.h"

#include "rewrite/checksum.h"

namespace rewrite {

bool parseIpv4(const ConstFrameView& frame, Ipv4& ip)
{
    if (frame.u16(ETH_TYPE) != ETH_TYPE_IPV4 || !frame.has(ETH_HEADER_LENGTH, IP_MIN_HEADER_LENGTH))
        return false;
    std::uint8_t versionIhl = frame.u8(IP_VERSION_IHL);
    // IHL counts 32-bit words: 0x45 gives 20 bytes and 0x46 gives 24.
    ip.headerLength = std::size_t{versionIhl & 0x0fu} * 4;
    ip.totalLength = frame.u16(IP_TOTAL_LENGTH);
    ip.protocol = frame.u8(IP_PROTOCOL);
    std::uint16_t fragment = frame.u16(IP_FRAGMENT);
    // A datagram is a fragment if More Fragments is set or its offset is nonzero; the first
    // fragment has offset 0 and More Fragments set.
    ip.fragment = (fragment & (FRAGMENT_MORE | FRAGMENT_OFFSET)) != 0;
    ip.firstFragment = ip.fragment && (fragment & FRAGMENT_OFFSET) == 0;
    // Bytes after the total length, such as Ethernet padding, are allowed, but a total length
    // beyond the frame is not. The fields of ip are filled even when this returns false.
    return (versionIhl >> 4) == 4 && ip.headerLength >= IP_MIN_HEADER_LENGTH &&
           ip.totalLength >= ip.headerLength && frame.has(ETH_HEADER_LENGTH, ip.totalLength);
}

std::size_t tcpHeaderLength(const ConstFrameView& frame, const Ipv4& ip)
{
    // Fragments give 0, since their transport header and checksum span other fragments.
    if (ip.protocol != IP_PROTOCOL_TCP || ip.fragment ||
        ip.totalLength - ip.headerLength < TCP_MIN_HEADER_LENGTH)
        return 0;
    std::size_t length = static_cast<std::size_t>(frame.u8(ip.transport() + TCP_DATA_OFFSET) >> 4) * 4;
    // A data offset of 5 gives 20 bytes, and the header must also fit inside the IP payload.
    return length >= TCP_MIN_HEADER_LENGTH && length <= ip.totalLength - ip.headerLength ? length : 0;
}

std::size_t udpLength(const ConstFrameView& frame, const Ipv4& ip)
{
    if (ip.protocol != IP_PROTOCOL_UDP || ip.fragment ||
        ip.totalLength - ip.headerLength < UDP_HEADER_LENGTH)
        return 0;
    std::size_t length = frame.u16(ip.transport() + UDP_LENGTH);
    return length >= UDP_HEADER_LENGTH && length <= ip.totalLength - ip.headerLength ? length : 0;
}

void repairIpChecksum(FrameView& frame, const Ipv4& ip)
{
    // The checksum covers its own field, so the field is zeroed before summing.
    frame.setU16(IP_CHECKSUM, 0);
    frame.setU16(IP_CHECKSUM, internetChecksum(frame.bytes(ETH_HEADER_LENGTH, ip.headerLength), ip.headerLength));
}

void repairTcpChecksum(FrameView& frame, const Ipv4& ip)
{
    std::size_t checksum = ip.transport() + TCP_CHECKSUM;
    auto length = static_cast<std::uint16_t>(ip.totalLength - ip.headerLength);
    frame.setU16(checksum, 0);
    // The sum covers the whole IP payload, header and data, and the IPv4 header is passed for the
    // pseudo-header addresses.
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

}  // namespace rewrite
