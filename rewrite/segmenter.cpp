#include "rewrite/segmenter.h"

#include <algorithm>
#include <cstring>

#include "rewrite/frame_layout.h"
#include "rewrite/ipv4_datagram.h"

namespace rewrite {

static_assert(Segmenter::MAX_FRAME == ETH_HEADER_LENGTH + Segmenter::MAX_MTU);

namespace {

constexpr std::uint8_t IP_OPTION_END = 0;
constexpr std::uint8_t IP_OPTION_NOP = 1;
constexpr std::uint8_t IP_OPTION_COPIED = 0x80;

// RFC 791: the options are a list of single bytes (end, no-operation) and
// type-length-value entries that must all lie inside the header.
bool ipOptionsWellFormed(const std::uint8_t* options, std::size_t length)
{
    for (std::size_t at = 0; at < length;) {
        if (options[at] == IP_OPTION_END)
            return true;
        if (options[at] == IP_OPTION_NOP) {
            ++at;
            continue;
        }
        if (at + 1 >= length || options[at + 1] < 2 || options[at + 1] > length - at)
            return false;
        at += options[at + 1];
    }
    return true;
}

// Fragments after the first carry only the options marked to be copied; the
// others become no-operations, so that the header keeps its length (RFC 791).
void keepCopiedOptions(std::uint8_t* options, std::size_t length)
{
    for (std::size_t at = 0; at < length;) {
        if (options[at] == IP_OPTION_END)
            return;
        if (options[at] == IP_OPTION_NOP) {
            ++at;
            continue;
        }
        std::size_t optionLength = options[at + 1];
        if (!(options[at] & IP_OPTION_COPIED))
            std::memset(options + at, IP_OPTION_NOP, optionLength);
        at += optionLength;
    }
}

}  // namespace

void Segmenter::setLinkMtu(unsigned mtu)
{
    mtu_ = std::clamp(mtu == 0 ? MAX_MTU : mtu, MIN_MTU, MAX_MTU);
}

bool Segmenter::drop(const char* reason)
{
    mode_ = Mode::Done;
    dropReason_ = reason;
    return false;
}

bool Segmenter::start(const std::uint8_t* frame, std::size_t length)
{
    frame_ = frame;
    length_ = length;
    offset_ = 0;
    index_ = 0;
    dropReason_ = "";
    std::size_t limit = ETH_HEADER_LENGTH + mtu_;
    if (length <= limit) {
        mode_ = Mode::Whole;
        return true;
    }
    ConstFrameView view(frame, length);
    Ipv4 ip;
    if (view.u16(ETH_TYPE) != ETH_TYPE_IPV4)
        return drop("not IPv4");
    if (!parseIpv4(view, ip) ||
        !ipOptionsWellFormed(frame + ETH_HEADER_LENGTH + IP_MIN_HEADER_LENGTH,
                             ip.headerLength - IP_MIN_HEADER_LENGTH))
        return drop("malformed IPv4");
    if (ip.end() <= limit) {
        // Only padding behind the datagram made it long.
        length_ = ip.end();
        mode_ = Mode::Whole;
        return true;
    }
    if (ip.protocol == IP_PROTOCOL_TCP && !ip.fragment) {
        std::size_t tcpLength = tcpHeaderLength(view, ip);
        if (tcpLength == 0)
            return drop("malformed TCP");
        if (ip.headerLength + tcpLength >= mtu_)
            return drop("TCP headers longer than the link");
        headersLength_ = ip.transport() + tcpLength;
        chunk_ = mtu_ - ip.headerLength - tcpLength;
        payloadLength_ = ip.end() - headersLength_;
        ipHeaderLength_ = ip.headerLength;
        mode_ = Mode::Tcp;
        return true;
    }
    std::uint16_t fragment = view.u16(IP_FRAGMENT);
    if (fragment & FRAGMENT_DONT)
        return drop("IPv4 longer than the link, not to be fragmented");
    headersLength_ = ip.transport();
    chunk_ = (mtu_ - ip.headerLength) & ~std::size_t{7};
    payloadLength_ = ip.totalLength - ip.headerLength;
    if (chunk_ == 0)
        return drop("IPv4 header longer than the link");
    if (static_cast<std::size_t>(fragment & FRAGMENT_OFFSET) * 8 + payloadLength_ > 0xffff)
        return drop("malformed IPv4");
    ipHeaderLength_ = ip.headerLength;
    mode_ = Mode::Fragments;
    return true;
}

Segmenter::Piece Segmenter::next()
{
    switch (mode_) {
    case Mode::Whole:
        mode_ = Mode::Done;
        return {frame_, length_};
    case Mode::Tcp:
        return nextTcpSegment();
    case Mode::Fragments:
        return nextFragment();
    case Mode::Done:
        break;
    }
    return {};
}

// Copies the headers and the next chunk of payload into the piece buffer;
// returns the payload bytes taken, 0 when all were cut.
std::size_t Segmenter::copyNextChunk()
{
    if (offset_ >= payloadLength_) {
        mode_ = Mode::Done;
        return 0;
    }
    std::size_t count = std::min(chunk_, payloadLength_ - offset_);
    std::memcpy(piece_, frame_, headersLength_);
    std::memcpy(piece_ + headersLength_, frame_ + headersLength_ + offset_, count);
    return count;
}

Segmenter::Piece Segmenter::finishPiece(std::size_t count)
{
    offset_ += count;
    ++index_;
    return {piece_, headersLength_ + count};
}

// RFC 793 segments as the kernel cuts them (tcp_gso_segment): the same headers,
// the sequence number advanced by the payload before, the IP identification by
// one per segment; FIN and PSH stay on the last, CWR on the first.
Segmenter::Piece Segmenter::nextTcpSegment()
{
    std::size_t count = copyNextChunk();
    if (count == 0)
        return {};
    bool last = offset_ + count == payloadLength_;

    FrameView out(piece_, headersLength_ + count);
    Ipv4 ip;
    ip.headerLength = ipHeaderLength_;
    ip.totalLength = headersLength_ - ETH_HEADER_LENGTH + count;
    std::size_t tcp = ip.transport();
    out.setU16(IP_TOTAL_LENGTH, static_cast<std::uint16_t>(ip.totalLength));
    out.setU16(IP_IDENTIFICATION, static_cast<std::uint16_t>(out.u16(IP_IDENTIFICATION) + index_));
    out.setU32(tcp + TCP_SEQUENCE, out.u32(tcp + TCP_SEQUENCE) + static_cast<std::uint32_t>(offset_));
    std::uint8_t flags = out.u8(tcp + TCP_FLAGS);
    if (index_ > 0)
        flags &= static_cast<std::uint8_t>(~TCP_FLAG_CWR);
    if (!last)
        flags &= static_cast<std::uint8_t>(~(TCP_FLAG_FIN | TCP_FLAG_PSH));
    out.setU8(tcp + TCP_FLAGS, flags);
    repairIpChecksum(out, ip);
    repairTcpChecksum(out, ip);
    return finishPiece(count);
}

// RFC 791 fragmentation: every fragment but the last carries a multiple of 8
// bytes and More Fragments; offsets count from the datagram this one may
// itself be a fragment of, whose own More Fragments flag the last one keeps.
Segmenter::Piece Segmenter::nextFragment()
{
    std::size_t count = copyNextChunk();
    if (count == 0)
        return {};
    bool last = offset_ + count == payloadLength_;
    if (index_ > 0)
        keepCopiedOptions(piece_ + ETH_HEADER_LENGTH + IP_MIN_HEADER_LENGTH,
                          ipHeaderLength_ - IP_MIN_HEADER_LENGTH);

    FrameView out(piece_, headersLength_ + count);
    Ipv4 ip;
    ip.headerLength = ipHeaderLength_;
    ip.totalLength = ipHeaderLength_ + count;
    std::uint16_t original = ConstFrameView(frame_, length_).u16(IP_FRAGMENT);
    std::uint16_t fragment = static_cast<std::uint16_t>((original & FRAGMENT_OFFSET) + offset_ / 8);
    if (!last || (original & FRAGMENT_MORE))
        fragment |= FRAGMENT_MORE;
    out.setU16(IP_TOTAL_LENGTH, static_cast<std::uint16_t>(ip.totalLength));
    out.setU16(IP_FRAGMENT, fragment);
    repairIpChecksum(out, ip);
    return finishPiece(count);
}

}  // namespace rewrite
