#pragma once
#include <cstddef>
#include <cstdint>

// Binary data travels in messenger commands as text: each byte as two
// lowercase hexadecimal digits, in byte order, nothing between them.
namespace peerlink {

// Writes 2 * count digits and a terminating NUL to `text`, which must have
// room for 2 * count + 1 characters.
void hexEncode(const std::uint8_t* data, std::size_t count, char* text);

// Decodes `length` characters into `out` (room for `outSize` bytes) and returns
// the number of bytes produced. Pairs of characters make a byte, the first
// giving the high four bits; '0'-'9', 'a'-'f', 'A'-'F' count as their value,
// any other character as 0. An odd length, or a text that would not fit in
// `out`, decodes nothing and is logged.
std::size_t hexDecode(const char* text, std::size_t length, std::uint8_t* out, std::size_t outSize);

}  // namespace peerlink
