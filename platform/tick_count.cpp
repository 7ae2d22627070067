/*
 * tickCount adds a stored offset to the steady clock, and unsigned wrap keeps this exact. For
 * example, after setTickCount(0xFFFFFF00), a read 300 ms later gives 44.
 */
#include "platform/tick_count.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<std::uint32_t> offset{0};

std::uint32_t monotonicMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::uint32_t tickCount()
{
    return monotonicMs() + offset.load(std::memory_order_relaxed);
}

void setTickCount(std::uint32_t now)
{
    offset.store(now - monotonicMs(), std::memory_order_relaxed);
}

}  // namespace platform
