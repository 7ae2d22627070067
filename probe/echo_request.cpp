/*
 * Builds the 45-byte echo request and checks a received packet against it. The identifier and the
 * send tick travel inside the request. checkEchoReply returns the type, the identifier and the
 * echoed tick with a verdict, so the caller can tell its own answer from other ICMP traffic and
 * work out the round-trip time.
 */
#include "probe/echo_request.h"

#include "rewrite/checksum.h"
#include "rewrite/frame_view.h"

#include <cstring>

namespace probe {
namespace {

constexpr std::size_t ICMP_TYPE = 0;
constexpr std::size_t ICMP_CHECKSUM = 2;
constexpr std::size_t ICMP_IDENTIFIER = 4;
constexpr std::size_t ICMP_SEQUENCE = 6;
constexpr std::size_t ICMP_TICK = 9;
constexpr std::uint8_t ICMP_ECHO_REPLY = 0;
constexpr std::uint8_t ICMP_ECHO_REQUEST = 8;

void writeLe(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t readLe(const std::uint8_t* at, int bytes)
{
    std::uint32_t value = 0;
    // Bytes are read from the last one down, so {0x34, 0x12} with two bytes gives 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

}  // namespace

void buildEchoRequest(std::uint8_t* buffer, std::uint16_t identifier, std::uint32_t tick)
{
    std::memset(buffer, 0, ECHO_REQUEST_LENGTH);
    buffer[ICMP_TYPE] = ICMP_ECHO_REQUEST;
    writeLe(buffer + ICMP_IDENTIFIER, identifier, 2);
    writeLe(buffer + ICMP_SEQUENCE, 1, 2);
    writeLe(buffer + ICMP_TICK, tick, 4);
    // The checksum is computed while its own field is still zero from the memset, as the ICMP
    // checksum requires.
    rewrite::FrameView(buffer, ECHO_REQUEST_LENGTH)
        .setU16(ICMP_CHECKSUM, rewrite::internetChecksum(buffer, ECHO_REQUEST_LENGTH));
}

EchoReply checkEchoReply(const std::uint8_t* packet, std::size_t length, std::uint16_t identifier)
{
    if (length < ECHO_REQUEST_LENGTH)
        return {ReplyCheck::WrongSize};
    // RFC 791: the low nibble of the first byte counts the header's 32-bit words.
    const rewrite::ConstFrameView ip(packet, length);
    // A first byte of 0x45 gives a 20-byte header. The ICMP part then needs its 13 bytes up to the
    // end of the tick, and a null pointer from bytes means the packet is too short for them.
    const std::size_t headerLength = 4u * (ip.u8(0) & 0x0f);
    const std::uint8_t* icmp = ip.bytes(headerLength, ICMP_TICK + 4);
    if (!icmp)
        return {ReplyCheck::WrongSize};
    EchoReply reply{ReplyCheck::Answer, icmp[ICMP_TYPE], static_cast<std::uint16_t>(readLe(icmp + ICMP_IDENTIFIER, 2)),
                    readLe(icmp + ICMP_TICK, 4)};
    if (reply.type != ICMP_ECHO_REPLY)
        reply.check = ReplyCheck::NotEchoReply;
    else if (reply.identifier != identifier)
        reply.check = ReplyCheck::OtherIdentifier;
    return reply;
}

}  // namespace probe
