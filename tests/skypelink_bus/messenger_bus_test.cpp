// corvane-messenger in local mode, driven by bare clients on two private
// session buses.
#include "bus_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using bustest::BareClient;
using bustest::waitFor;

// The fixture runs a messenger with alice on bus A and bob on bus B, and points XDG_RUNTIME_DIR at
// a temporary folder so that it runs apart from the user's session. Each test begins only after
// both users have logged in.
class MessengerBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(busA_.running() && busB_.running());
        setenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8().constData(), 1);
        messenger_ = std::make_unique<bustest::Messenger>(
            std::vector<std::pair<QString, const bustest::PrivateBus*>>{{"alice", &busA_}, {"bob", &busB_}});
        // Bob is the second user, so his login line shows that both are ready.
        ASSERT_TRUE(waitFor([&] { return messenger_->output().contains("[bob] logged in as bob"); }))
            << messenger_->output().toStdString();
    }

    // Code 0 is the messenger's acceptance, and 2 its refusal, as the first test shows. Only a
    // last Attach of 0 counts.
    static bool attach(BareClient& client)
    {
        client.discover();
        return waitFor([&] { return !client.attaches.empty() && client.attaches.back() == 0; });
    }

    // Waits for a note that starts with `prefix` and takes the notes up to it.
    static QByteArray waitForNote(BareClient& client, const QByteArray& prefix)
    {
        QByteArray found;
        waitFor([&] {
            for (size_t i = 0; i < client.notes.size(); ++i)
                if (client.notes[i].startsWith(prefix)) {
                    found = client.notes[i];
                    // Erasing the match and everything before it means the next wait sees only
                    // later notes. On timeout nothing is erased and an empty array is returned.
                    client.notes.erase(client.notes.begin(), client.notes.begin() + i + 1);
                    return true;
                }
            return false;
        });
        return found;
    }

    // Members are destroyed in reverse order, so the messenger ends before its buses stop and the
    // runtime folder is removed last.
    QTemporaryDir runtime_;
    bustest::PrivateBus busA_;
    bustest::PrivateBus busB_;
    std::unique_ptr<bustest::Messenger> messenger_;
};

TEST_F(MessengerBus, SecondClientIsRefusedUntilTheFirstLeavesTheBus)
{
    BareClient first(busA_, "first");
    BareClient second(busA_, "second");
    ASSERT_TRUE(attach(first));

    second.discover();
    ASSERT_TRUE(waitFor([&] { return !second.attaches.empty(); }));
    EXPECT_EQ(second.attaches, std::vector<int>{2});
    second.messenger = first.messenger;
    // A refused client's command is answered with 0 and brings no note.
    EXPECT_EQ(second.command("SEARCH FRIENDS"), 0u);
    EXPECT_TRUE(second.notes.empty());

    first.leave();
    // Discover is repeated because the messenger may not yet have noticed that first has left.
    EXPECT_TRUE(waitFor([&] {
        second.discover();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return second.attaches.back() == 0;
    }));
    EXPECT_EQ(second.command("SEARCH FRIENDS"), 1u);
    ASSERT_FALSE(second.notes.empty());
    EXPECT_EQ(second.notes.back(), "USERS bob");
}

TEST_F(MessengerBus, AClientThatLeavesRightAfterItsDiscoverHoldsNoPlace)
{
    // Each client is gone before the messenger can answer it. The attach that follows must still
    // get 0 and no other code.
    for (int i = 0; i < 5; ++i) {
        BareClient gone(busA_, QString("gone%1").arg(i));
        gone.discover();
        gone.leave();
    }
    BareClient client(busA_, "client");
    EXPECT_TRUE(attach(client));
    EXPECT_EQ(client.attaches, std::vector<int>{0});
}

TEST_F(MessengerBus, A44KilobyteWriteArrivesWholeAndBadInputHarmsNothing)
{
    BareClient alice(busA_, "alice");
    BareClient bob(busB_, "bob");
    ASSERT_TRUE(attach(alice));
    ASSERT_TRUE(attach(bob));
    alice.notes.clear();
    bob.notes.clear();

    // Replies come within the call that asked for them.
    ASSERT_EQ(alice.command("CREATE APPLICATION CVN000spell"), 1u);
    EXPECT_EQ(alice.notes.back(), "CREATE APPLICATION CVN000spell");
    ASSERT_EQ(bob.command("CREATE APPLICATION CVN000spell"), 1u);
    ASSERT_EQ(alice.command("ALTER APPLICATION CVN000spell CONNECT bob"), 1u);
    EXPECT_EQ(waitForNote(alice, "APPLICATION CVN000spell STREAMS"), "APPLICATION CVN000spell STREAMS bob:1");
    EXPECT_EQ(waitForNote(bob, "APPLICATION CVN000spell STREAMS"), "APPLICATION CVN000spell STREAMS alice:1");

    // Each of the 45056 (44 × 1024) bytes becomes two hex digits, 90112 characters in all. This
    // matches the RECEIVED count of 45056 that bob sees later.
    QByteArray hex;
    for (int i = 0; i < 44 * 1024; ++i)
        hex += QByteArray::number(i % 256, 16).rightJustified(2, '0');
    ASSERT_EQ(alice.command("ALTER APPLICATION CVN000spell WRITE bob:1 " + hex), 1u);

    // Empty text, bad hex, an unknown stream, an unknown application and non-ASCII bytes must each
    // still return 1 and bring an ERROR note.
    for (const char* bad : {"", "ALTER APPLICATION CVN000spell WRITE bob:1 xyz", "ALTER APPLICATION CVN000spell READ bob:7",
                            "DELETE APPLICATION nothing", "\x01\xff garbage"}) {
        const size_t before = alice.notes.size();
        EXPECT_EQ(alice.command(bad), 1u);
        // The answer came within the call (beside, perhaps, the write's progress).
        EXPECT_TRUE(std::any_of(alice.notes.begin() + before, alice.notes.end(),
                                [](const QByteArray& note) { return note.startsWith("ERROR "); }))
            << bad;
    }

    EXPECT_EQ(waitForNote(bob, "APPLICATION CVN000spell RECEIVED"), "APPLICATION CVN000spell RECEIVED alice:1=45056");
    ASSERT_EQ(bob.command("ALTER APPLICATION CVN000spell READ alice:1"), 1u);
    // Reading gives back exactly the hex that alice wrote.
    EXPECT_EQ(bob.notes.back(), "ALTER APPLICATION CVN000spell READ alice:1 " + hex);
    EXPECT_EQ(waitForNote(alice, "APPLICATION CVN000spell SENDING"), "APPLICATION CVN000spell SENDING bob:1=45056");
    // Once the data has gone, a final SENDING with an empty list follows.
    EXPECT_EQ(waitForNote(alice, "APPLICATION CVN000spell SENDING"), "APPLICATION CVN000spell SENDING ");
}

}  // namespace

// The QCoreApplication has to exist before any D-Bus connection or event processing in the tests.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
