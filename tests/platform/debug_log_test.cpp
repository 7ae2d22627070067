/*
 * Checks platform::debugLog: an installed sink receives each formatted text as it is, with no line
 * feed added and with the %.*s precision applied; without a sink, output reaches stdout only while
 * debug mode is on.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugLog, SinkSeesLinesWhateverTheModeAndKeepsMissingLineFeeds)
{
    std::string seen;
    platform::setDebugLogSink([&](std::string_view text) { seen += text; });
    platform::debugLog("A2AMODEL RECV count=%d", 3);
    platform::debugLog("<-(%u): %.*s\n", 0u, 5, "SEARCH FRIENDS");
    platform::setDebugLogSink({});
    EXPECT_EQ(seen, "A2AMODEL RECV count=3<-(0): SEARC\n");
}

TEST(DebugLog, SilentWithoutSinkAndDebugMode)
{
    testing::internal::CaptureStdout();
    platform::debugLog("nothing to see\n");
    platform::setDebugMode(true);
    platform::debugLog("DEBUGMODE ON\n");
    platform::setDebugMode(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUGMODE ON\n");
}
