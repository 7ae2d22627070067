// Two corvane-messenger processes talking through a real server: prosody and
// ejabberd, each with Debian's packaged settings.
#include "raw_client.h"
#include "xmpp_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Notes = std::vector<std::string>;

// The one application both messengers create in every test. alter and note build all its commands
// and notifications from it.
constexpr const char* app = "CVN000spell1";

// Both the command a client sends and the echo it gets back take this form, which is why
// expectNext often begins with an alter.
std::string alter(const std::string& rest)
{
    return std::string("ALTER APPLICATION ") + app + " " + rest;
}

// Prefix of every unasked notification about the application, such as CONNECTABLE, STREAMS,
// SENDING and RECEIVED.
std::string note(const std::string& rest)
{
    return std::string("APPLICATION ") + app + " " + rest;
}

// Hex of a piece that says which it is: its number, then filler.
std::string pieceHex(int number, size_t bytes)
{
    // Two hex digits and the terminating zero fit in byte.
    std::string hex;
    char byte[3];
    for (size_t i = 0; i < bytes; ++i) {
        // The first four bytes are the number, most significant first; each later byte is its own
        // index taken mod 256. For example, pieceHex(1, 6) gives 00000001 0405. Pieces shorter
        // than four bytes would lose the number's low bytes, so the sizes used here start at 4.
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(i < 4 ? number >> (8 * (3 - i)) : i) & 0xff);
        hex += byte;
    }
    return hex;
}

class XmppMessengers : public XmppFixture {
protected:
    // Both create the application and alice connects to bob.
    void openStream(const std::string& aliceSees, const std::string& bobSees)
    {
        // Each CREATE is answered with its own text echoed back.
        const std::string create = std::string("CREATE APPLICATION ") + app;
        for (User* user : {&alice_, &bob_})
            ASSERT_EQ(command(*user, create), create);
        // As the program does: connect once bob is known to be connectable.
        ASSERT_TRUE(alice_.client->waitFor(note("CONNECTABLE bob@localhost")));
        // Sent without waiting for the reply; the CONNECT echo is skipped, and only the STREAMS
        // lists are awaited.
        alice_.client->command(alter("CONNECT bob@localhost"));
        ASSERT_TRUE(alice_.client->waitFor(note("STREAMS " + aliceSees)));
        ASSERT_TRUE(bob_.client->waitFor(note("STREAMS " + bobSees)));
    }

    // `corvane-messenger contacts ARGS` on the user's bus: its exit code and
    // everything it wrote; `input` goes to its standard input.
    std::pair<int, std::string> contacts(const User& user, const QStringList& args, const std::string& input = {})
    {
        // Output and errors are merged, so the expected strings match whatever the command printed
        // on either channel.
        QProcess command;
        command.setProcessEnvironment(environmentOf(user));
        command.setProcessChannelMode(QProcess::MergedChannels);
        command.start(CORVANE_MESSENGER, QStringList{"contacts"} + args);
        command.write(input.data(), static_cast<qint64>(input.size()));
        // Closing standard input lets a command reading its password from there see the end of the
        // input.
        command.closeWriteChannel();
        // It may wait for the messenger, which this thread does not hold up.
        bustest::waitFor([&] { return command.state() == QProcess::NotRunning; }, 40000);
        // Even if the wait ran out, this still returns an exit code and whatever output arrived.
        return {command.exitCode(), command.readAll().toStdString()};
    }

    // Pumps the raw clients until the user's client has been told `text`.
    bool pumpUntil(User& user, std::vector<RawClient*> clients, const std::string& text)
    {
        // A zero wait only checks what has arrived. Each poll thus pumps every raw client, so they
        // answer subscriptions, before looking again.
        return bustest::waitFor([&] {
            for (RawClient* client : clients)
                client->pump();
            return user.client->waitFor(text, 0);
        }, 15000);
    }

    // The next notifications of a user, in order.
    void expectNext(User& user, const Notes& notes)
    {
        // Notifications are consumed strictly in order. An extra or missing one shifts every later
        // comparison, so a single stray notification fails the rest.
        for (const std::string& text : notes)
            EXPECT_EQ(user.client->next(), text) << user.name;
    }
};

TEST_P(XmppMessengers, Ap2apDialogue)
{
    const std::string create = std::string("CREATE APPLICATION ") + app;
    const std::string connectable = std::string("GET APPLICATION ") + app + " CONNECTABLE";
    EXPECT_EQ(command(alice_, create), create);
    // The list after CONNECTABLE is empty while no contact offers the application.
    EXPECT_EQ(command(alice_, connectable), note("CONNECTABLE "));  // bob has not created it yet
    // The delay from bob's CREATE until alice hears of it is printed for information only. No test
    // depends on it.
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(command(bob_, create), create);
    // Alice is told unasked, once bob's messenger has said its offer changed.
    EXPECT_EQ(alice_.client->next(), note("CONNECTABLE bob@localhost"));
    std::printf("alice learnt of bob's application %lld ms after his CREATE\n",
                static_cast<long long>(elapsed.elapsed()));
    EXPECT_EQ(command(alice_, connectable), note("CONNECTABLE bob@localhost"));
    EXPECT_EQ(command(bob_, connectable), note("CONNECTABLE alice@localhost"));

    alice_.client->command(alter("CONNECT bob@localhost"));
    // CONNECT gives the echo, then CONNECTING, then the stream list with stream number 1.
    expectNext(alice_, {alter("CONNECT bob@localhost"), note("CONNECTING bob@localhost"), note("STREAMS bob@localhost:1")});
    expectNext(bob_, {note("STREAMS alice@localhost:1")});

    // 8 + 4 + 1 bytes, which is the 13 in the SENDING and RECEIVED notifications.
    const std::string hex = "0100000028000000" "0a0b0c0d" "ff";
    alice_.client->command(alter("WRITE bob@localhost:1 " + hex));
    // SENDING with nothing after it means alice has nothing more queued.
    expectNext(alice_, {alter("WRITE bob@localhost:1"), note("SENDING bob@localhost:1=13"), note("SENDING ")});
    expectNext(bob_, {note("RECEIVED alice@localhost:1=13")});
    // A single READ returns all 13 bytes at once.
    EXPECT_EQ(command(bob_, alter("READ alice@localhost:1")), alter("READ alice@localhost:1 " + hex));

    // A datagram is delivered as a notification carrying its payload. There is no RECEIVED and no
    // READ.
    EXPECT_EQ(command(bob_, alter("DATAGRAM alice@localhost:1 00ff10")), alter("DATAGRAM alice@localhost:1"));
    expectNext(alice_, {note("DATAGRAM bob@localhost:1 00ff10")});

    bob_.client->command(alter("DISCONNECT alice@localhost:1"));
    // Either side's DISCONNECT leaves both with an empty stream list.
    expectNext(bob_, {alter("DISCONNECT alice@localhost:1"), note("STREAMS ")});
    expectNext(alice_, {note("STREAMS ")});

    EXPECT_EQ(command(bob_, std::string("DELETE APPLICATION ") + app), std::string("DELETE APPLICATION ") + app);
    // Deleting the application withdraws bob from alice's connectable list, again without her
    // asking.
    expectNext(alice_, {note("CONNECTABLE ")});
}

// The packaged servers cap each client's rate (prosody 10 kB/s, ejabberd
// 3 kB/s): the burst on them is of small pieces. The tuned server takes
// pieces up to a full batch of the program's (22 KB).
class XmppBurst : public XmppMessengers {};

TEST_P(XmppBurst, ABurstOf200WritesArrivesCompleteAndInOrder)
{
    openStream("bob@localhost:1", "alice@localhost:1");
    const bool large = GetParam() == ServerKind::ProsodyTuned;
    // Worked sizes: on the tuned server, i = 7 gives 22037 and i = 1 gives 4 + 13 = 17. Elsewhere,
    // i = 10 gives 4 + 130 % 60 = 14.
    auto size = [large](int i) {
        if (large)
            return static_cast<size_t>(i % 7 == 0 ? 22037 : 4 + i * 13 % 1500);
        return static_cast<size_t>(4 + i * 13 % 60);
    };
    // All 200 writes are queued before bob reads anything.
    for (int i = 0; i < 200; ++i)
        alice_.client->command(alter("WRITE bob@localhost:1 " + pieceHex(i, size(i))));
    // Each READ answers with one piece and announces the next.
    for (int i = 0; i < 200; ++i) {
        // Each piece is awaited by its own size before it is read. Its number in the first four
        // bytes then shows any loss, duplication or reordering.
        ASSERT_TRUE(bob_.client->waitFor(note("RECEIVED alice@localhost:1=" + std::to_string(size(i))), 30000))
            << "piece " << i;
        bob_.client->command(alter("READ alice@localhost:1"));
        ASSERT_TRUE(bob_.client->waitFor(alter("READ alice@localhost:1 " + pieceHex(i, size(i))))) << "piece " << i;
    }
    EXPECT_TRUE(alice_.client->waitFor(note("SENDING ")));
    // After 200 reads nothing remains, so a further READ gets error 9.
    EXPECT_EQ(command(bob_, alter("READ alice@localhost:1")), "ERROR 9 Nothing to read");
}

TEST_P(XmppMessengers, AFifthStreamOfOneContactIsRefused)
{
    openStream("bob@localhost:1", "alice@localhost:1");
    std::string streams = "bob@localhost:1";
    for (int number = 2; number <= 4; ++number) {
        streams += " bob@localhost:" + std::to_string(number);
        alice_.client->command(alter("CONNECT bob@localhost"));
        // Streams 2 to 4 are added one per CONNECT, and each list names every stream open so far.
        ASSERT_TRUE(alice_.client->waitFor(note("STREAMS " + streams))) << number;
    }
    alice_.client->command(alter("CONNECT bob@localhost"));
    // The fifth CONNECT still reports CONNECTING, but the list stays at four. The refusal shows
    // only in bob's log.
    expectNext(alice_, {alter("CONNECT bob@localhost"), note("CONNECTING bob@localhost"), note("STREAMS " + streams)});
    EXPECT_TRUE(bustest::waitFor([&] {
        return messengerLog(bob_).find("stream from alice@localhost to CVN000spell1 refused: it has 4 already")
            != std::string::npos;
    }));
}

TEST_P(XmppMessengers, PresenceChangesReachTheOtherSide)
{
    openStream("bob@localhost:1", "alice@localhost:1");
    stopMessenger(bob_);
    // A contact going offline ends its streams.
    expectNext(alice_, {note("STREAMS "), "USER bob@localhost ONLINESTATUS OFFLINE"});
    EXPECT_EQ(command(alice_, "GET USER bob@localhost ONLINESTATUS"), "USER bob@localhost ONLINESTATUS OFFLINE");

    startMessenger(bob_);
    EXPECT_TRUE(alice_.client->waitFor("USER bob@localhost ONLINESTATUS ONLINE"));
    // After his restart bob still lists alice as a friend and sees her online.
    EXPECT_EQ(command(bob_, "SEARCH FRIENDS"), "USERS alice@localhost");
    EXPECT_TRUE(seesOnline(bob_, alice_));
}

TEST_P(XmppMessengers, ServerRestartDuringAnOpenStream)
{
    openStream("bob@localhost:1", "alice@localhost:1");
    alice_.client->command(alter("WRITE bob@localhost:1 0a0b"));
    ASSERT_TRUE(bob_.client->waitFor(note("RECEIVED alice@localhost:1=2")));
    ASSERT_TRUE(alice_.client->waitFor(note("SENDING ")));

    server_->stop();
    for (User* user : {&alice_, &bob_}) {
        // A stopped server ends the streams as well as the login, on both sides.
        EXPECT_TRUE(user->client->waitFor(note("STREAMS "))) << user->name;
        EXPECT_TRUE(user->client->waitFor("USERSTATUS OFFLINE")) << user->name;
    }
    server_->start();
    for (User* user : {&alice_, &bob_})
        EXPECT_TRUE(user->client->waitFor("USERSTATUS ONLINE")) << user->name;
    EXPECT_TRUE(seesOnline(alice_, bob_));
    EXPECT_TRUE(seesOnline(bob_, alice_));

    // The applications are still there; a new stream carries new data, once.
    alice_.client->command(alter("CONNECT bob@localhost"));
    // Stream numbers keep counting after the restart, so the new stream is 2, not 1.
    ASSERT_TRUE(alice_.client->waitFor(note("STREAMS bob@localhost:2")));
    ASSERT_TRUE(bob_.client->waitFor(note("STREAMS alice@localhost:2")));
    alice_.client->command(alter("WRITE bob@localhost:2 0c0d0e"));
    expectNext(bob_, {note("RECEIVED alice@localhost:2=3")});
    EXPECT_EQ(command(bob_, alter("READ alice@localhost:2")), alter("READ alice@localhost:2 0c0d0e"));
    EXPECT_TRUE(alice_.client->waitFor(note("SENDING ")));
    // A quiet pause: bob must get no further notification. Neither the bytes from before the
    // restart nor the new ones may arrive again.
    bustest::waitFor([] { return false; }, 300);
    EXPECT_EQ(bob_.client->take(), Notes{});
}

TEST_P(XmppMessengers, AFriendAddedMeanwhileBecomesAContact)
{
    server_->addUser("carol", "carol-secret");
    RawClient carol("carol@localhost", "carol-secret", *server_);
    carol.befriendEveryone();
    // Alice adds carol with another client of hers; carol approves and asks
    // back, and alice's messenger approves that, as alice asked first.
    RawClient aliceElsewhere("alice@localhost/phone", "alice-secret", *server_);
    // Both raw clients are pumped until both have logged in, before any subscription is sent.
    ASSERT_TRUE(bustest::waitFor([&] { carol.pump(); aliceElsewhere.pump(); return carol.loggedIn() && aliceElsewhere.loggedIn(); }, 10000));
    aliceElsewhere.presence("carol@localhost", "subscribe");
    auto pumping = [&](const std::string& text) {
        return bustest::waitFor([&] {
            carol.pump();
            aliceElsewhere.pump();
            return alice_.client->waitFor(text, 0);
        }, 15000);
    };
    // Alice's own messenger never asked. The subscription from her other client still ends with
    // carol as her contact.
    EXPECT_TRUE(pumping("USER carol@localhost BUDDYSTATUS 3"));
    EXPECT_TRUE(pumping("USER carol@localhost ONLINESTATUS ONLINE"));
    EXPECT_EQ(command(alice_, "SEARCH FRIENDS"), "USERS bob@localhost, carol@localhost");

    // A stranger's request is left to the user.
    server_->addUser("mallory", "mallory-secret");
    RawClient mallory("mallory@localhost", "mallory-secret", *server_);
    ASSERT_TRUE(bustest::waitFor([&] { mallory.pump(); return mallory.loggedIn(); }, 10000));
    mallory.presence("alice@localhost", "subscribe");
    // Mallory is pumped for 500 ms and never receives a subscribed answer, because the request
    // waits for alice.
    bustest::waitFor([&] { mallory.pump(); return false; }, 500);
    const auto& answers = mallory.presences();
    EXPECT_EQ(std::find(answers.begin(), answers.end(), "subscribed"), answers.end());
}

TEST_P(XmppMessengers, ContactsAreMadeAndListedFromTheMessengerItself)
{
    server_->addUser("carol", "carol-secret");
    server_->addUser("mallory", "mallory-secret");
    RawClient carol("carol@localhost", "carol-secret", *server_);
    RawClient mallory("mallory@localhost", "mallory-secret", *server_);
    carol.befriendEveryone();
    mallory.befriendEveryone();
    ASSERT_TRUE(bustest::waitFor([&] { carol.pump(); mallory.pump(); return carol.loggedIn() && mallory.loggedIn(); }, 10000));

    // Alice adds carol; carol approves and asks back, which alice's
    // messenger approves by itself, as alice asked first.
    EXPECT_EQ(contacts(alice_, {"add", "carol@localhost"}),
              std::make_pair(0, std::string("asked carol@localhost for a mutual subscription\n")));
    // The raw clients are pumped so carol can approve and ask back while alice's client waits.
    EXPECT_TRUE(pumpUntil(alice_, {&carol, &mallory}, "USER carol@localhost BUDDYSTATUS 3"));
    EXPECT_TRUE(pumpUntil(alice_, {&carol, &mallory}, "USER carol@localhost ONLINESTATUS ONLINE"));

    // Mallory asks; that waits for alice, in the log and the list.
    mallory.presence("alice@localhost", "subscribe");
    EXPECT_TRUE(bustest::waitFor([&] {
        mallory.pump();
        return messengerLog(alice_).find("mallory@localhost asks to be a contact") != std::string::npos;
    }, 15000));
    // Each line shows the contact, the subscription, the online status, and for a waiting request
    // the command that accepts it.
    EXPECT_EQ(contacts(alice_, {}),
              std::make_pair(0, std::string("bob@localhost  both  ONLINE\n"
                                            "carol@localhost  both  ONLINE\n"
                                            "mallory@localhost  none  OFFLINE  asks to be a contact "
                                            "(corvane-messenger contacts accept mallory@localhost)\n")));
    // Accepting approves mallory's request; the pumping below lets mallory complete the mutual
    // subscription.
    EXPECT_EQ(contacts(alice_, {"accept", "mallory@localhost"}).first, 0);
    EXPECT_TRUE(pumpUntil(alice_, {&carol, &mallory}, "USER mallory@localhost BUDDYSTATUS 3"));

    EXPECT_EQ(contacts(alice_, {"remove", "carol@localhost"}),
              std::make_pair(0, std::string("removed carol@localhost\n")));
    // After the removal carol's status changes and she drops out of the friend list.
    EXPECT_TRUE(pumpUntil(alice_, {&carol, &mallory}, "USER carol@localhost BUDDYSTATUS 1"));
    EXPECT_EQ(command(alice_, "SEARCH FRIENDS"), "USERS bob@localhost, mallory@localhost");

    const auto [code, said] = contacts(alice_, {"accept", "nobody@localhost"});
    // Exit 1 when the action itself fails. An unknown word such as befriend gets 2, like the
    // argument refusals in the next test.
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("no request from them is waiting"), std::string::npos) << said;
    EXPECT_EQ(contacts(alice_, {"befriend", "nobody@localhost"}).first, 2);
}

TEST_P(XmppMessengers, WithoutARunningMessengerContactsLogsInBriefly)
{
    stopMessenger(bob_);
    // bob's messenger is stopped first, so contacts must log in on its own.
    const QString config = QString::fromStdString(writeConfig(bob_, configText(bob_)));
    const QStringList account{"--account", "bob@localhost", "--server",
                              QString::fromStdString("127.0.0.1:" + std::to_string(server_->port())), "--ca-file",
                              QString::fromStdString(server_->caFile()), "--password-stdin"};
    // The password from the config file or from standard input, as the
    // messenger takes it. Alice's messenger is still online; bob's brief
    // login sees her so.
    const struct {
        const char* how;
        QStringList args;
        std::string input;
    } logins[] = {
        {"config file", {"--config", config}, ""},
        {"standard input", account, "bob-secret\n"},
    };
    for (const auto& login : logins) {
        SCOPED_TRACE(login.how);
        // Both ways of giving the password list the same single contact, alice, seen online.
        EXPECT_EQ(contacts(bob_, login.args, login.input),
                  std::make_pair(0, std::string("alice@localhost  both  ONLINE\n")));
    }

    const struct {
        const char* how;
        QStringList args;
        std::string input;
        int code;
        const char* said;
    } refusals[] = {
        {"no messenger, no account", {}, "", 2, "no account given"},
        {"a password on the command line", {"--account", "bob@localhost", "--password", "bob-secret"}, "", 2,
         "--password is not accepted"},
        {"local mode", {"--local", "bob=/nonexistent"}, "", 2, "in local mode everyone is everyone's contact"},
        {"a wrong password", account, "wrong\n", 1, "wrong account or password"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.how);
        const auto [code, said] = contacts(bob_, refusal.args, refusal.input);
        EXPECT_EQ(code, refusal.code);
        EXPECT_NE(said.find(refusal.said), std::string::npos) << said;
    }
}

TEST_P(XmppMessengers, AFailedLoginIsLoggedAndAnsweredNotAvailable)
{
    stopMessenger(alice_);
    const struct {
        const char* password;
        // Port 0 keeps the server's own port, while port 1 has no listener.
        int port;  // 0: the server's; nothing listens on port 1
        const char* logged;
    } cases[] = {
        {"wrong-secret", 0, "wrong account or password"},
        {"alice-secret", 1, "cannot reach the server"},
    };
    for (const auto& which : cases) {
        SCOPED_TRACE(which.logged);
        startMessenger(alice_, which.password, which.port);
        EXPECT_TRUE(alice_.client->attach(3, 15000));
        EXPECT_TRUE(bustest::waitFor([&] { return messengerLog(alice_).find(which.logged) != std::string::npos; }, 15000));
        // A failed login is logged, but the messenger keeps running instead of exiting.
        EXPECT_EQ(alice_.messenger.process->state(), QProcess::Running);
        stopMessenger(alice_);
    }
}

// Every dialogue test runs against both packaged servers.
INSTANTIATE_TEST_SUITE_P(Servers, XmppMessengers, ::testing::Values(ServerKind::Prosody, ServerKind::Ejabberd),
                         ServerName());
// The burst also runs on the tuned server, the only one where the size lambda chooses large
// pieces.
INSTANTIATE_TEST_SUITE_P(Servers, XmppBurst,
                         ::testing::Values(ServerKind::Prosody, ServerKind::Ejabberd, ServerKind::ProsodyTuned),
                         ServerName());

}  // namespace

int main(int argc, char** argv)
{
    // The Qt application object lives for the whole run, so every test's QProcess and bus waits
    // have one to work under.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
