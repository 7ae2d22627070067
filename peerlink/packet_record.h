#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// A packet record: a 40-byte header, then `data length` frame bytes. It is the
// element of both packet queues and what travels between the peers, so the
// header is a wire format. Header fields are little-endian 16-bit:
//   0 header length (40)   2 data length   4 reserved (1)   6 reserved (1)
//   8 reserved (0)        10 type (100 frame, 0 null)     12..39 zero
namespace peerlink {

constexpr std::size_t RECORD_HEADER_LENGTH = 40;
constexpr std::size_t RECORD_HEADER_LENGTH_FIELD = 0;
constexpr std::size_t RECORD_DATA_LENGTH_FIELD = 2;
constexpr std::size_t RECORD_TYPE_FIELD = 10;
constexpr std::uint16_t RECORD_TYPE_NULL = 0;
constexpr std::uint16_t RECORD_TYPE_FRAME = 100;

inline std::uint16_t readLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline void writeLe16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Fills the 40 header bytes at `record`; the frame bytes follow it.
inline void writeRecordHeader(std::uint8_t* record, std::uint16_t type, std::uint16_t dataLength)
{
    std::memset(record, 0, RECORD_HEADER_LENGTH);
    writeLe16(record + RECORD_HEADER_LENGTH_FIELD, RECORD_HEADER_LENGTH);
    writeLe16(record + 4, 1);
    writeLe16(record + 6, 1);
    writeLe16(record + RECORD_TYPE_FIELD, type);
    writeLe16(record + RECORD_DATA_LENGTH_FIELD, dataLength);
}

// Readers of a header whose 40 bytes the caller has checked are present.
inline std::uint16_t recordHeaderLength(const std::uint8_t* record)
{
    return readLe16(record + RECORD_HEADER_LENGTH_FIELD);
}
inline std::uint16_t recordDataLength(const std::uint8_t* record)
{
    return readLe16(record + RECORD_DATA_LENGTH_FIELD);
}
inline std::uint16_t recordType(const std::uint8_t* record)
{
    return readLe16(record + RECORD_TYPE_FIELD);
}
// Header length + data length, as the record itself declares.
inline std::size_t recordSize(const std::uint8_t* record)
{
    return std::size_t{recordHeaderLength(record)} + recordDataLength(record);
}
inline const std::uint8_t* recordFrame(const std::uint8_t* record)
{
    return record + recordHeaderLength(record);
}

}  // namespace peerlink
