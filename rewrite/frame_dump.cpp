/*
 * Formats one frame as a single debug line. dumpFrame wraps the bytes in a ConstFrameView and
 * writes the Ethernet addresses and type into a fixed Line buffer. It hands the frame to addIpv4
 * or addArp only when that header lies inside the frame, and prints the line even if it ends up
 * empty.
 */
#include "rewrite/frame_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/debug_log.h"
#include "rewrite/frame_layout.h"
#include "rewrite/frame_view.h"
#include "rewrite/protocol_names.h"

namespace {

using namespace rewrite;

// A fixed line buffer that the dump appends to; output past its end is cut.
class Line {
public:
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Once only the terminator's byte is left, nothing more can fit, so the append is dropped.
        if (used >= sizeof text - 1)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text + used, sizeof text - used, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted to write, not what fit; clamping keeps `used` at
        // most 511 so the terminator stays inside `text`, e.g. used 500 plus n 30 gives 511.
        if (n > 0)
            used = std::min(sizeof text - 1, used + static_cast<std::size_t>(n));
    }
    void addMac(const char* format, const ConstFrameView& frame, std::size_t offset)
    {
        add(format, frame.u8(offset), frame.u8(offset + 1), frame.u8(offset + 2), frame.u8(offset + 3),
            frame.u8(offset + 4), frame.u8(offset + 5));
    }
    void addIp(const char* label, const ConstFrameView& frame, std::size_t offset)
    {
        add("%s:%d.%d.%d.%d ", label, frame.u8(offset), frame.u8(offset + 1), frame.u8(offset + 2),
            frame.u8(offset + 3));
    }
    const char* str() const { return text; }

private:
    char text[512] = {};
    std::size_t used = 0;
};

void addIpv4(Line& line, const ConstFrameView& frame)
{
    std::uint8_t protocol = frame.u8(IP_PROTOCOL);
    line.add("%s ", protocolName(protocol));
    line.addIp("SIP", frame, IP_SOURCE);
    line.addIp("DIP", frame, IP_DESTINATION);
    // The checksum field as the original dump showed it: first byte low.
    line.add("CHECKSUM:(%X) ", frame.u8(IP_CHECKSUM) | frame.u8(IP_CHECKSUM + 1) << 8);
    // The low nibble counts 32-bit words: 5 gives 20 bytes, and 0 gives 0, which fails the check
    // below.
    std::size_t headerLength = std::size_t{frame.u8(IP_VERSION_IHL) & 0x0fu} * 4;
    std::size_t transport = ETH_HEADER_LENGTH + headerLength;
    // Ports are printed only for a valid header length and when both port fields lie inside the
    // frame.
    if ((protocol == IP_PROTOCOL_TCP || protocol == IP_PROTOCOL_UDP) &&
        headerLength >= IP_MIN_HEADER_LENGTH && frame.has(transport, 4)) {
        line.add("PORT:%d ", frame.u16(transport));
        line.add("PORT:%d ", frame.u16(transport + 2));
    }
    line.add("LEN:%d ", frame.u16(IP_TOTAL_LENGTH));
}

void addArp(Line& line, const ConstFrameView& frame)
{
    std::uint16_t operation = frame.u16(ARP_OPERATION);
    // Every operation other than 1 or 2 is labelled RARP.
    line.add("ARP:%s", operation == ARP_REQUEST ? "REQUEST:" : operation == ARP_REPLY ? "REPLY:" : "RARP:");
    line.addMac("SMAC:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x ", frame, ARP_SENDER_MAC);
    line.addIp("SIP", frame, ARP_SENDER_IP);
    line.addMac("DMAC:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x ", frame, ARP_TARGET_MAC);
    line.addIp("DIP", frame, ARP_TARGET_IP);
}

}  // namespace

void dumpFrame(const std::uint8_t* data, std::size_t length)
{
    ConstFrameView frame(data, length);
    Line line;
    if (frame.has(0, ETH_HEADER_LENGTH)) {
        line.addMac("MAC:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", frame, ETH_DESTINATION);
        line.addMac(" %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x ", frame, ETH_SOURCE);
        std::uint16_t type = frame.u16(ETH_TYPE);
        line.add("PRTCL:0x%4.4x ", type);
        // ARP needs all 42 bytes because addArp reads up to the target address at offsets 38 to
        // 41.
        if (type == ETH_TYPE_IPV4 && frame.has(ETH_HEADER_LENGTH, IP_MIN_HEADER_LENGTH))
            addIpv4(line, frame);
        else if (type == ETH_TYPE_ARP && frame.has(0, ARP_FRAME_LENGTH))
            addArp(line, frame);
    }
    platform::debugLog("%s\n", line.str());
}
