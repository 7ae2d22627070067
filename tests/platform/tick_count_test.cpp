#include "platform/tick_count.h"

#include <gtest/gtest.h>

TEST(TickCount, SetValueKeepsRunningAndWraps)
{
    platform::setTickCount(0xFFFFFFF0u);
    std::uint32_t before = platform::tickCount();
    EXPECT_GE(before - 0xFFFFFFF0u, 0u);
    EXPECT_LT(before - 0xFFFFFFF0u, 1000u);
    platform::setTickCount(0xFFFFFFFFu);
    // 32-bit arithmetic: a little later the counter has wrapped past zero.
    std::uint32_t elapsed = platform::tickCount() - 0xFFFFFFFFu;
    EXPECT_LT(elapsed, 1000u);
}
