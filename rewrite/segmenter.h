#pragma once
// Cuts a captured frame that is longer than the link into frames that fit, the
// way the kernel itself would have sent them: with segmentation offload on
// (TSO/GSO) or after GRO, a capture sees TCP as super-frames of up to 64 KB.
//
//   segmenter.setLinkMtu(mtu);
//   if (!segmenter.start(frame, length)) log(segmenter.dropReason());
//   while (auto piece = segmenter.next()) send(piece.data, piece.length);
//
// A frame that already fits comes back once as it is. Nothing is allocated: the
// pieces are built one at a time in a buffer of the segmenter's own, valid until
// the next call, and `frame` must stay unchanged until the last piece is taken.
#include <cstddef>
#include <cstdint>

namespace rewrite {

class Segmenter {
public:
    // The largest frame that crosses the GATE: 1,500 bytes of IP on Ethernet,
    // whatever either side's link would take, so the peer can write it too.
    static constexpr unsigned MAX_MTU = 1500;
    static constexpr unsigned MIN_MTU = 68;  // RFC 791: every link takes 68 bytes
    static constexpr std::size_t MAX_FRAME = 14 + MAX_MTU;  // with the Ethernet header

    struct Piece {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        explicit operator bool() const { return data != nullptr; }
    };

    // The MTU the adapter reported; 0 (unknown) counts as 1,500.
    void setLinkMtu(unsigned mtu);
    unsigned linkMtu() const { return mtu_; }

    // Prepares the pieces of `frame`; false when it is too long and cannot be
    // cut (not IPv4, malformed, or not to be fragmented), with dropReason() set.
    bool start(const std::uint8_t* frame, std::size_t length);
    const char* dropReason() const { return dropReason_; }

    // The next piece, or an empty one when all were taken.
    Piece next();

private:
    enum class Mode { Done, Whole, Tcp, Fragments };

    bool drop(const char* reason);
    std::size_t copyNextChunk();
    Piece finishPiece(std::size_t count);
    Piece nextTcpSegment();
    Piece nextFragment();

    unsigned mtu_ = MAX_MTU;
    Mode mode_ = Mode::Done;
    const std::uint8_t* frame_ = nullptr;
    std::size_t length_ = 0;
    std::size_t ipHeaderLength_ = 0;
    std::size_t headersLength_ = 0;  // Ethernet, IPv4 and TCP headers copied into every segment
    std::size_t chunk_ = 0;          // payload bytes per piece
    std::size_t offset_ = 0;         // payload bytes already cut
    std::size_t payloadLength_ = 0;
    std::size_t index_ = 0;          // pieces already cut
    const char* dropReason_ = "";
    std::uint8_t piece_[MAX_FRAME];
};

}  // namespace rewrite
