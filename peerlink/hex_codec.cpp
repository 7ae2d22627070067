#include "peerlink/hex_codec.h"

#include <array>
#include <cstring>

#include "platform/debug_log.h"

namespace peerlink {
namespace {

// Both directions go through tables, so no byte takes a branch: each byte maps
// to its two digits as one 16-bit value, and each pair of characters, read as
// one 16-bit value, maps to its byte.
struct Tables {
    std::array<std::uint16_t, 256> encode{};
    std::array<std::uint8_t, 65536> decode{};

    Tables()
    {
        constexpr char digits[] = "0123456789abcdef";
        std::array<std::uint8_t, 256> nibble{};  // any other character counts 0
        for (int c = 0; c < 16; ++c) {
            nibble[static_cast<unsigned char>(digits[c])] = static_cast<std::uint8_t>(c);
            nibble[static_cast<unsigned char>("0123456789ABCDEF"[c])] = static_cast<std::uint8_t>(c);
        }
        for (int i = 0; i < 256; ++i) {
            const char pair[2] = {digits[i >> 4], digits[i & 15]};
            std::memcpy(&encode[i], pair, 2);
        }
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
                std::uint16_t index;
                std::memcpy(&index, pair, 2);
                decode[index] = static_cast<std::uint8_t>(nibble[first] << 4 | nibble[second]);
            }
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

}  // namespace

void hexEncode(const std::uint8_t* data, std::size_t count, char* text)
{
    const auto& encode = tables().encode;
    std::size_t i = 0;
    // Eight bytes make sixteen digits, stored at once.
    for (; i + 8 <= count; i += 8) {
        std::uint16_t digits[8];
        for (int k = 0; k < 8; ++k)
            digits[k] = encode[data[i + k]];
        std::memcpy(text + 2 * i, digits, 16);
    }
    for (; i < count; ++i)
        std::memcpy(text + 2 * i, &encode[data[i]], 2);
    text[2 * count] = '\0';
}

std::size_t hexDecode(const char* text, std::size_t length, std::uint8_t* out, std::size_t outSize)
{
    if (length % 2 != 0) {
        platform::debugLog("受信データの文字数が奇数です\n");
        return 0;
    }
    std::size_t count = length / 2;
    if (count > outSize) {
        platform::debugLog("受信データが長すぎます:length=%zu\n", length);
        return 0;
    }
    const auto& decode = tables().decode;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, text + 2 * i, 2);
        out[i] = decode[pair];
    }
    return count;
}

}  // namespace peerlink
