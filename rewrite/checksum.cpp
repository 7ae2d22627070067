#include "rewrite/checksum.h"

#include <bit>
#include <cstring>

namespace rewrite {
namespace {

// RFC 1071 sums 16-bit words with end-around carry. The sum is independent of
// byte order, so words are added as the machine loads them, 32 bits at a time
// into 64-bit accumulators whose carries are folded back at the end.
std::uint64_t addWords(const std::uint8_t* data, std::size_t count, std::uint64_t sum)
{
    // Four independent 64-bit sums of 32-bit words, which the compiler can keep
    // in flight together; none can overflow below 2^32 words.
    std::uint64_t lanes[4] = {sum, 0, 0, 0};
    while (count >= 16) {
        std::uint32_t words[4];
        std::memcpy(words, data, 16);
        for (int k = 0; k < 4; ++k)
            lanes[k] += words[k];
        data += 16;
        count -= 16;
    }
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    while (count >= 4) {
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
