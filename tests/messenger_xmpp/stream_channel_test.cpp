// Two stream channels joined by an in-memory transport that can lose its
// way, be replaced, or change a byte on the way.
#include "messenger/xmpp/stream_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace messenger::xmpp {
namespace {

// Events of the fake transports, run when the test says so.
using Queue = std::deque<std::function<void()>>;

void runAll(Queue& queue)
{
    while (!queue.empty()) {
        auto task = std::move(queue.front());
        queue.pop_front();
        task();
    }
}

class FakeTransport final : public StreamTransport {
public:
    FakeTransport(Queue& queue, TransportEvents& events) : queue_(queue), events_(&events) {}
    void send(Bytes bytes, std::function<void()> accepted) override
    {
        if (tamperAt != std::string::npos && tamperAt < sent + bytes.size() && tamperAt >= sent)
            bytes[tamperAt - sent] ^= 0x01;
        sent += bytes.size();
        if (peer)
            queue_.push_back([peer = peer, bytes] { peer->deliver(bytes); });
        if (accepted)
            queue_.push_back(std::move(accepted));
    }
    void close() override { events_ = nullptr; }
    void up() { queue_.push_back([this] { if (events_) events_->onTransportUp("fake"); }); }
    void fail() { queue_.push_back([this] { if (events_) events_->onTransportFailed("gone"); }); }
    void deliver(const Bytes& bytes)
    {
        if (events_)
            events_->onTransportBytes(bytes);
    }

    FakeTransport* peer = nullptr;
    size_t sent = 0;
    size_t tamperAt = std::string::npos;  // the byte of the outgoing stream to flip

private:
    Queue& queue_;
    TransportEvents* events_;
};

// What one channel's handlers saw.
struct Seen {
    std::vector<std::string> events;  // "up", "P:…", "D:…", "end", "broken", "tampered"
};

std::unique_ptr<StreamChannel> channel(Seen& seen)
{
    StreamChannel::Handlers handlers;
    handlers.up = [&seen](const std::string&) { seen.events.push_back("up"); };
    handlers.piece = [&seen](Bytes piece) { seen.events.push_back("P:" + piece); };
    handlers.datagram = [&seen](Bytes datagram) { seen.events.push_back("D:" + datagram); };
    handlers.end = [&seen] { seen.events.push_back("end"); };
    handlers.broken = [&seen](const std::string&, bool tampered) {
        seen.events.push_back(tampered ? "tampered" : "broken");
    };
    return std::make_unique<StreamChannel>(std::move(handlers));
}

class StreamChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a_ = channel(seenA_);
        b_ = channel(seenB_);
        ASSERT_TRUE(a_->start(b_->publicKey(), true));
        ASSERT_TRUE(b_->start(a_->publicKey(), false));
    }

    // A pair of joined fake transports for the two channels.
    std::pair<FakeTransport*, FakeTransport*> join()
    {
        auto ta = std::make_unique<FakeTransport>(queue_, a_->transportEvents());
        auto tb = std::make_unique<FakeTransport>(queue_, b_->transportEvents());
        ta->peer = tb.get();
        tb->peer = ta.get();
        std::pair<FakeTransport*, FakeTransport*> both{ta.get(), tb.get()};
        a_->use(std::move(ta));
        b_->use(std::move(tb));
        return both;
    }

    Queue queue_;
    Seen seenA_, seenB_;
    std::unique_ptr<StreamChannel> a_, b_;
};

// The first transport never comes up (no UDP path); what was written
// meanwhile goes, whole and in order, over the one that replaces it.
TEST_F(StreamChannelTest, WhatWaitedForATransportGoesOverItsReplacement)
{
    auto [firstA, firstB] = join();
    int accepted = 0;
    a_->sendPiece("one", [&] { ++accepted; });
    a_->sendDatagram("dg");
    a_->sendPiece("two", [&] { ++accepted; });
    firstA->fail();
    firstB->fail();
    runAll(queue_);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(seenB_.events, (std::vector<std::string>{"broken"}));

    auto [secondA, secondB] = join();
    secondA->up();
    secondB->up();
    b_->sendPiece("back", nullptr);
    a_->sendEnd();
    runAll(queue_);
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(seenB_.events, (std::vector<std::string>{"broken", "up", "P:one", "D:dg", "P:two", "end"}));
    EXPECT_EQ(seenA_.events, (std::vector<std::string>{"broken", "up", "P:back"}));
}

// Whatever byte is changed on the way (the header, a length, a tag, the
// text), the receiver delivers nothing from there on and says so once.
TEST_F(StreamChannelTest, AChangedByteAnywhereEndsTheStream)
{
    // Offsets in A's outgoing bytes: 4-byte length + 24-byte header, then
    // the first sealed record (4-byte length, then 17 bytes of overhead and
    // "Pfirst"), then the second.
    const size_t header = 4 + 24, first = header + 4 + 17 + 6;
    const size_t offsets[] = {3, 4, 27, header + 3, header + 4, header + 10, first - 1, first + 5};
    for (const size_t offset : offsets) {
        SetUp();
        seenB_.events.clear();
        auto [ta, tb] = join();
        ta->tamperAt = offset;
        ta->up();
        tb->up();
        a_->sendPiece("first", nullptr);
        a_->sendPiece("second", nullptr);
        runAll(queue_);
        const bool firstIntact = offset >= first;
        std::vector<std::string> expected{"up"};
        if (firstIntact)
            expected.push_back("P:first");
        expected.push_back("tampered");
        EXPECT_EQ(seenB_.events, expected) << "byte " << offset;
        // Nothing is taken after the fault, even intact records.
        b_->transportEvents().onTransportBytes(Bytes(8, '\0'));
        EXPECT_EQ(seenB_.events, expected) << "byte " << offset;
    }
}

TEST_F(StreamChannelTest, AKeyThatIsNotAKeyIsRefused)
{
    Seen seen;
    auto c = channel(seen);
    EXPECT_FALSE(c->start("short", true));
    EXPECT_FALSE(c->start(std::string(32, '\0'), true));  // the all-zero point
}

}  // namespace
}  // namespace messenger::xmpp
