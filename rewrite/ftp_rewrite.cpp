/*
 * Rewrites the first line of an FTP text when it is a PORT command or a passive-mode reply,
 * putting the peer address in place of the one it carried and keeping its two port fields. The
 * line is matched without regard to case, its fields are read from a copy, and the new line is
 * built in a local buffer before the frame is touched. Every refusal therefore leaves the frame as
 * it was, and the change of length goes back to the caller.
 */
#include "rewrite/ftp_rewrite.h"

#include <cstdio>
#include <cstring>

#include "platform/debug_log.h"
#include "skypelink/next_token.h"

namespace rewrite {
namespace {

constexpr char PASSIVE_PREFIX[] = "227 ENTERING PASSIVE MODE (";
constexpr char PORT_PREFIX[] = "PORT ";
constexpr std::size_t FIELD_SIZE = 128;
// A line longer than this carries no address that we rewrite.
constexpr std::size_t LINE_LIMIT = 1024;

// Only the line's lowercase letters are folded, so the prefix must be written in capitals; "port "
// matches "PORT ".
bool startsWithUpper(const char* line, std::size_t length, const char* prefix, std::size_t prefixLength)
{
    if (length < prefixLength)
        return false;
    for (std::size_t i = 0; i < prefixLength; ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Reads the six comma-separated fields after the command word; keeps the last
// two. False when a field runs to the end of the line before the sixth, or a
// port field is empty or too long for its buffer.
bool readPortFields(const char* fields, char lastDelimiter, char (&high)[FIELD_SIZE],
                    char (&low)[FIELD_SIZE])
{
    // The four address fields are read into this buffer and thrown away; only their presence
    // matters.
    char address[FIELD_SIZE];
    const char* p = fields;
    for (int i = 0; i < 4 && p; ++i)
        p = nextToken(p, address, sizeof address, ',');
    if (!p)
        return false;
    p = nextToken(p, high, sizeof high, ',');
    if (!p)
        return false;
    nextToken(p, low, sizeof low, lastDelimiter);
    auto fits = [](const char* field) {
        std::size_t n = std::strlen(field);
        // A field must be nonempty and at most 126 characters.
        return n > 0 && n < FIELD_SIZE - 1;
    };
    return fits(high) && fits(low);
}

}  // namespace

bool rewriteFtpText(const FtpText& text, std::uint32_t peerAddress, int& change)
{
    // The text ends at its first zero byte; only its first line is rewritten.
    const char* payload = reinterpret_cast<const char*>(text.payload);
    std::size_t textLength = strnlen(payload, text.length);
    const void* lineFeed = std::memchr(payload, '\n', textLength);
    // lineLength counts the line feed, so the bytes moved later start after it; without a line
    // feed the whole text is the line.
    std::size_t lineLength =
        lineFeed ? static_cast<const char*>(lineFeed) - payload + 1 : textLength;
    // This keeps the line's remainder and its terminator inside the 1024-byte fields buffer.
    if (lineLength >= LINE_LIMIT)
        return false;

    bool passive = startsWithUpper(payload, lineLength, PASSIVE_PREFIX, sizeof PASSIVE_PREFIX - 1);
    bool port = !passive && startsWithUpper(payload, lineLength, PORT_PREFIX, sizeof PORT_PREFIX - 1);
    if (!passive && !port)
        return false;

    const char* prefix = passive ? PASSIVE_PREFIX : PORT_PREFIX;
    std::size_t prefixLength = std::strlen(prefix);
    char fields[LINE_LIMIT];
    std::memcpy(fields, payload + prefixLength, lineLength - prefixLength);
    fields[lineLength - prefixLength] = '\0';

    char high[FIELD_SIZE];
    char low[FIELD_SIZE];
    // A passive reply's last field ends at ')'; a PORT command's runs to the end of the copied
    // line.
    if (!readPortFields(fields, passive ? ')' : '\0', high, low))
        return false;
    if (passive)
        platform::debugLog("find Passive Mode port1=%s,port2=%s\n", high, low);
    else
        platform::debugLog("find Port Command port1=%s,port2=%s\n", high, low);

    std::uint8_t octet[4];
    std::memcpy(octet, &peerAddress, 4);
    char line[LINE_LIMIT];
    // Anything after the closing parenthesis on the old line is not carried into the new one.
    int made = std::snprintf(line, sizeof line, passive ? "%s%d,%d,%d,%d,%s,%s)\r\n" : "%s%d,%d,%d,%d,%s,%s\r\n",
                             prefix, octet[0], octet[1], octet[2], octet[3], high, low);
    if (made < 0 || static_cast<std::size_t>(made) >= sizeof line)
        return false;
    auto newLength = static_cast<std::size_t>(made);
    // Only growth needs room: a longer line must fit in the spare bytes, and a shorter one always
    // fits.
    if (newLength > lineLength && newLength - lineLength > text.spare)
        return false;

    // The tail (the rest of the payload and the padding) moves first, with memmove because old and
    // new places overlap; writing the line first would overwrite bytes still to be moved.
    std::memmove(text.payload + newLength, text.payload + lineLength,
                 text.length - lineLength + text.after);
    std::memcpy(text.payload, line, newLength);
    platform::debugLog("make string:%s", line);
    // A 27-byte line rebuilt as 29 bytes gives change = 2.
    change = static_cast<int>(newLength) - static_cast<int>(lineLength);
    return true;
}

}  // namespace rewrite
