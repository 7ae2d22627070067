#pragma once
#include <cstddef>
#include <cstdint>

// Writes one frame as a single debug line (MAC addresses, Ethernet type, and
// the IPv4 or ARP header fields), printing only fields that lie inside the
// frame's `length` bytes.
void dumpFrame(const std::uint8_t* frame, std::size_t length);
