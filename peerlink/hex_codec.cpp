#include "peerlink/hex_codec.h"

#include <array>
#include <cstring>

#include "platform/debug_log.h"

namespace peerlink {
namespace {

// Both directions go through 256-entry tables, so no byte takes a branch.
constexpr std::array<char[2], 256> makeEncodeTable()
{
    constexpr char digits[] = "0123456789abcdef";
    std::array<char[2], 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i][0] = digits[i >> 4];
        table[i][1] = digits[i & 15];
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table{};  // any other character counts 0
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}

constexpr auto ENCODE = makeEncodeTable();
constexpr auto DECODE = makeDecodeTable();

}  // namespace

void hexEncode(const std::uint8_t* data, std::size_t count, char* text)
{
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(text + 2 * i, ENCODE[data[i]], 2);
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
    const auto* digits = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(DECODE[digits[2 * i]] << 4 | DECODE[digits[2 * i + 1]]);
    return count;
}

}  // namespace peerlink
