#pragma once
// What corvane and corvane-bridge say to each other. corvane makes a
// SOCK_SEQPACKET socketpair and starts the helper with one end as descriptor
// CONTROL_FD; nothing else reaches the helper. Every message is one send and
// one receive: a kind byte, then what that kind carries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "peerlink/packet_queue.h"

namespace bridgewire {

constexpr int CONTROL_FD = 3;

enum Kind : std::uint8_t {
    // corvane to the helper
    OPEN = 1,         // OpenRequest: open the adapter and start the workers
    PEER = 2,         // the peer address (4 bytes, network byte order) taken anew
    DOWN_RECORD = 3,  // a record from the peer, to be written to the LAN
    STOP = 4,         // stop the workers, close the adapter, end
    // the helper to corvane
    LOG = 10,         // a debug console line, as written
    PING_LED = 11,    // the ping LED state (one byte)
    REGISTER = 12,    // the workers are about to run: corvane's queues are in use
    UNREGISTER = 13,  // the workers have ended
    STARTED = 14,     // the start is over (every worker created or given up)
    UP_RECORD = 15,   // a record from the LAN, for the peer
};

constexpr std::size_t ADAPTER_NAME_SIZE = 256;

struct OpenRequest {
    std::uint32_t ownAddress;
    std::uint32_t ownNetmask;
    std::uint32_t peerAddress;
    std::uint8_t logLines;  // 1: send the debug console lines
    std::uint8_t unused[3];
    char adapter[ADAPTER_NAME_SIZE];  // terminated
};
static_assert(sizeof(OpenRequest) == 16 + ADAPTER_NAME_SIZE, "no padding: both sides read the same bytes");

// The largest message: a record of a whole queue slot after its kind byte.
constexpr std::size_t MESSAGE_SIZE = 1 + PW_PACKETQUE::SLOT_SIZE;

// Kind byte plus a copy of `size` bytes; returns the message length.
inline std::size_t compose(std::uint8_t* message, Kind kind, const void* body, std::size_t size)
{
    message[0] = kind;
    if (size)
        std::memcpy(message + 1, body, size);
    return 1 + size;
}

}  // namespace bridgewire
