#pragma once
// The messenger's network over XMPP (see network.h for the contract).
//
// Contacts are the roster items with subscription "both"; their presence is
// summed up over their resources. Subscriptions follow RFC 6121: a request
// from someone the user asked to see is approved at once, any other waits
// for the user (listContacts shows it, changeContact answers it). Applications, streams and datagrams travel
// between the messengers' full JIDs:
// - which of a list of applications a contact's messenger has created: an iq
//   get with <query xmlns='urn:corvane:ap2ap'> holding <application name=…/>
//   items, answered with the items it has created (so no one learns the name
//   of an application they have not created themselves);
// - streams: XEP-0047 in-band bytestreams over iq stanzas, the <open> carrying
//   <application xmlns='urn:corvane:ap2ap' name=…/>; each piece of data is one
//   record of stream_records.h, acknowledged once the far messenger took it;
// - datagrams: a headline message with <datagram xmlns='urn:corvane:ap2ap'
//   sid=…>, the bytes in base64;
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
#include "messenger/xmpp/stream_records.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace messenger::xmpp {

class XmppNetwork final : public Network, private ConnectionHandler {
public:
    // Answers we wait for from contacts (an application query) before we
    // take them as not answering.
    static constexpr std::chrono::seconds queryTimeout{5};
    // Answers to stream opens and data, which the far messenger gives at once
    // unless it is gone.
    static constexpr std::chrono::seconds answerTimeout{60};
    // Largest chunk of stream bytes per data iq (XEP-0047's block size).
    static constexpr size_t blockSize = 65535;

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
    using Answered = std::function<void(xmpp_stanza_t* answer)>;  // null: no answer

    struct RosterItem {
        std::string subscription;
        bool asked = false;  // we asked to see their presence
    };
    struct Stream {
        std::string peer;  // full JID of the far messenger
        bool open = false;
        uint16_t sendSeq = 0;
        uint16_t receiveSeq = 0;
        RecordReader reader;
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
    void onOpen(xmpp_stanza_t* iq, xmpp_stanza_t* open);
    void onData(xmpp_stanza_t* iq, xmpp_stanza_t* data);
    void onClose(xmpp_stanza_t* iq, xmpp_stanza_t* close);

    // Connection thread: helpers.
    void sendIq(xmpp_stanza_t* iq, const std::string& to, std::chrono::steady_clock::duration timeout,
                Answered answered);
    void replyResult(xmpp_stanza_t* iq);
    void replyError(xmpp_stanza_t* iq, const char* type, const char* condition);
    void answer(const std::string& to, const std::string& id, const char* errorType, const char* condition);
    void replyLater(uint64_t epoch, const std::string& to, const std::string& id, bool ok);
    void emitStreamEnded(const std::string& handle, const std::string& sid);
    void askContact(const std::string& handle, const std::vector<std::string>& applications,
                    std::function<void(std::map<std::string, std::vector<std::string>>)> done);
    void setContact(const std::string& jid, const RosterItem& item);
    void endStreamsOf(const std::string& peer);
    void tellApplicationsChanged();
    void sendPresence(const char* type, const std::string& to);
    void setRosterItem(const std::string& jid, const char* subscription, Answered answered);
    std::vector<ContactEntry> contactEntries() const;
    void giveUp(const std::function<bool(const PendingIq&)>& which);
    Stream* findStream(const std::string& handle, const std::string& id, const std::string& peer);
    void sendStanza(xmpp_stanza_t* stanza);
    std::string nextId();

    // Main thread: results through Post, dropped once the network is gone.
    void emit(std::function<void(NetworkEvents&)> event);
    template <typename Result>
    void complete(std::function<void(Result)> done, Result result);

    Connection connection_;
    Post post_;
    std::shared_ptr<bool> alive_;
    NetworkEvents* events_ = nullptr;
    std::set<StreamKey> refused_;  // main thread: streams that refused a piece

    // Connection thread only.
    xmpp_ctx_t* ctx_;
    xmpp_conn_t* conn_ = nullptr;  // while logged in
    uint64_t epoch_ = 0;           // counts logins, so answers never cross one
    std::string ownJid_;           // bare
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
    std::map<StreamKey, Stream> streams_;
    std::map<std::string, PendingIq> pending_;  // by iq id
    std::chrono::steady_clock::time_point nextSweep_{};  // of pending_ for time-outs
};

}  // namespace messenger::xmpp
