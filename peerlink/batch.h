#pragma once
#include <cstddef>
#include <cstdint>

#include "peerlink/packet_record.h"

class PW_PACKETQUE;

// The payloads that travel between the peers, made of packet records:
//   batch     2 bytes record count (1 to 50, little-endian), 2 bytes zero, then
//             the records back to back (WRITE and the READ reply);
//   datagram  exactly one record (DATAGRAM);
//   keep-alive a batch of one null record, 44 bytes.
namespace peerlink {

constexpr std::size_t BATCH_HEADER_LENGTH = 4;
constexpr int BATCH_MAX_RECORDS = 50;
constexpr std::size_t BATCH_CLOSE_BYTES = 20480;   // a batch closes once its records reach this
constexpr std::size_t KEEP_ALIVE_LENGTH = BATCH_HEADER_LENGTH + RECORD_HEADER_LENGTH;

// Takes up to 50 records from `que` into `buffer` as one batch, closing it once
// the records reach 20,480 bytes, and stops early when `bufferSize` leaves no
// room for another whole queue slot. Returns the batch's length in bytes (4 +
// the records), or 0 when the queue was empty; `recordCount` gets the count.
std::size_t buildBatch(PW_PACKETQUE& que, std::uint8_t* buffer, std::size_t bufferSize,
                       int& recordCount);

// Writes the 44-byte keep-alive batch to `buffer` and returns its length.
std::size_t buildKeepAlive(std::uint8_t* buffer);

// The record count that a received batch of `length` bytes declares (0 when
// it is too short to hold one).
int batchRecordCount(const std::uint8_t* data, std::size_t length);

// The size of the record at `offset` of `length` received bytes, or 0 when no
// whole record lies there: its header must fit, declare at least 40 bytes of
// header, and the declared size must end inside the received bytes.
std::size_t recordSizeAt(const std::uint8_t* data, std::size_t length, std::size_t offset);

// Calls visit(record, size) for each record of a received batch, in order, at
// most the declared count and at most 50, stopping at the first record that
// does not lie whole inside the `length` bytes. Returns the records visited.
template <typename Visit>
int walkBatch(const std::uint8_t* data, std::size_t length, Visit&& visit)
{
    int declared = batchRecordCount(data, length);
    int visited = 0;
    std::size_t offset = BATCH_HEADER_LENGTH;
    while (visited < declared && visited < BATCH_MAX_RECORDS) {
        std::size_t size = recordSizeAt(data, length, offset);
        if (size == 0)
            break;
        visit(data + offset, size);
        offset += size;
        ++visited;
    }
    return visited;
}

}  // namespace peerlink
