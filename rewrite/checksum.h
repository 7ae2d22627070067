#pragma once
#include <cstddef>
#include <cstdint>

// The Internet checksum of RFC 1071 and the transport checksums built on it.
// Each returns the value to store, big-endian, in the checksum field, which
// must be 0 while the checksum is computed over it.
namespace rewrite {

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t count);

// TCP (RFC 793) or UDP (RFC 768) checksum: the pseudo-header of the IPv4
// header `ipHeader` (addresses and protocol from it, `length` as the transport
// length) followed by the `length` bytes of `segment`.
std::uint16_t transportChecksum(const std::uint8_t* ipHeader, const std::uint8_t* segment,
                                std::uint16_t length);

}  // namespace rewrite
