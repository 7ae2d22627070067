// The Skype model fed with the messenger's texts through the link's test
// hooks, and driven by its three buttons.
#include "app/skype_model.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "app/main_widgets.h"
#include "app/sound_player.h"
#include "app/system.h"
#include "peerlink/a2a_model.h"
#include "skypelink/skype_com.h"
#include "tests/app/app_fixture.h"
#include "widgets/button.h"
#include "widgets/led_panel.h"
#include "widgets/text_entry.h"

namespace {

using apptest::messenger;
using apptest::shownMessage;

const char* const kFormatWarning = "IPアドレスが不正です. XXX.XXX.XXX.XXXと入力してください.";
const char* const kLocalWarning = "IPアドレスが不正です. ローカルアドレスを入力してください.";
// These three are the connect button's refusals, in the order ConnectChecksRunInTheirOrder reaches
// them: IP first, then spell, then destination.
const char* const kIpWarning = "IPアドレスが未設定、または編集中です.GATEは開きません.";
const char* const kSpellWarning = "呪文が未設定、または編集中です.GATEは開きません.";
const char* const kDestinationWarning = "接続先が接続可能な状態でありません.GATEは開きません.";
// kOnline and kOffline follow the online state of the selected destination, whether it was
// reported by a notification or reached by stepping.
const char* const kOnline = "ユーザは接続可能です.";
const char* const kOffline = "ユーザはOFFLINEのため接続できません.";

class SkypeModel : public testing::Test {
protected:
    // The model is a process-wide singleton, so only this reset keeps one test's contacts, lock
    // and gate state out of the next.
    void SetUp() override { apptest::resetModels(); }
    // The reference is bound when the fixture is built and always names the same singleton;
    // resetModels, not a new fixture, gives each test a fresh state.
    PW_SKYPEMODEL& model = PW_SKYPEMODEL::instance();
};

TEST_F(SkypeModel, IpAcceptanceTable)
{
    // Each row holds the text typed into the IP entry and the warning expected after pressing the
    // set button.
    const struct {
        const char* typed;
        const char* warning;  // null: accepted
    } cases[] = {
        {"10.0.0.1", nullptr},
        {"172.16.0.1", nullptr},
        {"172.31.255.255", nullptr},
        {"192.168.0.1", nullptr},
        {"10.1", nullptr},  // the parser's short form: 10.0.0.1
        {"172.15.0.1", kLocalWarning},
        {"172.32.0.1", kLocalWarning},
        {"192.169.0.1", kLocalWarning},
        {"127.0.0.1", kLocalWarning},
        {"169.254.1.1", kLocalWarning},
        {"8.8.8.8", kLocalWarning},
        {"0", kLocalWarning},  // parses to address 0
        {"abc", kFormatWarning},
        {"", kFormatWarning},
        {"192.168.1.256", kFormatWarning},
    };
    // The reset is repeated for each row because an accepted row locks the entry, and a second
    // click on a locked entry unlocks it instead of parsing. Zeroing peerIpAddress lets a refused
    // row be told apart from a kept earlier address.
    for (const auto& c : cases) {
        apptest::resetModels();
        model.peerIpAddress = 0;
        mainWidgets().ipEntry->setText(c.typed);
        mainWidgets().ipSetButton->click();
        // A refused row leaves the lock and the address at 0 and the entry enabled. An accepted
        // row stores inet_addr's network-order value, so "10.1" must equal inet_addr("10.1"),
        // which is 10.0.0.1. It also keeps the typed text, relabels the button and disables the
        // entry.
        if (c.warning) {
            EXPECT_EQ(model.ipLocked, 0) << c.typed;
            EXPECT_EQ(shownMessage(), c.warning) << c.typed;
            EXPECT_EQ(model.peerIpAddress, 0u) << c.typed;
            EXPECT_TRUE(mainWidgets().ipEntry->isEnabled()) << c.typed;
        } else {
            EXPECT_EQ(model.ipLocked, 1) << c.typed;
            EXPECT_EQ(model.peerIpAddress, inet_addr(c.typed)) << c.typed;
            EXPECT_STREQ(model.peerIpText, c.typed);
            EXPECT_EQ(mainWidgets().ipSetButton->text(), QStringLiteral("IP"));
            EXPECT_FALSE(mainWidgets().ipEntry->isEnabled()) << c.typed;
        }
    }
}

TEST_F(SkypeModel, IpSetTwiceLocksThenUnlocksKeepingTheAddress)
{
    // The second click on the locked entry unlocks it. The stored address and text stay, and only
    // the lock, the button label and the entry's enabled state change back.
    mainWidgets().ipEntry->setText("192.168.1.200");
    mainWidgets().ipSetButton->click();
    ASSERT_EQ(model.ipLocked, 1);
    mainWidgets().ipSetButton->click();
    EXPECT_EQ(model.ipLocked, 0);
    EXPECT_EQ(mainWidgets().ipSetButton->text(), QStringLiteral("設定"));
    EXPECT_TRUE(mainWidgets().ipEntry->isEnabled());
    EXPECT_EQ(model.peerIpAddress, inet_addr("192.168.1.200"));
    EXPECT_STREQ(model.peerIpText, "192.168.1.200");
}

TEST_F(SkypeModel, IpCannotChangeWhileTheGateIsOpen)
{
    // The lock is taken before the gate opens. The click with the gate open is refused with the
    // gate-open message, and ipLocked stays 1.
    mainWidgets().ipEntry->setText("10.0.0.1");
    mainWidgets().ipSetButton->click();
    model.setGateOpen();
    mainWidgets().ipSetButton->click();
    EXPECT_EQ(model.ipLocked, 1);
    EXPECT_EQ(shownMessage(), "現在GATEは開いています。IPアドレスの変更はできません.");
}

TEST_F(SkypeModel, AttachLoadsContactsAndAsksForEachStatusInOrder)
{
    // The commas are followed by a space in one place and not in the other, yet all three names
    // come out clean. The expected traffic is one SEARCH FRIENDS, one status query per contact in
    // list order, then the handle query. The first contact is selected and shown in palette colour
    // 6 because alice is online.
    apptest::attachWithContacts("USERS alice, bob,carol", {{"alice", "ONLINE"}, {"bob", "OFFLINE"}, {"carol", "UNKNOWN"}});
    const std::vector<std::string> expected = {
        "SEARCH FRIENDS", "GET USER alice ONLINESTATUS", "GET USER bob ONLINESTATUS",
        "GET USER carol ONLINESTATUS", "GET CURRENTUSERHANDLE"};
    EXPECT_EQ(messenger().sent, expected);
    ASSERT_EQ(model.contactCount, 3);
    EXPECT_STREQ(model.contacts[0].name, "alice");
    EXPECT_STREQ(model.contacts[1].name, "bob");
    EXPECT_STREQ(model.contacts[2].name, "carol");
    EXPECT_EQ(model.contacts[0].online, 1);
    EXPECT_EQ(model.contacts[1].online, 0);
    EXPECT_EQ(model.contacts[2].online, 0) << "UNKNOWN counts as offline";
    EXPECT_EQ(model.selectedDestination, 0);
    EXPECT_EQ(mainWidgets().destinationPanel->getText(), "alice");
    EXPECT_EQ(mainWidgets().destinationPanel->getTextColor(), PW_LEDPANEL::paletteColour(6));
    EXPECT_STREQ(model.currentUserHandle, "me");
    EXPECT_EQ(model.attachStatus, ATTACH_SUCCESS);
}

TEST_F(SkypeModel, OnlineStatusNotifications)
{
    // Here "me" is both the third contact and the own handle set by the attach, which is what lets
    // the own-handle notification below be told apart.
    apptest::attachWithContacts("USERS alice, bob, me", {});
    PW_SKYPECOM& link = PW_SKYPECOM::instance();

    link.deliverForTests("USER alice ONLINESTATUS ONLINE");
    EXPECT_EQ(model.contacts[0].online, 1);
    EXPECT_EQ(mainWidgets().destinationPanel->getTextColor(), PW_LEDPANEL::paletteColour(6));
    EXPECT_EQ(shownMessage(), kOnline);
    // AWAY counts as online. Only OFFLINE and UNKNOWN count as offline; for the selected contact
    // alice that switches the panel to colour 3 and shows kOffline.
    link.deliverForTests("USER bob ONLINESTATUS AWAY");
    EXPECT_EQ(model.contacts[1].online, 1) << "anything but OFFLINE or UNKNOWN is online";
    link.deliverForTests("USER alice ONLINESTATUS OFFLINE");
    EXPECT_EQ(model.contacts[0].online, 0);
    EXPECT_EQ(mainWidgets().destinationPanel->getTextColor(), PW_LEDPANEL::paletteColour(3));
    EXPECT_EQ(shownMessage(), kOffline);
    link.deliverForTests("USER me ONLINESTATUS ONLINE");
    EXPECT_EQ(model.contacts[2].online, 0) << "the own handle leaves the list alone";
    // A status for a name not in the list adds nothing; the count stays 3.
    link.deliverForTests("USER stranger ONLINESTATUS ONLINE");
    EXPECT_EQ(model.contactCount, 3);
    link.deliverForTests("USER bob ONLINESTATUS OFFLINE");
    // Without the trailing space the text ends inside the property and is dropped. With the space
    // the value is empty and counts as online.
    link.deliverForTests("USER bob ONLINESTATUS");
    EXPECT_EQ(model.contacts[1].online, 0) << "a text ending inside the property is ignored";
    link.deliverForTests("USER bob ONLINESTATUS ");
    EXPECT_EQ(model.contacts[1].online, 1) << "a missing value counts as empty: online";
}

TEST_F(SkypeModel, BuddyStatusAddsNewContacts)
{
    // BUDDYSTATUS 3 appends an unlisted name as offline. A name already listed is not added again,
    // whatever its connectable flag. Any other value is ignored, and the destination panel never
    // changes.
    apptest::attachWithContacts("USERS alice", {});
    model.markConnectable("alice");
    PW_SKYPECOM& link = PW_SKYPECOM::instance();
    link.deliverForTests("USER dave BUDDYSTATUS 3");
    ASSERT_EQ(model.contactCount, 2);
    EXPECT_STREQ(model.contacts[1].name, "dave");
    EXPECT_EQ(model.contacts[1].online, 0);
    link.deliverForTests("USER alice BUDDYSTATUS 3");
    EXPECT_EQ(model.contactCount, 2) << "a connectable contact is not added again";
    link.deliverForTests("USER dave BUDDYSTATUS 3");
    EXPECT_EQ(model.contactCount, 2) << "nor one that is listed but not connectable";
    link.deliverForTests("USER erin BUDDYSTATUS 2");
    EXPECT_EQ(model.contactCount, 2) << "only status 3 adds";
    EXPECT_EQ(mainWidgets().destinationPanel->getText(), "alice") << "the display is not changed";
}

TEST_F(SkypeModel, ContactListLimits)
{
    // Nothing after the keyword: one contact with an empty name.
    apptest::attachWithContacts("USERS ", {});
    // "USERS " with nothing after it still yields a single contact whose name is empty.
    EXPECT_EQ(model.contactCount, 1);
    EXPECT_STREQ(model.contacts[0].name, "");

    // At most 100 contacts; names cut to 50 bytes.
    std::string users = "USERS " + std::string(60, 'x');
    // The list is 121 names: sixty x's followed by u0 to u119. The cap of 100 keeps slot 0, cut to
    // 50 x's, and slots 1 to 99 holding u0 to u98. A later BUDDYSTATUS 3 cannot grow the list past
    // the cap.
    for (int i = 0; i < 120; ++i)
        users += ", u" + std::to_string(i);
    apptest::resetModels();
    apptest::attachWithContacts(users.c_str(), {});
    EXPECT_EQ(model.contactCount, 100);
    EXPECT_EQ(std::string(model.contacts[0].name), std::string(50, 'x'));
    EXPECT_STREQ(model.contacts[99].name, "u98");
    PW_SKYPECOM::instance().deliverForTests("USER newcomer BUDDYSTATUS 3");
    EXPECT_EQ(model.contactCount, 100);
}

TEST_F(SkypeModel, OwnHandleAndUserStatus)
{
    PW_SKYPECOM& link = PW_SKYPECOM::instance();
    // 70 h's are cut to 50, the same limit as contact names. A shorter handle later replaces the
    // whole value, leaving no tail of the old one.
    link.deliverForTests(("CURRENTUSERHANDLE " + std::string(70, 'h')).c_str());
    EXPECT_EQ(std::string(model.currentUserHandle), std::string(50, 'h'));
    link.deliverForTests("CURRENTUSERHANDLE echo123");
    EXPECT_STREQ(model.currentUserHandle, "echo123");

    // The same rule applies to the user's own status: OFFLINE, UNKNOWN and LOGEDOUT are offline,
    // and every other value is online.
    const struct {
        const char* text;
        int online;
    } statuses[] = {
        {"USERSTATUS ONLINE", 1},  {"USERSTATUS OFFLINE", 0}, {"USERSTATUS AWAY", 1},
        {"USERSTATUS UNKNOWN", 0}, {"USERSTATUS LOGEDOUT", 0}, {"USERSTATUS DND", 1},
    };
    for (const auto& s : statuses) {
        link.deliverForTests(s.text);
        EXPECT_EQ(model.userOnline, s.online) << s.text;
    }
}

TEST_F(SkypeModel, ConnectChecksRunInTheirOrder)
{
    // Each row sets the preconditions for one click. The expected results show the checks in
    // order: without contacts nothing happens, then the IP lock, then the spell, then the
    // connectable flag. Online is never consulted.
    const struct {
        const char* name;
        bool contacts, ipLocked, spellSet, connectable, online;
        const char* warning;   // null: none expected
        bool connects;
    } cases[] = {
        {"no contacts: nothing at all", false, false, false, false, false, nullptr, false},
        {"no IP and no spell: the IP warning", true, false, false, false, true, kIpWarning, false},
        {"no IP but everything else", true, false, true, true, true, kIpWarning, false},
        {"IP but no spell", true, true, false, true, true, kSpellWarning, false},
        {"not connectable", true, true, true, false, true, kDestinationWarning, false},
        {"connectable", true, true, true, true, true, nullptr, true},
        {"connectable though offline: online is not consulted", true, true, true, true, false, nullptr, true},
    };
    for (const auto& c : cases) {
        apptest::resetModels();
        if (c.contacts) {
            apptest::attachWithContacts("USERS alice", {{"alice", c.online ? "ONLINE" : "OFFLINE"}});
            if (c.connectable)
                model.markConnectable("alice");
        }
        if (c.ipLocked) {
            mainWidgets().ipEntry->setText("192.168.1.200");
            mainWidgets().ipSetButton->click();
        }
        // spellSet is written directly on the peer model singleton; no button sets it in these
        // tests.
        PW_A2AMODEL::instance().spellSet = c.spellSet ? 1 : 0;
        // A known status line is shown and pending messages are expired. A click that shows
        // nothing then leaves "before" as shownMessage, and clearing sent leaves only the click's
        // own traffic to check.
        PW_SYSTEM::instance().setStatus("before");
        apptest::expireMessages();
        messenger().sent.clear();

        mainWidgets().connectButton->click();

        EXPECT_EQ(shownMessage(), c.warning ? c.warning : "before") << c.name;
        // A connect counts only when the last text sent starts with "ALTER APPLICATION " and
        // contains "CONNECT alice"; a refused click must send nothing at all.
        const bool connected = !messenger().sent.empty()
                               && messenger().sent.back().find("CONNECT alice") != std::string::npos
                               && messenger().sent.back().rfind("ALTER APPLICATION ", 0) == 0;
        EXPECT_EQ(connected, c.connects) << c.name;
        if (!c.connects) {
            EXPECT_TRUE(messenger().sent.empty()) << c.name;
        }
    }
}

TEST_F(SkypeModel, ConnectWhileOpenDisconnects)
{
    // Opening the gate relabels the connect button. A click then sends exactly one text containing
    // " DISCONNECT ", and closing the gate restores the label.
    apptest::attachWithContacts("USERS alice", {});
    model.setGateOpen();
    EXPECT_EQ(mainWidgets().connectButton->text(), QStringLiteral("切断"));
    messenger().sent.clear();
    mainWidgets().connectButton->click();
    ASSERT_EQ(messenger().sent.size(), 1u);
    EXPECT_NE(messenger().sent[0].find(" DISCONNECT "), std::string::npos);
    model.setGateClosed();
    EXPECT_EQ(mainWidgets().connectButton->text(), QStringLiteral("接続"));
}

TEST_F(SkypeModel, DestinationSteppingColoursAndSounds)
{
    apptest::attachWithContacts("USERS alice, bob, carol",
                                {{"alice", "ONLINE"}, {"bob", "ONLINE"}, {"carol", "OFFLINE"}});
    // markConnectable takes space-separated names. Stepping from alice at index 0 goes to bob and
    // carol, then wraps to alice. Only alice, online and connectable, gets sound 104; carol is
    // connectable but offline, so she gets 106 and colour 3.
    model.markConnectable("alice carol");
    const struct {
        const char* name;
        int sound;
        int colour;
        const char* warning;
    } steps[] = {
        {"bob", 106, 6, kOnline},        // online, not connectable
        {"carol", 106, 3, kOffline},     // offline, though connectable
        {"alice", 104, 6, kOnline},      // online and connectable
    };
    for (const auto& step : steps) {
        mainWidgets().destinationButton->click();
        EXPECT_EQ(mainWidgets().destinationPanel->getText(), step.name);
        EXPECT_EQ(PW_SOUNDPLAYER::instance().lastSoundRequested(), step.sound) << step.name;
        EXPECT_EQ(mainWidgets().destinationPanel->getTextColor(), PW_LEDPANEL::paletteColour(step.colour));
        EXPECT_EQ(shownMessage(), step.warning) << step.name;
        EXPECT_EQ(model.isSelectedDestination(step.name), 1);
    }
    EXPECT_EQ(model.isSelectedDestination("bob"), 0);

    // With the gate open the click keeps alice selected and shows the gate-open message instead of
    // stepping.
    model.setGateOpen();
    mainWidgets().destinationButton->click();
    EXPECT_EQ(mainWidgets().destinationPanel->getText(), "alice") << "no change while open";
    EXPECT_EQ(shownMessage(), "現在GATEは開いています.行き先の変更は出来ません.");
}

TEST_F(SkypeModel, DestinationWithOneContactReselectsIt)
{
    apptest::attachWithContacts("USERS alice", {{"alice", "ONLINE"}});
    model.markConnectable("alice");
    // A different sound is requested first, so the 104 read afterwards can only come from the
    // click re-selecting the single contact.
    PW_SOUNDPLAYER::instance().playGateClosed();
    mainWidgets().destinationButton->click();
    EXPECT_EQ(model.selectedDestination, 0);
    EXPECT_EQ(PW_SOUNDPLAYER::instance().lastSoundRequested(), 104);
}

TEST_F(SkypeModel, MarkConnectableReplacesTheWholeSet)
{
    apptest::attachWithContacts("USERS alice, bob", {});
    // Each call replaces the whole set: names not given lose their flag, and an empty string
    // clears every flag.
    model.markConnectable("alice bob");
    model.markConnectable("bob");
    EXPECT_EQ(model.contacts[0].connectable, 0);
    EXPECT_EQ(model.contacts[1].connectable, 1);
    model.markConnectable("");
    EXPECT_EQ(model.contacts[1].connectable, 0);
}

TEST_F(SkypeModel, ReloadedListStartsWithoutConnectableFlags)
{
    // A flag belongs to a contact, not to a place in the list.
    apptest::attachWithContacts("USERS alice, bob", {});
    // After the reload bob moves from index 1 to 0, yet no flag follows him. Likewise dave,
    // appended at index 1 after a one-name reload, does not inherit alice's old flag in that slot.
    model.markConnectable("bob");
    apptest::attachWithContacts("USERS bob, alice, carol", {});
    EXPECT_EQ(model.contacts[0].connectable, 0);
    EXPECT_EQ(model.contacts[1].connectable, 0);
    EXPECT_EQ(model.contacts[2].connectable, 0);

    model.markConnectable("alice");
    apptest::attachWithContacts("USERS bob", {});
    PW_SKYPECOM::instance().deliverForTests("USER dave BUDDYSTATUS 3");
    EXPECT_STREQ(model.contacts[1].name, "dave");
    EXPECT_EQ(model.contacts[1].connectable, 0);
}

TEST_F(SkypeModel, DestinationAndConnectDoNothingWithoutContacts)
{
    // Without contacts both buttons stay silent: the status line stays, nothing is sent and no
    // name, not even the empty one, counts as selected.
    PW_SYSTEM::instance().setStatus("quiet");
    apptest::expireMessages();
    mainWidgets().destinationButton->click();
    mainWidgets().connectButton->click();
    EXPECT_EQ(shownMessage(), "quiet");
    EXPECT_TRUE(messenger().sent.empty());
    EXPECT_EQ(model.isSelectedDestination(""), 0);
}

}  // namespace
