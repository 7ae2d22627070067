// The send tick's pacing of WRITE batches, DATAGRAMs and the keep-alive, and
// the delivery of what arrives into the downstream queue.
#include "peer_link_fixture.h"

#include <algorithm>

#include "peerlink/batch.h"
#include "peerlink/hex_codec.h"
#include "skypelink/skype_com.h"

#include <QCoreApplication>

namespace {

// Prefix of every WRITE on stream alice:7; recordsOf cuts exactly this many characters, trailing
// blank included, to reach the hex batch.
const std::string kWrite = "ALTER APPLICATION CVN000abcdef WRITE alice:7 ";
const std::string kDatagram = "ALTER APPLICATION CVN000abcdef DATAGRAM alice:7 ";

// Hex-encodes into a buffer one slot longer than the 2n digits; pop_back drops that slot, so 3
// bytes give 6 characters.
std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text(2 * bytes.size() + 1, '\0');
    peerlink::hexEncode(bytes.data(), bytes.size(), text.data());
    text.pop_back();
    return text;
}

// Sizes for text.size()/2, then shrinks to the count hexDecode returns so no unfilled bytes are
// left at the end.
std::vector<std::uint8_t> unhex(const std::string& text)
{
    std::vector<std::uint8_t> bytes(text.size() / 2);
    bytes.resize(peerlink::hexDecode(text.data(), text.size(), bytes.data(), bytes.size()));
    return bytes;
}

// Lays out a batch as a 4-byte header holding the record count little-endian in its first two
// bytes, with zeros after, followed by the records back to back; one record gives 01 00 00 00,
// which is the start of the keep-alive payload.
std::vector<std::uint8_t> batchOf(const std::vector<std::vector<std::uint8_t>>& records)
{
    std::vector<std::uint8_t> batch(4, 0);
    peerlink::writeLe16(batch.data(), static_cast<std::uint16_t>(records.size()));
    for (const auto& record : records)
        batch.insert(batch.end(), record.begin(), record.end());
    return batch;
}

// The records of a batch sent with WRITE.
std::vector<std::vector<std::uint8_t>> recordsOf(const std::string& write)
{
    // Strips the prefix by length, decodes the rest, and copies out each record that walkBatch
    // reports by start and size.
    std::vector<std::uint8_t> batch = unhex(write.substr(kWrite.size()));
    std::vector<std::vector<std::uint8_t>> records;
    peerlink::walkBatch(batch.data(), batch.size(), [&](const std::uint8_t* record, std::size_t size) {
        records.emplace_back(record, record + size);
    });
    return records;
}

}  // namespace

TEST_F(PeerLinkTest, SixtyRecordsGoAsOneBatchOfFiftyThenTenDatagrams)
{
    openGate(7);
    queueUpstream(100, 60);

    // The batch stops at the 50-record limit, far under the byte bound, and goes out as one WRITE.
    model.sendTick();
    std::vector<std::string> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(frameRecord(100, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(sent[0], kWrite + hex(batchOf(expected)));
    // The WRITE stays outstanding until the messenger reports it done, so sendReady drops to 0.
    EXPECT_EQ(model.sendReady, 0);
    // total_len is the 4-byte header plus 50 × 100 record bytes: 5004.
    EXPECT_NE(log.find("A2AMODEL:Send A2A packet deque count=50,total_len=5004\n"),
              std::string::npos);

    // Still waiting for the messenger to take the batch: the rest overtakes it.
    model.sendTick();
    sent = takeCommands();
    // With the WRITE pending, each of the ten small records left goes out as its own DATAGRAM, in
    // queue order.
    ASSERT_EQ(sent.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sent[i], kDatagram + hex(frameRecord(100, static_cast<std::uint8_t>(50 + i))));
    EXPECT_EQ(upstream->headSize(), 0u);
}

namespace {

// Size of the first queued record, and the number of DATAGRAMs expected while a WRITE is
// outstanding.
struct HeadCase {
    std::size_t headSize;
    std::size_t datagrams;
};

void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << "head of " << c.headSize << " bytes";
}

}  // namespace

class DatagramHead : public PeerLinkTest, public testing::WithParamInterface<HeadCase> {};

TEST_P(DatagramHead, RecordsOf500BytesWaitForTheWriteAndHoldTheRest)
{
    openGate(7);
    // Below 500 bytes, the head and both 100-byte records behind it go as DATAGRAMs; from 500 up
    // nothing is sent, and the small records wait behind the head.
    queueUpstream(GetParam().headSize, 1);
    queueUpstream(100, 2);
    // Simulates a WRITE in flight, so the tick cannot start another.
    model.sendReady = 0;
    model.sendTick();
    EXPECT_EQ(commandsStartingWith(kDatagram).size(), GetParam().datagrams);
    EXPECT_TRUE(commandsStartingWith(kWrite).empty());
}

INSTANTIATE_TEST_SUITE_P(PeerLink, DatagramHead,
                         testing::Values(HeadCase{499, 3}, HeadCase{500, 0}, HeadCase{1554, 0}));

namespace {

struct ClosingCase {
    std::size_t recordSize;
    int queued;
    std::size_t inBatch;
};

void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.queued << " records of " << c.recordSize << " bytes";
}

}  // namespace

class BatchClosing : public PeerLinkTest, public testing::WithParamInterface<ClosingCase> {};

TEST_P(BatchClosing, ClosesAt20480BytesWithTheCrossingRecordOrAt50Records)
{
    const ClosingCase& c = GetParam();
    openGate(7);
    queueUpstream(c.recordSize, c.queued);
    model.sendTick();
    std::vector<std::string> writes = commandsStartingWith(kWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(recordsOf(writes[0]).size(), c.inBatch);
    EXPECT_EQ(drain(*upstream).size(), c.queued - c.inBatch);
}

// Counting record bytes: 2048 × 10 reaches 20,480 exactly and closes the batch. 2000 × 10 is
// 20,000, so the 11th record crosses the limit and is included. 1554 × 13 is 20,202, so the 14th
// goes in. 100 × 50 is only 5,000 bytes, so the record limit closes that one.
INSTANTIATE_TEST_SUITE_P(PeerLink, BatchClosing,
                         testing::Values(ClosingCase{2048, 12, 10},  // exactly 20,480
                                         ClosingCase{2000, 12, 11},  // 22,000 with the 11th
                                         ClosingCase{1554, 20, 14},
                                         ClosingCase{100, 60, 50}));

TEST_F(PeerLinkTest, BatchOverTheWriteBoundIsNotSent)
{
    openGate(7);
    queueUpstream(10000, 1);
    queueUpstream(8000, 1);
    // The first two records total 18,000 bytes, under 20,480, so the third joins as the crossing
    // record: 33,396 record bytes plus the 4-byte header.
    queueUpstream(15396, 1);  // 33,400 bytes: 66,800 hex digits
    model.sendTick();
    EXPECT_TRUE(commandsStartingWith(kWrite).empty());
    EXPECT_EQ(model.sendReady, 1);
}

TEST_F(PeerLinkTest, KeepAliveAfter1200IdleTicks)
{
    openGate(7);
    // Idle ticks with nothing queued send no command until the 1201st.
    for (int tick = 0; tick < 1200; ++tick)
        model.sendTick();
    EXPECT_TRUE(commands.empty());

    model.sendTick();
    // 24 + 56 = 80 hex digits, a 40-byte record, placed after the 8-digit header of a one-record
    // batch.
    std::string nullRecord = "2800" "0000" "0100" "0100" "0000" "0000" + std::string(56, '0');
    EXPECT_EQ(takeCommands(), std::vector<std::string>{kWrite + "01000000" + nullRecord});
    EXPECT_EQ(nullRecord.size() + 8, 88u);
    EXPECT_EQ(model.keepAliveCounter, 0);

    // Nothing more while that WRITE is outstanding.
    for (int tick = 0; tick < 2500; ++tick)
        model.sendTick();
    // The keep-alive counts as an outstanding WRITE: with no SENDING, 2500 more ticks, over two
    // idle periods, send nothing.
    EXPECT_TRUE(commands.empty());
}

TEST_F(PeerLinkTest, BatchDecodesBackIntoIdenticalRecords)
{
    openGate(7);
    // Five records totalling 11,207 bytes stay under both closing limits, so one batch carries
    // them all.
    std::vector<std::vector<std::uint8_t>> records = {
        frameRecord(40), frameRecord(60, 1), frameRecord(1554, 2), frameRecord(499, 3),
        frameRecord(9054, 4)};
    for (const auto& record : records)
        ASSERT_EQ(upstream->enque(record.data(), record.size()), 1);
    model.sendTick();
    std::vector<std::string> writes = commandsStartingWith(kWrite);
    ASSERT_EQ(writes.size(), 1u);

    // The peer announces the batch; the READ reply carries it back.
    readReply = writes[0].substr(kWrite.size());
    commands.clear();
    deliver("APPLICATION CVN000abcdef RECEIVED alice:7=" + std::to_string(readReply.size() / 2));
    EXPECT_EQ(commandsStartingWith("ALTER APPLICATION CVN000abcdef READ alice:7").size(), 1u);
    EXPECT_EQ(drain(*downstream), records);
    EXPECT_NE(log.find("A2AMODEL RECV count=5"), std::string::npos);
    EXPECT_NE(log.find("QUEING EATHERSENDQUE!\n"), std::string::npos);
}

TEST_F(PeerLinkTest, NextAnnouncementDuringAReadIsReadAfterIt)
{
    openGate(7);
    // The messenger answers each READ with its piece and, within the same
    // command, announces the next piece. Reading that one inside the READ
    // would nest a command per piece: under a steady stream the stack never
    // unwinds and the command waiting at its bottom (a WRITE) never returns.
    std::vector<std::string> pieces;
    // Each piece is a one-record batch of 4 + 100 = 104 bytes, which is the size each announcement
    // gives.
    for (std::uint8_t i = 0; i < 5; ++i)
        pieces.push_back(hex(batchOf({frameRecord(100, i)})));
    std::size_t next = 0;
    int depth = 0, deepest = 0;
    PW_SKYPECOM::instance().setCommandSinkForTests([&](const char* text) -> unsigned {
        commands.push_back(text);
        // depth counts sink calls still in progress; a deepest value above 1 would mean a command
        // went out from inside another.
        deepest = std::max(deepest, ++depth);
        const std::string read = "ALTER APPLICATION CVN000abcdef READ alice:7";
        if (commands.back() == read && next < pieces.size()) {
            deliver(read + " " + pieces[next++]);
            if (next < pieces.size())
                deliver("APPLICATION CVN000abcdef RECEIVED alice:7=104");
        }
        --depth;
        return 1;
    });
    deliver("APPLICATION CVN000abcdef RECEIVED alice:7=104");
    // Only the first piece is read at once; the announcement made inside its READ is deferred.
    EXPECT_EQ(next, 1u) << "one READ at a time";
    // The deferred READs run from the event loop; the loop is bounded at 50 passes so a stalled
    // chain fails rather than hangs.
    for (int i = 0; i < 50 && next < pieces.size(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(next, pieces.size());
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(drain(*downstream).size(), pieces.size());
}

TEST_F(PeerLinkTest, PieceAnnouncedDuringTheTicksWriteIsReadAfterIt)
{
    openGate(7);
    const std::vector<std::uint8_t> record = frameRecord(100);
    ASSERT_TRUE(upstream->enque(record.data(), record.size()));
    int depth = 0, deepest = 0;
    PW_SKYPECOM::instance().setCommandSinkForTests([&](const char* text) -> unsigned {
        commands.push_back(text);
        deepest = std::max(deepest, ++depth);
        if (commands.back().find(" WRITE ") != std::string::npos)
            deliver("APPLICATION CVN000abcdef RECEIVED alice:7=104");
        --depth;
        return 1;
    });
    model.sendTick();
    // The READ comes after the WRITE in the same tick, once the WRITE has returned.
    EXPECT_EQ(deepest, 1) << "no READ inside the WRITE";
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[0].find(" WRITE alice:7 "), std::string::npos);
    EXPECT_EQ(commands[1], "ALTER APPLICATION CVN000abcdef READ alice:7");
}

TEST_F(PeerLinkTest, NullRecordsAndOtherTypesAreNotQueued)
{
    openGate(7);
    std::vector<std::uint8_t> nullRecord(40);
    peerlink::writeRecordHeader(nullRecord.data(), peerlink::RECORD_TYPE_NULL, 0);
    std::vector<std::uint8_t> otherType = frameRecord(60);
    // Turns an ordinary frame record into type 7, which is not queued.
    peerlink::writeLe16(otherType.data() + peerlink::RECORD_TYPE_FIELD, 7);
    deliver("ALTER APPLICATION CVN000abcdef READ alice:7 " +
            hex(batchOf({nullRecord, otherType, frameRecord(60)})));
    EXPECT_EQ(drain(*downstream), std::vector<std::vector<std::uint8_t>>{frameRecord(60)});
    EXPECT_NE(log.find("receive NULL packet !\n"), std::string::npos);
}

TEST_F(PeerLinkTest, RecordRunningPastTheReceivedDataEndsTheBatch)
{
    openGate(7);
    std::vector<std::uint8_t> batch = batchOf({frameRecord(60), frameRecord(100, 1)});
    // Cutting one byte makes the second record's size run past the data, so parsing stops and
    // keeps just the first record.
    batch.resize(batch.size() - 1);
    deliver("ALTER APPLICATION CVN000abcdef READ alice:7 " + hex(batch));
    EXPECT_EQ(drain(*downstream), std::vector<std::vector<std::uint8_t>>{frameRecord(60)});
}

TEST_F(PeerLinkTest, ReadReplyForAnotherStreamIsNotDelivered)
{
    openGate(7);
    // Stream 71 is compared whole against 7 and does not match.
    deliver("ALTER APPLICATION CVN000abcdef READ alice:71 " + hex(batchOf({frameRecord(60)})));
    EXPECT_TRUE(drain(*downstream).empty());
}

TEST_F(PeerLinkTest, DownstreamTakesFramesOnlyBelowFiftyRecords)
{
    openGate(7);
    for (int i = 0; i < 49; ++i) {
        std::vector<std::uint8_t> record = frameRecord(60);
        ASSERT_EQ(downstream->enque(record.data(), record.size()), 1);
    }
    // The first record read fills the queue to 50; the second is refused and logged.
    deliver("ALTER APPLICATION CVN000abcdef READ alice:7 " +
            hex(batchOf({frameRecord(60, 1), frameRecord(60, 2)})));
    EXPECT_NE(log.find("A2AModel:eatherSendQue Full!\n"), std::string::npos);
    deliver("APPLICATION CVN000abcdef DATAGRAM alice:7 " + hex(frameRecord(60, 3)));
    EXPECT_NE(log.find("A2AModel:eatherSendQue Full(DATAGRAM)!\n"), std::string::npos);

    std::vector<std::vector<std::uint8_t>> queued = drain(*downstream);
    ASSERT_EQ(queued.size(), 50u);
    EXPECT_EQ(queued.back(), frameRecord(60, 1));
}

TEST_F(PeerLinkTest, DatagramsFromTheDestinationAreQueued)
{
    openGate(7);
    // bob is not the destination, so his DATAGRAM is dropped. alice's is queued even though stream
    // 3 is not the open 7, and one with no payload queues nothing.
    deliver("APPLICATION CVN000abcdef DATAGRAM bob:7 " + hex(frameRecord(60, 1)));
    deliver("APPLICATION CVN000abcdef DATAGRAM alice:3 " + hex(frameRecord(60, 2)));
    deliver("APPLICATION CVN000abcdef DATAGRAM alice:3");
    EXPECT_EQ(drain(*downstream), std::vector<std::vector<std::uint8_t>>{frameRecord(60, 2)});
    EXPECT_NE(log.find("A2AMODEL GET DATAGRAM usename=alice, id=3\n"), std::string::npos);
    EXPECT_NE(log.find("QUEING EATHERSENDQUE(DATAGRAM)!\n"), std::string::npos);
}

TEST_F(PeerLinkTest, FramesArrivingWhileTheBridgeIsStoppedAreDropped)
{
    openGate(7);
    // An empty STREAMS closes the gate, so the READ reply and DATAGRAM after it are dropped.
    deliver("APPLICATION CVN000abcdef STREAMS");
    deliver("ALTER APPLICATION CVN000abcdef READ alice:7 " + hex(batchOf({frameRecord(60)})));
    deliver("APPLICATION CVN000abcdef DATAGRAM alice:7 " + hex(frameRecord(60)));
    EXPECT_TRUE(drain(*downstream).empty());
}

TEST_F(PeerLinkTest, MessengerAnswersWithinTheWrite)
{
    openGate(7);
    queueUpstream(100, 60);
    // The messenger takes the data at once and says so before the command
    // returns; meanwhile the send timer fires in the waiting event loop.
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        commands.push_back(text);
        model.sendTick();
        deliver("APPLICATION CVN000abcdef SENDING ");
        return 1;
    });
    model.sendTick();
    // The WRITE is the only command, so the nested tick sent nothing, and the SENDING restored
    // sendReady.
    EXPECT_EQ(takeCommands().size(), 1u);
    EXPECT_EQ(model.sendReady, 1);
    model.sendTick();
    // With sendReady back at 1, the ten remaining records form a second WRITE rather than
    // DATAGRAMs.
    EXPECT_EQ(commandsStartingWith(kWrite).size(), 1u);
    EXPECT_TRUE(commandsStartingWith(kDatagram).empty());
}

TEST_F(PeerLinkTest, WriteFinishingDuringADatagramIsNotForgotten)
{
    openGate(7);
    queueUpstream(100, 60);
    model.sendTick();  // the WRITE of 50; 10 small records wait behind it
    takeCommands();
    // Over a real network the messenger confirms the WRITE whenever the far
    // side has it: here while the first of the datagrams is being sent.
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        commands.push_back(text);
        // takeCommands emptied the list, so the first command here is the first DATAGRAM; the
        // WRITE is confirmed during it.
        if (commands.size() == 1)
            deliver("APPLICATION CVN000abcdef SENDING ");
        return 1;
    });
    model.sendTick();
    // The confirmation outlives the rest of the tick: sendReady ends at 1 despite the DATAGRAMs
    // sent after it.
    EXPECT_EQ(model.sendReady, 1);
    queueUpstream(1000, 1);
    model.sendTick();
    EXPECT_EQ(commandsStartingWith(kWrite).size(), 1u);
}

TEST_F(PeerLinkTest, WriteTheMessengerRefusedDoesNotStallTheLink)
{
    openGate(7);
    queueUpstream(100, 60);
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        commands.push_back(text);
        return 0;
    });
    model.sendTick();
    // A refused WRITE leaves sendReady at 1, so the next tick writes again instead of waiting for
    // a SENDING.
    EXPECT_EQ(model.sendReady, 1);
    model.sendTick();
    EXPECT_EQ(commandsStartingWith(kWrite).size(), 2u);
}
