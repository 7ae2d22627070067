#pragma once
#include <cstddef>
#include <cstdint>

namespace rewrite {

// The bytes of a TCP segment's text as they lie in the frame buffer: `length`
// bytes of payload, then `after` more frame bytes (Ethernet padding), then
// `spare` bytes of buffer that the frame may grow into.
struct FtpText {
    std::uint8_t* payload;
    std::size_t length;
    std::size_t after;
    std::size_t spare;
};

// When the first line of the text is a PORT command or a passive-mode reply
// ("227 Entering Passive Mode (", any case) with six fields, rewrites that line
// to carry `peerAddress` (network byte order) with the same port fields,
// moving the bytes after the line to follow the new one. Returns true and the
// change of length in `change` if it rewrote; false leaves the text untouched.
bool rewriteFtpText(const FtpText& text, std::uint32_t peerAddress, int& change);

}  // namespace rewrite
