// The spell button, the application's commands and the echoes that confirm
// them.
#include "peer_link_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/skype_model.h"
#include "skypelink/skype_com.h"
#include "widgets/message_panel.h"
#include "widgets/text_entry.h"

namespace {

// One spell as typed and whether the model should accept it.
struct SpellCase {
    const char* typed;
    bool accepted;
};

// Lets gtest print a case as its quoted text in failure messages.
void PrintTo(const SpellCase& c, std::ostream* os)
{
    *os << '"' << c.typed << '"';
}

}  // namespace

class SpellLength : public PeerLinkTest, public testing::WithParamInterface<SpellCase> {};

TEST_P(SpellLength, AcceptsSixToTenCodePageBytes)
{
    const SpellCase& c = GetParam();
    // Pressing the spell button with text in the entry tries to create the application named
    // CVN000 plus the spell.
    spellEntry->setText(c.typed);
    model.onButton(ID_SPELL);
    if (c.accepted) {
        // The messenger's echo arrives within the send and asks for the
        // connectable users.
        EXPECT_EQ(takeCommands(),
                  (std::vector<std::string>{std::string("CREATE APPLICATION CVN000") + c.typed,
                                            std::string("GET APPLICATION CVN000") + c.typed +
                                                " CONNECTABLE"}));
        // An accepted spell is masked with ten asterisks and the entry is locked until the spell
        // is released.
        EXPECT_EQ(spellEntry->text().toStdString(), "**********");
        EXPECT_FALSE(spellEntry->isEnabled());
        EXPECT_EQ(model.spellSet, 1);
        EXPECT_STREQ(model.spell(), c.typed);
    } else {
        EXPECT_TRUE(takeCommands().empty());
        EXPECT_EQ(spellEntry->text().toStdString(), c.typed);
        EXPECT_TRUE(spellEntry->isEnabled());
        EXPECT_EQ(model.spellSet, 0);
        // A rejected spell sends nothing, leaves the entry editable and reports the 6-to-10 rule
        // both in the debug log and on the message panel.
        EXPECT_NE(log.find("入力文字列が不正 ６文字以上１０文字以下\n"), std::string::npos);
        EXPECT_EQ(messagePanel->shownText(), "文字数は６～１０文字(半角)の範囲で入力してください.");
    }
}

// Boundaries on both sides: 5 and 11 bytes are rejected, 6 and 10 accepted. Three double-byte
// characters make 6 bytes and pass; six make 12 and fail; five half-width characters are 5 bytes,
// too few.
INSTANTIATE_TEST_SUITE_P(PeerLink, SpellLength,
                         testing::Values(SpellCase{"", false}, SpellCase{"abcde", false},
                                         SpellCase{"abcdef", true},
                                         SpellCase{"abcdefghij", true},
                                         SpellCase{"abcdefghijk", false},
                                         // Double-byte characters count two bytes each.
                                         SpellCase{"あいう", true},
                                         SpellCase{"あいうえおか", false},
                                         SpellCase{"ｱｲｳｴｵ", false}));

TEST_F(PeerLinkTest, SpellReleaseDeletesTheApplicationAndRestoresTheEntry)
{
    spellEntry->setText("abcdef");
    model.onButton(ID_SPELL);
    // The fixture echoes CREATE inside the send, so the link is already at state 1 and the name is
    // set.
    EXPECT_EQ(model.linkState, 1);  // the CREATE echo arrived within the send
    EXPECT_STREQ(model.applicationName(), kApp);
    commands.clear();

    // A second press while spellSet is 1 releases the spell.
    model.onButton(ID_SPELL);
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"DELETE APPLICATION CVN000abcdef"});
    EXPECT_STREQ(model.applicationName(), "");  // the echo came within the send
    EXPECT_EQ(model.spellSet, 0);
    EXPECT_TRUE(spellEntry->isEnabled());
    // The entry gets back the spell itself, not the asterisks.
    EXPECT_EQ(spellEntry->text().toStdString(), "abcdef");
    EXPECT_EQ(model.linkState, 1);  // a delete does not go back to 0
}

TEST_F(PeerLinkTest, SpellReleaseWithoutApplicationSendsNothing)
{
    spellEntry->setEnabled(false);
    // spellSet without a created application: the release only resets the entry and the flag.
    model.spellSet = 1;
    model.onButton(ID_SPELL);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_TRUE(spellEntry->isEnabled());
    EXPECT_EQ(model.spellSet, 0);
}

TEST_F(PeerLinkTest, DeleteEchoThatArrivesLaterKeepsTheName)
{
    createApplication();
    // A sink that records but does not echo, so the DELETE stays unconfirmed until the test
    // delivers the echo.
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        commands.push_back(text);
        return 1;
    });
    model.deleteApplication();
    EXPECT_STREQ(model.applicationName(), kApp);
    deliver("DELETE APPLICATION CVN000abcdef");
    EXPECT_EQ(model.deleteDone, 1);
    // The late echo marks the delete as done but leaves the application name in place.
    EXPECT_STREQ(model.applicationName(), kApp);
}

TEST_F(PeerLinkTest, SpellButtonWhileTheGateIsOpenChangesNothing)
{
    openGate();
    model.spellSet = 1;
    model.onButton(ID_SPELL);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_EQ(model.spellSet, 1);
    // While the gate is open the spell cannot change; the press only shows this panel message and
    // spellSet stays 1.
    EXPECT_EQ(messagePanel->shownText(), "現在GATEは開いています。呪文の変更はできません.");
}

TEST_F(PeerLinkTest, OtherButtonsAreNotTheSpellButton)
{
    spellEntry->setText("abcdef");
    // None of these buttons touches the spell, even with a valid spell typed.
    for (int id : {ID_DESTINATION, ID_CONNECT, ID_IPSET, ID_OPTION, ID_NIC})
        model.onButton(id);
    EXPECT_TRUE(takeCommands().empty());
    EXPECT_EQ(model.spellSet, 0);
}

TEST_F(PeerLinkTest, CreateEchoMustMatchTheCommandExactly)
{
    // No echo here, so the test decides which replies arrive and when.
    PW_SKYPECOM::instance().setCommandSinkForTests([this](const char* text) -> unsigned {
        commands.push_back(text);
        return 1;
    });
    model.createApplication("CVN000", "abcdef");
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"CREATE APPLICATION CVN000abcdef"});

    // Trailing text, a shorter name and a missing space are each refused; the model stays at 0 and
    // sends nothing in answer.
    for (const char* wrong : {"CREATE APPLICATION CVN000abcdef x", "CREATE APPLICATION CVN000abcde",
                              "CREATEAPPLICATION CVN000abcdef"}) {
        deliver(wrong);
        EXPECT_EQ(model.linkState, 0) << wrong;
    }
    EXPECT_NE(log.find("CREATE RELPY NG\n"), std::string::npos);
    EXPECT_TRUE(commands.empty());

    // Only the exact command text moves the link to 1 and triggers the connectable query.
    deliver("CREATE APPLICATION CVN000abcdef");
    EXPECT_EQ(model.linkState, 1);
    EXPECT_NE(log.find("CREATE REPLY OK\n"), std::string::npos);
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"GET APPLICATION CVN000abcdef CONNECTABLE"});
}

TEST_F(PeerLinkTest, StreamCommandTexts)
{
    openGate(7);
    // connectStream sets the peer that the later commands name, while openGate's stream id 7 is
    // kept, giving bob:7.
    model.connectStream("bob");
    model.disconnectStream();
    model.readStream();
    // This command names its user and id directly instead of using the current stream's.
    model.disconnectUserStream("carol", 12);
    EXPECT_EQ(takeCommands(), (std::vector<std::string>{
                                  "ALTER APPLICATION CVN000abcdef CONNECT bob",
                                  "ALTER APPLICATION CVN000abcdef DISCONNECT bob:7",
                                  "ALTER APPLICATION CVN000abcdef READ bob:7",
                                  "ALTER APPLICATION CVN000abcdef DISCONNECT carol:12",
                              }));
}

TEST_F(PeerLinkTest, OwnStatusChangeAsksForConnectableUsersOnce)
{
    PW_SKYPEMODEL& skype = PW_SKYPEMODEL::instance();
    skype.userOnline = 0;
    model.lastOnline = 0;
    skype.userOnline = 1;
    // Without an application no query is sent, whatever the status.
    model.userStatusChanged();  // no application yet: nothing to ask
    EXPECT_TRUE(takeCommands().empty());

    createApplication();
    skype.userOnline = 0;
    model.userStatusChanged();
    // Two calls with one status change between them send a single query.
    model.userStatusChanged();
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"GET APPLICATION CVN000abcdef CONNECTABLE"});
    skype.userOnline = 1;
    model.userStatusChanged();
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"GET APPLICATION CVN000abcdef CONNECTABLE"});
}

TEST_F(PeerLinkTest, ConnectablePollEvery3001TicksWhileTheGateIsClosed)
{
    createApplication();
    // 3,000 ticks stay quiet; the 3,001st sends the query and the counter starts again at 0.
    for (int tick = 0; tick < 3000; ++tick)
        model.sendTick();
    EXPECT_TRUE(commands.empty());
    model.sendTick();
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"GET APPLICATION CVN000abcdef CONNECTABLE"});
    EXPECT_EQ(model.pollCounter, 0);

    // While the bridge runs the poll counter rests where it was.
    openGate();
    // Set one tick short of the poll; after ten ticks it has not moved and no query has gone out.
    model.pollCounter = 2999;
    for (int tick = 0; tick < 10; ++tick)
        model.sendTick();
    EXPECT_EQ(model.pollCounter, 2999);
    EXPECT_TRUE(commandsStartingWith("GET APPLICATION").empty());
}

TEST_F(PeerLinkTest, SendTimerDrivesTheTick)
{
    openGate();
    queueUpstream(100, 1);
    // A period of 1 starts a real timer, so ticks come from the event loop instead of sendTick
    // calls.
    model.setTickPeriodForTests(1);
    QElapsedTimer waited;
    waited.start();
    // Waits up to 5 s, 50 ms at a time, for the first command a timer tick sends.
    while (commands.empty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Back to the period of 0 that the fixture uses.
    model.setTickPeriodForTests(0);
    // The one upstream record goes out as a single WRITE on alice's stream 7.
    ASSERT_EQ(commandsStartingWith("ALTER APPLICATION CVN000abcdef WRITE alice:7 ").size(), 1u);
}
