/*
 * Tests application-to-application streams between two attached users, alice and bob, through the
 * session's text commands. command() gives a user's direct replies, and later() and seen() give
 * notes arriving afterwards. Several tests call seen() only to discard pending notes, so that the
 * next check starts empty. Streams are named after the far user with a number, and the tests probe
 * the per-contact stream, byte and piece bounds and the unread timeout through Applications'
 * constants.
 */
#include "messenger/applications.h"
#include "users_fixture.h"

#include <string>

namespace messenger {
namespace {

constexpr const char* app = "CVN000spell1";

class Ap2ap : public UsersFixture {
protected:
    void SetUp() override
    {
        addAttachedUser("alice");
        addAttachedUser("bob");
    }

    // Both create the application and alice connects to bob: stream alice
    // sees as "bob:1" and bob as "alice:1".
    void openStream()
    {
        // Both users must create the application before CONNECT; otherwise the stream list stays
        // empty, as a later test shows.
        command("alice", std::string("CREATE APPLICATION ") + app);
        command("bob", std::string("CREATE APPLICATION ") + app);
        command("alice", std::string("ALTER APPLICATION ") + app + " CONNECT bob");
        // Runs the queued work so the stream exists on both sides. The seen() calls then drop the
        // resulting notes.
        runQueue();
        seen("alice");
        seen("bob");
    }

    std::string alter(const std::string& rest) { return std::string("ALTER APPLICATION ") + app + " " + rest; }
    std::string note(const std::string& rest) { return std::string("APPLICATION ") + app + " " + rest; }
};

TEST_F(Ap2ap, WholeDialogueBetweenTwoUsers)
{
    const std::string create = std::string("CREATE APPLICATION ") + app;
    EXPECT_EQ(command("alice", create), Notes{create});
    EXPECT_EQ(command("bob", create), Notes{create});
    // Alice's client hears at once that bob can be connected now.
    EXPECT_EQ(later("alice"), Notes{note("CONNECTABLE bob")});

    // GET ... CONNECTABLE gives no direct reply; the answer arrives as a later note.
    EXPECT_EQ(command("alice", std::string("GET APPLICATION ") + app + " CONNECTABLE"), Notes{});
    EXPECT_EQ(later("alice"), Notes{note("CONNECTABLE bob")});
    command("bob", std::string("GET APPLICATION ") + app + " CONNECTABLE");
    EXPECT_EQ(later("bob"), Notes{note("CONNECTABLE alice")});

    EXPECT_EQ(command("alice", alter("CONNECT bob")), (Notes{alter("CONNECT bob"), note("CONNECTING bob")}));
    EXPECT_EQ(later("alice"), Notes{note("STREAMS bob:1")});
    EXPECT_EQ(seen("bob"), Notes{note("STREAMS alice:1")});

    // These are 18 hex digits, so SENDING and RECEIVED both report 18 / 2 = 9 bytes.
    const std::string hex = "0100000028000000" "0a0b0c0d" "ff";
    EXPECT_EQ(command("alice", alter("WRITE bob:1 " + hex)),
              (Notes{alter("WRITE bob:1"), note("SENDING bob:1=" + std::to_string(hex.size() / 2))}));
    EXPECT_EQ(later("bob"), Notes{note("RECEIVED alice:1=" + std::to_string(hex.size() / 2))});
    // An empty SENDING list means bob's side now holds all 9 bytes, even though bob has not read
    // them yet.
    EXPECT_EQ(seen("alice"), Notes{note("SENDING ")});
    // READ returns the data in the reply itself.
    EXPECT_EQ(command("bob", alter("READ alice:1")), Notes{alter("READ alice:1 " + hex)});

    EXPECT_EQ(command("bob", alter("DATAGRAM alice:1 00ff10")), Notes{alter("DATAGRAM alice:1")});
    EXPECT_EQ(later("alice"), Notes{note("DATAGRAM bob:1 00ff10")});

    // Disconnecting ends the stream on both sides, so each STREAMS list becomes empty.
    EXPECT_EQ(command("bob", alter("DISCONNECT alice:1")), (Notes{alter("DISCONNECT alice:1"), note("STREAMS ")}));
    EXPECT_EQ(later("alice"), Notes{note("STREAMS ")});

    const std::string remove = std::string("DELETE APPLICATION ") + app;
    EXPECT_EQ(command("alice", remove), Notes{remove});
    // Once alice deletes the application, bob is told that nobody offers it.
    EXPECT_EQ(later("bob"), Notes{note("CONNECTABLE ")});
    command("bob", std::string("GET APPLICATION ") + app + " CONNECTABLE");
    EXPECT_EQ(later("bob"), Notes{note("CONNECTABLE ")});
}

TEST_F(Ap2ap, OnlyAChangeOfTheFarSidesApplicationsIsToldUnasked)
{
    const std::string create = std::string("CREATE APPLICATION ") + app;
    command("alice", create);
    command("alice", "CREATE APPLICATION CVN000other");
    EXPECT_EQ(later("alice"), Notes{});
    command("bob", create);
    // For each of alice's applications, who offers it now.
    EXPECT_EQ(later("alice"), (Notes{"APPLICATION CVN000other CONNECTABLE ", note("CONNECTABLE bob")}));
    command("bob", create);  // again: nothing changed
    EXPECT_EQ(later("alice"), Notes{});
    users_.at("bob")->session->clientGone(":bob");  // its applications go with it
    EXPECT_EQ(later("alice"), (Notes{"APPLICATION CVN000other CONNECTABLE ", note("CONNECTABLE ")}));
}

TEST_F(Ap2ap, EachReadReturnsExactlyOneWriteInOrder)
{
    openStream();
    // Writes of 1, 2, 3 and 2 bytes. Only one RECEIVED note comes before bob reads.
    const Notes writes = {"00", "0102", "a0b0c0", "ABCD"};
    for (const auto& hex : writes)
        command("alice", alter("WRITE bob:1 " + hex));
    EXPECT_EQ(later("bob"), Notes{note("RECEIVED alice:1=1")});

    // Each READ takes exactly one write, and its reply carries a RECEIVED note with the size of
    // the next waiting piece: 2, then 3, then 2.
    EXPECT_EQ(command("bob", alter("READ alice:1")), (Notes{alter("READ alice:1 00"), note("RECEIVED alice:1=2")}));
    EXPECT_EQ(command("bob", alter("READ alice:1")),
              (Notes{alter("READ alice:1 0102"), note("RECEIVED alice:1=3")}));
    EXPECT_EQ(command("bob", alter("READ alice:1")),
              (Notes{alter("READ alice:1 a0b0c0"), note("RECEIVED alice:1=2")}));
    // Data comes back as lowercase hex whatever case it was written in.
    EXPECT_EQ(command("bob", alter("READ alice:1")), Notes{alter("READ alice:1 abcd")});
    // Once the queue is empty, READ answers with error 9.
    EXPECT_EQ(command("bob", alter("READ alice:1")), Notes{"ERROR 9 Nothing to read"});
}

TEST_F(Ap2ap, SendingEndsOnlyWhenTheFarSideHasTakenEveryWrite)
{
    openStream();
    command("alice", alter("WRITE bob:1 aa"));
    // The count 3 is the bytes bob has not yet taken (1 from aa plus 2 from bbbb). It falls to 2
    // when aa is delivered, and the list empties after bbbb.
    EXPECT_EQ(command("alice", alter("WRITE bob:1 bbbb")), (Notes{alter("WRITE bob:1"), note("SENDING bob:1=3")}));
    EXPECT_EQ(later("alice"), (Notes{note("SENDING bob:1=2"), note("SENDING ")}));
}

TEST_F(Ap2ap, BadInputIsAnsweredWithAnErrorAndLosesNoData)
{
    openStream();
    // A delivered but unread 2-byte write sets up the final check that errors lose no data.
    command("alice", alter("WRITE bob:1 0102"));
    runQueue();
    seen("bob");

    // maxCommandBytes hex digits plus the command prefix exceed the command limit.
    const std::string tooLong = alter("WRITE bob:1 " + std::string(Session::maxCommandBytes, '0'));
    // The cases run as bob, so streams are named alice:n. alice:0 and alice:x are syntax errors,
    // while alice:2 is well formed but unknown; abc fails as hex because its length is odd.
    const struct {
        std::string text;
        std::string reply;
    } cases[] = {
        {"", "ERROR 1 Unknown command"},
        {"HELLO THERE", "ERROR 1 Unknown command"},
        {"CREATE APPLICATION", "ERROR 2 Invalid command syntax"},
        {"CREATE WIDGET x", "ERROR 2 Invalid command syntax"},
        {"DELETE APPLICATION nosuch", "ERROR 5 Unknown application"},
        {"GET APPLICATION nosuch CONNECTABLE", "ERROR 5 Unknown application"},
        {"ALTER APPLICATION nosuch READ alice:1", "ERROR 5 Unknown application"},
        {alter("FLY alice:1"), "ERROR 2 Invalid command syntax"},
        {alter("READ alice"), "ERROR 2 Invalid command syntax"},
        {alter("READ alice:x"), "ERROR 2 Invalid command syntax"},
        {alter("READ alice:0"), "ERROR 2 Invalid command syntax"},
        {alter("READ alice:2"), "ERROR 6 Unknown stream"},
        {alter("READ carol:1"), "ERROR 6 Unknown stream"},
        {alter("WRITE alice:1"), "ERROR 2 Invalid command syntax"},
        {alter("WRITE alice:1 abc"), "ERROR 7 Invalid hex data"},
        {alter("WRITE alice:1 zz"), "ERROR 7 Invalid hex data"},
        {alter("DATAGRAM alice:1 0g"), "ERROR 7 Invalid hex data"},
        {tooLong, "ERROR 8 Data too large"},
        {alter("CONNECT carol"), "ERROR 3 Unknown user"},
        {"GET USER carol ONLINESTATUS", "ERROR 3 Unknown user"},
        {"GET USER bob", "ERROR 2 Invalid command syntax"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command("bob", c.text), Notes{c.reply}) << c.text.substr(0, 60);

    // The stream still has its data, and still carries more.
    EXPECT_EQ(command("bob", alter("READ alice:1")), Notes{alter("READ alice:1 0102")});
    command("alice", alter("WRITE bob:1 03"));
    EXPECT_EQ(later("bob"), Notes{note("RECEIVED alice:1=1")});
}

TEST_F(Ap2ap, ConnectingToAUserWithoutTheApplicationListsNoStream)
{
    command("alice", std::string("CREATE APPLICATION ") + app);
    command("alice", alter("CONNECT bob"));
    // Bob never created the application, so alice's list is empty and bob hears nothing.
    EXPECT_EQ(later("alice"), Notes{note("STREAMS ")});
    EXPECT_EQ(seen("bob"), Notes{});
}

TEST_F(Ap2ap, StreamsEndWhenTheFarClientLeavesOrTheContactGoesOffline)
{
    openStream();
    // When client :bob goes, bob's streams and his offer of the application go with it.
    users_.at("bob")->session->clientGone(":bob");
    EXPECT_EQ(later("alice"), (Notes{note("STREAMS "), note("CONNECTABLE ")}));

    // The gone client can no longer run commands.
    EXPECT_FALSE(users_.at("bob")->session->command(":bob", "SEARCH FRIENDS"));
    users_.at("bob")->session->discover(":bob2");
    runQueue();
    ASSERT_TRUE(users_.at("bob")->session->command(":bob2", std::string("CREATE APPLICATION ") + app));
    command("alice", alter("CONNECT bob"));
    // The new stream is numbered 2; the number 1 is not reused.
    EXPECT_EQ(later("alice"), (Notes{note("STREAMS bob:2"), note("CONNECTABLE bob")}));

    removeUser("bob");
    // Removing the user ends the stream and sends an OFFLINE note, after which CONNECT answers
    // with error 4.
    EXPECT_EQ(later("alice"), (Notes{note("STREAMS "), "USER bob ONLINESTATUS OFFLINE"}));
    EXPECT_EQ(command("alice", alter("CONNECT bob")), Notes{"ERROR 4 User is not online"});
}

TEST_F(Ap2ap, ARecipientThatNeverReadsEndsTheStreamInsteadOfGrowing)
{
    openStream();
    // The loop makes maxQueuedPieces + 1 writes that bob never reads. The one past the bound
    // closes the stream on both sides instead of queuing more.
    for (size_t i = 0; i <= Applications::maxQueuedPieces; ++i)
        command("alice", alter("WRITE bob:1 00"));
    runQueue();
    const Notes alice = seen("alice");
    ASSERT_FALSE(alice.empty());
    EXPECT_EQ(alice.back(), note("STREAMS "));
    EXPECT_EQ(seen("bob").back(), note("STREAMS "));
}

TEST_F(Ap2ap, AContactOpensOnlyAFewStreamsToOneApplication)
{
    openStream();
    // Together with the stream from openStream, this opens maxStreamsPerContact streams; the
    // expected list below shows four.
    for (size_t i = 1; i < Applications::maxStreamsPerContact; ++i)
        command("alice", alter("CONNECT bob"));
    runQueue();
    seen("alice");
    // One more is refused by bob's side; alice's list stays as it was.
    const Notes before = seen("bob");
    command("alice", alter("CONNECT bob"));
    EXPECT_EQ(later("alice"), Notes{note("STREAMS bob:1 bob:2 bob:3 bob:4")});
    // Bob gets no note, because his side refused the extra stream.
    EXPECT_EQ(seen("bob"), Notes{});
}

TEST_F(Ap2ap, BytesHeldForOneContactAreBoundedAcrossItsStreams)
{
    openStream();
    command("alice", alter("CONNECT bob"));
    command("alice", alter("CONNECT bob"));
    runQueue();
    // Two streams filled to their own bound hold all that alice may have
    // waiting at bob's; the first byte on a third closes that stream.
    const std::string piece(2 * Applications::maxQueuedBytes / Applications::maxQueuedPieces, 'a');
    for (int stream : {1, 2})
        for (size_t i = 0; i < Applications::maxQueuedPieces; ++i)
            command("alice", alter("WRITE bob:" + std::to_string(stream) + " " + piece));
    runQueue();
    seen("alice");
    seen("bob");
    command("alice", alter("WRITE bob:3 00"));
    EXPECT_EQ(later("alice").back(), note("STREAMS bob:1 bob:2"));
    EXPECT_EQ(seen("bob").back(), note("STREAMS alice:1 alice:2"));

    // Reading makes room again, on the streams that are left.
    command("bob", alter("READ alice:1"));
    command("alice", alter("WRITE bob:1 00"));
    EXPECT_EQ(later("alice").back(), note("SENDING "));
}

TEST_F(Ap2ap, AStreamNobodyReadsIsClosedAfterAWhile)
{
    openStream();
    command("alice", "CREATE APPLICATION CVN000other");
    command("bob", "CREATE APPLICATION CVN000other");
    command("alice", "ALTER APPLICATION CVN000other CONNECT bob");
    runQueue();
    // Data waits on the first stream; the second is read as it comes.
    for (const char* name : {app, "CVN000other"})
        command("alice", std::string("ALTER APPLICATION ") + name + " WRITE bob:1 0a");
    runQueue();
    command("bob", "ALTER APPLICATION CVN000other READ alice:1");
    seen("alice");
    seen("bob");

    Session& bob = *users_.at("bob")->session;
    const auto now = Applications::Clock::now();
    // tick() takes the time as an argument, so the timeout is tested without waiting. Two seconds
    // before unreadTimeout, nothing closes.
    bob.tick(now + Applications::unreadTimeout - std::chrono::seconds(2));
    EXPECT_EQ(later("bob"), Notes{});
    // One second past unreadTimeout, only app's unread stream closes, on both sides; no note
    // concerns CVN000other.
    bob.tick(now + Applications::unreadTimeout + std::chrono::seconds(1));
    EXPECT_EQ(later("bob"), Notes{note("STREAMS ")});
    EXPECT_EQ(seen("alice"), Notes{note("STREAMS ")});
}

}  // namespace
}  // namespace messenger
