#pragma once
// Frames for the LAN tests: the packet core tests' frames and checks, with the
// Ethernet addresses that a test LAN needs.
#include "tests/lan/test_network.h"
#include "tests/rewrite/test_frames.h"

namespace testframes {

constexpr Mac BROADCAST{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A locally administered MAC whose last byte tells test frames apart.
inline Mac taggedMac(std::uint8_t tag)
{
    return {0x02, 0x00, 0x00, 0x00, 0x5e, tag};
}

inline Mac sourceMac(const Bytes& frame)
{
    Mac mac{};
    if (frame.size() >= 12)
        std::memcpy(mac.data(), frame.data() + 6, 6);
    return mac;
}

// The IPv4 address at `at`, as it stands in the frame.
inline std::uint32_t addressAt(const Bytes& frame, std::size_t at)
{
    std::uint32_t value = 0;
    if (frame.size() >= at + 4)
        std::memcpy(&value, frame.data() + at, 4);
    return value;
}

inline Bytes withMacs(Bytes frame, const Mac& destination, const Mac& source)
{
    std::memcpy(frame.data(), destination.data(), 6);
    std::memcpy(frame.data() + 6, source.data(), 6);
    return frame;
}

inline Bytes ethernetFrame(const Mac& destination, const Mac& source, std::uint16_t type, std::size_t length)
{
    Bytes frame(length, 0);
    put16(frame, 12, type);
    return withMacs(frame, destination, source);
}

// RFC 792 echo request with a correct checksum.
inline Bytes icmpEchoFrame(const char* source, const char* destination)
{
    Bytes message(16, 0);
    message[0] = 8;
    put16(message, 4, 0x4242);
    put16(message, 6, 7);
    put16(message, 2, static_cast<std::uint16_t>(~onesSum(message.data(), message.size())));
    return ipv4Frame(1, source, destination, message);
}

}  // namespace testframes
