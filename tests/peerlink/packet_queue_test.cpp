#include "peerlink/packet_queue.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "peerlink/packet_record.h"
#include "tests/support/log_capture.h"

namespace {

using Slot = std::vector<std::uint8_t>;

// A frame record whose frame bytes all hold `mark`.
Slot record(std::uint16_t dataLength, std::uint8_t mark)
{
    Slot r(peerlink::RECORD_HEADER_LENGTH + dataLength, mark);
    peerlink::writeRecordHeader(r.data(), peerlink::RECORD_TYPE_FRAME, dataLength);
    return r;
}

class PacketQueue : public testing::Test {
protected:
    int enque(std::uint16_t dataLength, std::uint8_t mark)
    {
        Slot r = record(dataLength, mark);
        return que.enque(r.data(), r.size());
    }
    // The mark of the record that deque returns, or -1 when it returns 0.
    int dequeMark()
    {
        if (!que.deque(out.data()))
            return -1;
        return out[peerlink::RECORD_HEADER_LENGTH];
    }

    PW_PACKETQUE que;
    Slot out = Slot(PW_PACKETQUE::SLOT_SIZE);
};

TEST_F(PacketQueue, AcceptsRecordsUpToASlotAndRefusesLarger)
{
    LogCapture log;
    Slot largest(PW_PACKETQUE::SLOT_SIZE + 1, 7);
    EXPECT_EQ(que.enque(largest.data(), PW_PACKETQUE::SLOT_SIZE), 1);
    EXPECT_EQ(que.enque(largest.data(), largest.size()), 0);
    EXPECT_EQ(log.text, "ENQENTRY DATA_SIZE_OVER:size=15397\n");
    EXPECT_EQ(que.enque(nullptr, 0), 1);  // an empty record still takes a slot
    EXPECT_EQ(que.deque(out.data()), 1);
    EXPECT_EQ(out, Slot(largest.begin(), largest.end() - 1));
    EXPECT_EQ(que.deque(out.data()), 1);
    EXPECT_EQ(que.deque(out.data()), 0);
}

TEST_F(PacketQueue, RoomEndsAtHalfAndCapacityAtAHundred)
{
    LogCapture log;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(que.hasRoom(), i < 50) << i;
        ASSERT_EQ(enque(10, static_cast<std::uint8_t>(i)), 1) << i;
    }
    EXPECT_EQ(enque(10, 200), 0);
    EXPECT_TRUE(log.contains("ENQUE ENTRY_OVER\n"));
    // One out, and the next goes into the slot just freed: the ring wraps.
    EXPECT_EQ(dequeMark(), 0);
    EXPECT_EQ(enque(10, 100), 1);
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(dequeMark(), i);
    EXPECT_EQ(dequeMark(), -1);
}

TEST_F(PacketQueue, OrderSurvivesTheWrapOfTheRing)
{
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(enque(1, static_cast<std::uint8_t>(round * 70 + i)), 1);
        for (int i = 0; i < 70; ++i)
            EXPECT_EQ(dequeMark(), static_cast<std::uint8_t>(next++));
    }
}

TEST_F(PacketQueue, DequeLogsOnlyWhenItRemoves)
{
    LogCapture log;
    EXPECT_EQ(que.deque(out.data()), 0);
    EXPECT_EQ(log.text, "");
    enque(1, 1);
    que.deque(out.data());
    EXPECT_EQ(log.text, "DEQUE\n");
}

TEST_F(PacketQueue, HeadSizeComesFromTheOldestRecordsHeader)
{
    EXPECT_EQ(que.headSize(), 0u);
    Slot r = record(60, 1);
    r.resize(r.size() + 5);
    que.enque(r.data(), r.size());  // the declared size counts, not the enqueued one
    enque(400, 2);
    EXPECT_EQ(que.headSize(), 100u);
    dequeMark();
    EXPECT_EQ(que.headSize(), 440u);
}

}  // namespace

// A waiting consumer is woken once per record queued, and not by a record
// the queue refused or once the doorbell is taken away.
TEST_F(PacketQueue, EveryQueuedRecordRingsTheDoorbell)
{
    const int bell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(bell, 0);
    auto rings = [&] {
        std::uint64_t count = 0;
        return read(bell, &count, sizeof count) == sizeof count ? count : 0;
    };
    que.setDoorbell(bell);
    ASSERT_EQ(enque(10, 1), 1);
    ASSERT_EQ(enque(10, 2), 1);
    std::vector<std::uint8_t> tooLarge(PW_PACKETQUE::SLOT_SIZE + 1);
    EXPECT_EQ(que.enque(tooLarge.data(), tooLarge.size()), 0);
    EXPECT_EQ(rings(), 2u);
    que.setDoorbell(-1);
    ASSERT_EQ(enque(10, 3), 1);
    EXPECT_EQ(rings(), 0u);
    close(bell);
}
