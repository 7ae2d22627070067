#pragma once
// The streams between this messenger and its contacts' messengers, each a
// Jingle session (jingle.h) negotiated through the server and carried, when
// a UDP path exists, directly or through a TURN relay (ice_transport.h),
// else through the server (ibb_transport.h); encrypted end to end either way
// (stream_channel.h).
//
// The opener offers ICE-UDP in its session-initiate; the far side, once its
// core accepted the stream, answers with session-accept and its own
// candidates. When ICE finds no pair, the opener replaces the transport by
// the in-band one (transport-replace, transport-accept, then the bytestream's
// <open/>). A closed stream sends an end record after its data; the far side
// terminates the session once it has read everything. A record that fails
// authentication, a far side that is gone, or a piece the far core refuses
// terminates the session at once, and both cores hear the stream closed.
//
// Everything here runs on the connection's thread.
#include "messenger/xmpp/ibb_transport.h"
#include "messenger/xmpp/jingle.h"
#include "messenger/xmpp/stanza_link.h"
#include "messenger/xmpp/stream_channel.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace messenger::xmpp {

class StreamSessions {
public:
    // Answers we wait for from the far messenger before we take it as gone.
    static constexpr std::chrono::seconds answerTimeout{60};
    // How long a closed stream waits for the far side to read its end.
    static constexpr std::chrono::seconds closeTimeout{10};

    // `iceAddresses`: the own addresses direct paths may start from (empty:
    // every interface's).
    StreamSessions(StanzaLink& link, std::vector<std::string> iceAddresses);
    ~StreamSessions();

    // STUN and TURN servers for the streams opened from now on.
    void setIceServers(std::vector<IceServer> servers) { iceServers_ = std::move(servers); }

    // Whether the contact's stream id is taken; a taken id cannot be opened again.
    bool has(const std::string& handle, const std::string& sid) const;
    // Opens a stream to `peer` (a full JID of `handle`) for `application`;
    // `done(true)` once data can flow.
    void open(const std::string& handle, const std::string& peer, const std::string& application,
              const std::string& sid, std::function<void(bool)> done);
    void sendPiece(const std::string& handle, const std::string& sid, Bytes data, std::function<void(bool)> done);
    void sendDatagram(const std::string& handle, const std::string& sid, const Bytes& data);
    void close(const std::string& handle, const std::string& sid);

    // A <jingle/> iq from a contact's client (`contact`: it is in the list).
    void onJingle(xmpp_stanza_t* iq, xmpp_stanza_t* jingle, bool contact);
    // An in-band bytestream iq (<open/>, <data/>, <close/>).
    void onIbb(xmpp_stanza_t* iq, xmpp_stanza_t* payload);
    // The client `peer` went offline: its streams end here and there.
    void endWith(const std::string& peer);
    // The contact is no more, or the connection is lost: streams end
    // without events (the core drops its own).
    void forget(const std::string& handle);
    void clear();
    void tick(std::chrono::steady_clock::time_point now);

private:
    using Key = std::pair<std::string, std::string>;  // contact, stream id
    enum class State {
        Asking,     // initiator: session-initiate sent, waiting for session-accept
        Offered,    // responder: the core decides
        Connecting, // keys agreed, a transport is being set up
        Open,       // data flows
        Closing,    // closed here; waiting for the far side to read the end
    };
    struct Session {
        std::string peer;
        std::string application;
        bool initiator = false;
        bool offered = false;  // our session-initiate or session-accept is sent
        State state = State::Asking;
        std::unique_ptr<StreamChannel> channel;
        std::function<void(bool)> opened;  // initiator until the first transport is up
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    };

    Session* find(const std::string& handle, const std::string& sid, const std::string& peer);
    std::unique_ptr<StreamChannel> makeChannel(const Key& key);
    IceTransport* useIce(const Key& key, Session& session, bool controlling);
    Session* withTransport(const Key& key, const StreamTransport* transport);
    void startIce(const Key& key, Session& session, const IceDescription& remote);
    void offer(const Key& key, Session& session, std::optional<IceDescription> ice, std::optional<IbbOffer> ibb);
    void acceptInBand(const Key& key, Session& session, const IbbOffer& offer);
    IbbOffer useInBand(const Key& key, Session& session);
    void fallBack(const Key& key, Session& session);
    void onInitiate(xmpp_stanza_t* iq, const Jingle& jingle, bool contact);
    void onAccept(const Key& key, Session& session, const Jingle& jingle);
    void onTransportReplace(xmpp_stanza_t* iq, const Key& key, Session& session, const Jingle& jingle);
    void sendJingle(const std::string& peer, const Jingle& jingle, StanzaLink::Answered answered = {});
    // Ends a session: tells the far side (unless it is the one that ended
    // it), and the core unless `quiet`.
    void terminate(const Key& key, const char* reason, bool tellPeer, bool quiet = false);
    void onUp(const Key& key, const std::string& path);
    void onBroken(const Key& key, const std::string& reason, bool tampered);

    StanzaLink& link_;
    const std::vector<std::string> iceAddresses_;
    std::vector<IceServer> iceServers_;
    std::map<Key, Session> sessions_;
    std::set<Key> refused_;  // main thread: streams whose core refused a piece
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace messenger::xmpp
