/*
 * Checks how outgoing batches are packed from a packet queue and how received batches are walked.
 * A batch starts with four bytes, a little-endian record count and two zero bytes, followed by
 * whole records back to back. The helpers build frame records and received batches so that
 * buildBatch, buildKeepAlive, walkBatch and recordSizeAt can be checked against exact byte counts.
 */
#include "peerlink/batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "peerlink/packet_queue.h"
#include "tests/support/log_capture.h"

namespace {

using namespace peerlink;
using Bytes = std::vector<std::uint8_t>;

Bytes frameRecord(std::uint16_t dataLength, std::uint8_t mark)
{
    // Every byte starts as mark, then the header overwrites the first RECORD_HEADER_LENGTH bytes;
    // the sizes below show that length is 40, so a 60-byte frame makes a 100-byte record.
    Bytes r(RECORD_HEADER_LENGTH + dataLength, mark);
    writeRecordHeader(r.data(), RECORD_TYPE_FRAME, dataLength);
    return r;
}

// A received batch: the declared count, then the records.
Bytes batch(std::uint16_t count, const std::vector<Bytes>& records)
{
    // The count goes in the first two bytes; the other two stay zero, as buildBatch leaves them.
    Bytes b(4, 0);
    writeLe16(b.data(), count);
    for (const Bytes& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

std::vector<std::size_t> walk(const Bytes& received)
{
    std::vector<std::size_t> sizes;
    walkBatch(received.data(), received.size(), [&](const std::uint8_t* record, std::size_t size) {
        // Each size handed to the callback must equal the size the record's own header declares.
        EXPECT_EQ(recordSize(record), size);
        sizes.push_back(size);
    });
    return sizes;
}

TEST(BuildBatch, TakesAtMostFiftyRecords)
{
    PW_PACKETQUE que;
    for (int i = 0; i < 60; ++i) {
        Bytes r = frameRecord(60, static_cast<std::uint8_t>(i));
        que.enque(r.data(), r.size());
    }
    std::vector<std::uint8_t> buffer(131072);
    int count = 0;
    std::size_t length = buildBatch(que, buffer.data(), buffer.size(), count);
    EXPECT_EQ(count, 50);
    // Fifty 100-byte records behind the 4-byte prefix make 5,004 bytes; the other 10 stay queued
    // for the next call.
    EXPECT_EQ(length, 4u + 50 * 100);
    EXPECT_EQ(readLe16(buffer.data()), 50);
    EXPECT_EQ(readLe16(buffer.data() + 2), 0);
    // Offset 4 + 49 * 100 is the 50th record, and +40 skips its header, so the byte is that
    // record's mark, 49.
    EXPECT_EQ(buffer[4 + 49 * 100 + 40], 49);  // records back to back, in order
    EXPECT_EQ(buildBatch(que, buffer.data(), buffer.size(), count), 4u + 10 * 100);
    EXPECT_EQ(count, 10);
    // With the queue empty nothing is written and the count is set back to 0.
    EXPECT_EQ(buildBatch(que, buffer.data(), buffer.size(), count), 0u);
    EXPECT_EQ(count, 0);
}

TEST(BuildBatch, ClosesOnceTheRecordsReach20480BytesIncludingTheOneThatCrosses)
{
    PW_PACKETQUE que;
    for (int i = 0; i < 20; ++i) {
        Bytes r = frameRecord(1514, 1);  // 1,554 bytes each
        que.enque(r.data(), r.size());
    }
    std::vector<std::uint8_t> buffer(131072);
    int count = 0;
    EXPECT_EQ(buildBatch(que, buffer.data(), buffer.size(), count), 4u + 14 * 1554);
    // 13 * 1,554 = 20,202 is under 20,480, so a 14th is taken; 14 * 1,554 = 21,756 reaches the
    // limit and the batch closes.
    EXPECT_EQ(count, 14);  // 13 records make 20,202 bytes; the 14th crosses
}

TEST(BuildBatch, NeverDequesIntoLessThanAWholeSlot)
{
    PW_PACKETQUE que;
    for (int i = 0; i < 3; ++i) {
        Bytes r = frameRecord(60, 1);
        que.enque(r.data(), r.size());
    }
    std::vector<std::uint8_t> buffer(4 + PW_PACKETQUE::SLOT_SIZE + 99);
    int count = 0;
    // After one 100-byte record only SLOT_SIZE - 1 bytes are left, less than a slot, so the second
    // record is not dequeued and stays at the head.
    EXPECT_EQ(buildBatch(que, buffer.data(), buffer.size(), count), 104u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(que.headSize(), 100u);
}

TEST(KeepAlive, IsABatchOfOneNullRecord)
{
    std::uint8_t buffer[304];
    // One 40-byte record with no frame bytes after the 4-byte prefix gives 44 bytes.
    ASSERT_EQ(buildKeepAlive(buffer), 44u);
    Bytes expected(44, 0);
    expected[0] = 1;
    expected[4] = 40;
    expected[8] = 1;
    expected[10] = 1;
    EXPECT_EQ(Bytes(buffer, buffer + 44), expected);
}

TEST(WalkBatch, VisitsTheDeclaredRecordsInOrder)
{
    EXPECT_EQ(walk(batch(2, {frameRecord(60, 1), frameRecord(1514, 2)})), (std::vector<std::size_t>{100, 1554}));
    std::vector<Bytes> sixty(60, frameRecord(10, 3));
    // The walk stops at 50 records, the same cap as buildBatch, even when the count and the bytes
    // allow 60.
    EXPECT_EQ(walk(batch(60, sixty)).size(), 50u);
    // A count of 0 visits nothing, though a record follows.
    EXPECT_EQ(walk(batch(0, {frameRecord(10, 3)})).size(), 0u);
}

TEST(WalkBatch, StopsAtRecordsThatRunPastTheReceivedBytes)
{
    struct Case {
        const char* name;
        Bytes received;
        std::size_t visited;
    };
    Bytes overlong = frameRecord(100, 1);
    // The header declares 140 bytes but only 90 are present.
    overlong.resize(90);
    Bytes shortHeader = frameRecord(0, 1);
    writeLe16(shortHeader.data(), 0);  // header length 0 would never advance
    // Each case gives how many records are visited before the walk gives up; a bad header ends the
    // whole walk, so the valid record after shortHeader is never reached.
    Case cases[] = {
        {"CountWithoutRecords", batch(3, {}), 0},
        {"TruncatedCount", Bytes{1}, 0},
        {"SecondRecordCut", batch(2, {frameRecord(10, 1), overlong}), 1},
        {"HeaderCut", batch(1, {Bytes(39, 0)}), 0},
        {"HeaderLengthBelow40", batch(2, {shortHeader, frameRecord(10, 1)}), 0},
        {"MoreDeclaredThanSent", batch(5, {frameRecord(10, 1), frameRecord(10, 2)}), 2},
    };
    // Takes the log lines the walk writes about malformed input.
    LogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.received).size(), c.visited) << c.name;
}

TEST(WalkBatch, DatagramIsOneRecordAtTheStart)
{
    Bytes datagram = frameRecord(200, 4);
    EXPECT_EQ(recordSizeAt(datagram.data(), datagram.size(), 0), 240u);
    // One byte short of the declared 240 yields 0 rather than a partial size.
    EXPECT_EQ(recordSizeAt(datagram.data(), datagram.size() - 1, 0), 0u);
}

}  // namespace
