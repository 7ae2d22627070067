// The XMPP network on its own, between two accounts on a throw-away server
// (prosody and ejabberd), with recording cores that can refuse what they are
// offered.
#include "main_queue.h"
#include "messenger/xmpp/xmpp_network.h"
#include "xmpp_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace messenger {
namespace {

// Stands in for the messenger core and records what reaches it.
struct Core : NetworkEvents {
    void onLoggedIn(const std::string&) override { loggedIn = true; }
    void onLoggedOut(const std::string&) override { loggedIn = false; }
    void onContactAdded(const std::string&) override {}
    void onContactRemoved(const std::string&) override {}
    void onPresence(const std::string&, Presence presence) override { contactOnline = presence != Presence::Offline; }
    bool onStreamOffered(const std::string&, const std::string& application, const std::string&) override
    {
        offered.push_back(application);
        return acceptStreams;
    }
    bool onStreamData(const std::string&, const std::string&, const Bytes& data) override
    {
        if (data == refuse)
            return false;
        pieces.push_back(data);
        return true;
    }
    void onStreamClosed(const std::string&, const std::string&) override { ++closed; }
    void onDatagram(const std::string&, const std::string&, const Bytes& data) override { datagrams.push_back(data); }
    void onApplicationsChanged(const std::string& handle) override { changedBy.push_back(handle); }
    void onContactRequest(const std::string&) override {}

    bool loggedIn = false;
    bool contactOnline = false;
    bool acceptStreams = true;
    Bytes refuse = "none";  // the piece to refuse
    std::vector<std::string> offered;
    std::vector<Bytes> pieces;
    std::vector<Bytes> datagrams;
    std::vector<std::string> changedBy;  // contacts that told of new applications
    int closed = 0;
};

class XmppNetworkTest : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == ServerKind::Ejabberd) {
            server_ = &XmppServer::sharedEjabberd();
        } else {
            ownServer_ = std::make_unique<XmppServer>(GetParam());
            server_ = ownServer_.get();
        }
        server_->addUser("alice", "secret");
        server_->addUser("bob", "secret");
        server_->befriend("alice", "bob");
        alice_ = makeXmppNetwork(server_->account("alice@localhost", "secret"), queue_.post());
        bob_ = makeXmppNetwork(server_->account("bob@localhost", "secret"), queue_.post());
        alice_->start(aliceCore_);
        bob_->start(bobCore_);
        ASSERT_TRUE(queue_.runUntil([&] { return aliceCore_.contactOnline && bobCore_.contactOnline; }));
    }

    void TearDown() override
    {
        alice_.reset();
        bob_.reset();
        if (HasFailure())
            server_->keepFolder();
    }

    // Opens a stream from alice to bob's application; its result.
    std::optional<bool> open(const std::string& application, const std::string& id)
    {
        std::optional<bool> accepted;
        alice_->openStream("bob@localhost", application, id, [&](bool result) { accepted = result; });
        // Without a UDP path, only after ICE gave up.
        queue_.runUntil([&] { return accepted.has_value(); }, std::chrono::seconds(60));
        return accepted;
    }

    std::unique_ptr<XmppServer> ownServer_;
    XmppServer* server_ = nullptr;
    MainQueue queue_;
    Core aliceCore_;
    Core bobCore_;
    std::unique_ptr<Network> alice_;
    std::unique_ptr<Network> bob_;
};

TEST_P(XmppNetworkTest, AQueryTellsOnlyApplicationsTheAskerHasCreatedToo)
{
    alice_->publishApplications({"CVN000shared", "CVN000alices"});
    bob_->publishApplications({"CVN000shared", "CVN000bobs"});
    std::optional<std::vector<std::string>> names;
    alice_->queryApplications("bob@localhost", [&](std::vector<std::string> result) { names = result; });
    ASSERT_TRUE(queue_.runUntil([&] { return names.has_value(); }));
    EXPECT_EQ(*names, std::vector<std::string>{"CVN000shared"});

    names.reset();
    alice_->queryApplications("nobody@localhost", [&](std::vector<std::string> result) { names = result; });
    ASSERT_TRUE(queue_.runUntil([&] { return names.has_value(); }));
    EXPECT_TRUE(names->empty());
}

TEST_P(XmppNetworkTest, AStreamOpensOnlyToAnApplicationTheFarSideHasAndAccepts)
{
    alice_->publishApplications({"CVN000shared"});
    EXPECT_EQ(open("CVN000shared", "s1"), false);  // bob has not created it
    EXPECT_TRUE(bobCore_.offered.empty());

    bob_->publishApplications({"CVN000shared"});
    // Alice hears that bob's offer changed, without hearing what it is.
    ASSERT_TRUE(queue_.runUntil([&] { return !aliceCore_.changedBy.empty(); }));
    EXPECT_EQ(aliceCore_.changedBy, std::vector<std::string>{"bob@localhost"});
    bobCore_.acceptStreams = false;
    EXPECT_EQ(open("CVN000shared", "s2"), false);
    bobCore_.acceptStreams = true;
    EXPECT_EQ(open("CVN000shared", "s3"), true);
    EXPECT_EQ(bobCore_.offered, (std::vector<std::string>{"CVN000shared", "CVN000shared"}));
}

TEST_P(XmppNetworkTest, PiecesAndDatagramsArriveInOrderAndAClosedStreamTakesNoMore)
{
    alice_->publishApplications({"CVN000shared"});
    bob_->publishApplications({"CVN000shared"});
    ASSERT_EQ(open("CVN000shared", "s1"), true);

    std::vector<std::optional<bool>> taken(3);
    for (int i = 0; i < 3; ++i)
        alice_->sendStreamData("bob@localhost", "s1", "p" + std::to_string(i),
                               [&taken, i](bool result) { taken[i] = result; });
    alice_->sendDatagram("bob@localhost", "s1", Bytes("\0dg", 3));
    // The writer hears of its pieces on its own thread: before or after
    // the far side has them.
    ASSERT_TRUE(queue_.runUntil([&] { return !bobCore_.datagrams.empty() && taken[2].has_value(); }));
    EXPECT_EQ(taken, (std::vector<std::optional<bool>>{true, true, true}));
    EXPECT_EQ(bobCore_.pieces, (std::vector<Bytes>{"p0", "p1", "p2"}));
    EXPECT_EQ(bobCore_.datagrams, std::vector<Bytes>{Bytes("\0dg", 3)});

    // What was written before the close is read before the far side hears of it.
    alice_->sendStreamData("bob@localhost", "s1", "last", [](bool) {});
    alice_->closeStream("bob@localhost", "s1");
    ASSERT_TRUE(queue_.runUntil([&] { return bobCore_.closed == 1; }));
    EXPECT_EQ(bobCore_.pieces.back(), "last");
    EXPECT_EQ(aliceCore_.closed, 0);  // the closing side hears nothing
    std::optional<bool> late;
    alice_->sendStreamData("bob@localhost", "s1", "late", [&](bool result) { late = result; });
    ASSERT_TRUE(queue_.runUntil([&] { return late.has_value(); }));
    EXPECT_FALSE(*late);
}

TEST_P(XmppNetworkTest, ARefusedPieceEndsTheStreamOnBothSides)
{
    alice_->publishApplications({"CVN000shared"});
    bob_->publishApplications({"CVN000shared"});
    ASSERT_EQ(open("CVN000shared", "s1"), true);

    // All sent at once, so the later ones are on their way when bob's core
    // refuses "p2": taking them would leave a gap.
    bobCore_.refuse = "p2";
    for (int i = 0; i < 5; ++i)
        alice_->sendStreamData("bob@localhost", "s1", "p" + std::to_string(i), [](bool) {});
    ASSERT_TRUE(queue_.runUntil([&] { return aliceCore_.closed == 1 && bobCore_.closed == 1; }));
    EXPECT_EQ(bobCore_.pieces, (std::vector<Bytes>{"p0", "p1"}));
}

// No own address can send UDP (as behind a router that drops it): the stream
// still opens, through the server, and carries what is written in order.
TEST_P(XmppNetworkTest, WithoutAUdpPathTheStreamGoesThroughTheServer)
{
    for (auto* network : {&alice_, &bob_}) {
        Account account = server_->account(network == &alice_ ? "alice@localhost" : "bob@localhost", "secret");
        account.iceAddresses = {"192.0.2.77"};  // on no interface: no candidate at all
        network->reset();
        *network = makeXmppNetwork(account, queue_.post());
    }
    aliceCore_ = {};
    bobCore_ = {};
    alice_->start(aliceCore_);
    bob_->start(bobCore_);
    ASSERT_TRUE(queue_.runUntil([&] { return aliceCore_.contactOnline && bobCore_.contactOnline; }));
    alice_->publishApplications({"CVN000shared"});
    bob_->publishApplications({"CVN000shared"});
    ASSERT_EQ(open("CVN000shared", "s1"), true);

    const Bytes big(20000, 'x');  // more than one in-band chunk, but not long at the server's rate
    for (const Bytes& piece : {Bytes("first"), big, Bytes("last")})
        alice_->sendStreamData("bob@localhost", "s1", piece, [](bool) {});
    bob_->sendStreamData("alice@localhost", "s1", "back", [](bool) {});
    ASSERT_TRUE(queue_.runUntil([&] { return bobCore_.pieces.size() == 3 && aliceCore_.pieces.size() == 1; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(bobCore_.pieces, (std::vector<Bytes>{"first", big, "last"}));
    EXPECT_EQ(aliceCore_.pieces, std::vector<Bytes>{"back"});
}

INSTANTIATE_TEST_SUITE_P(Servers, XmppNetworkTest, ::testing::Values(ServerKind::Prosody, ServerKind::Ejabberd),
                         ServerName());

}  // namespace
}  // namespace messenger
