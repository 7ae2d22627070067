#pragma once
// Stream data over XMPP travels as an in-band bytestream, which carries bytes
// and keeps no boundaries. Each piece a client writes is therefore sent as a
// record: a 4-byte big-endian length, then that many bytes. The far side cuts
// the byte stream back into the same pieces, whatever the chunking on the way.
#include "messenger/network.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace messenger::xmpp {

// The record of one piece: its length header followed by the piece.
Bytes frameRecord(const Bytes& piece);

class RecordReader {
public:
    // A longer record is taken as a broken or hostile stream, not buffered.
    static constexpr size_t maxRecord = 16 * 1024 * 1024;

    // Adds received bytes and moves every piece they complete to `pieces`.
    // False when a record announces more than maxRecord bytes; the reader is
    // of no further use then.
    bool append(std::string_view bytes, std::vector<Bytes>& pieces);

    // Bytes received that do not yet complete a piece.
    size_t pending() const { return buffer_.size(); }

private:
    Bytes buffer_;
};

}  // namespace messenger::xmpp
