#pragma once
#include <cstddef>
#include <cstdint>

class ADJUST_CACHE;

// Rewrites a frame that arrived from the peer before it goes onto the LAN:
// IPv4 source becomes the peer address, destination this computer's own
// address (broadcasts stay), ARP sender and target likewise, checksums
// repaired; FTP PORT commands and passive-mode replies carry the peer address
// and the connection's sequence numbers are shifted by the change of length.
//
// `frame` holds `length` bytes of frame in a buffer of `capacity` bytes; the
// FTP rewrite may lengthen the frame up to the capacity. Addresses are in
// network byte order. Returns the change of frame length in bytes, which the
// caller adds to `length`. A malformed frame (a header or length field that
// points outside the frame) is left as it is and 0 is returned.
int rewriteDownstream(std::uint8_t* frame, std::size_t length, std::size_t capacity,
                      std::uint32_t peerAddress, std::uint32_t ownAddress,
                      std::uint32_t ownNetmask, ADJUST_CACHE& cache);

// Shifts the acknowledgement number of a captured TCP segment, bound for the
// peer, back by its connection's adjust, the edges of its SACK blocks
// (RFC 2018) likewise, and repairs its checksum. Anything else, and any
// malformed frame, is left as it is; a malformed option list keeps its SACK
// blocks as they are.
void rewriteAck(std::uint8_t* frame, std::size_t length, ADJUST_CACHE& cache);
