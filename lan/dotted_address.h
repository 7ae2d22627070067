#pragma once
#include <cstdint>

// "a.b.c.d" of an IPv4 address held as it stands in a packet (first octet
// first). The text lives in one of 12 buffers of the calling thread, used in
// rotation, so up to 12 results may appear in one log line.
const char* dottedAddress(std::uint32_t address);
