/*
 * Exercises ADJUST_CACHE, a table of signed byte shifts keyed by a port pair and a sequence
 * number. setAdjust adds a change at a sequence number, and getAdjustSEQ and getAdjustACK return
 * the shift that applies to a later segment or acknowledgement. ageEntries removes entries by the
 * tick counter, which the tests set with platform::setTickCount, and clearAll empties the table.
 * Several tests compare the exact log text, so the messages each call prints are pinned down too.
 */
#include "rewrite/adjust_cache.h"

#include <gtest/gtest.h>

#include "platform/tick_count.h"
#include "tests/support/log_capture.h"

namespace {

constexpr std::uint16_t SERVER = 21;
constexpr std::uint16_t CLIENT = 50000;

TEST(AdjustCache, EmptyTableYieldsZeroAndPrintsNothing)
{
    ADJUST_CACHE cache;
    LogCapture log;
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 1), 0);
    EXPECT_EQ(cache.getAdjustACK(CLIENT, SERVER, 1), 0);
    // A miss prints nothing, whereas a hit logs the shift it returns.
    EXPECT_EQ(log.text, "");
}

TEST(AdjustCache, ChangesAccumulateAndRepeatsAreSkipped)
{
    ADJUST_CACHE cache;
    LogCapture log;
    cache.setAdjust(CLIENT, SERVER, 100, 3);
    // Changes add up: +3 at sequence 100 and then -1 at 200 leave a total of 2 for segments after
    // 200.
    cache.setAdjust(CLIENT, SERVER, 200, -1);
    EXPECT_TRUE(log.contains("Make NEW ENTRY  adjust=3\n"));
    EXPECT_TRUE(log.contains("Entry new adjust=2\n"));
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 300), 2);
    EXPECT_TRUE(log.contains("getAdjustSEQ:adjust=2\n"));

    // The same segment again, or an older one, is not counted twice.
    log.text.clear();
    // A sequence number that is not past the entry's last one (200 again, then 100) is skipped.
    // The entry still reports its unchanged total of 2.
    cache.setAdjust(CLIENT, SERVER, 200, -1);
    cache.setAdjust(CLIENT, SERVER, 100, 3);
    EXPECT_EQ(log.text, "SAME SEQ NO. UPDATE SKIP!\nEntry new adjust=2\n"
                        "SAME SEQ NO. UPDATE SKIP!\nEntry new adjust=2\n");
}

TEST(AdjustCache, SegmentsUpToTheRewrittenOneKeepTheEarlierShift)
{
    ADJUST_CACHE cache;
    cache.setAdjust(CLIENT, SERVER, 100, 3);
    cache.setAdjust(CLIENT, SERVER, 200, -1);
    // Segments up to and including the last rewritten sequence, 200, keep the total in force
    // before it, 3. Only 201 and later get the new total, 2.
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 200), 3);   // retransmission of the last rewritten
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 150), 3);
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 201), 2);
    // Across the wrap of the sequence numbers.
    cache.setAdjust(CLIENT + 1, SERVER, 0xfffffff0u, 4);
    // Order is judged modulo 2^32: 0x10 lies 0x20 past 0xfffffff0, so it is later and gets 4.
    // 0xffffffe0 lies before it, so it gets 0.
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT + 1, SERVER, 0x10), 4);
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT + 1, SERVER, 0xffffffe0u), 0);
}

TEST(AdjustCache, AcknowledgementsMatchTheReversedPortPair)
{
    ADJUST_CACHE cache;
    cache.setAdjust(CLIENT, SERVER, 1000, -5);
    LogCapture log;
    // Captured frame: from the client port to the server port.
    EXPECT_EQ(cache.getAdjustACK(CLIENT, SERVER, 1046), -5);
    EXPECT_TRUE(log.contains("getAdjustACK adjust=-5\n"));
    EXPECT_EQ(cache.getAdjustACK(SERVER, CLIENT, 1046), 0);
    // Acknowledging only up to the start of the rewritten segment: no shift yet.
    EXPECT_EQ(cache.getAdjustACK(CLIENT, SERVER, 1000), 0);
}

TEST(AdjustCache, EntriesAgeAfterFiveHours)
{
    platform::setTickCount(1'000'000);
    ADJUST_CACHE cache;
    cache.setAdjust(CLIENT, SERVER, 1, 7);
    cache.setAdjust(CLIENT, 2121, 1, 9);
    platform::setTickCount(1'000'000 + 1);
    cache.getAdjustSEQ(CLIENT, 2121, 2);  // touched 1 ms later

    LogCapture log;
    // A lookup refreshes an entry's last-use time. An entry exactly AGE_LIMIT_MS old is removed,
    // while one a millisecond younger stays.
    platform::setTickCount(1'000'000 + ADJUST_CACHE::AGE_LIMIT_MS);
    cache.ageEntries();
    EXPECT_EQ(log.text, "▲▲▲▲▲CASH CLEAR dport=50000, sport=21▲▲▲▲▲\n");
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 2), 0);
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, 2121, 2), 9);  // 17,999,999 ms old: kept
}

TEST(AdjustCache, WrapOfTheTickCounterClearsEverythingOnce)
{
    platform::setTickCount(0xfffff000u);
    ADJUST_CACHE cache;
    cache.setAdjust(CLIENT, SERVER, 1, 7);
    // The tick count drops from near 2^32 to 10. The first ageEntries then clears the whole table
    // with one log line, and the second finds nothing more to report.
    platform::setTickCount(10);
    LogCapture log;
    cache.ageEntries();
    cache.ageEntries();
    EXPECT_EQ(log.text, "★★ALL CASH CLEAR★★\n");
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 2), 0);
}

TEST(AdjustCache, FullTableStoresNoNewConnection)
{
    ADJUST_CACHE cache;
    // Every slot gets a distinct client port, so the next new pair has no room. It is dropped
    // without a log line, while stored entries keep their shift.
    for (int i = 0; i < ADJUST_CACHE::ENTRY_COUNT; ++i)
        cache.setAdjust(static_cast<std::uint16_t>(10000 + i), SERVER, 1, 1);
    LogCapture log;
    cache.setAdjust(9999, SERVER, 1, 1);
    EXPECT_EQ(log.text, "");
    EXPECT_EQ(cache.getAdjustSEQ(9999, SERVER, 2), 0);
    EXPECT_EQ(cache.getAdjustSEQ(10099, SERVER, 2), 1);
}

TEST(AdjustCache, ClearAllForgetsEveryConnection)
{
    ADJUST_CACHE cache;
    cache.setAdjust(CLIENT, SERVER, 1, 7);
    cache.clearAll();
    EXPECT_EQ(cache.getAdjustSEQ(CLIENT, SERVER, 2), 0);
    EXPECT_EQ(cache.getAdjustACK(CLIENT, SERVER, 2), 0);
}

}  // namespace
