/*
 * Keeps a fixed ring of CAPACITY slots of SLOT_SIZE bytes, shared under one mutex by callers that
 * enque records and callers that deque them. enque fills the slot at writeIndex and, once a
 * doorbell descriptor is set, writes to it; deque copies out the slot at readIndex. Both indices
 * wrap modulo CAPACITY, and count holds the filled slots.
 */
#include "peerlink/packet_queue.h"

#include <cstring>
#include <unistd.h>

#include "peerlink/packet_record.h"
#include "platform/debug_log.h"

PW_PACKETQUE::PW_PACKETQUE() : slotBytes(new std::uint8_t[CAPACITY * SLOT_SIZE])
{
    resetQue();
}

void PW_PACKETQUE::resetQue()
{
    {
        std::lock_guard lock(mutex);
        count = 0;
        writeIndex = 0;
        readIndex = 0;
        std::memset(slotBytes.get(), 0, CAPACITY * SLOT_SIZE);
    }
    platform::debugLog("RESET QUE\n");
}

int PW_PACKETQUE::enque(const void* record, std::size_t size)
{
    if (size > SLOT_SIZE) {
        platform::debugLog("ENQENTRY DATA_SIZE_OVER:size=%zu\n", size);
        return 0;
    }
    std::lock_guard lock(mutex);
    if (count >= CAPACITY) {
        platform::debugLog("ENQUE ENTRY_OVER\n");
        return 0;
    }
    // Only size bytes are copied, so the rest of the slot keeps what an earlier record or the
    // reset left there.
    if (size > 0)
        std::memcpy(slotBytes.get() + writeIndex * SLOT_SIZE, record, size);
    ++count;
    writeIndex = (writeIndex + 1) % CAPACITY;
    // The descriptor is read once into fd, so the check and the write use the same value.
    if (const int fd = doorbell; fd >= 0) {
        const std::uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    }
    return 1;
}

int PW_PACKETQUE::deque(void* destination)
{
    {
        std::lock_guard lock(mutex);
        if (count <= 0)
            return 0;
        // The whole slot is copied, not just the record, so destination needs room for SLOT_SIZE
        // bytes.
        std::memcpy(destination, slotBytes.get() + readIndex * SLOT_SIZE, SLOT_SIZE);
        --count;
        readIndex = (readIndex + 1) % CAPACITY;
    }
    platform::debugLog("DEQUE\n");
    return 1;
}

bool PW_PACKETQUE::hasRoom()
{
    std::lock_guard lock(mutex);
    return count < ROOM_LIMIT;
}

std::size_t PW_PACKETQUE::headSize()
{
    std::lock_guard lock(mutex);
    // Reads the size declared in the head record's header without removing it.
    return count > 0 ? peerlink::recordSize(slotBytes.get() + readIndex * SLOT_SIZE) : 0;
}

void PW_PACKETQUE::setDoorbell(int eventFd)
{
    doorbell = eventFd;
}
