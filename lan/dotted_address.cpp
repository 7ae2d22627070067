/*
 * Formats an address into rotating per-thread buffers; memcpy keeps memory order, so the first
 * octet in the packet prints first.
 */
#include "lan/dotted_address.h"

#include <cstdio>
#include <cstring>

const char* dottedAddress(std::uint32_t address)
{
    thread_local char texts[12][16];
    thread_local int next = 0;
    next = next >= 11 ? 0 : next + 1;
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets);
    std::snprintf(texts[next], sizeof texts[next], "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return texts[next];
}
