#pragma once
// The IPv4 datagram of an Ethernet frame (RFC 791) and its transport header,
// parsed through the frame view, and the checksum repairs that go with them.
#include <cstddef>
#include <cstdint>

#include "rewrite/frame_layout.h"
#include "rewrite/frame_view.h"

namespace rewrite {

constexpr std::uint16_t FRAGMENT_DONT = 0x4000;
constexpr std::uint16_t FRAGMENT_MORE = 0x2000;
constexpr std::uint16_t FRAGMENT_OFFSET = 0x1fff;

// An IPv4 datagram whose header and total length lie inside the frame.
struct Ipv4 {
    std::size_t headerLength = 0;  // H
    std::size_t totalLength = 0;
    std::uint8_t protocol = 0;
    bool fragment = false;       // any fragment: the transport checksum covers more than this frame
    bool firstFragment = false;  // the fragment that holds the transport header
    std::size_t transport() const { return ETH_HEADER_LENGTH + headerLength; }
    std::size_t end() const { return ETH_HEADER_LENGTH + totalLength; }
};

// False unless the frame is IPv4 and its header and total length fit inside it.
bool parseIpv4(const ConstFrameView& frame, Ipv4& ip);

// The TCP header length T of a whole segment that lies inside the datagram, or 0.
std::size_t tcpHeaderLength(const ConstFrameView& frame, const Ipv4& ip);

// The UDP length of a whole datagram that lies inside the IPv4 datagram, or 0.
std::size_t udpLength(const ConstFrameView& frame, const Ipv4& ip);

void repairIpChecksum(FrameView& frame, const Ipv4& ip);
void repairTcpChecksum(FrameView& frame, const Ipv4& ip);
void repairUdpChecksum(FrameView& frame, const Ipv4& ip, std::size_t length);

}  // namespace rewrite
