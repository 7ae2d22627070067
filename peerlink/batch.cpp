#include "peerlink/batch.h"

#include <algorithm>
#include <cstring>

#include "peerlink/packet_queue.h"
#include "platform/debug_log.h"

namespace peerlink {

std::size_t buildBatch(PW_PACKETQUE& que, std::uint8_t* buffer, std::size_t bufferSize, int& recordCount)
{
    recordCount = 0;
    if (bufferSize < BATCH_HEADER_LENGTH)
        return 0;
    std::size_t total = 0;
    // deque copies a whole slot, so each record needs a slot's room behind the last.
    while (total < BATCH_CLOSE_BYTES && recordCount < BATCH_MAX_RECORDS &&
           bufferSize - BATCH_HEADER_LENGTH - total >= PW_PACKETQUE::SLOT_SIZE) {
        std::uint8_t* record = buffer + BATCH_HEADER_LENGTH + total;
        if (!que.deque(record))
            break;
        ++recordCount;
        // A record can only declare more than its slot if a writer broke it;
        // keep the batch inside what was copied.
        total += std::min(recordSize(record), PW_PACKETQUE::SLOT_SIZE);
    }
    if (recordCount == 0)
        return 0;
    writeLe16(buffer, static_cast<std::uint16_t>(recordCount));
    writeLe16(buffer + 2, 0);
    return BATCH_HEADER_LENGTH + total;
}

std::size_t buildKeepAlive(std::uint8_t* buffer)
{
    writeLe16(buffer, 1);
    writeLe16(buffer + 2, 0);
    writeRecordHeader(buffer + BATCH_HEADER_LENGTH, RECORD_TYPE_NULL, 0);
    return KEEP_ALIVE_LENGTH;
}

int batchRecordCount(const std::uint8_t* data, std::size_t length)
{
    return length >= BATCH_HEADER_LENGTH ? readLe16(data) : 0;
}

std::size_t recordSizeAt(const std::uint8_t* data, std::size_t length, std::size_t offset)
{
    if (offset > length || length - offset < RECORD_HEADER_LENGTH)
        return 0;
    const std::uint8_t* record = data + offset;
    std::size_t size = recordSize(record);
    if (recordHeaderLength(record) < RECORD_HEADER_LENGTH || size > length - offset) {
        platform::debugLog("A2AMODEL:broken record at offset %zu, size=%zu\n", offset, size);
        return 0;
    }
    return size;
}

}  // namespace peerlink
