#pragma once
#include <cstddef>
#include <cstdint>

// The probe's ICMP echo request (RFC 792) and the check of what comes back.
namespace probe {

constexpr std::size_t ECHO_REQUEST_LENGTH = 45;

// Writes the 45-byte echo request into `buffer`: type 8, code 0, the
// identifier and sequence number 1 least significant byte first, the tick
// count at offset 9 (least significant byte first), zeros after it, and the
// checksum over all 45 bytes.
void buildEchoRequest(std::uint8_t* buffer, std::uint16_t identifier, std::uint32_t tick);

enum class ReplyCheck { WrongSize, NotEchoReply, OtherIdentifier, Answer };

struct EchoReply {
    ReplyCheck check;
    int type = 0;                 // ICMP type, when the packet holds one
    std::uint16_t identifier = 0; // as stored in the reply
    std::uint32_t sentTick = 0;   // the tick count echoed back at offset 9
};

// Looks at one received IPv4 packet (header included, as a raw ICMP socket
// delivers it) for the answer to our request.
EchoReply checkEchoReply(const std::uint8_t* packet, std::size_t length, std::uint16_t identifier);

}  // namespace probe
