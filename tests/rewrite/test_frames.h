#pragma once
// Frames for the rewrite tests, and checks written independently of the code
// under test: a plain byte-pair Internet checksum and a hex reader.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace testframes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// RFC 1071, one big-endian word at a time: the sum over data that includes a
// correct checksum folds to 0xffff.
inline std::uint32_t onesSum(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i < n; i += 2)
        sum += (p[i] << 8) | (i + 1 < n ? p[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return sum;
}

inline std::uint32_t address(const char* text)
{
    return inet_addr(text);
}

inline std::uint16_t be16(const Bytes& f, std::size_t at) { return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]); }
inline std::uint32_t be32(const Bytes& f, std::size_t at)
{
    return std::uint32_t{be16(f, at)} << 16 | be16(f, at + 2);
}

inline bool ipChecksumValid(const Bytes& f)
{
    std::size_t h = (f[14] & 15) * 4;
    return onesSum(f.data() + 14, h) == 0xffff;
}

// TCP or UDP checksum over the pseudo-header; the transport length is the
// IPv4 total length minus the header for TCP, the UDP length field for UDP.
// The reference sum of the pseudo-header (addresses, protocol, length) and
// the `length` transport bytes that follow an IPv4 header of `h` bytes.
inline std::uint16_t transportSum(const Bytes& f, std::size_t h, std::size_t length)
{
    std::uint8_t pseudo[12];
    std::memcpy(pseudo, f.data() + 26, 8);
    pseudo[8] = 0;
    pseudo[9] = f[23];
    pseudo[10] = static_cast<std::uint8_t>(length >> 8);
    pseudo[11] = static_cast<std::uint8_t>(length);
    return onesSum(f.data() + 14 + h, length, onesSum(pseudo, 12));
}

inline bool transportChecksumValid(const Bytes& f)
{
    std::size_t h = (f[14] & 15) * 4;
    std::size_t length = f[23] == 17 ? be16(f, 14 + h + 4) : be16(f, 16) - h;
    return transportSum(f, h, length) == 0xffff;
}

inline void put16(Bytes& f, std::size_t at, std::uint16_t v)
{
    f[at] = static_cast<std::uint8_t>(v >> 8);
    f[at + 1] = static_cast<std::uint8_t>(v);
}

inline void putAddress(Bytes& f, std::size_t at, const char* text)
{
    std::uint32_t a = address(text);
    std::memcpy(&f[at], &a, 4);
}

// Copies of a frame with one field changed, for tables of crafted frames.
inline Bytes withBytes(Bytes frame, std::size_t at, const Bytes& bytes)
{
    std::copy(bytes.begin(), bytes.end(), frame.begin() + static_cast<long>(at));
    return frame;
}

inline Bytes with16(Bytes frame, std::size_t at, std::uint16_t value)
{
    put16(frame, at, value);
    return frame;
}

inline Bytes withByte(Bytes frame, std::size_t at, std::uint8_t value)
{
    frame[at] = value;
    return frame;
}

// An Ethernet + IPv4 frame around `transport` with correct IPv4 checksum; the
// transport checksum is left as the caller put it.
inline Bytes ipv4Frame(std::uint8_t protocol, const char* source, const char* destination,
                       const Bytes& transport)
{
    Bytes f(34, 0);
    for (int i = 0; i < 6; ++i) {
        f[i] = static_cast<std::uint8_t>(0x10 + i);
        f[6 + i] = static_cast<std::uint8_t>(0x20 + i);
    }
    put16(f, 12, 0x0800);
    f[14] = 0x45;
    put16(f, 16, static_cast<std::uint16_t>(20 + transport.size()));
    put16(f, 18, 0x4242);
    f[22] = 64;
    f[23] = protocol;
    putAddress(f, 26, source);
    putAddress(f, 30, destination);
    put16(f, 24, static_cast<std::uint16_t>(~onesSum(f.data() + 14, 20)));
    f.insert(f.end(), transport.begin(), transport.end());
    return f;
}

inline void fixTransportChecksum(Bytes& f)
{
    std::size_t field = 34 + (f[23] == 17 ? 6 : 16);
    put16(f, field, 0);
    std::size_t length = f[23] == 17 ? be16(f, 38) : be16(f, 16) - 20;
    put16(f, field, static_cast<std::uint16_t>(~transportSum(f, 20, length)));
}

inline Bytes udpFrame(const char* source, const char* destination, const std::string& payload)
{
    Bytes udp(8, 0);
    put16(udp, 0, 5353);
    put16(udp, 2, 5353);
    put16(udp, 4, static_cast<std::uint16_t>(8 + payload.size()));
    udp.insert(udp.end(), payload.begin(), payload.end());
    Bytes f = ipv4Frame(17, source, destination, udp);
    fixTransportChecksum(f);
    return f;
}

inline Bytes tcpFrame(const char* source, const char* destination, std::uint16_t sourcePort,
                      std::uint16_t destinationPort, std::uint32_t sequence, const std::string& payload)
{
    Bytes tcp(20, 0);
    put16(tcp, 0, sourcePort);
    put16(tcp, 2, destinationPort);
    put16(tcp, 4, static_cast<std::uint16_t>(sequence >> 16));
    put16(tcp, 6, static_cast<std::uint16_t>(sequence));
    tcp[12] = 0x50;
    tcp[13] = 0x18;
    put16(tcp, 14, 64240);
    tcp.insert(tcp.end(), payload.begin(), payload.end());
    Bytes f = ipv4Frame(6, source, destination, tcp);
    fixTransportChecksum(f);
    return f;
}

inline Bytes arpFrame(std::uint16_t operation, const char* sender, const char* target)
{
    Bytes f(42, 0);
    for (int i = 0; i < 6; ++i) {
        f[i] = 0xff;
        f[6 + i] = static_cast<std::uint8_t>(0x20 + i);
        f[22 + i] = static_cast<std::uint8_t>(0x20 + i);
        f[32 + i] = static_cast<std::uint8_t>(0x30 + i);
    }
    put16(f, 12, 0x0806);
    put16(f, 14, 1);
    put16(f, 16, 0x0800);
    f[18] = 6;
    f[19] = 4;
    put16(f, 20, operation);
    putAddress(f, 28, sender);
    putAddress(f, 38, target);
    return f;
}

}  // namespace testframes
