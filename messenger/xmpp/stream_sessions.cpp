/*
 * Runs the Jingle sessions of streams, keyed by contact and stream id; each session owns a
 * StreamChannel that holds its current transport. Far-side iqs come in through onJingle and onIbb.
 * Channel events come back through the handlers built in makeChannel and are deferred with
 * link_.later, while results for the core are posted with link_.toCore. A session moves from
 * Asking or Offered through Connecting and Open to Closing, and tick ends any session past its
 * deadline. terminate ends a session and tells the far side and the core as asked; forget and
 * clear drop sessions without telling anyone. Deferred tasks hold alive_ so that they do nothing
 * once the object is gone.
 */
#include "messenger/xmpp/stream_sessions.h"

#include "messenger/xmpp/stanza.h"

#include <cstdio>

namespace messenger::xmpp {

namespace {

// This is the prefix of in-band bytestream ids: stream "abc" uses "ibb-abc", and onIbb strips
// these four characters to find the session.
constexpr const char* ibbPrefix = "ibb-";

// A completion called exactly once: with true when `succeed` runs, with
// false when it is dropped uncalled (the stream ended first).
class Completion {
public:
    Completion(StanzaLink& link, std::function<void(bool)> done) : link_(link), done_(std::move(done)) {}
    // A Completion that is destroyed without having reported true reports false, so the last
    // holder of a shared Completion dropping it still answers exactly once.
    ~Completion() { report(false); }
    void report(bool result)
    {
        if (!done_)
            return;
        link_.toCore([done = std::move(done_), result](NetworkEvents&) { done(result); });
        // done_ is set to null explicitly because a moved-from std::function is not guaranteed to
        // be empty; without this, later reports and the destructor could call it again.
        done_ = nullptr;
    }

private:
    StanzaLink& link_;
    std::function<void(bool)> done_;
};

// The pseudo-TCP conversation of a stream: FNV-1a of its sid, the same on
// both sides.
uint32_t conversationOf(const std::string& sid)
{
    uint32_t hash = 2166136261u;
    for (unsigned char byte : sid)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

void log(const std::string& handle, const std::string& sid, const std::string& what)
{
    std::fprintf(stderr, "corvane-messenger: stream %s with %s: %s\n", sid.c_str(), handle.c_str(), what.c_str());
}

}  // namespace

StreamSessions::StreamSessions(StanzaLink& link, std::vector<std::string> iceAddresses)
    : link_(link), iceAddresses_(std::move(iceAddresses))
{
}

// Every deferred task holds a copy of alive_ and tests it, so tasks queued before destruction do
// nothing after it.
StreamSessions::~StreamSessions()
{
    *alive_ = false;
}

bool StreamSessions::has(const std::string& handle, const std::string& sid) const
{
    return sessions_.count({handle, sid}) > 0;
}

StreamSessions::Session* StreamSessions::find(const std::string& handle, const std::string& sid,
                                              const std::string& peer)
{
    auto it = sessions_.find({handle, sid});
    // The stored full JID must also match, so another client of the same contact cannot reach the
    // session; otherwise this returns null.
    return it != sessions_.end() && it->second.peer == peer ? &it->second : nullptr;
}

// The channel's handlers find their session by key each time: it may have
// ended meanwhile. Whatever ends a session runs later, never inside the
// channel's own call.
std::unique_ptr<StreamChannel> StreamSessions::makeChannel(const Key& key)
{
    // later posts a task through link_.later and runs it only while this object lives. The
    // handlers use it so that ending a session never happens inside the channel's own call.
    auto later = [this, alive = alive_](std::function<void()> task) {
        link_.later([alive, task = std::move(task)] {
            if (*alive)
                task();
        });
    };
    StreamChannel::Handlers handlers;
    // onUp is called directly because it only changes state and posts to the core; it never erases
    // the session.
    handlers.up = [this, key](const std::string& path) { onUp(key, path); };
    handlers.piece = [this, key](Bytes piece) {
        // Pieces reach the core in order. A false return from the core marks the key as refused
        // and schedules a termination back on the connection's thread.
        link_.toCore([this, key, piece = std::move(piece)](NetworkEvents& events) {
            // After one refused piece none behind it may be taken: that
            // would leave a gap.
            if (refused_.count(key) || events.onStreamData(key.first, key.second, piece))
                return;
            refused_.insert(key);
            // refused_ is cleared only when the close reaches the core in terminate, so every
            // piece still queued for the core is dropped until then.
            link_.later([this, alive = alive_, key] {
                if (*alive)
                    terminate(key, "failed-application", true);
            });
        });
    };
    handlers.datagram = [this, key](Bytes datagram) {
        // Datagrams go to the core without any refusal bookkeeping; one that is not taken does not
        // end the stream.
        link_.toCore([key, datagram = std::move(datagram)](NetworkEvents& events) {
            events.onDatagram(key.first, key.second, datagram);
        });
    };
    // An end record from the far side means it has finished. This side answers with
    // session-terminate "success" and, unless an open is still pending, the core hears that the
    // stream closed.
    handlers.end = [this, key, later] { later([this, key] { terminate(key, "success", true); }); };
    // The tampered flag travels with the deferred call so that onBroken can choose between
    // security-error and a fallback.
    handlers.broken = [this, key, later](const std::string& reason, bool tampered) {
        later([this, key, reason, tampered] { onBroken(key, reason, tampered); });
    };
    return std::make_unique<StreamChannel>(std::move(handlers));
}

// ---- opening ----------------------------------------------------------------

void StreamSessions::open(const std::string& handle, const std::string& peer, const std::string& application,
                          const std::string& sid, std::function<void(bool)> done)
{
    const Key key{handle, sid};
    // operator[] would reuse an existing entry with this key and overwrite its fields; has() tells
    // whether the id is taken.
    Session& session = sessions_[key];
    session.peer = peer;
    session.application = application;
    session.initiator = true;
    session.state = State::Asking;
    session.channel = makeChannel(key);
    session.opened = std::move(done);
    // If the far side does not accept in time, tick terminates quietly while Asking, so only
    // done(false) reaches the core.
    session.deadline = std::chrono::steady_clock::now() + answerTimeout;
    // Gathering starts first; the session-initiate goes out only once our candidates are known.
    IceTransport* transport = useIce(key, session, true);
    transport->gather([this, alive = alive_, key, transport](IceDescription local) {
        // withTransport drops the result if the session ended or its transport was replaced
        // meanwhile, for example by the in-band offer after a failed gather.
        if (Session* session = *alive ? withTransport(key, transport) : nullptr)
            offer(key, *session, std::move(local), std::nullopt);
    });
}

IceTransport* StreamSessions::useIce(const Key& key, Session& session, bool controlling)
{
    // Both sides derive the same pseudo-TCP conversation from the sid. The transport's events go
    // to the channel, and its internal tasks are posted through link_.later.
    auto ice = std::make_unique<IceTransport>(controlling, iceServers_, iceAddresses_, conversationOf(key.second),
                                              [this](std::function<void()> task) { link_.later(std::move(task)); },
                                              session.channel->transportEvents());
    IceTransport* transport = ice.get();
    // The channel takes ownership. The raw pointer returned here is only valid while the channel
    // keeps this transport, which is what withTransport checks before using it.
    session.channel->use(std::move(ice));
    return transport;
}

// The session, if it still uses `transport` (a callback may come late).
StreamSessions::Session* StreamSessions::withTransport(const Key& key, const StreamTransport* transport)
{
    auto it = sessions_.find(key);
    return it != sessions_.end() && it->second.channel->transport() == transport ? &it->second : nullptr;
}

// The session-initiate with our candidates, or, when there are none to
// gather, with the in-band transport.
void StreamSessions::offer(const Key& key, Session& session, std::optional<IceDescription> ice,
                           std::optional<IbbOffer> ibb)
{
    // offered is set before sending, so a transport failure afterwards no longer makes onBroken
    // send a second, in-band offer.
    session.offered = true;
    Jingle initiate{"session-initiate", key.second, link_.ownFullJid(), session.application,
                    session.channel->publicKey(), std::move(ice), std::move(ibb), {}};
    sendJingle(session.peer, initiate, [this, key, peer = session.peer](xmpp_stanza_t* answer) {
        // A non-result answer ends the session without telling the far side, but only if the same
        // peer's session still exists. terminate still reports done(false) if the open is pending.
        if (!isResult(answer) && find(key.first, key.second, peer))
            terminate(key, "general-error", false, true);
    });
}

void StreamSessions::onInitiate(xmpp_stanza_t* iq, const Jingle& jingle, bool contact)
{
    const std::string from = attribute(iq, "from");
    const Key key{bareOf(from), jingle.sid};
    // Non-contacts are refused before any session exists.
    if (!contact) {
        link_.reply(iq, "auth", "forbidden");
        return;
    }
    // A sid that is already in use for this contact is rejected, and the existing session is left
    // untouched.
    if (sessions_.count(key)) {
        link_.reply(iq, "cancel", "conflict");
        return;
    }
    // The iq is acknowledged before the core decides; the acceptance or the decline follows later
    // as its own Jingle action.
    link_.reply(iq);
    Session& session = sessions_[key];
    session.peer = from;
    session.state = State::Offered;
    session.channel = makeChannel(key);
    // The responder derives its keys from the initiator's key right away. A malformed key ends the
    // session quietly, since the core has not heard of it yet.
    if (!session.channel->start(jingle.key, false)) {
        terminate(key, "security-error", true, true);
        return;
    }
    // The core decides on its own thread. The decision comes back through link_.later, and the
    // session is then looked up again because it may have ended meanwhile.
    link_.toCore([this, key, from, jingle](NetworkEvents& events) {
        const bool accepted = events.onStreamOffered(key.first, jingle.application, key.second);
        link_.later([this, alive = alive_, key, from, jingle, accepted] {
            if (!*alive)
                return;
            Session* session = find(key.first, key.second, from);
            // State other than Offered means the session ended and the key was reused while the
            // core was deciding.
            if (!session || session->state != State::Offered) {
                // Ended before the core had decided: if it took the stream,
                // it learns that it is gone.
                if (accepted)
                    link_.toCore([key](NetworkEvents& events) { events.onStreamClosed(key.first, key.second); });
                return;
            }
            if (!accepted) {
                terminate(key, "decline", true, true);
                return;
            }
            session->state = State::Connecting;
            session->deadline = std::chrono::steady_clock::now() + answerTimeout;
            // With candidates, the responder gathers its own and answers after gathering.
            // Otherwise it adopts the initiator's in-band transport and accepts it.
            if (jingle.ice) {
                startIce(key, *session, *jingle.ice);
                return;
            }
            session->channel->use(std::make_unique<IbbTransport>(link_, from, jingle.ibb->sid,
                                                                 session->channel->transportEvents()));
            acceptInBand(key, *session, *jingle.ibb);
        });
    });
}

// The far side's candidates are known: gathers ours, answers with them and
// starts the checks.
void StreamSessions::startIce(const Key& key, Session& session, const IceDescription& remote)
{
    // The responder is the controlled ICE agent. Its session-accept carries its candidates and
    // public key, so it can only go out once gathering is done; checks against the initiator's
    // candidates start after it.
    IceTransport* transport = useIce(key, session, false);
    transport->gather([this, alive = alive_, key, transport, remote](IceDescription local) {
        Session* session = *alive ? withTransport(key, transport) : nullptr;
        if (!session)
            return;
        session->offered = true;
        sendJingle(session->peer, {"session-accept", key.second, {}, {}, session->channel->publicKey(),
                                   std::move(local), std::nullopt, {}});
        transport->connect(remote);
    });
}

void StreamSessions::onAccept(const Key& key, Session& session, const Jingle& jingle)
{
    // Only the opener that is still waiting takes a session-accept; duplicate or stray accepts are
    // ignored.
    if (!session.initiator || session.state != State::Asking)
        return;
    // The opener derives its keys only now, from the key in the accept. Passing true as the
    // initiator flag keeps the two sides' directions matched.
    if (!session.channel->start(jingle.key, true)) {
        terminate(key, "security-error", true);
        return;
    }
    session.state = State::Connecting;
    session.deadline = std::chrono::steady_clock::now() + answerTimeout;
    if (jingle.ibb) {
        // The in-band transport: ours echoed, or the far side's when it has
        // no candidates.
        auto* ibb = dynamic_cast<IbbTransport*>(session.channel->transport());
        // A transport that is not in-band or carries another id is replaced; for example, our ICE
        // transport is replaced when the far side had no candidates.
        if (!ibb || ibb->sid() != jingle.ibb->sid) {
            auto replacement = std::make_unique<IbbTransport>(link_, session.peer, jingle.ibb->sid,
                                                              session.channel->transportEvents());
            ibb = replacement.get();
            session.channel->use(std::move(replacement));
        }
        // The opener sends the bytestream <open/>, since onIbb takes an <open/> only on the
        // responder side.
        ibb->open();
    } else if (auto* ice = dynamic_cast<IceTransport*>(session.channel->transport()); ice && jingle.ice) {
        // If the accept carries no transport that fits ours, nothing starts and the deadline
        // decides what happens.
        ice->connect(*jingle.ice);
    }
}

// The far side's in-band transport, or our own when we have no candidates,
// in a session-accept, or in a transport-accept after a session-accept.
void StreamSessions::acceptInBand(const Key& key, Session& session, const IbbOffer& offer)
{
    Jingle accept{"session-accept", key.second, {}, {}, session.channel->publicKey(), std::nullopt, offer, {}};
    // Once our session-accept has gone out, the in-band accept is a transport-accept without a
    // key, since the keys were already exchanged.
    if (session.offered) {
        accept.action = "transport-accept";
        accept.key.clear();
    }
    session.offered = true;
    sendJingle(session.peer, accept);
}

// A new in-band transport for the session, named after it.
IbbOffer StreamSessions::useInBand(const Key& key, Session& session)
{
    // The in-band id is the stream id with the prefix, for example "ibb-abc"; the block size
    // offered is the transport's own.
    const IbbOffer offer{ibbPrefix + key.second, IbbTransport::blockSize};
    session.channel->use(std::make_unique<IbbTransport>(link_, session.peer, offer.sid,
                                                        session.channel->transportEvents()));
    return offer;
}

// ICE found no pair: the stream goes through the server instead.
void StreamSessions::fallBack(const Key& key, Session& session)
{
    log(key.first, key.second, "no UDP path, through the server instead");
    const IbbOffer offer = useInBand(key, session);
    // The deadline restarts so that the responder has a full answerTimeout to send its
    // transport-accept.
    session.deadline = std::chrono::steady_clock::now() + answerTimeout;
    sendJingle(session.peer, {"transport-replace", key.second, {}, {}, {}, std::nullopt, offer, {}});
}

void StreamSessions::onTransportReplace(xmpp_stanza_t* iq, const Key& key, Session& session, const Jingle& jingle)
{
    // Only the responder, while it is still connecting, takes a replacement; any other state gets
    // not-acceptable.
    if (session.initiator || session.state != State::Connecting) {
        link_.reply(iq, "cancel", "not-acceptable");
        return;
    }
    link_.reply(iq);
    // The far side's in-band id is used as it stands. acceptInBand sends a transport-accept if our
    // session-accept already went out, or a session-accept with our key if gathering had not
    // finished.
    session.channel->use(std::make_unique<IbbTransport>(link_, session.peer, jingle.ibb->sid,
                                                        session.channel->transportEvents()));
    acceptInBand(key, session, *jingle.ibb);
}

void StreamSessions::onUp(const Key& key, const std::string& path)
{
    auto it = sessions_.find(key);
    // Up events in any other state are ignored, for example a transport coming up after Open or
    // after close.
    if (it == sessions_.end() || it->second.state != State::Connecting)
        return;
    Session& session = it->second;
    log(key.first, key.second, path + " path");
    session.state = State::Open;
    // An open stream has no deadline; close sets one again.
    session.deadline = std::chrono::steady_clock::time_point::max();
    // opened is only ever set on the opener. std::exchange empties it, so a later terminate
    // reports a close event instead of done(false).
    if (session.opened)
        link_.toCore([done = std::exchange(session.opened, nullptr)](NetworkEvents&) { done(true); });
}

// ---- data -------------------------------------------------------------------

void StreamSessions::sendPiece(const std::string& handle, const std::string& sid, Bytes data,
                               std::function<void(bool)> done)
{
    auto it = sessions_.find({handle, sid});
    // The Completion is made before the checks, so every path answers exactly once. Dropping the
    // shared pointer reports false unless the channel's accepted callback has reported true first.
    auto completion = std::make_shared<Completion>(link_, std::move(done));
    if (it == sessions_.end() || (it->second.state != State::Connecting && it->second.state != State::Open))
        return;  // the completion reports the failure
    // Pieces may already be queued while connecting, because a transport queues bytes before it is
    // up.
    it->second.channel->sendPiece(data, [completion] { completion->report(true); });
}

void StreamSessions::sendDatagram(const std::string& handle, const std::string& sid, const Bytes& data)
{
    auto it = sessions_.find({handle, sid});
    // Datagrams for unknown sessions, or for sessions not yet connecting or already closing, are
    // dropped silently.
    if (it != sessions_.end() && (it->second.state == State::Connecting || it->second.state == State::Open))
        it->second.channel->sendDatagram(data);
}

void StreamSessions::close(const std::string& handle, const std::string& sid)
{
    auto it = sessions_.find({handle, sid});
    if (it == sessions_.end())
        return;
    Session& session = it->second;
    // A stream that is not open ends at once with "success". The core gets no close event for its
    // own close, but a pending open still reports false.
    if (session.state != State::Open) {
        terminate(it->first, "success", true, true);
        return;
    }
    // The far side ends the session once it has read all that came before.
    session.channel->sendEnd();
    session.state = State::Closing;
    // In Closing, tick waits closeTimeout for the far side's session-terminate and then ends the
    // session with "success" anyway.
    session.deadline = std::chrono::steady_clock::now() + closeTimeout;
}

// ---- from the far side ------------------------------------------------------

void StreamSessions::onJingle(xmpp_stanza_t* iq, xmpp_stanza_t* element, bool contact)
{
    const std::optional<Jingle> jingle = readJingle(link_.context(), element);
    if (!jingle) {
        // An element that cannot be parsed is refused before any session lookup.
        link_.reply(iq, "modify", "bad-request");
        return;
    }
    if (jingle->action == "session-initiate") {
        // A session-initiate is handled before the lookup because it creates the session.
        onInitiate(iq, *jingle, contact);
        return;
    }
    const std::string from = attribute(iq, "from");
    const Key key{bareOf(from), jingle->sid};
    // The lookup requires the same full JID the session was made with.
    Session* session = find(key.first, key.second, from);
    if (!session) {
        link_.reply(iq, "cancel", "item-not-found");
        return;
    }
    if (jingle->action == "transport-replace") {
        // onTransportReplace sends its own reply, since it may refuse the request.
        onTransportReplace(iq, key, *session, *jingle);
        return;
    }
    // Every remaining action is acknowledged first, whether or not it changes anything.
    link_.reply(iq);
    if (jingle->action == "session-accept") {
        onAccept(key, *session, *jingle);
    } else if (jingle->action == "transport-accept") {
        // A transport-accept only makes the opener send <open/> on its in-band transport.
        if (auto* ibb = dynamic_cast<IbbTransport*>(session->channel->transport()); ibb && session->initiator)
            ibb->open();
    } else if (jingle->action == "session-terminate") {
        // Normal endings are not logged.
        if (jingle->reason != "success" && jingle->reason != "decline")
            log(key.first, key.second, "ended by the far side: " + jingle->reason);
        // After our end the far side confirms; the core closed it already.
        terminate(key, jingle->reason.c_str(), false, session->state == State::Closing);
    }
}

void StreamSessions::onIbb(xmpp_stanza_t* iq, xmpp_stanza_t* payload)
{
    const std::string from = attribute(iq, "from");
    const std::string sid = attribute(payload, "sid");
    // Only ids with the in-band prefix map to a session; the four prefix characters are stripped
    // to get the stream id, and the full JID must match.
    Session* session = sid.rfind(ibbPrefix, 0) == 0 ? find(bareOf(from), sid.substr(4), from) : nullptr;
    auto* ibb = session ? dynamic_cast<IbbTransport*>(session->channel->transport()) : nullptr;
    // The id must belong to the transport currently in use, so traffic for a replaced bytestream
    // is refused.
    if (!ibb || ibb->sid() != sid) {
        link_.reply(iq, "cancel", "item-not-found");
        return;
    }
    const std::string name = xmpp_stanza_get_name(payload);
    // On the opener, an <open/> falls through to bad-request.
    if (name == "open" && !session->initiator)
        ibb->onOpen(iq, payload);
    else if (name == "data")
        ibb->onData(iq, payload);
    else if (name == "close")
        ibb->onClose(iq);
    else
        link_.reply(iq, "modify", "bad-request");
}

void StreamSessions::onBroken(const Key& key, const std::string& reason, bool tampered)
{
    auto it = sessions_.find(key);
    if (it == sessions_.end())
        return;
    Session& session = it->second;
    log(key.first, key.second, reason);
    // A tampered record ends the stream with security-error before any fallback is tried.
    if (tampered) {
        terminate(key, "security-error", true);
    } else if (!session.offered && session.initiator && session.state == State::Asking) {
        // No candidates to offer: the session starts in band.
        offer(key, session, std::nullopt, useInBand(key, session));
    } else if (!session.offered && !session.initiator && session.state == State::Connecting) {
        // The responder's gather failed before its session-accept went out, so it accepts in band
        // with its own transport, and that accept carries the key.
        acceptInBand(key, session, useInBand(key, session));
    } else if (session.state == State::Connecting && session.initiator
               && dynamic_cast<IceTransport*>(session.channel->transport())) {
        // Only a failed ICE transport on the opener falls back; a failed in-band transport goes on
        // to the final branch.
        fallBack(key, session);
    } else if (session.state == State::Connecting && !session.initiator) {
        // The opener decides on a fallback; its deadline holds meanwhile.
    } else {
        // Every other case ends with connectivity-error, including a break while Open or Closing.
        // The end is quiet when the core closed the stream already.
        terminate(key, "connectivity-error", true, session.state == State::Closing);
    }
}

void StreamSessions::endWith(const std::string& peer)
{
    // The keys are collected first because terminate erases from the map being walked.
    std::vector<Key> ending;
    for (const auto& [key, session] : sessions_)
        if (session.peer == peer)
            ending.push_back(key);
    // The peer is gone, so it is not told. Sessions this side was already closing stay quiet.
    for (const Key& key : ending)
        terminate(key, "gone", false, sessions_[key].state == State::Closing);
}

void StreamSessions::forget(const std::string& handle)
{
    // Erasing skips terminate: no session-terminate is sent, and pending done callbacks are
    // destroyed without being called.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->first.first == handle ? sessions_.erase(it) : std::next(it);
}

void StreamSessions::clear()
{
    sessions_.clear();
}

void StreamSessions::tick(std::chrono::steady_clock::time_point now)
{
    std::vector<Key> late;
    // The keys are collected first for the same reason as in endWith.
    for (const auto& [key, session] : sessions_)
        if (session.deadline <= now)
            late.push_back(key);
    for (const Key& key : late) {
        const State state = sessions_[key].state;
        if (state != State::Closing)
            log(key.first, key.second, "the far side did not answer in time");
        // An expired Closing is a normal end, with "success" and quiet. Asking is quiet so that
        // only done(false) reaches the core. The other states tell the core the stream closed, for
        // example Connecting on the responder.
        terminate(key, state == State::Closing ? "success" : "timeout", true,
                  state == State::Closing || state == State::Asking);
    }
}

// ---- ending -----------------------------------------------------------------

void StreamSessions::terminate(const Key& key, const char* reason, bool tellPeer, bool quiet)
{
    auto it = sessions_.find(key);
    if (it == sessions_.end())
        return;
    Session& session = it->second;
    if (tellPeer)
        sendJingle(session.peer, {"session-terminate", key.second, {}, {}, {}, std::nullopt, std::nullopt, reason});
    // A pending open reports false instead of a close event, so the core never hears both.
    if (session.opened) {
        link_.toCore([done = std::move(session.opened)](NetworkEvents&) { done(false); });
    } else if (!quiet && session.state != State::Offered) {
        link_.toCore([this, key](NetworkEvents& events) {
            // refused_ is cleared on the core's thread, where it is also filled, before the core
            // hears of the close.
            refused_.erase(key);
            events.onStreamClosed(key.first, key.second);
        });
    }
    // Erasing destroys the session's channel together with its transport.
    sessions_.erase(it);
}

void StreamSessions::sendJingle(const std::string& peer, const Jingle& jingle, StanzaLink::Answered answered)
{
    xmpp_stanza_t* iq = xmpp_iq_new(link_.context(), "set", nullptr);
    adopt(iq, jingleElement(link_.context(), jingle));
    // Without an answer handler, a no-op is passed, so errors and timeouts for this iq are just
    // dropped.
    link_.sendIq(iq, peer, answerTimeout, answered ? std::move(answered) : [](xmpp_stanza_t*) {});
}

}  // namespace messenger::xmpp
