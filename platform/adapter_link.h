#pragma once
// What the kernel knows of an adapter's link: its Ethernet address and its MTU.
// Neither needs a privilege to read.
#include <array>
#include <cstdint>

namespace platform {

using MacAddress = std::array<std::uint8_t, 6>;

// The adapter's Ethernet address; false for adapters of other link types.
bool adapterMac(const char* deviceName, MacAddress& mac);

// The adapter's MTU (the largest IP packet it sends); 0 when it cannot be read.
unsigned adapterMtu(const char* deviceName);

}  // namespace platform
