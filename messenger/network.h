#pragma once
// The messenger's view of the network that carries contacts, presence and
// streams: the in-process network of local mode, or XMPP. Plain C++; the
// messenger core (messenger/session.h) implements NetworkEvents and drives a
// Network.
//
// Threading and timing rules every implementation keeps:
// - Events and completion callbacks run on the messenger's main thread, through
//   the Post function the network was made with, and never from inside a call
//   the core makes into the Network (so the core is never re-entered).
// - Every completion callback is called exactly once; when the contact goes
//   away or the connection is lost it is called with the failure value.
// - Data and datagrams of one stream arrive in the order they were sent, each
//   piece whole, never twice.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace messenger {

// Runs a function later on the messenger's main thread. Safe to call from any
// thread.
using Post = std::function<void(std::function<void()>)>;

// Binary payload of a stream or datagram (hex is decoded by the core).
using Bytes = std::string;

enum class Presence { Online, Away, Dnd, Na, Offline };

// Someone in the own contact list, or asking to be in it.
struct ContactEntry {
    std::string handle;
    std::string subscription;  // none, to, from or both (RFC 6121)
    bool asked = false;        // we asked to see their presence; no answer yet
    bool requested = false;    // they ask to see ours; the user has not answered
    Presence presence = Presence::Offline;
};

// What the user can do with the contact list.
enum class ContactChange {
    Add,     // ask for a mutual subscription (and grant theirs if they asked)
    Accept,  // grant a pending request and ask back
    Remove,  // end the subscription both ways and drop the entry
};

// What the network reports to the messenger core.
class NetworkEvents {
public:
    // The own account is logged in; handle is its bare address.
    virtual void onLoggedIn(const std::string& ownHandle) = 0;
    // Login failed or the connection was lost (reason for the log). Every open
    // stream is gone with it; the network keeps trying to log in again.
    virtual void onLoggedOut(const std::string& reason) = 0;
    // A contact with mutual subscription, at login or added later.
    virtual void onContactAdded(const std::string& handle) = 0;
    virtual void onContactRemoved(const std::string& handle) = 0;
    // A contact's presence changed (also the first presence after login).
    // Offline ends every stream with that contact without further events.
    virtual void onPresence(const std::string& handle, Presence presence) = 0;
    // A contact opens a stream to one of the own applications. Return true to
    // accept it; the opener's completion then reports success.
    virtual bool onStreamOffered(const std::string& handle, const std::string& application,
                                 const std::string& streamId) = 0;
    // One piece of a stream's data, as the far side sent it. Return true when
    // taken; the sender's completion then reports success. False refuses it
    // (unknown stream, no room) and the sender's completion reports failure.
    virtual bool onStreamData(const std::string& handle, const std::string& streamId,
                              const Bytes& data) = 0;
    // The far side closed the stream.
    virtual void onStreamClosed(const std::string& handle, const std::string& streamId) = 0;
    // A datagram on a stream; no acknowledgement.
    virtual void onDatagram(const std::string& handle, const std::string& streamId,
                            const Bytes& data) = 0;
    // A contact's client created or deleted an application: what the
    // contact offers may have changed, and queryApplications tells what.
    virtual void onApplicationsChanged(const std::string& handle) = 0;
    // Someone asks to see the own presence, and only the user can say yes.
    virtual void onContactRequest(const std::string& handle) = 0;

protected:
    ~NetworkEvents() = default;
};

// What the messenger core asks of the network. All calls return at once; their
// results come later as completions or events.
class Network {
public:
    virtual ~Network() = default;

    // Starts logging in (and, after a loss, logging in again). Events go to
    // `events`, which outlives the network's use of it.
    virtual void start(NetworkEvents& events) = 0;

    // The applications the own client has created now; contacts asking with
    // queryApplications get this list. When it differs from the last one,
    // every online contact hears of the change (onApplicationsChanged).
    virtual void publishApplications(const std::vector<std::string>& names) = 0;
    // The applications a contact's messenger has created; an empty list when
    // the contact cannot be asked.
    virtual void queryApplications(const std::string& handle,
                                   std::function<void(std::vector<std::string> names)> done) = 0;

    // Opens a stream to a contact's application. The opener chooses streamId;
    // (contact, streamId) names the stream on both sides from then on.
    virtual void openStream(const std::string& handle, const std::string& application,
                            const std::string& streamId,
                            std::function<void(bool accepted)> done) = 0;
    // Sends one piece of data; `done(true)` once the far messenger has taken it.
    virtual void sendStreamData(const std::string& handle, const std::string& streamId,
                                Bytes data, std::function<void(bool taken)> done) = 0;
    // Closes a stream; the far side gets onStreamClosed, this side no event.
    virtual void closeStream(const std::string& handle, const std::string& streamId) = 0;
    // Sends a datagram on a stream; delivery is not confirmed.
    virtual void sendDatagram(const std::string& handle, const std::string& streamId,
                              Bytes data) = 0;

    // The contact list with the pending requests, once the server has given
    // it after the login; empty while logged out.
    virtual void listContacts(std::function<void(std::vector<ContactEntry>)> done) = 0;
    // `done(true)` once the change is on its way; false when it cannot be
    // made (logged out, no such request, the server refused).
    virtual void changeContact(ContactChange change, const std::string& handle,
                               std::function<void(bool done)> done) = 0;
};

// A STUN or TURN server that helps two messengers behind NAT routers find a
// path to each other: from the config file, and from the own XMPP server.
struct IceServer {
    enum class Kind { Stun, Turn };
    Kind kind = Kind::Stun;
    std::string host;      // name or address
    int port = 3478;
    bool tcp = false;      // TURN over TCP (UDP otherwise)
    std::string username;  // TURN only
    std::string password;
};

// The XMPP account a messenger logs in with.
struct Account {
    std::string jid;       // user@host
    std::string password;
    std::string server;    // host name or address; empty: the host of the jid
    int port = 5222;
    std::string caFile;    // one more CA to trust beside the system's
    bool allowPlaintext = false;  // log in without TLS (a server on loopback only)
    std::vector<IceServer> iceServers;  // beside those the server names
    // The own addresses a direct path may start from; empty: those of every
    // interface but loopback.
    std::vector<std::string> iceAddresses;
};

// The XMPP network (messenger/xmpp/).
std::unique_ptr<Network> makeXmppNetwork(const Account& account, Post post);

}  // namespace messenger
