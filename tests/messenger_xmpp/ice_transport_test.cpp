// Two ICE transports of this process joined on loopback, their descriptions
// handed over directly: what one sends arrives whole and in order at the
// other, and each way of losing the path ends in a failure, not a hang.
#include "messenger/xmpp/ice_transport.h"

#include "main_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace messenger::xmpp {
namespace {

struct Recorder : TransportEvents {
    std::optional<std::string> path;
    Bytes bytes;
    std::optional<std::string> failure;
    void onTransportUp(const std::string& up) override { path = up; }
    void onTransportBytes(const Bytes& more) override { bytes += more; }
    void onTransportFailed(const std::string& reason) override { failure = reason; }
};

// Bytes no two offsets of which within a long run repeat in step, so a
// lost, doubled or moved block shows.
Bytes pattern(size_t size, unsigned seed)
{
    Bytes bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

class IceTransportTest : public ::testing::Test {
protected:
    std::unique_ptr<IceTransport> make(bool controlling, Recorder& events)
    {
        return std::make_unique<IceTransport>(controlling, std::vector<IceServer>{},
                                              std::vector<std::string>{"127.0.0.1"}, queue_.post(), events);
    }

    std::optional<IceDescription> gather(IceTransport& transport)
    {
        std::optional<IceDescription> description;
        transport.gather([&](IceDescription gathered) { description = std::move(gathered); });
        queue_.runUntil([&] { return description.has_value(); });
        return description;
    }

    // Both sides gathered and connected to each other.
    void join()
    {
        auto aDescription = gather(*a_);
        auto bDescription = gather(*b_);
        ASSERT_TRUE(aDescription && bDescription);
        ASSERT_FALSE(aDescription->candidates.empty());
        b_->connect(*aDescription);
        a_->connect(*bDescription);
        ASSERT_TRUE(queue_.runUntil([&] { return aEvents_.path && bEvents_.path; }));
    }

    MainQueue queue_;
    Recorder aEvents_, bEvents_;
    std::unique_ptr<IceTransport> a_ = make(true, aEvents_);
    std::unique_ptr<IceTransport> b_ = make(false, bEvents_);
};

TEST_F(IceTransportTest, ManyMegabytesArriveWholeAndInOrderBothWays)
{
    join();
    EXPECT_EQ(*aEvents_.path, "direct");
    EXPECT_EQ(*bEvents_.path, "direct");

    // In pieces as a stream writes them, far more than the send window.
    const Bytes toB = pattern(8'000'000, 1), toA = pattern(3'000'000, 2);
    size_t acceptedByA = 0, acceptedByB = 0;
    constexpr size_t piece = 40'000;
    for (size_t at = 0; at < toB.size(); at += piece)
        a_->send(toB.substr(at, piece), [&] { ++acceptedByA; });
    for (size_t at = 0; at < toA.size(); at += piece)
        b_->send(toA.substr(at, piece), [&] { ++acceptedByB; });
    ASSERT_TRUE(queue_.runUntil([&] { return bEvents_.bytes.size() >= toB.size() && aEvents_.bytes.size() >= toA.size(); },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(bEvents_.bytes == toB);
    EXPECT_TRUE(aEvents_.bytes == toA);
    EXPECT_EQ(acceptedByA, (toB.size() + piece - 1) / piece);
    EXPECT_EQ(acceptedByB, (toA.size() + piece - 1) / piece);
    EXPECT_FALSE(aEvents_.failure || bEvents_.failure);
}

TEST_F(IceTransportTest, BytesSentBeforeThePathIsUpGoOnceItIs)
{
    bool accepted = false;
    a_->send("early", [&] { accepted = true; });
    join();
    ASSERT_TRUE(queue_.runUntil([&] { return bEvents_.bytes == "early" && accepted; }));
}

// A closing transport sends nothing (the session's end travels through the
// server): this side learns from the path itself that the far one is gone.
TEST_F(IceTransportTest, AFarSideThatIsGoneEndsThePathHere)
{
    join();
    b_->close();
    ASSERT_TRUE(queue_.runUntil([&] { return aEvents_.failure.has_value(); }, std::chrono::seconds(60)));
}

TEST_F(IceTransportTest, AClosedTransportReportsNothingMore)
{
    join();
    bool accepted = false;
    b_->send("after", [] {});
    a_->send(Bytes(2'000'000, 'x'), [&] { accepted = true; });
    a_->close();
    // Whatever was under way, nothing of it reaches the closed side's owner.
    queue_.runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(aEvents_.bytes.empty());
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(aEvents_.failure);
}

// The far side's description names nothing that answers, or nothing usable.
TEST_F(IceTransportTest, WithoutAWorkingPairTheTransportFails)
{
    const IceDescription silent{"abcd", "0123456789abcdef01234567",
                                {{"1", 1, "udp", 2130706431, "127.0.0.1", 9, "host", "", 0}}};
    const IceDescription unusable{"abcd", "0123456789abcdef01234567",
                                  {{"1", 1, "udp", 1, "not an address", 5000, "host", "", 0},
                                   {"2", 2, "udp", 1, "127.0.0.1", 5000, "host", "", 0},
                                   {"3", 1, "tcp", 1, "127.0.0.1", 5000, "host", "", 0},
                                   {"4", 1, "udp", 1, "127.0.0.1", 70000, "host", "", 0},
                                   {"5", 1, "udp", 1, "127.0.0.1", 5000, "alien", "", 0}}};
    for (const IceDescription& remote : {silent, unusable}) {
        Recorder events;
        auto transport = make(true, events);
        ASSERT_TRUE(gather(*transport));
        transport->connect(remote);
        EXPECT_TRUE(queue_.runUntil([&] { return events.failure.has_value(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(events.path);
    }
}

TEST_F(IceTransportTest, WithoutAnAddressToStartFromThereAreNoCandidates)
{
    Recorder events;
    IceTransport transport(true, {}, {"192.0.2.77"}, queue_.post(), events);
    bool gathered = false;
    transport.gather([&](IceDescription) { gathered = true; });
    EXPECT_TRUE(queue_.runUntil([&] { return events.failure.has_value(); }));
    EXPECT_FALSE(gathered);
}

}  // namespace
}  // namespace messenger::xmpp
