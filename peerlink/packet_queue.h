#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// A bounded first-in-first-out queue of packet records between the LAN side
// and the peer side: 100 slots of 15,396 bytes, allocated once. One producer
// thread and one consumer thread; every operation takes the queue's mutex for
// one bounded update.
class PW_PACKETQUE {
public:
    static constexpr int CAPACITY = 100;
    static constexpr std::size_t SLOT_SIZE = 15396;  // also the largest record
    static constexpr int ROOM_LIMIT = 50;            // hasRoom is false from here on

    // Allocates the slots and empties the queue (resetQue).
    PW_PACKETQUE();

    void resetQue();
    // Appends a record of `size` bytes; 1 on success, 0 when it is larger than
    // a slot or the queue holds 100 records.
    int enque(const void* record, std::size_t size);
    // Removes the oldest record and copies its whole slot (SLOT_SIZE bytes,
    // whatever the record's size) to `destination`, which must have room for
    // them; 1 if a record was removed, 0 if the queue was empty.
    int deque(void* destination);
    // True while fewer than 50 records are queued.
    bool hasRoom();
    // Header length + data length of the record the next deque returns, read
    // from its header; 0 when the queue is empty.
    std::size_t headSize();
    // An eventfd that every enque adds one to, so that a consumer may wait
    // for records instead of looking for them; -1 for none.
    void setDoorbell(int eventFd);

private:
    std::mutex mutex;
    int count = 0;
    int writeIndex = 0;
    int readIndex = 0;
    // Not named "slots": Qt defines that word away in every file that includes it.
    std::unique_ptr<std::uint8_t[]> slotBytes;
    std::atomic<int> doorbell{-1};
};
