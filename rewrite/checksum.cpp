#include "rewrite/checksum.h"

#include <bit>
#include <cstring>

namespace rewrite {
namespace {

// RFC 1071 sums 16-bit words with end-around carry. The sum is independent of
// byte order, so words are added as the machine loads them, 32 bits at a time
// into a 64-bit accumulator whose carries are folded back at the end.
std::uint64_t addWords(const std::uint8_t* data, std::size_t count, std::uint64_t sum)
{
    while (count >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        sum += (word & 0xffffffffu) + (word >> 32);
        data += 8;
        count -= 8;
    }
    if (count >= 4) {
        std::uint32_t word;
        std::memcpy(&word, data, 4);
        sum += word;
        data += 4;
        count -= 4;
    }
    if (count >= 2) {
        std::uint16_t word;
        std::memcpy(&word, data, 2);
        sum += word;
        data += 2;
        count -= 2;
    }
    if (count == 1) {
        // A last odd byte is the high byte of a word padded with zero.
        sum += std::endian::native == std::endian::little ? data[0] : std::uint32_t{data[0]} << 8;
    }
    return sum;
}

std::uint16_t finish(std::uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    auto folded = static_cast<std::uint16_t>(sum);
    if constexpr (std::endian::native == std::endian::little)
        folded = static_cast<std::uint16_t>(folded << 8 | folded >> 8);
    return static_cast<std::uint16_t>(~folded);
}

}  // namespace

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t count)
{
    return finish(addWords(data, count, 0));
}

std::uint16_t transportChecksum(const std::uint8_t* ipHeader, const std::uint8_t* segment,
                                std::uint16_t length)
{
    // Pseudo-header: source and destination address, zero, protocol, length.
    std::uint8_t pseudo[12];
    std::memcpy(pseudo, ipHeader + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = ipHeader[9];
    pseudo[10] = static_cast<std::uint8_t>(length >> 8);
    pseudo[11] = static_cast<std::uint8_t>(length);
    return finish(addWords(segment, length, addWords(pseudo, sizeof pseudo, 0)));
}

}  // namespace rewrite
