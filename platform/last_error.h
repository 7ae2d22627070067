#pragma once
#include <cstdint>

namespace platform {

// The LAN bridge's own failure codes, reported through the calling thread's
// last-error value.
enum LastErrorCode : std::uint32_t {
    ERROR_ENUM_ADAPTER = 0x2001,
    ERROR_OPEN_ADAPTER = 0x2003,
    ERROR_ALREADY_OPEN = 0x2004,
    ERROR_NOT_OPEN = 0x2005,
    ERROR_READ_FRAME = 0x2006,
};

void setLastError(std::uint32_t code);
std::uint32_t lastError();

}  // namespace platform
