/*
 * Stands between one attached client on the bus and the network: discover decides whether a client
 * may attach, and command splits the client's text into words and dispatches it, with every answer
 * going out through notify to the attached client only. The network's callbacks keep contacts_ and
 * their presence current and pass stream events on to applications_. Clients that discover before
 * login are remembered in waiting_ and sent apiAvailable by onLoggedIn, but attached_ is set only
 * in discover. When the attached client leaves the bus, its applications are cleared.
 */
#include "messenger/session.h"

#include "platform/debug_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace messenger {

namespace {

// Splits on runs of spaces, tabs, CR and LF, so "GET  USER bob\n" gives GET, USER and bob with no
// empty words. The views point into `text`, which must outlive the result.
std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

// Log lines show at most this much of a command or notification.
constexpr int logTextLimit = 200;

}  // namespace

// These are the upper-case words of the ONLINESTATUS notifications; a value outside the cases
// falls back to OFFLINE.
const char* presenceText(Presence presence)
{
    switch (presence) {
    case Presence::Online: return "ONLINE";
    case Presence::Away: return "AWAY";
    case Presence::Dnd: return "DND";
    case Presence::Na: return "NA";
    case Presence::Offline: return "OFFLINE";
    }
    return "OFFLINE";
}

Session::Session(std::string name, Network& network, ClientLink& clients)
    : name_(std::move(name)), network_(network), clients_(clients), applications_(*this, network)
{
}

void Session::start()
{
    network_.start(*this);
}

// vsnprintf truncates the formatted text to 1023 characters before the session name is prefixed.
void Session::log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    platform::debugLog("[%s] %s\n", name_.c_str(), line);
}

// With no attached client the text is dropped. The %.*s in the verbose log shows at most
// logTextLimit characters of it.
void Session::notify(const std::string& text)
{
    if (attached_.empty())
        return;
    if (verbose_)
        log("-> %.*s", logTextLimit, text.c_str());
    clients_.notify(attached_, text);
}

// Builds "ERROR <number> <text>" from the enum's integer value; the text is logged even when no
// client is attached to receive it.
void Session::reply(Error error)
{
    const std::string text = "ERROR " + std::to_string(static_cast<int>(error)) + " " + errorText(error);
    log("%s", text.c_str());
    notify(text);
}

// The checks run in order. Another attached client means refused. Before login the client is told
// not available and is recorded once in waiting_. Otherwise it becomes attached. A second discover
// from the already attached client sends success and USERSTATUS again without a second log line.
void Session::discover(const std::string& client)
{
    if (!attached_.empty() && attached_ != client) {
        log("refused client %s: %s is attached", client.c_str(), attached_.c_str());
        clients_.attach(client, attachRefused);
        return;
    }
    if (!loggedIn_) {
        if (std::find(waiting_.begin(), waiting_.end(), client) == waiting_.end())
            waiting_.push_back(client);
        clients_.attach(client, attachNotAvailable);
        return;
    }
    if (attached_.empty())
        log("client %s attached", client.c_str());
    attached_ = client;
    clients_.attach(client, attachSuccess);
    notify("USERSTATUS ONLINE");
}

// A client that is not attached gets false and no reply at all. An oversized command from the
// attached client still returns true, because it was answered with TooLarge.
bool Session::command(const std::string& client, std::string_view text)
{
    if (attached_.empty() || client != attached_) {
        log("command from %s refused: not the attached client", client.c_str());
        return false;
    }
    if (verbose_)
        log("<- %.*s", logTextLimit, std::string(text.substr(0, logTextLimit)).c_str());
    if (text.size() > maxCommandBytes) {
        log("command of %zu bytes refused", text.size());
        reply(Error::TooLarge);
        return true;
    }
    const std::vector<std::string_view> words = splitWords(text);
    handleCommand(words, text);
    return true;
}

// Word counts must match exactly, so "PING now" or "GET USERSTATUS x" end as UnknownCommand.
// Application commands return an optional error that is reported the same way as the session's own
// errors.
void Session::handleCommand(const std::vector<std::string_view>& words, std::string_view text)
{
    std::optional<Error> error;
    if (words.empty()) {
        error = Error::UnknownCommand;
    } else if (words[0] == "PING" && words.size() == 1) {
        notify("PONG");
    } else if (words[0] == "SEARCH" && words.size() == 2 && words[1] == "FRIENDS") {
        std::string list;
        // Handles are joined with ", "; with no contacts the notification is "USERS " followed by
        // an empty list.
        for (const Contact& contact : contacts_)
            list += (list.empty() ? "" : ", ") + contact.handle;
        notify("USERS " + list);
    } else if (words[0] == "GET" && words.size() == 2 && words[1] == "CURRENTUSERHANDLE") {
        notify("CURRENTUSERHANDLE " + ownHandle_);
    } else if (words[0] == "GET" && words.size() == 2 && words[1] == "USERSTATUS") {
        notify(std::string("USERSTATUS ") + (loggedIn_ ? "ONLINE" : "OFFLINE"));
    } else if (words[0] == "GET" && words.size() >= 2 && words[1] == "USER") {
        getUser(words);
    } else if (words[0] == "CREATE" || words[0] == "DELETE" || words[0] == "ALTER"
               || (words[0] == "GET" && words.size() >= 2 && words[1] == "APPLICATION")) {
        error = applications_.command(words);
    } else {
        error = Error::UnknownCommand;
    }
    if (error) {
        log("command failed: %.*s", logTextLimit, std::string(text.substr(0, logTextLimit)).c_str());
        reply(*error);
    }
}

// Only the form GET USER <handle> ONLINESTATUS is accepted. The user's own handle is not in
// contacts_, so its status comes from the login state instead.
void Session::getUser(const std::vector<std::string_view>& words)
{
    if (words.size() != 4 || words[3] != "ONLINESTATUS") {
        reply(Error::InvalidSyntax);
        return;
    }
    const std::string handle(words[2]);
    const char* status = nullptr;
    if (handle == ownHandle_)
        status = loggedIn_ ? "ONLINE" : "OFFLINE";
    else if (const Contact* contact = findContact(handle))
        status = presenceText(contact->presence);
    if (!status) {
        reply(Error::UnknownUser);
        return;
    }
    notify("USER " + handle + " ONLINESTATUS " + status);
}

// A departing client is dropped from waiting_ whether or not it was attached; only the attached
// one detaches and has its applications cleared.
void Session::clientGone(const std::string& client)
{
    std::erase(waiting_, client);
    if (client != attached_)
        return;
    log("client %s left; its applications are deleted", client.c_str());
    attached_.clear();
    applications_.clear();
}

Session::Contact* Session::findContact(std::string_view handle)
{
    for (Contact& contact : contacts_)
        if (contact.handle == handle)
            return &contact;
    return nullptr;
}

// The non-const lookup modifies nothing, so it is reused here through const_cast.
const Session::Contact* Session::findContact(std::string_view handle) const
{
    return const_cast<Session*>(this)->findContact(handle);
}

bool Session::isContact(const std::string& handle) const
{
    return findContact(handle) != nullptr;
}

bool Session::isOnline(const std::string& handle) const
{
    const Contact* contact = findContact(handle);
    return contact && contact->presence != Presence::Offline;
}

// Away, Dnd and Na all count as online here; only Offline is left out.
std::vector<std::string> Session::onlineContacts() const
{
    std::vector<std::string> handles;
    for (const Contact& contact : contacts_)
        if (contact.presence != Presence::Offline)
            handles.push_back(contact.handle);
    return handles;
}

// Waiting clients are sent apiAvailable, not attachSuccess, and none of them becomes attached
// here.
void Session::onLoggedIn(const std::string& ownHandle)
{
    log("logged in as %s", ownHandle.c_str());
    loggedIn_ = true;
    ownHandle_ = ownHandle;
    for (const std::string& client : waiting_)
        clients_.attach(client, apiAvailable);
    waiting_.clear();
    notify("USERSTATUS ONLINE");
}

// Streams are dropped before presence is reset. Each contact not yet offline gets its own OFFLINE
// notification. USERSTATUS OFFLINE is sent only after a real login, so repeated failed logins do
// not repeat it.
void Session::onLoggedOut(const std::string& reason)
{
    log("logged out: %s", reason.c_str());
    const bool wasLoggedIn = loggedIn_;
    loggedIn_ = false;
    applications_.dropAllStreams();
    for (Contact& contact : contacts_)
        if (contact.presence != Presence::Offline) {
            contact.presence = Presence::Offline;
            notify("USER " + contact.handle + " ONLINESTATUS OFFLINE");
        }
    if (wasLoggedIn)
        notify("USERSTATUS OFFLINE");
}

// A handle already known is ignored; a new contact starts Offline.
void Session::onContactAdded(const std::string& handle)
{
    if (findContact(handle))
        return;
    contacts_.push_back({handle, Presence::Offline});
    notify("USER " + handle + " BUDDYSTATUS 3");
}

// Streams with the contact are dropped before it leaves contacts_. BUDDYSTATUS 1 is notified even
// for a handle that was never a contact.
void Session::onContactRemoved(const std::string& handle)
{
    applications_.dropStreamsWith(handle);
    std::erase_if(contacts_, [&](const Contact& contact) { return contact.handle == handle; });
    notify("USER " + handle + " BUDDYSTATUS 1");
}

// Unknown handles and unchanged presence are ignored, so clients never see the same status twice.
// Going offline also drops that contact's streams.
void Session::onPresence(const std::string& handle, Presence presence)
{
    Contact* contact = findContact(handle);
    if (!contact || contact->presence == presence)
        return;
    contact->presence = presence;
    if (presence == Presence::Offline)
        applications_.dropStreamsWith(handle);
    notify("USER " + handle + " ONLINESTATUS " + presenceText(presence));
}

// Offers from handles that are not contacts are refused without reaching applications_.
bool Session::onStreamOffered(const std::string& handle, const std::string& application,
                              const std::string& streamId)
{
    return isContact(handle) && applications_.streamOffered(handle, application, streamId);
}

bool Session::onStreamData(const std::string& handle, const std::string& streamId, const Bytes& data)
{
    return applications_.streamData(handle, streamId, data);
}

void Session::onStreamClosed(const std::string& handle, const std::string& streamId)
{
    applications_.streamClosed(handle, streamId);
}

// A change from a contact who is not online is ignored.
void Session::onApplicationsChanged(const std::string& handle)
{
    if (isOnline(handle))
        applications_.offersChanged();
}

// Nothing goes to the client; the request is only logged along with the command that accepts it.
void Session::onContactRequest(const std::string& handle)
{
    log("%s asks to be a contact; answer with: corvane-messenger contacts accept %s", handle.c_str(),
        handle.c_str());
}

void Session::onDatagram(const std::string& handle, const std::string& streamId, const Bytes& data)
{
    applications_.datagram(handle, streamId, data);
}

}  // namespace messenger
