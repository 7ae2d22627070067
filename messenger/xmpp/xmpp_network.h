#pragma once
// The messenger's network over XMPP (see network.h for the contract).
//
// Contacts are the roster items with subscription "both"; their presence is
// summed up over their resources. Subscriptions follow RFC 6121: a request
// from someone the user asked to see is approved at once, any other waits
// for the user (listContacts shows it, changeContact answers it). Applications and streams travel
// between the messengers' full JIDs:
// - which of a list of applications a contact's messenger has created: an iq
//   get with <query xmlns='urn:corvane:ap2ap'> holding <application name=…/>
//   items, answered with the items it has created (so no one learns the name
//   of an application they have not created themselves);
// - streams and their datagrams: Jingle sessions carried peer to peer or
//   through the server, encrypted end to end (stream_sessions.h);
// - a change of the own applications: a headline message with an empty
//   <applications-changed xmlns='urn:corvane:ap2ap'/> to every online client
//   of every contact, who then ask with the query above.
//
// The main thread only hands tasks to the connection's thread
// (connection.h); every protocol state lives on that thread, and events come
// back through Post.
#include "messenger/network.h"
#include "messenger/xmpp/connection.h"
#include "messenger/xmpp/presence_book.h"
#include "messenger/xmpp/stanza_link.h"
#include "messenger/xmpp/stream_sessions.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace messenger::xmpp {

class XmppNetwork final : public Network, private ConnectionHandler, private StanzaLink {
public:
    // Answers we wait for from contacts (an application query) before we
    // take them as not answering.
    static constexpr std::chrono::seconds queryTimeout{5};

    XmppNetwork(Account account, Post post);
    ~XmppNetwork() override;

    void start(NetworkEvents& events) override;
    void publishApplications(const std::vector<std::string>& names) override;
    void queryApplications(const std::string& handle,
                           std::function<void(std::vector<std::string> names)> done) override;
    void openStream(const std::string& handle, const std::string& application,
                    const std::string& streamId, std::function<void(bool accepted)> done) override;
    void sendStreamData(const std::string& handle, const std::string& streamId, Bytes data,
                        std::function<void(bool taken)> done) override;
    void closeStream(const std::string& handle, const std::string& streamId) override;
    void sendDatagram(const std::string& handle, const std::string& streamId, Bytes data) override;
    void listContacts(std::function<void(std::vector<ContactEntry>)> done) override;
    void changeContact(ContactChange change, const std::string& handle, std::function<void(bool)> done) override;

private:
    using StreamKey = std::pair<std::string, std::string>;  // contact, stream id

    struct RosterItem {
        std::string subscription;
        bool asked = false;  // we asked to see their presence
    };
    struct PendingIq {
        std::string to;
        std::chrono::steady_clock::time_point deadline;
        Answered answered;
    };

    // ConnectionHandler (connection thread)
    void onLoggedIn(xmpp_conn_t* conn, const std::string& boundJid) override;
    void onLoggedOut(const std::string& reason) override;
    void onStanza(xmpp_conn_t* conn, xmpp_stanza_t* stanza) override;
    void onTick(std::chrono::steady_clock::time_point now) override;

    // Connection thread: stanzas.
    void onIq(xmpp_stanza_t* iq);
    void onPresence(xmpp_stanza_t* presence);
    void onMessage(xmpp_stanza_t* message);
    void onRosterItems(xmpp_stanza_t* query);
    void onQuery(xmpp_stanza_t* iq, xmpp_stanza_t* query);

    // Connection thread: helpers.
    void answer(const std::string& to, const std::string& id, const char* errorType, const char* condition);
    void discoverIceServers();
    void askContact(const std::string& handle, const std::vector<std::string>& applications,
                    std::function<void(std::map<std::string, std::vector<std::string>>)> done);
    void setContact(const std::string& jid, const RosterItem& item);
    void endStreamsOf(const std::string& peer);
    void tellApplicationsChanged();
    void sendPresence(const char* type, const std::string& to);
    void setRosterItem(const std::string& jid, const char* subscription, Answered answered);
    std::vector<ContactEntry> contactEntries() const;
    void giveUp(const std::function<bool(const PendingIq&)>& which);
    void sendStanza(xmpp_stanza_t* stanza);
    std::string nextId();

    // StanzaLink (connection thread; later and toCore from any)
    xmpp_ctx_t* context() const override { return ctx_; }
    const std::string& ownFullJid() const override { return ownFullJid_; }
    void send(xmpp_stanza_t* stanza) override;
    void sendIq(xmpp_stanza_t* iq, const std::string& to, std::chrono::steady_clock::duration timeout,
                Answered answered) override;
    void reply(xmpp_stanza_t* iq, const char* errorType = nullptr, const char* condition = nullptr) override;
    void later(std::function<void()> task) override;
    void toCore(std::function<void(NetworkEvents&)> event) override;

    // Main thread: results through Post, dropped once the network is gone.
    void emit(std::function<void(NetworkEvents&)> event);
    template <typename Result>
    void complete(std::function<void(Result)> done, Result result);

    const std::vector<IceServer> configIce_;
    Connection connection_;
    Post post_;
    std::shared_ptr<bool> alive_;
    NetworkEvents* events_ = nullptr;

    // Connection thread only.
    xmpp_ctx_t* ctx_;
    xmpp_conn_t* conn_ = nullptr;  // while logged in
    uint64_t epoch_ = 0;           // counts logins, so answers never cross one
    std::string ownJid_;           // bare
    std::string ownFullJid_;
    uint64_t idCounter_ = 0;
    std::vector<std::string> applications_;
    std::map<std::string, RosterItem> roster_;
    std::set<std::string> requests_;  // asked to see our presence, unanswered
    // The roster and what the server sends on the initial presence (pending
    // requests) are in; listings wait for it.
    bool rosterRead_ = false;
    std::vector<std::function<void()>> rosterWaiters_;
    std::set<std::string> contacts_;
    PresenceBook presences_;
    std::map<std::string, Presence> reported_;
    StreamSessions sessions_;
    std::set<StreamKey> opening_;  // asking the contact which client has the application
    std::map<std::string, PendingIq> pending_;  // by iq id
    std::chrono::steady_clock::time_point nextSweep_{};  // of pending_ for time-outs
    std::chrono::steady_clock::time_point nextDiscovery_{};  // of the STUN and TURN servers
};

}  // namespace messenger::xmpp
