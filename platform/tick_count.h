#pragma once
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, 32 bits wide: it wraps after about
// 49.7 days, and code that ages entries by it must expect the wrap.
std::uint32_t tickCount();

// Tests move the counter to a chosen value; it keeps running from there.
void setTickCount(std::uint32_t now);

}  // namespace platform
