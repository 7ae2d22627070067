/*
 * Converts between bytes and hex text, two digits per byte with the high nibble first.
 */
#include "messenger/hex.h"

namespace messenger {

namespace {
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

bool decodeHex(std::string_view text, Bytes& out)
{
    if (text.size() % 2 != 0)
        return false;
    // out is resized before the digits are checked, so after a bad digit it holds partly decoded
    // bytes.
    out.resize(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int high = digitValue(text[2 * i]);
        const int low = digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "4F" gives high 4 and low 15, so the byte is 0x4f.
        out[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

void encodeHex(const Bytes& data, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.resize(data.size() * 2);
    for (size_t i = 0; i < data.size(); ++i) {
        // Reading the byte as unsigned char keeps bytes above 0x7f in range 0 to 255 for indexing;
        // byte 0xa3 gives "a3".
        const auto byte = static_cast<unsigned char>(data[i]);
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 0x0f];
    }
}

}  // namespace messenger
