/*
 * Splits the next word off a NUL-terminated text, skipping leading blanks and stopping at a blank,
 * the delimiter or punctuation.
 */
#include "skypelink/next_token.h"

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The 32 printable ASCII characters that are neither letters, digits nor blank.
bool isPunctuation(unsigned char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

}  // namespace

const char* nextToken(const char* text, char* out, std::size_t outSize, char delimiter)
{
    std::size_t used = 0;
    // Every return goes through finish, so out is terminated even for a null text; outSize 0
    // writes nothing.
    auto finish = [&](const char* result) {
        if (outSize > 0)
            out[used] = '\0';
        return result;
    };
    if (!text)
        return finish(nullptr);
    while (isSpace(static_cast<unsigned char>(*text)))
        ++text;
    for (;; ++text) {
        auto c = static_cast<unsigned char>(*text);
        if (c == '\0')
            return finish(nullptr);
        bool ends = isSpace(c) || (delimiter != '\0' ? c == static_cast<unsigned char>(delimiter)
                                                      : isPunctuation(c));
        if (ends)
            return finish(text + 1);
        // Keeps the last byte for the NUL: with outSize 4, 'abcdef' yields 'abc' and the scan
        // still runs to the word's end.
        if (used + 1 < outSize)
            out[used++] = static_cast<char>(c);
    }
}
