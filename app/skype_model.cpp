/*
 * Keeps the Skype side of the program in one process-wide object: the contact list with each
 * contact's online and connectable flags, the destination picked on screen, the peer IP address
 * and the text on the connect button. PW_SKYPECOM calls its on* handlers with the reply text that
 * follows each keyword, and the button registry calls onButton. The constructor fills the IP entry
 * only when the widgets already exist, so main builds the window before the first instance() call.
 * A connect press passes several checks in order and then hands the chosen contact to PW_A2AMODEL.
 */
#include "app/skype_model.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "app/main_widgets.h"
#include "app/sound_player.h"
#include "app/system.h"
#include "peerlink/a2a_model.h"
#include "skypelink/next_token.h"
#include "skypelink/skype_com.h"
#include "widgets/button.h"
#include "widgets/led_panel.h"
#include "widgets/text_entry.h"

namespace {

// The size of the scratch buffer for each token parsed from a reply.
constexpr std::size_t kTokenSize = 1024;

// Handles compare on their first 50 bytes.
bool sameHandle(const char* a, const char* b)
{
    // Two handles that differ only after byte 50 count as the same handle.
    return std::strncmp(a, b, PW_SKYPEMODEL::kHandleBytes) == 0;
}

// Copies at most 50 bytes, so a longer handle is cut short, and the result always ends with a
// terminator.
void copyHandle(char (&out)[PW_SKYPEMODEL::kHandleBytes + 1], const char* handle)
{
    const std::size_t length = strnlen(handle, PW_SKYPEMODEL::kHandleBytes);
    std::memcpy(out, handle, length);
    out[length] = '\0';
}

// A prefix match: "OFFLINEX" also counts as starting with "OFFLINE".
bool startsWith(const char* text, const char* word)
{
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

}  // namespace

PW_SKYPEMODEL& PW_SKYPEMODEL::instance()
{
    // Created on the heap and never deleted, so the object outlives any other static that still
    // calls it at exit.
    static PW_SKYPEMODEL* model = new PW_SKYPEMODEL;
    return *model;
}

// Shows the default peer address in the IP entry, ready for editing, and then subscribes to
// replies and to button presses.
PW_SKYPEMODEL::PW_SKYPEMODEL()
{
    if (PW_TEXTENTRY* entry = mainWidgets().ipEntry) {
        entry->setText(peerIpText);
        entry->setFocus();
        entry->enable();
    }
    PW_SKYPECOM::instance().addListener(this);
    ButtonListenerRegistry::registerListener(this);
}

// PW_SYSTEM works the displayed state out from this value, so the value is stored before
// updateState is called.
void PW_SKYPEMODEL::onAttachStatus(int status)
{
    attachStatus = status;
    PW_SYSTEM::instance().updateState();
}

// Only the first token of the reply becomes the user's own handle. onUser compares against it to
// skip the user's own status.
void PW_SKYPEMODEL::onCurrentUserHandle(const char* text)
{
    char token[kTokenSize];
    nextToken(text, token, sizeof token);
    copyHandle(currentUserHandle, token);
}

// Any status other than the three offline-like prefixes counts as online; the peer model is then
// told of the change.
void PW_SKYPEMODEL::onUserStatus(const char* text)
{
    char token[kTokenSize];
    nextToken(text, token, sizeof token);
    userOnline = 1;
    if (startsWith(token, "OFFLINE") || startsWith(token, "UNKNOWN") || startsWith(token, "LOGEDOUT"))
        userOnline = 0;
    PW_A2AMODEL::instance().userStatusChanged();
}

// Replaces the whole list from a comma-separated reply. Entries after the hundredth are dropped,
// and the selection goes back to the first contact.
void PW_SKYPEMODEL::onUsers(const char* text)
{
    contactCount = 0;
    const char* rest = text;
    char token[kTokenSize];
    // nextToken returns null after the last token, which ends the loop.
    while (rest != nullptr && contactCount < kMaxContacts) {
        rest = nextToken(rest, token, sizeof token, ',');
        // A fresh entry: the flags of whoever held this slot before must not
        // carry over to another contact.
        contacts[contactCount] = Contact{};
        copyHandle(contacts[contactCount++].name, token);
    }
    selectedDestination = 0;
    showDestination();
    requestStatuses();
}

// Sends one ONLINESTATUS query per contact, then asks for the user's own handle; the replies
// arrive later through onUser and onCurrentUserHandle.
void PW_SKYPEMODEL::requestStatuses()
{
    char command[1024];
    for (int i = 0; i < contactCount; ++i) {
        std::snprintf(command, sizeof command, "GET USER %s ONLINESTATUS", contacts[i].name);
        PW_SKYPECOM::instance().sendCommand(command);
    }
    PW_SKYPECOM::instance().sendCommand("GET CURRENTUSERHANDLE");
}

// A linear search that returns the first match, or -1 when no contact has the handle.
int PW_SKYPEMODEL::findContact(const char* handle) const
{
    for (int i = 0; i < contactCount; ++i)
        if (sameHandle(contacts[i].name, handle))
            return i;
    return -1;
}

// Splits "handle property value". Replies with fewer than two parts are ignored, and a missing
// value stays empty.
void PW_SKYPEMODEL::onUser(const char* text)
{
    char handle[kTokenSize], property[kTokenSize], value[kTokenSize] = "";
    const char* rest = nextToken(text, handle, sizeof handle, ' ');
    if (rest == nullptr)
        return;
    rest = nextToken(rest, property, sizeof property);
    if (rest == nullptr)
        return;
    nextToken(rest, value, sizeof value);

    // A status update only changes contacts already in the list. The user's own handle and unknown
    // handles are ignored.
    if (startsWith(property, "ONLINESTATUS")) {
        const int online = !(startsWith(value, "OFFLINE") || startsWith(value, "UNKNOWN"));
        if (sameHandle(handle, currentUserHandle))
            return;
        const int index = findContact(handle);
        if (index < 0)
            return;
        contacts[index].online = online;
        showDestination();
    } else if (startsWith(property, "BUDDYSTATUS") && value[0] == '3') {
        // A new buddy joins the list; one already listed is not added twice.
        if (findContact(handle) >= 0 || contactCount >= kMaxContacts)
            return;
        // The new buddy starts with a clean entry, offline and not connectable, until a status
        // reply says otherwise.
        contacts[contactCount] = Contact{};
        copyHandle(contacts[contactCount++].name, handle);
    }
}

// Shows the selected contact in green (colour 6) when online and otherwise in colour 3. It returns
// 1 only when the contact is both online and connectable, and returns 0 with nothing shown when
// the list is empty.
int PW_SKYPEMODEL::showDestination()
{
    if (contactCount <= 0)
        return 0;
    const Contact& contact = contacts[selectedDestination];
    PW_LEDPANEL* panel = mainWidgets().destinationPanel;
    if (panel)
        panel->setText(contact.name);
    if (contact.online == 1) {
        if (panel)
            panel->setColor(6);
        PW_SYSTEM::instance().showWarning("ユーザは接続可能です.");
        return contact.connectable == 1 ? 1 : 0;
    }
    if (panel)
        panel->setColor(3);
    PW_SYSTEM::instance().showWarning("ユーザはOFFLINEのため接続できません.");
    return 0;
}

// Steps through the list in a circle: with 3 contacts, index 2 moves on to 0. The sound tells the
// user whether the new choice can be connected.
void PW_SKYPEMODEL::selectNextDestination()
{
    if (++selectedDestination >= contactCount)
        selectedDestination = 0;
    if (showDestination() == 1)
        PW_SOUNDPLAYER::instance().playDestinationReady();
    else
        PW_SOUNDPLAYER::instance().playDestinationNotReady();
}

// Always 0 while the list is empty, so no handle matches then.
int PW_SKYPEMODEL::isSelectedDestination(const char* handle) const
{
    if (contactCount <= 0)
        return 0;
    return sameHandle(contacts[selectedDestination].name, handle) ? 1 : 0;
}

// Clears every contact's connectable flag first, so a contact left out of the list counts as not
// connectable. Empty tokens, such as those from two blanks in a row, are skipped.
void PW_SKYPEMODEL::markConnectable(const char* users)
{
    for (int i = 0; i < contactCount; ++i)
        contacts[i].connectable = 0;
    char handle[kTokenSize];
    const char* rest = users;
    while (rest != nullptr) {
        rest = nextToken(rest, handle, sizeof handle, ' ');
        if (handle[0] == '\0')
            continue;
        for (int i = 0; i < contactCount; ++i)
            if (sameHandle(contacts[i].name, handle))
                contacts[i].connectable = 1;
    }
}

// The connect button's label follows the gate state, so the same button also closes the gate.
void PW_SKYPEMODEL::setGateOpen()
{
    gateOpen = 1;
    if (PW_BUTTON* button = mainWidgets().connectButton)
        button->setText("切断");
}

void PW_SKYPEMODEL::setGateClosed()
{
    gateOpen = 0;
    if (PW_BUTTON* button = mainWidgets().connectButton)
        button->setText("接続");
}

int PW_SKYPEMODEL::isLocalAddress(std::uint32_t networkOrder)
{
    const auto* octets = reinterpret_cast<const unsigned char*>(&networkOrder);
    const int first = octets[0], second = octets[1];
    return first == 10 || (first == 172 && second >= 16 && second <= 31)
           || (first == 192 && second == 168);
}

// Ids that belong to other listeners fall through to default and are ignored.
void PW_SKYPEMODEL::onButton(int id)
{
    switch (id) {
    case ID_DESTINATION:
        if (contactCount <= 0)
            return;
        if (gateOpen)
            PW_SYSTEM::instance().showWarning("現在GATEは開いています.行き先の変更は出来ません.");
        else
            selectNextDestination();
        break;
    case ID_CONNECT:
        pressConnect();
        break;
    case ID_IPSET:
        acceptOrUnlockIp();
        break;
    default:
        break;
    }
}

// With an empty list the press does nothing.
void PW_SKYPEMODEL::pressConnect()
{
    // The checks run in this order; the first that fails ends the press.
    if (contactCount <= 0)
        return;
    // While the gate is open, the connect button acts as the disconnect button.
    if (gateOpen) {
        PW_A2AMODEL::instance().disconnectStream();
        return;
    }
    if (ipLocked != 1) {
        PW_SYSTEM::instance().showWarning("IPアドレスが未設定、または編集中です.GATEは開きません.");
        return;
    }
    if (PW_A2AMODEL::instance().spellSet != 1) {
        PW_SYSTEM::instance().showWarning("呪文が未設定、または編集中です.GATEは開きません.");
        return;
    }
    // The connectable flag comes only from markConnectable.
    if (contacts[selectedDestination].connectable != 1) {
        PW_SYSTEM::instance().showWarning("接続先が接続可能な状態でありません.GATEは開きません.");
        return;
    }
    PW_A2AMODEL::instance().connectStream(contacts[selectedDestination].name);
}

// Works as a toggle. While the address is locked, a press unlocks the entry for editing. Otherwise
// the press checks the typed text and, when it passes, locks it as the peer address. Neither
// happens while the gate is open.
void PW_SKYPEMODEL::acceptOrUnlockIp()
{
    PW_BUTTON* button = mainWidgets().ipSetButton;
    PW_TEXTENTRY* entry = mainWidgets().ipEntry;
    if (gateOpen) {
        PW_SYSTEM::instance().showWarning("現在GATEは開いています。IPアドレスの変更はできません.");
        return;
    }
    if (ipLocked == 1) {
        if (button)
            button->setText("設定");
        if (entry)
            entry->enable();
        ipLocked = 0;
        return;
    }
    // inet_addr needs dotted-quad text; anything it cannot read gives INADDR_NONE.
    const char* typed = entry ? entry->getText() : "";
    const in_addr_t address = inet_addr(typed);
    if (address == INADDR_NONE) {
        PW_SYSTEM::instance().showWarning("IPアドレスが不正です. XXX.XXX.XXX.XXXと入力してください.");
        return;
    }
    // Only private-range addresses are taken.
    if (!isLocalAddress(address)) {
        PW_SYSTEM::instance().showWarning("IPアドレスが不正です. ローカルアドレスを入力してください.");
        return;
    }
    // The text is copied only once both checks have passed, so a rejected entry leaves the earlier
    // accepted address in place.
    std::snprintf(peerIpText, sizeof peerIpText, "%s", typed);
    peerIpAddress = address;
    if (button)
        button->setText("IP");
    if (entry)
        entry->disable();
    // pressConnect refuses to open the gate unless this flag is 1.
    ipLocked = 1;
}
