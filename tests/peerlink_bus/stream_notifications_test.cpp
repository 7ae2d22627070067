// The GATE: which listed streams are adopted or refused, how an open stream is
// lost, and the announcements of data on it.
#include "peer_link_fixture.h"

#include "app/skype_model.h"
#include "app/sound_player.h"
#include "widgets/message_panel.h"

namespace {

// Prefixes the header of the application under test; notifications naming another application are
// ignored, as the CONNECTING test shows.
std::string app(const std::string& rest)
{
    return std::string("APPLICATION CVN000abcdef ") + rest;
}

// One STREAMS scenario: the selected contact and its address-lock flag, an optional stream we
// connected ourselves, the list delivered, the stream expected to be adopted, and the items
// expected to get a DISCONNECT, in order.
struct StreamCase {
    const char* name;
    const char* connectedTo;  // the destination set by our own connect, or ""
    const char* selected;     // the contact selected on screen
    int ipLocked;
    const char* streams;
    const char* adopted;      // "user:id" adopted, or "" when the GATE stays closed
    std::vector<std::string> refused;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class StreamList : public PeerLinkTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamList, AdoptsOnlyTheSelectedDestinationWithALockedAddress)
{
    const StreamCase& c = GetParam();
    createApplication();
    selectDestination(c.selected, c.ipLocked);
    if (*c.connectedTo)
        model.connectStream(c.connectedTo);
    // Clears commands so that only the reaction to STREAMS is compared.
    commands.clear();

    deliver(app(std::string("STREAMS ") + c.streams));

    std::vector<std::string> expectedRefusals;
    for (const std::string& item : c.refused)
        expectedRefusals.push_back("ALTER APPLICATION CVN000abcdef DISCONNECT " + item);
    EXPECT_EQ(commandsStartingWith("ALTER APPLICATION CVN000abcdef DISCONNECT"), expectedRefusals);
    // Adopting a stream sets linkState to 2, records the destination and stream id, starts the
    // bridge once with the fixture's eather, plays sound 102, marks the gate open and shows the
    // panel text.
    if (*c.adopted) {
        EXPECT_EQ(model.linkState, 2);
        EXPECT_EQ(std::string(model.destination()) + ":" + std::to_string(model.streamId),
                  c.adopted);
        EXPECT_EQ(bridgeStarts, 1);
        EXPECT_EQ(model.eather(), eather);
        EXPECT_EQ(PW_SOUNDPLAYER::instance().lastSoundRequested(), 102);
        EXPECT_EQ(PW_SKYPEMODEL::instance().gateOpen, 1);
        EXPECT_EQ(messagePanel->shownText(), "GATEが開きました.IP通信が使用可能です.");
    } else {
        EXPECT_EQ(model.linkState, 1);
        EXPECT_EQ(bridgeStarts, 0);
    }
}

// Without our own connect, every listed stream other than the selected contact's is refused, even
// when the selected one comes after it. After our own connect, other users are skipped without a
// DISCONNECT. An unlocked address refuses the selected contact either way.
INSTANTIATE_TEST_SUITE_P(
    PeerLink, StreamList,
    testing::Values(
        StreamCase{"PeerConnectedFirst", "", "alice", 1, "alice:7", "alice:7", {}},
        StreamCase{"NotSelectedOnScreen", "", "alice", 1, "bob:3", "", {"bob:3"}},
        StreamCase{"AddressNotLocked", "", "alice", 0, "alice:7", "", {"alice:7"}},
        StreamCase{"OtherUserRefusedBeforeTheSelected", "", "alice", 1, "bob:3 alice:7",
                   "alice:7", {"bob:3"}},
        StreamCase{"WeConnectedOtherUsersSkipped", "alice", "alice", 1, "bob:3 alice:7",
                   "alice:7", {}},
        StreamCase{"WeConnectedAddressUnlocked", "alice", "alice", 0, "alice:7", "",
                   {"alice:7"}},
        // A blank after the last item is not a lost stream.
        StreamCase{"TrailingBlank", "", "alice", 1, "alice:7 ", "alice:7", {}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST_F(PeerLinkTest, EmptyStreamListClosesTheGate)
{
    openGate();
    // An empty list with the gate open is a lost stream: linkState returns to 1, the bridge stops,
    // eather is cleared, sound 103 plays and the gate flag is cleared.
    deliver(app("STREAMS"));
    EXPECT_EQ(model.linkState, 1);
    EXPECT_EQ(bridgeStops, 1);
    EXPECT_EQ(model.eather(), nullptr);
    EXPECT_EQ(PW_SOUNDPLAYER::instance().lastSoundRequested(), 103);
    EXPECT_NE(log.find("!!STREAM DISCONNECT DETECT!\n"), std::string::npos);
    EXPECT_EQ(PW_SKYPEMODEL::instance().gateOpen, 0);
    EXPECT_EQ(messagePanel->shownText(), "GATEが閉じられました.");
}

TEST_F(PeerLinkTest, GateClosesWhenOnlyOtherStreamsRemainListed)
{
    openGate(7);
    // Once the gate is open, another user's stream is neither adopted nor refused, but the open
    // stream's absence still closes the gate.
    deliver(app("STREAMS bob:3"));
    EXPECT_EQ(model.linkState, 1);
    EXPECT_EQ(bridgeStops, 1);
    EXPECT_TRUE(commandsStartingWith("ALTER APPLICATION CVN000abcdef DISCONNECT").empty());
}

TEST_F(PeerLinkTest, RepeatedStreamsKeepsTheRunningBridgeAndItsQueues)
{
    openGate(7);
    queueUpstream(100, 3);
    std::vector<std::uint8_t> inbound = frameRecord(80);
    ASSERT_EQ(downstream->enque(inbound.data(), inbound.size()), 1);
    model.sendReady = 0;  // a WRITE is outstanding

    deliver(app("STREAMS alice:7"));
    // The same stream listed again, even twice, neither restarts the bridge nor touches sendReady
    // or either queue.
    deliver(app("STREAMS alice:7 alice:7"));

    EXPECT_EQ(bridgeStarts, 1);
    EXPECT_EQ(bridgeStops, 0);
    EXPECT_EQ(model.linkState, 2);
    EXPECT_EQ(model.sendReady, 0);
    EXPECT_EQ(drain(*upstream).size(), 3u);
    EXPECT_EQ(drain(*downstream).size(), 1u);

    // A new number for the destination's stream is taken without a restart.
    deliver(app("STREAMS alice:9"));
    EXPECT_EQ(model.streamId, 9);
    EXPECT_EQ(bridgeStarts, 1);
}

TEST_F(PeerLinkTest, DisconnectEchoForTheOpenStreamOffersToConnectAgain)
{
    openGate(7);
    // An echo for stream 71 does not match the open stream 7, so the gate flag stays set.
    model.disconnectUserStream("alice", 71);  // another stream's echo
    EXPECT_EQ(PW_SKYPEMODEL::instance().gateOpen, 1);
    // Our own disconnect sends DISCONNECT for the open stream and clears gateOpen, while linkState
    // stays 2 until a STREAMS arrives.
    model.disconnectStream();
    EXPECT_EQ(takeCommands().back(), "ALTER APPLICATION CVN000abcdef DISCONNECT alice:7");
    EXPECT_EQ(PW_SKYPEMODEL::instance().gateOpen, 0);
    EXPECT_EQ(model.linkState, 2);  // the STREAMS notification closes the GATE
}

TEST_F(PeerLinkTest, ConnectingAndConnectableNotifications)
{
    createApplication();
    // Two destinations with the address unlocked: CONNECTING shows the panel text and is logged.
    selectDestination("alice, bob", 0);
    deliver(app("CONNECTABLE bob"));
    deliver(app("CONNECTING alice"));
    EXPECT_EQ(messagePanel->shownText(), "GATEを開こうとしています.");
    EXPECT_NE(log.find("APPLICATION xxxx CONNECTING メッセージを受信しました\n"),
              std::string::npos);
    // Notifications for another application are not ours.
    deliver("APPLICATION CVN000other STREAMS alice:1");
    // A STREAMS for another application changes nothing and sends no command.
    EXPECT_EQ(model.linkState, 1);
    EXPECT_TRUE(commandsStartingWith("ALTER").empty());
}

TEST_F(PeerLinkTest, SendingWithNothingAfterItEndsTheWrite)
{
    openGate();
    model.sendReady = 0;
    // A SENDING that still lists a stream leaves the WRITE outstanding; only a SENDING with
    // nothing after it sets sendReady back to 1.
    deliver(app("SENDING alice:7=100"));
    EXPECT_EQ(model.sendReady, 0);
    deliver(app("SENDING "));
    EXPECT_EQ(model.sendReady, 1);
}

namespace {

// An announcement, whether it should cause a READ of alice:7, and a log line to find, or "" for
// none.
struct AnnouncementCase {
    const char* announcement;
    bool read;
    const char* logLine;
};

void PrintTo(const AnnouncementCase& c, std::ostream* os)
{
    *os << '"' << c.announcement << '"';
}

}  // namespace

class Announcement : public PeerLinkTest, public testing::WithParamInterface<AnnouncementCase> {};

TEST_P(Announcement, ReadsOnlyTheOpenStream)
{
    const AnnouncementCase& c = GetParam();
    openGate(7);
    deliver(app(c.announcement));
    std::vector<std::string> reads = commandsStartingWith("ALTER APPLICATION CVN000abcdef READ");
    if (c.read) {
        EXPECT_EQ(reads, std::vector<std::string>{"ALTER APPLICATION CVN000abcdef READ alice:7"});
    } else {
        EXPECT_TRUE(reads.empty());
    }
    if (*c.logLine) {
        EXPECT_NE(log.find(c.logLine), std::string::npos);
    }
}

// Only an entry for the open stream alice:7 causes a READ, even when listed alongside others, and
// 71 does not match 7. An empty list reads nothing, an entry without its =size logs the listed
// line, and another user's entry is logged and ignored.
INSTANTIATE_TEST_SUITE_P(
    PeerLink, Announcement,
    testing::Values(AnnouncementCase{"RECEIVED alice:7=1200", true, ""},
                    AnnouncementCase{"RECEIVED alice:7=1200 alice:8=10", true, ""},
                    AnnouncementCase{"RECEIVED alice:8=1200", false, ""},
                    AnnouncementCase{"RECEIVED alice:71=1200", false, ""},
                    AnnouncementCase{"RECEIVED ", false, ""},
                    AnnouncementCase{"RECEIVED", false, ""},
                    AnnouncementCase{"RECEIVED alice", false, "書式エラー\n"},
                    AnnouncementCase{"RECEIVED alice:7", false, "書式エラー\n"},
                    AnnouncementCase{"RECEIVED bob:7=10", false,
                                     "予期しないユーザからの受信です。無視します\n"}));
