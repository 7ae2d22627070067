#include "peerlink/packet_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "peerlink/packet_record.h"

namespace {

// One producer and one consumer, as the bridge runs them: every record arrives
// once, whole and in order, however the two threads interleave.
TEST(PacketQueueThreads, ProducerAndConsumerKeepOrderAndContent)
{
    PW_PACKETQUE que;
    constexpr int total = 5000;
    std::thread producer([&] {
        std::vector<std::uint8_t> record(peerlink::RECORD_HEADER_LENGTH + 64);
        for (int i = 0; i < total;) {
            peerlink::writeRecordHeader(record.data(), peerlink::RECORD_TYPE_FRAME, 64);
            std::fill(record.begin() + 40, record.end(), static_cast<std::uint8_t>(i));
            if (que.enque(record.data(), record.size()))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::vector<std::uint8_t> out(PW_PACKETQUE::SLOT_SIZE);
    for (int i = 0; i < total;) {
        if (!que.deque(out.data())) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(peerlink::recordSize(out.data()), 104u);
        ASSERT_EQ(out[40], static_cast<std::uint8_t>(i));
        ASSERT_EQ(out[103], static_cast<std::uint8_t>(i));
        ++i;
    }
    producer.join();
}

}  // namespace
