/*
 * Turns pieces into length-prefixed records and back. frameRecord puts a 4-byte big-endian size in
 * front of a piece. RecordReader keeps unread bytes in its buffer across append calls and hands
 * out each completed piece in arrival order.
 */
#include "messenger/xmpp/stream_records.h"

#include <cstdint>

namespace messenger::xmpp {

namespace {

constexpr size_t headerBytes = 4;

}  // namespace

Bytes frameRecord(const Bytes& piece)
{
    const auto length = static_cast<uint32_t>(piece.size());
    Bytes record;
    record.reserve(headerBytes + piece.size());
    // The most significant byte goes first; a 300-byte piece gets the header bytes 00 00 01 2C.
    record.push_back(static_cast<char>(length >> 24));
    record.push_back(static_cast<char>(length >> 16));
    record.push_back(static_cast<char>(length >> 8));
    record.push_back(static_cast<char>(length));
    record += piece;
    return record;
}

bool RecordReader::append(std::string_view bytes, std::vector<Bytes>& pieces)
{
    buffer_.append(bytes);
    size_t offset = 0;
    // offset walks over the complete records. The single erase after the loop drops them all at
    // once, so the buffer is not shifted once per record.
    while (buffer_.size() - offset >= headerBytes) {
        const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + offset);
        const size_t length = size_t{header[0]} << 24 | size_t{header[1]} << 16 | size_t{header[2]} << 8 | header[3];
        // This is checked before waiting for the body, so an oversized announcement fails while
        // its bytes are still arriving.
        if (length > maxRecord)
            return false;
        if (buffer_.size() - offset - headerBytes < length)
            break;
        pieces.emplace_back(buffer_, offset + headerBytes, length);
        offset += headerBytes + length;
    }
    buffer_.erase(0, offset);
    return true;
}

}  // namespace messenger::xmpp
