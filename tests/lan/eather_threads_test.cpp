#include "lan/eather.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "rewrite/adjust_cache.h"
#include "tests/lan/lan_fixture.h"
#include "tests/lan/log_capture.h"
#include "tests/lan/test_frames.h"
#include "tests/lan/test_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace testframes;

namespace {

const char* const PEER = "192.168.1.200";
const char* const OWN = "192.168.1.2";
const char* const HOST = "192.168.1.3";

Bytes udp(const Mac& to, const Mac& from, const char* source, const char* destination, const std::string& payload)
{
    return withMacs(udpFrame(source, destination, payload), to, from);
}

// Frames that the bridge may forward carry a tag in one byte behind the
// datagram, where the bridge reads and changes nothing.
Bytes tagged(Bytes frame, std::uint8_t tag)
{
    frame.push_back(tag);
    return frame;
}

std::uint8_t tagOf(const Bytes& frame)
{
    return frame.empty() ? 0 : frame.back();
}

Bytes recordOf(const Bytes& frame, std::uint16_t type = peerlink::RECORD_TYPE_FRAME)
{
    Bytes record(peerlink::RECORD_HEADER_LENGTH + frame.size());
    peerlink::writeRecordHeader(record.data(), type, static_cast<std::uint16_t>(frame.size()));
    std::memcpy(record.data() + peerlink::RECORD_HEADER_LENGTH, frame.data(), frame.size());
    return record;
}

// The bridge on the test LAN with the peer address 192.168.1.200.
class BridgeOnLan : public BridgeTestLan {
protected:
    void SetUp() override
    {
        BridgeTestLan::SetUp();
        if (HasFatalFailure())
            return;
        eather->hooks.peerAddress = [] { return address(PEER); };
    }

    void startBridge()
    {
        ASSERT_EQ(eather->openSelectedAdapter(), 1);
        eather->startThreads();
    }

    // Takes records out of the upstream queue until one carries `lastTag`
    // (or 5 s pass); returns the frames of all records taken.
    std::vector<Bytes> upstreamUntil(std::uint8_t lastTag)
    {
        std::vector<Bytes> frames;
        std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (!eather->upstreamQue->deque(slot.data())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            EXPECT_EQ(peerlink::recordType(slot.data()), peerlink::RECORD_TYPE_FRAME);
            const std::uint8_t* frame = peerlink::recordFrame(slot.data());
            frames.emplace_back(frame, frame + peerlink::recordDataLength(slot.data()));
            if (tagOf(frames.back()) == lastTag)
                break;
        }
        return frames;
    }

    void queueDownstream(const Bytes& record)
    {
        ASSERT_EQ(eather->downstreamQue->enque(record.data(), record.size()), 1);
    }

    Bytes hostReceivesFrom(std::uint8_t tag)
    {
        return host->receive([&](const Bytes& f) { return sourceMac(f) == taggedMac(tag); }, 3000);
    }
};

}  // namespace

// Only this PC is joined to the peer: what it sends to the peer address, its
// ARP for it and its own broadcasts go across; frames of other hosts stay on
// the LAN, also when they are for the peer address.
TEST_F(BridgeOnLan, ForwardsWhatThisPcMeansForThePeerAndNothingElse)
{
    enum From { THIS_PC, OTHER_HOST };
    struct Case {
        const char* what;
        From from;
        Bytes frame;
        bool forwarded;
    };
    const Mac other = taggedMac(1);
    Bytes ipv6 = ethernetFrame(BROADCAST, pc->mac, 0x86dd, 70);
    ipv6[14] = 0x60;
    putAddress(ipv6, 30, PEER);  // where an IPv4 destination would stand
    Bytes truncated = ethernetFrame(host->mac, pc->mac, 0x0800, 30);
    truncated[14] = 0x45;
    auto arp = [](std::uint16_t operation, const char* target, const Mac& ethernet, const Mac& sender) {
        Bytes frame = withMacs(arpFrame(operation, OWN, target), BROADCAST, ethernet);
        std::memcpy(&frame[22], sender.data(), 6);
        return frame;
    };

    const Case cases[] = {
        {"to the peer from this PC", THIS_PC, udp(host->mac, pc->mac, OWN, PEER, "a"), true},
        {"to the peer from this PC, any source address", THIS_PC, udp(host->mac, pc->mac, "10.7.7.7", PEER, "b"), true},
        {"to the peer from another host", OTHER_HOST, udp(pc->mac, other, HOST, PEER, "c"), false},
        {"to another host", THIS_PC, udp(host->mac, pc->mac, OWN, HOST, "d"), false},
        {"ARP request of this PC for the peer", THIS_PC, arp(1, PEER, pc->mac, pc->mac), true},
        {"ARP reply of this PC to the peer", THIS_PC, arp(2, PEER, pc->mac, pc->mac), true},
        {"ARP request of another host for the peer", OTHER_HOST, arp(1, PEER, other, other), false},
        {"ARP for the peer naming another host's hardware", THIS_PC, arp(1, PEER, pc->mac, other), false},
        {"ARP request of this PC for another host", THIS_PC, arp(1, "192.168.1.9", pc->mac, pc->mac), false},
        {"own broadcast", THIS_PC, udp(BROADCAST, pc->mac, OWN, "255.255.255.255", "f"), true},
        {"own directed broadcast", THIS_PC, udp(BROADCAST, pc->mac, OWN, "192.168.1.255", "g"), true},
        {"broadcast from this PC's address by another host", OTHER_HOST, udp(BROADCAST, other, OWN, "255.255.255.255", "h"), false},
        {"foreign broadcast", OTHER_HOST, udp(BROADCAST, other, HOST, "255.255.255.255", "i"), false},
        {"foreign directed broadcast", OTHER_HOST, udp(BROADCAST, other, HOST, "192.168.1.255", "j"), false},
        {"IPv6", THIS_PC, ipv6, false},
        {"IPv4 header cut short", THIS_PC, truncated, false},
    };
    LogCapture log;
    startBridge();
    std::uint8_t tag = 0;
    for (const Case& c : cases)
        (c.from == THIS_PC ? pc : host)->send(tagged(c.frame, ++tag));
    const std::uint8_t last = 0x7f;
    pc->send(tagged(udp(host->mac, pc->mac, OWN, PEER, "last"), last));

    const std::vector<Bytes> upstream = upstreamUntil(last);
    ASSERT_FALSE(upstream.empty());
    ASSERT_EQ(tagOf(upstream.back()), last) << "the last frame never reached the queue";
    tag = 0;
    for (const Case& c : cases) {
        const Bytes expected = tagged(c.frame, ++tag);
        const Bytes* found = nullptr;
        for (const Bytes& f : upstream)
            if (tagOf(f) == tag)
                found = &f;
        EXPECT_EQ(found != nullptr, c.forwarded) << c.what;
        if (found) {
            EXPECT_EQ(*found, expected) << c.what << ": forwarded as captured";
        }
    }
    // The other hosts' frames for the peer are counted; the first is logged.
    EXPECT_EQ(eather->otherHostsFrames, 3u);
    EXPECT_TRUE(log.contains("EATHER: frames of other hosts for the peer address stay on the LAN "
                             "(first from 02:00:00:00:5e:01)\n"))
        << log.seen();
}

// This PC's acknowledgements on a connection whose text the downstream
// rewrite lengthened go to the peer shifted back.
TEST_F(BridgeOnLan, ShiftsAcknowledgementsBackBeforeForwarding)
{
    startBridge();
    // The peer's FTP server 21 -> LAN client 40001 got 5 bytes longer after sequence 1000.
    eather->adjustCache->setAdjust(40001, 21, 1000, 5);
    Bytes ack = withMacs(tcpFrame(OWN, PEER, 40001, 21, 7, ""), host->mac, pc->mac);
    ack[34 + 8] = 0, ack[34 + 9] = 0, ack[34 + 10] = 0x07, ack[34 + 11] = 0xd0;  // acknowledges 2000
    ack[34 + 13] = 0x10;                                                     // ACK
    fixTransportChecksum(ack);
    pc->send(tagged(ack, 1));

    const std::vector<Bytes> upstream = upstreamUntil(1);
    ASSERT_FALSE(upstream.empty());
    Bytes forwarded = upstream.back();
    ASSERT_EQ(tagOf(forwarded), 1);
    forwarded.pop_back();
    EXPECT_EQ(be32(forwarded, 34 + 8), 1995u);
    EXPECT_TRUE(transportChecksumValid(forwarded));
}

TEST_F(BridgeOnLan, WritesFramesFromThePeerRewrittenWithValidChecksums)
{
    LogCapture log;
    startBridge();
    queueDownstream(recordOf(udp(host->mac, taggedMac(1), "10.0.0.9", "10.0.0.1", "from the peer")));
    queueDownstream(recordOf(withMacs(tcpFrame("10.0.0.9", "10.0.0.1", 5001, 5002, 1, "segment"), host->mac, taggedMac(2))));
    queueDownstream(recordOf(udp(BROADCAST, taggedMac(3), "10.0.0.9", "255.255.255.255", "all")));
    queueDownstream(recordOf(withMacs(arpFrame(2, "10.0.0.9", "10.0.0.1"), host->mac, taggedMac(4))));
    queueDownstream(recordOf(udp(host->mac, taggedMac(5), "10.0.0.9", "10.0.0.1", "null"),
                             peerlink::RECORD_TYPE_NULL));
    queueDownstream(recordOf(udp(host->mac, taggedMac(6), "10.0.0.9", "10.0.0.1", "after")));

    for (std::uint8_t tag : {1, 2}) {
        const Bytes frame = hostReceivesFrom(tag);
        ASSERT_FALSE(frame.empty()) << int(tag);
        EXPECT_EQ(addressAt(frame, 26), address(PEER));
        EXPECT_EQ(addressAt(frame, 30), address(OWN));
        EXPECT_TRUE(ipChecksumValid(frame)) << int(tag);
        EXPECT_TRUE(transportChecksumValid(frame)) << int(tag);
    }
    const Bytes broadcast = hostReceivesFrom(3);
    ASSERT_FALSE(broadcast.empty());
    EXPECT_EQ(addressAt(broadcast, 26), address(PEER));
    EXPECT_EQ(addressAt(broadcast, 30), address("255.255.255.255"));
    EXPECT_TRUE(transportChecksumValid(broadcast));

    const Bytes reply = hostReceivesFrom(4);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(addressAt(reply, 28), address(PEER));
    EXPECT_EQ(addressAt(reply, 38), address(OWN));

    const Bytes next = host->receive(
        [](const Bytes& f) { return sourceMac(f) == taggedMac(5) || sourceMac(f) == taggedMac(6); }, 3000);
    EXPECT_EQ(sourceMac(next), taggedMac(6)) << "a record of another type is not written";
    EXPECT_TRUE(log.contains("PACKET TYPE ERROR\n"));
}

// A record whose header claims more frame bytes than a queue slot holds must
// not make the send thread read past what was queued.
TEST_F(BridgeOnLan, DropsRecordThatClaimsMoreThanASlot)
{
    LogCapture log;
    startBridge();
    Bytes record = recordOf(udp(host->mac, taggedMac(1), "10.0.0.9", "10.0.0.1", "liar"));
    peerlink::writeLe16(record.data() + peerlink::RECORD_DATA_LENGTH_FIELD, 65000);
    queueDownstream(record);
    queueDownstream(recordOf(udp(host->mac, taggedMac(2), "10.0.0.9", "10.0.0.1", "honest")));

    EXPECT_FALSE(hostReceivesFrom(2).empty());
    EXPECT_TRUE(log.contains("EATHER: record of bad length dropped\n"));
}

TEST_F(BridgeOnLan, StopsPromptlyWhenTheAdapterNeverOpened)
{
    LogCapture log;
    eather->startThreads();
    queueDownstream(recordOf(udp(host->mac, taggedMac(1), HOST, OWN, "x")));
    while (eather->downstreamQue->headSize() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    eather->stopThreads();

    EXPECT_FALSE(eather->threadsExist());
    const std::string seen = log.seen();
    EXPECT_NE(seen.find("Thread:Recv Fatal Error exit thread \n"), std::string::npos);
    EXPECT_NE(seen.find("EATHER:Send() not opened\nThread:Send Fatal Error \n"), std::string::npos);
    EXPECT_NE(seen.find("スレッド終了を検知しました\n"), std::string::npos);
    EXPECT_EQ(eather->recvRunning, 0);
    EXPECT_EQ(eather->sendRunning, 0);
    EXPECT_EQ(eather->pingRunning, 0);
}

TEST_F(BridgeOnLan, StartAndStopOrderAndRegistration)
{
    LogCapture log;
    std::vector<std::string> calls;
    eather->hooks.setEatherObject = [&](EATHER* e) { calls.push_back(e == eather.get() ? "set" : "set other"); };
    eather->hooks.resetEatherObject = [&] { calls.push_back("reset"); };
    startBridge();
    EXPECT_EQ(eather->peerAddress, address(PEER));
    eather->stopThreads();

    EXPECT_EQ(calls, (std::vector<std::string>{"set", "reset"}));
    const std::string seen = log.seen();
    // The ping thread reports running only after half a second, so on a busy
    // machine its start may be logged as failed; the pumps report at once.
    const char* order[] = {"受信スレッドを作成しました\n", "送信スレッドを作成しました\n", "PINGスレッド",
                           "スレッド終了を指示\n", "スレッド終了を検知しました\n"};
    std::size_t at = 0;
    for (const char* line : order) {
        at = seen.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line;
    }
    // Every worker has ended before the stop reports it.
    const std::size_t ordered = seen.find("スレッド終了を指示\n");
    for (const char* end : {"Recv-Thread end\n", "Send-Thread end\n", "Ping-Thread end\n"}) {
        const std::size_t ended = seen.find(end, ordered);
        EXPECT_TRUE(ended != std::string::npos && ended < at) << end << seen;
    }
    // The adapter was closed by the stop.
    EXPECT_EQ(eather->closeAdapter(), 0);
}

// Foreign traffic faster than the read time-out must not hold a receive pass
// open: the stop is looked at between frames.
TEST_F(BridgeOnLan, StopsWhileTheLanIsBusyWithOtherHostsTraffic)
{
    startBridge();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const Bytes frame = udp(pc->mac, taggedMac(1), HOST, "192.168.1.9", "not for the peer");
        while (flooding)
            host->send(frame);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    eather->stopThreads();
    flooding = false;
    flood.join();
    EXPECT_FALSE(eather->threadsExist());
}

// The GATE may report the stream again while it is open: the running workers
// and the open adapter are kept (no second set of workers, nothing lost), only
// the peer address is taken anew. After a stop, a start makes new workers.
TEST(EatherControl, SecondStartKeepsTheRunningBridge)
{
    TestNetwork network;
    ASSERT_TRUE(network.shell("netns_lan \"$PREFIX\""));
    PacketSocket host(network, "-host", "lan0");
    network.enter("-pc");
    LogCapture log;

    EATHER_CONTROL& control = EATHER_CONTROL::instance();
    EATHER* eather = control.getEather();
    while (std::strcmp(eather->getAdapterName(eather->getSelectedAdapter()), "lan0") != 0)
        ASSERT_NE(eather->nextAdapter(), 0) << "lan0 not listed";
    std::atomic<std::uint32_t> peer{address(PEER)};
    std::atomic<int> registered{0};
    EATHER_HOOKS hooks;
    hooks.peerAddress = [&] { return peer.load(); };
    hooks.setEatherObject = [&](EATHER*) { ++registered; };
    hooks.resetEatherObject = [&] { --registered; };
    control.setHooks(hooks);

    auto send = [&](std::uint8_t tag) {
        const Bytes record = recordOf(udp(host.mac, taggedMac(tag), "10.0.0.9", "10.0.0.1", "x"));
        ASSERT_EQ(eather->downstreamQue->enque(record.data(), record.size()), 1);
    };
    auto arrives = [&](std::uint8_t tag) {
        return !host.receive([&](const Bytes& f) { return sourceMac(f) == taggedMac(tag); }, 3000).empty();
    };

    control.start();
    send(1);
    peer = address("192.168.1.201");
    control.start();
    send(2);
    EXPECT_TRUE(arrives(1));
    EXPECT_TRUE(arrives(2));
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(eather->peerAddress, address("192.168.1.201"));
    EXPECT_TRUE(log.contains("EATHER: start while the threads run, kept them\n"));

    control.stop();
    EXPECT_FALSE(eather->threadsExist());
    EXPECT_EQ(registered, 0);

    control.start();
    send(3);
    EXPECT_TRUE(arrives(3));
    control.stop();
    EXPECT_FALSE(eather->threadsExist());
}
