/*
 * Checks that `frameRecord` output, joined into one stream, comes back out of a RecordReader as
 * the same pieces however the bytes are split. The reader keeps an incomplete piece until the rest
 * arrives, and refuses a length above `maxRecord` as soon as it reads it.
 */
#include "messenger/xmpp/stream_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace messenger::xmpp {
namespace {

// Pieces written one after the other, as the far side will send them.
Bytes streamOf(const std::vector<Bytes>& pieces)
{
    Bytes stream;
    for (const Bytes& piece : pieces)
        stream += frameRecord(piece);
    return stream;
}

TEST(StreamRecords, PiecesComeBackWholeWhateverTheChunking)
{
    const std::vector<Bytes> pieces = {"", "a", Bytes("\0\1\2\0", 4), Bytes(70000, 'x'), "last"};
    const Bytes stream = streamOf(pieces);
    // Chunks of 3, 4 and 5 bytes cut around the 4-byte length prefix; 65535 splits the 70000-byte
    // piece.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{65535}, stream.size()}) {
        RecordReader reader;
        std::vector<Bytes> got;
        for (size_t offset = 0; offset < stream.size(); offset += chunk)
            ASSERT_TRUE(reader.append(std::string_view(stream).substr(offset, chunk), got));
        EXPECT_EQ(got, pieces) << "chunks of " << chunk;
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(StreamRecords, AnIncompletePieceWaitsForTheRest)
{
    const Bytes record = frameRecord("hello");
    RecordReader reader;
    std::vector<Bytes> got;
    // Six bytes hold the length prefix and part of "hello", so nothing is complete yet.
    ASSERT_TRUE(reader.append(std::string_view(record).substr(0, 6), got));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(reader.append(std::string_view(record).substr(6), got));
    EXPECT_EQ(got, std::vector<Bytes>{"hello"});
}

TEST(StreamRecords, AnOversizedLengthIsRefusedBeforeAnythingIsBuffered)
{
    RecordReader reader;
    std::vector<Bytes> got;
    // The length 0xffffffff is over the limit, so the call fails at once and the four body bytes
    // are not kept.
    EXPECT_FALSE(reader.append(Bytes("\xff\xff\xff\xff" "data", 8), got));
    EXPECT_TRUE(got.empty());

    RecordReader atLimit;
    const uint32_t limit = RecordReader::maxRecord;
    // A big-endian prefix of exactly `maxRecord` is accepted; with no body sent, the reader simply
    // waits.
    const char header[4] = {char(limit >> 24), char(limit >> 16), char(limit >> 8), char(limit)};
    EXPECT_TRUE(atLimit.append(std::string_view(header, 4), got));
}

}  // namespace
}  // namespace messenger::xmpp
