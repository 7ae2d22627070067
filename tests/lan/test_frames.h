#pragma once
// Frames for the LAN tests, built and checked here independently of the
// bridge's own rewrite code.
#include "tests/lan/test_network.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace testframes {

constexpr Mac BROADCAST{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A locally administered MAC whose last byte tells test frames apart.
inline Mac taggedMac(std::uint8_t tag)
{
    return {0x02, 0x00, 0x00, 0x00, 0x5e, tag};
}

inline Mac sourceMac(const Frame& frame)
{
    Mac mac{};
    if (frame.size() >= 12)
        std::memcpy(mac.data(), frame.data() + 6, 6);
    return mac;
}

inline std::uint32_t ip(const char* text)
{
    return inet_addr(text);
}

inline std::uint16_t get16(const Frame& frame, std::size_t at)
{
    return static_cast<std::uint16_t>(frame.at(at) << 8 | frame.at(at + 1));
}

inline std::uint32_t address(const Frame& frame, std::size_t at)
{
    std::uint32_t value = 0;
    if (frame.size() >= at + 4)
        std::memcpy(&value, frame.data() + at, 4);
    return value;
}

// RFC 1071 sum of 16-bit words, folded; a region whose checksum is right sums to 0xffff.
inline std::uint32_t onesSum(const std::uint8_t* data, std::size_t count, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < count; i += 2)
        sum += std::uint32_t(data[i]) << 8 | data[i + 1];
    if (count % 2)
        sum += std::uint32_t(data[count - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return sum;
}

inline bool ipChecksumValid(const Frame& frame)
{
    const std::size_t headerLength = 4u * (frame.at(14) & 0x0f);
    return onesSum(frame.data() + 14, headerLength) == 0xffff;
}

// TCP or UDP checksum over the pseudo-header and the segment.
inline bool transportChecksumValid(const Frame& frame)
{
    const std::size_t headerLength = 4u * (frame.at(14) & 0x0f);
    const std::size_t length = get16(frame, 16) - headerLength;
    std::uint8_t pseudo[12] = {};
    std::memcpy(pseudo, frame.data() + 26, 8);
    pseudo[9] = frame.at(23);
    pseudo[10] = static_cast<std::uint8_t>(length >> 8);
    pseudo[11] = static_cast<std::uint8_t>(length);
    return onesSum(frame.data() + 14 + headerLength, length, onesSum(pseudo, 12)) == 0xffff;
}

inline void put16(Frame& frame, std::size_t at, std::uint16_t value)
{
    frame.at(at) = static_cast<std::uint8_t>(value >> 8);
    frame.at(at + 1) = static_cast<std::uint8_t>(value);
}

inline Frame ethernet(const Mac& destination, const Mac& source, std::uint16_t type, std::size_t length)
{
    Frame frame(length, 0);
    std::memcpy(frame.data(), destination.data(), 6);
    std::memcpy(frame.data() + 6, source.data(), 6);
    put16(frame, 12, type);
    return frame;
}

// An IPv4 packet of `protocol` carrying `transport` (its checksum field left
// as given), with a correct header checksum.
inline Frame ipv4(const Mac& destinationMac, const Mac& sourceMac, std::uint32_t source, std::uint32_t destination,
                  std::uint8_t protocol, const Frame& transport)
{
    Frame frame = ethernet(destinationMac, sourceMac, 0x0800, 14 + 20 + transport.size());
    frame[14] = 0x45;
    put16(frame, 16, static_cast<std::uint16_t>(20 + transport.size()));
    frame[22] = 64;
    frame[23] = protocol;
    std::memcpy(frame.data() + 26, &source, 4);
    std::memcpy(frame.data() + 30, &destination, 4);
    put16(frame, 24, static_cast<std::uint16_t>(~onesSum(frame.data() + 14, 20)));
    std::memcpy(frame.data() + 34, transport.data(), transport.size());
    return frame;
}

inline Frame udp(const Mac& destinationMac, const Mac& sourceMac, std::uint32_t source, std::uint32_t destination,
                 const std::string& payload)
{
    Frame datagram(8 + payload.size(), 0);
    put16(datagram, 0, 40000);
    put16(datagram, 2, 9);
    put16(datagram, 4, static_cast<std::uint16_t>(datagram.size()));
    std::memcpy(datagram.data() + 8, payload.data(), payload.size());
    Frame frame = ipv4(destinationMac, sourceMac, source, destination, 17, datagram);
    put16(frame, 40, 0x1234);  // a wrong checksum: the rewrite must repair it
    return frame;
}

inline Frame tcp(const Mac& destinationMac, const Mac& sourceMac, std::uint32_t source, std::uint32_t destination,
                 const std::string& payload)
{
    Frame segment(20 + payload.size(), 0);
    put16(segment, 0, 5001);
    put16(segment, 2, 5002);
    segment[7] = 1;          // sequence 1
    segment[12] = 0x50;      // header of 20 bytes
    segment[13] = 0x18;      // PSH, ACK
    put16(segment, 14, 1024);
    std::memcpy(segment.data() + 20, payload.data(), payload.size());
    return ipv4(destinationMac, sourceMac, source, destination, 6, segment);
}

// RFC 826: an ARP packet for Ethernet and IPv4.
inline Frame arp(const Mac& destinationMac, const Mac& sourceMac, std::uint16_t operation,
                 std::uint32_t senderIp, const Mac& targetMac, std::uint32_t targetIp)
{
    Frame frame = ethernet(destinationMac, sourceMac, 0x0806, 42);
    put16(frame, 14, 1);
    put16(frame, 16, 0x0800);
    frame[18] = 6;
    frame[19] = 4;
    put16(frame, 20, operation);
    std::memcpy(frame.data() + 22, sourceMac.data(), 6);
    std::memcpy(frame.data() + 28, &senderIp, 4);
    std::memcpy(frame.data() + 32, targetMac.data(), 6);
    std::memcpy(frame.data() + 38, &targetIp, 4);
    return frame;
}

// RFC 792 echo request with a correct checksum.
inline Frame icmpEcho(const Mac& destinationMac, const Mac& sourceMac, std::uint32_t source, std::uint32_t destination)
{
    Frame message(16, 0);
    message[0] = 8;
    put16(message, 4, 0x4242);
    put16(message, 6, 7);
    put16(message, 2, static_cast<std::uint16_t>(~onesSum(message.data(), message.size())));
    return ipv4(destinationMac, sourceMac, source, destination, 1, message);
}

}  // namespace testframes
