/*
 * Implements the messenger's Network over XMPP on top of a Connection that owns a separate thread.
 * Each public call copies its arguments into a task for connection_.run, so all protocol state is
 * touched only on that thread. Results and events go back to the main thread through post_,
 * guarded by the shared alive_ flag. On login the roster is fetched, the initial presence is sent,
 * and a second roster get acts as a barrier that releases waiting listContacts calls. Incoming
 * stanzas are dispatched by onStanza; iq answers are matched to pending_ by id and sender, and
 * epoch_ keeps callbacks from one login from acting on a later one.
 */
#include "messenger/xmpp/xmpp_network.h"

#include "messenger/xmpp/external_services.h"
#include "messenger/xmpp/stanza.h"

#include <algorithm>
#include <utility>

namespace messenger {

// The network is only built here; nothing connects until start is called.
std::unique_ptr<Network> makeXmppNetwork(const Account& account, Post post)
{
    return std::make_unique<xmpp::XmppNetwork>(account, std::move(post));
}

}  // namespace messenger

namespace messenger::xmpp {

namespace {

// Namespaces compared against incoming payloads and used for the elements this file builds.
constexpr const char* rosterNs = "jabber:iq:roster";
constexpr const char* pingNs = "urn:xmpp:ping";
constexpr const char* stanzaErrorNs = "urn:ietf:params:xml:ns:xmpp-stanzas";

// An available presence's status.
Presence presenceOf(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza)
{
    const std::string show = textOf(ctx, xmpp_stanza_get_child_by_name(stanza, "show"));
    if (show == "away")
        return Presence::Away;
    if (show == "dnd")
        return Presence::Dnd;
    // "xa" (extended away) maps to Na; any other <show> value falls through to Online.
    if (show == "xa")
        return Presence::Na;
    return Presence::Online;  // no <show>, or "chat"
}

}  // namespace

// ctx_ is read from connection_, so connection_ must stay declared before ctx_ in the class.
// sessions_ gets this object as its StanzaLink.
XmppNetwork::XmppNetwork(Account account, Post post)
    : configIce_(account.iceServers),
      connection_(account, *this),
      post_(std::move(post)),
      alive_(std::make_shared<bool>(true)),
      ctx_(connection_.context()),
      sessions_(*this, account.iceAddresses)
{
}

// alive_ is cleared before the thread stops. Any task already queued through post_ holds its own
// copy of the flag, finds it false and drops its event or result.
XmppNetwork::~XmppNetwork()
{
    *alive_ = false;
    connection_.stop();
    // The connection's thread is gone: its state is ours to end.
    conn_ = nullptr;
    sessions_.clear();
}

// ---- main thread -----------------------------------------------------------

void XmppNetwork::start(NetworkEvents& events)
{
    // events_ is set before the thread starts, because emit on the connection thread copies this
    // pointer into every posted task.
    events_ = &events;
    connection_.start();
}

void XmppNetwork::emit(std::function<void(NetworkEvents&)> event)
{
    // Runs on the main thread. The task checks the flag before dereferencing the copied events
    // pointer, so no event reaches a destroyed network.
    post_([alive = alive_, events = events_, event = std::move(event)] {
        if (*alive)
            event(*events);
    });
}

template <typename Result>
void XmppNetwork::complete(std::function<void(Result)> done, Result result)
{
    // mutable so the captured result can be moved into done rather than copied.
    post_([alive = alive_, done = std::move(done), result = std::move(result)]() mutable {
        if (*alive)
            done(std::move(result));
    });
}

void XmppNetwork::publishApplications(const std::vector<std::string>& names)
{
    connection_.run([this, names] {
        // Vector equality: the same names in another order count as a change and notify every
        // contact.
        if (names == applications_)
            return;
        applications_ = names;
        tellApplicationsChanged();
    });
}

void XmppNetwork::queryApplications(const std::string& handle,
                                    std::function<void(std::vector<std::string>)> done)
{
    connection_.run([this, handle, done = std::move(done)]() mutable {
        // Only our own applications are asked about, so a contact reveals only names we share.
        askContact(handle, applications_, [this, done = std::move(done)](auto answers) mutable {
            std::vector<std::string> names;
            // Merges the answers of all clients without duplicates, in map order of their full
            // JIDs. For example, clients answering {x,y} and {y,z} give {x,y,z}.
            for (const auto& [peer, created] : answers)
                for (const std::string& name : created)
                    if (std::find(names.begin(), names.end(), name) == names.end())
                        names.push_back(name);
            complete(std::move(done), std::move(names));
        });
    });
}

void XmppNetwork::openStream(const std::string& handle, const std::string& application,
                             const std::string& streamId, std::function<void(bool)> done)
{
    connection_.run([this, handle, application, streamId, done = std::move(done)]() mutable {
        const StreamKey key{handle, streamId};
        // Refused while logged out, when a session with this id exists, or while the same id is
        // still being opened.
        if (!conn_ || sessions_.has(handle, streamId) || opening_.count(key)) {
            complete(std::move(done), false);
            return;
        }
        // Reserve the id now, so that a close before the answers ends it.
        opening_.insert(key);
        // If a logout or a new login happens before the answers arrive, the epoch differs and the
        // open fails.
        const uint64_t epoch = epoch_;
        askContact(handle, {application}, [=, this, done = std::move(done)](auto answers) mutable {
            // One application was asked, so a non-empty answer means that client has it; the first
            // such client in full-JID order is used.
            const auto offering = std::find_if(answers.begin(), answers.end(), [&](const auto& answer) {
                return !answer.second.empty();
            });
            // erase returns 0 when closeStream removed the reservation meanwhile, which turns a
            // close during the query into a failed open.
            if (epoch != epoch_ || !opening_.erase(key) || offering == answers.end()) {
                complete(std::move(done), false);
                return;
            }
            sessions_.open(handle, offering->first, application, streamId, std::move(done));
        });
    });
}

void XmppNetwork::sendStreamData(const std::string& handle, const std::string& streamId, Bytes data,
                                 std::function<void(bool)> done)
{
    connection_.run([this, handle, streamId, data = std::move(data), done = std::move(done)]() mutable {
        sessions_.sendPiece(handle, streamId, std::move(data), std::move(done));
    });
}

void XmppNetwork::closeStream(const std::string& handle, const std::string& streamId)
{
    connection_.run([this, handle, streamId] {
        // Dropping the reservation first makes a still-pending openStream fail when its answers
        // arrive.
        opening_.erase({handle, streamId});
        sessions_.close(handle, streamId);
    });
}

void XmppNetwork::sendDatagram(const std::string& handle, const std::string& streamId, Bytes data)
{
    connection_.run([this, handle, streamId, data = std::move(data)] {
        // The task is not mutable, so data is passed on as a const lvalue.
        sessions_.sendDatagram(handle, streamId, data);
    });
}

// Every online client of every contact hears that our offer changed, not
// what it is now: they ask with a query, which names only what they have
// created themselves.
void XmppNetwork::tellApplicationsChanged()
{
    if (!conn_)
        return;
    for (const std::string& handle : contacts_)
        for (const std::string& resource : presences_.resources(handle)) {
            // An empty resource stands for the bare JID.
            const std::string peer = resource.empty() ? handle : handle + "/" + resource;
            xmpp_stanza_t* message = xmpp_message_new(ctx_, "headline", peer.c_str(), nullptr);
            adopt(message, element(ctx_, "applications-changed", ownNs));
            sendStanza(message);
        }
}

void XmppNetwork::listContacts(std::function<void(std::vector<ContactEntry>)> done)
{
    connection_.run([this, done = std::move(done)]() mutable {
        // While logged in but before the roster barrier, the listing waits. The waiter checks
        // conn_ again, because onLoggedOut also runs the waiters, and then they yield an empty
        // list.
        if (conn_ && !rosterRead_) {
            rosterWaiters_.push_back([this, done = std::move(done)]() mutable {
                complete(std::move(done), conn_ ? contactEntries() : std::vector<ContactEntry>{});
            });
            return;
        }
        complete(std::move(done), conn_ ? contactEntries() : std::vector<ContactEntry>{});
    });
}

std::vector<ContactEntry> XmppNetwork::contactEntries() const
{
    std::vector<ContactEntry> entries;
    // Roster items come first; requesters not on the roster follow as "none", not asked, offline.
    for (const auto& [jid, item] : roster_)
        entries.push_back({jid, item.subscription, item.asked, requests_.count(jid) > 0, presences_.of(jid)});
    for (const std::string& jid : requests_)
        if (!roster_.count(jid))
            entries.push_back({jid, "none", false, true, Presence::Offline});
    return entries;
}

void XmppNetwork::changeContact(ContactChange change, const std::string& handle, std::function<void(bool)> done)
{
    connection_.run([this, change, handle, done = std::move(done)]() mutable {
        // Only bare JIDs other than our own are accepted, and Accept requires a pending request.
        if (!conn_ || handle.empty() || handle.find('/') != std::string::npos || handle == ownJid_
            || (change == ContactChange::Accept && !requests_.count(handle))) {
            complete(std::move(done), false);
            return;
        }
        if (change == ContactChange::Accept) {
            // Grant theirs and ask for ours: a mutual subscription.
            sendPresence("subscribed", handle);
            sendPresence("subscribe", handle);
            // The request is dropped and success is reported at once, without waiting for any
            // server answer.
            requests_.erase(handle);
            complete(std::move(done), true);
            return;
        }
        const bool add = change == ContactChange::Add;
        // Add sets the item without a subscription; Remove sets it with "remove". Success is
        // judged by whether the answer is a result.
        setRosterItem(handle, add ? nullptr : "remove", [=, this, done = std::move(done)](xmpp_stanza_t* answer) mutable {
            if (add && isResult(answer) && conn_) {
                // A pending request from the added JID is approved first, so it becomes mutual
                // together with our own subscribe.
                if (requests_.erase(handle))
                    sendPresence("subscribed", handle);
                sendPresence("subscribe", handle);
            }
            complete(std::move(done), isResult(answer));
        });
    });
}

// A roster set of one item (RFC 6121 2.3, 2.5); a null subscription adds it.
void XmppNetwork::setRosterItem(const std::string& jid, const char* subscription, Answered answered)
{
    // The id is set by sendIq. An empty target means the server, whose answer onIq accepts with no
    // from or from our own bare JID.
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", nullptr);
    xmpp_stanza_t* query = element(ctx_, "query", rosterNs);
    xmpp_stanza_t* item = element(ctx_, "item", nullptr);
    xmpp_stanza_set_attribute(item, "jid", jid.c_str());
    if (subscription)
        xmpp_stanza_set_attribute(item, "subscription", subscription);
    adopt(query, item);
    adopt(iq, query);
    sendIq(iq, "", queryTimeout, std::move(answered));
}

void XmppNetwork::sendPresence(const char* type, const std::string& to)
{
    xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
    xmpp_stanza_set_type(presence, type);
    xmpp_stanza_set_to(presence, to.c_str());
    sendStanza(presence);
}

// ---- connection thread: login and roster --------------------------------------

void XmppNetwork::onLoggedIn(xmpp_conn_t* conn, const std::string& boundJid)
{
    conn_ = conn;
    // Invalidates the callbacks of any earlier login that are still pending.
    ++epoch_;
    ownFullJid_ = boundJid;
    ownJid_ = bareOf(boundJid);
    emit([jid = ownJid_](NetworkEvents& events) { events.onLoggedIn(jid); });
    // The configured servers apply at once; discovered ones are added when the server answers.
    sessions_.setIceServers(configIce_);
    discoverIceServers();
    // The roster first, so that every presence that follows meets its contact.
    xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
    adopt(iq, element(ctx_, "query", rosterNs));
    sendIq(iq, "", queryTimeout, [this, epoch = epoch_](xmpp_stanza_t* answer) {
        if (epoch != epoch_)
            return;
        // A null answer (timeout or given up) skips the roster merge, but the presence and the
        // barrier are still sent.
        if (xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_ns(answer, rosterNs) : nullptr) {
            std::set<std::string> listed;
            for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item; item = xmpp_stanza_get_next(item))
                if (const char* jid = xmpp_stanza_get_attribute(item, "jid"))
                    listed.insert(jid);
            // Contacts removed while we were away.
            for (auto it = roster_.begin(); it != roster_.end();) {
                if (listed.count(it->first)) {
                    ++it;
                    continue;
                }
                const std::string jid = it->first;
                // The iterator is advanced before setContact, which may erase this entry from
                // roster_.
                ++it;
                setContact(jid, {"remove", false});
            }
            onRosterItems(query);
        }
        // A presence without type or target announces us as available to the server.
        xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
        sendStanza(presence);
        // The server answers this after it has handled the presence, and so
        // after it sent the requests that waited for us.
        xmpp_stanza_t* again = xmpp_iq_new(ctx_, "get", nullptr);
        adopt(again, element(ctx_, "query", rosterNs));
        // The answer's content is ignored; even a timeout releases the waiters.
        sendIq(again, "", queryTimeout, [this, epoch](xmpp_stanza_t*) {
            if (epoch != epoch_)
                return;
            rosterRead_ = true;
            for (auto& waiter : std::exchange(rosterWaiters_, {}))
                waiter();
        });
    });
}

void XmppNetwork::onLoggedOut(const std::string& reason)
{
    // conn_ is cleared before the pending iqs are given up, so anything their callbacks send is
    // dropped by sendStanza. roster_ and contacts_ survive; the next login's roster answer removes
    // stale entries.
    conn_ = nullptr;
    ++epoch_;
    emit([reason](NetworkEvents& events) { events.onLoggedOut(reason); });
    // Every stream is gone with the connection; the core drops its own.
    sessions_.clear();
    opening_.clear();
    presences_.clear();
    reported_.clear();
    requests_.clear();
    giveUp([](const PendingIq&) { return true; });
    rosterRead_ = false;
    for (auto& waiter : std::exchange(rosterWaiters_, {}))
        waiter();  // they find no connection: an empty list
}

void XmppNetwork::onRosterItems(xmpp_stanza_t* query)
{
    for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item; item = xmpp_stanza_get_next(item)) {
        // Items without a JID or with a resource are skipped.
        const std::string jid = attribute(item, "jid");
        if (jid.empty() || jid.find('/') != std::string::npos)
            continue;
        // ask="subscribe" marks our own outstanding request to see them.
        setContact(jid, {attribute(item, "subscription"), attribute(item, "ask") == "subscribe"});
    }
}

void XmppNetwork::setContact(const std::string& jid, const RosterItem& item)
{
    if (item.subscription == "remove")
        roster_.erase(jid);
    else
        roster_[jid] = item;
    // Once they can see our presence, no request from them is pending.
    if (item.subscription == "from" || item.subscription == "both")
        requests_.erase(jid);
    const bool contact = item.subscription == "both";
    // The contact status is unchanged. A JID no longer on the roster still loses its stored
    // presence.
    if (contact == static_cast<bool>(contacts_.count(jid))) {
        if (!roster_.count(jid))
            presences_.forget(jid);
        return;
    }
    if (contact) {
        contacts_.insert(jid);
        emit([jid](NetworkEvents& events) { events.onContactAdded(jid); });
        // A server may send the presence before the roster push that makes a
        // contact of its sender (ejabberd does): it was kept for now.
        if (const Presence known = presences_.of(jid); known != Presence::Offline) {
            reported_[jid] = known;
            emit([jid, known](NetworkEvents& events) { events.onPresence(jid, known); });
        }
        return;
    }
    // Ceasing to be a contact ends its streams and forgets its presence and reported state before
    // the core is told.
    contacts_.erase(jid);
    sessions_.forget(jid);
    presences_.forget(jid);
    reported_.erase(jid);
    emit([jid](NetworkEvents& events) { events.onContactRemoved(jid); });
}

// ---- connection thread: stanzas -------------------------------------------------

void XmppNetwork::onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza)
{
    // Stanzas arriving while logged out are ignored.
    if (!conn_)
        return;
    const char* tag = xmpp_stanza_get_name(stanza);
    const std::string name = tag ? tag : "";
    if (name == "iq")
        onIq(stanza);
    else if (name == "presence")
        onPresence(stanza);
    else if (name == "message")
        onMessage(stanza);
}

void XmppNetwork::onIq(xmpp_stanza_t* iq)
{
    const std::string type = attribute(iq, "type");
    const std::string from = attribute(iq, "from");
    // For example, an answer to alice@x/phone that comes from alice@x/laptop is ignored and its
    // asker keeps waiting.
    if (type == "result" || type == "error") {
        auto it = pending_.find(attribute(iq, "id"));
        // An answer counts only from whom we asked (the server answers for
        // the own account without a from).
        if (it == pending_.end() || (from != it->second.to && !(it->second.to.empty() && from == ownJid_)))
            return;
        // The callback is moved out and the entry erased before the call, so the callback may send
        // new iqs into pending_ safely.
        Answered answered = std::move(it->second.answered);
        pending_.erase(it);
        answered(iq);
        return;
    }
    xmpp_stanza_t* payload = xmpp_stanza_get_children(iq);
    // Skips text nodes to reach the first element child.
    while (payload && !xmpp_stanza_is_tag(payload))
        payload = xmpp_stanza_get_next(payload);
    const char* payloadNs = payload ? xmpp_stanza_get_ns(payload) : nullptr;
    const std::string ns = payloadNs ? payloadNs : "";
    const std::string name = payload ? xmpp_stanza_get_name(payload) : "";
    // Roster pushes count only from our own server; from anyone else they fall through to
    // service-unavailable.
    if (ns == rosterNs && type == "set" && (from.empty() || from == ownJid_)) {
        onRosterItems(payload);
        reply(iq);
    } else if (ns == pingNs && type == "get") {
        reply(iq);
    } else if (ns == ownNs && name == "query" && type == "get") {
        onQuery(iq, payload);
    } else if (ns == jingleNs && type == "set" && name == "jingle") {
        // The Jingle handler is told whether the sender's bare JID is a contact.
        sessions_.onJingle(iq, payload, contacts_.count(bareOf(from)) > 0);
    } else if (ns == ibbNs && type == "set") {
        sessions_.onIbb(iq, payload);
    } else if (type == "get" || type == "set") {
        reply(iq, "cancel", "service-unavailable");
    }
}

void XmppNetwork::onPresence(xmpp_stanza_t* stanza)
{
    const std::string from = attribute(stanza, "from");
    const std::string handle = bareOf(from);
    const std::string type = attribute(stanza, "type");
    if (type == "subscribe") {
        // Approve by ourselves only whom the user asked to see: that makes a
        // mutual subscription of it. Other requests wait for the user.
        auto it = roster_.find(handle);
        // Approved at once when we asked to see them or already see them.
        if (it != roster_.end() && (it->second.asked || it->second.subscription == "to")) {
            sendPresence("subscribed", handle);
        } else if (it == roster_.end() || (it->second.subscription != "from" && it->second.subscription != "both")) {
            if (requests_.insert(handle).second)
                emit([handle](NetworkEvents& events) { events.onContactRequest(handle); });
        }
        return;
    }
    if (type == "unsubscribe") {
        requests_.erase(handle);
        return;
    }
    // subscribed, unsubscribed, probe and other types carry no presence for us.
    if (!type.empty() && type != "unavailable" && type != "error")
        return;
    // Presence of everyone we see (for the contact list); only contacts'
    // reaches the core.
    if (!roster_.count(handle))
        return;
    // Unavailable and error presences both count as Offline.
    const Presence presence = type.empty() ? presenceOf(ctx_, stanza) : Presence::Offline;
    if (presence == Presence::Offline)
        endStreamsOf(from);
    const Presence summed = presences_.set(handle, resourceOf(from), presence);
    if (!contacts_.count(handle))
        return;
    // The default of Offline means a contact's first Online is reported, but a first Offline is
    // not.
    auto it = reported_.try_emplace(handle, Presence::Offline).first;
    if (summed == it->second)
        return;
    it->second = summed;
    emit([handle, summed](NetworkEvents& events) { events.onPresence(handle, summed); });
}

// Streams with a client of a contact that went offline end here and there,
// and nothing asked of that client will be answered.
void XmppNetwork::endStreamsOf(const std::string& peer)
{
    sessions_.endWith(peer);
    giveUp([&](const PendingIq& iq) { return iq.to == peer; });
}

// The askers of the iqs that `which` picks learn that no answer will come.
// Their callbacks may send new iqs meanwhile.
void XmppNetwork::giveUp(const std::function<bool(const PendingIq&)>& which)
{
    // The ids are collected first because the callbacks may add entries to pending_.
    std::vector<std::string> ids;
    for (const auto& [id, iq] : pending_)
        if (which(iq))
            ids.push_back(id);
    for (const std::string& id : ids) {
        auto it = pending_.find(id);
        Answered answered = std::move(it->second.answered);
        pending_.erase(it);
        answered(nullptr);
    }
}

void XmppNetwork::onMessage(xmpp_stanza_t* message)
{
    // Error messages are dropped.
    if (attribute(message, "type") == "error")
        return;
    const std::string from = attribute(message, "from");
    // Notices from non-contacts are ignored.
    if (xmpp_stanza_get_child_by_name_and_ns(message, "applications-changed", ownNs) && contacts_.count(bareOf(from)))
        emit([handle = bareOf(from)](NetworkEvents& events) { events.onApplicationsChanged(handle); });
}

void XmppNetwork::onQuery(xmpp_stanza_t* iq, xmpp_stanza_t* query)
{
    // Non-contacts get forbidden and learn nothing.
    if (!contacts_.count(bareOf(attribute(iq, "from")))) {
        reply(iq, "auth", "forbidden");
        return;
    }
    xmpp_stanza_t* reply = xmpp_iq_new(ctx_, "result", xmpp_stanza_get_id(iq));
    xmpp_stanza_set_to(reply, xmpp_stanza_get_from(iq));
    xmpp_stanza_t* answer = element(ctx_, "query", ownNs);
    // Only names both asked for and published are answered. For example, a query for {a,b} against
    // published {b,c} yields {b}.
    for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item; item = xmpp_stanza_get_next(item)) {
        const std::string name = attribute(item, "name");
        if (name.empty() || std::find(applications_.begin(), applications_.end(), name) == applications_.end())
            continue;
        xmpp_stanza_t* created = element(ctx_, "application", nullptr);
        xmpp_stanza_set_attribute(created, "name", name.c_str());
        adopt(answer, created);
    }
    adopt(reply, answer);
    sendStanza(reply);
}

// ---- connection thread: helpers ---------------------------------------------------

std::string XmppNetwork::nextId()
{
    // Ids run "cv1", "cv2", and so on. The counter is never reset, so ids do not repeat across
    // logins.
    return "cv" + std::to_string(++idCounter_);
}

// While logged out nothing is sent; an iq's asker hears of no answer when the
// pending ones are given up.
void XmppNetwork::sendStanza(xmpp_stanza_t* stanza)
{
    // The stanza is released whether or not it was sent; callers hand over ownership.
    if (conn_)
        xmpp_send(conn_, stanza);
    xmpp_stanza_release(stanza);
}

void XmppNetwork::sendIq(xmpp_stanza_t* iq, const std::string& to, std::chrono::steady_clock::duration timeout,
                         Answered answered)
{
    const std::string id = nextId();
    xmpp_stanza_set_id(iq, id.c_str());
    if (!to.empty())
        xmpp_stanza_set_to(iq, to.c_str());
    // Recorded before sending with deadline now plus timeout, so onTick's sweep or giveUp always
    // resolves it.
    pending_[id] = {to, std::chrono::steady_clock::now() + timeout, std::move(answered)};
    sendStanza(iq);
}

// Answers the iq `id` from `to`: a result without an error type, else an
// error of that type and condition.
void XmppNetwork::answer(const std::string& to, const std::string& id, const char* errorType,
                         const char* condition)
{
    // The caller's id is kept so the asker can match this reply.
    xmpp_stanza_t* reply = xmpp_iq_new(ctx_, errorType ? "error" : "result", id.c_str());
    if (!to.empty())
        xmpp_stanza_set_to(reply, to.c_str());
    if (errorType) {
        xmpp_stanza_t* error = element(ctx_, "error", nullptr);
        xmpp_stanza_set_type(error, errorType);
        adopt(error, element(ctx_, condition, stanzaErrorNs));
        adopt(reply, error);
    }
    sendStanza(reply);
}

// Asks every online client of a contact which of `applications` it has
// created; `done` gets the answers by full JID, in the order of the clients.
void XmppNetwork::askContact(const std::string& handle, const std::vector<std::string>& applications,
                             std::function<void(std::map<std::string, std::vector<std::string>>)> done)
{
    const std::vector<std::string> resources = presences_.resources(handle);
    // Nothing to ask: done runs synchronously with an empty map.
    if (!conn_ || !contacts_.count(handle) || resources.empty() || applications.empty()) {
        done({});
        return;
    }
    struct Round {
        size_t due;
        std::map<std::string, std::vector<std::string>> answers;
        std::function<void(std::map<std::string, std::vector<std::string>>)> done;
    };
    // The shared round counts outstanding answers. With three clients, due starts at 3 and done
    // runs at the third callback, whether that callback is a result, an error or a timeout.
    auto round = std::make_shared<Round>(Round{resources.size(), {}, std::move(done)});
    for (const std::string& resource : resources) {
        const std::string peer = resource.empty() ? handle : handle + "/" + resource;
        xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", nullptr);
        xmpp_stanza_t* query = element(ctx_, "query", ownNs);
        for (const std::string& name : applications) {
            xmpp_stanza_t* item = element(ctx_, "application", nullptr);
            xmpp_stanza_set_attribute(item, "name", name.c_str());
            adopt(query, item);
        }
        adopt(iq, query);
        sendIq(iq, peer, queryTimeout, [round, peer, applications](xmpp_stanza_t* answer) {
            xmpp_stanza_t* query = isResult(answer) ? xmpp_stanza_get_child_by_ns(answer, ownNs) : nullptr;
            // The entry is created even for a failed answer, so every asked client appears,
            // possibly with an empty list.
            std::vector<std::string>& created = round->answers[peer];
            for (xmpp_stanza_t* item = query ? xmpp_stanza_get_children(query) : nullptr; item;
                 item = xmpp_stanza_get_next(item)) {
                const std::string name = attribute(item, "name");
                // Only what we asked about counts.
                if (std::find(applications.begin(), applications.end(), name) != applications.end())
                    created.push_back(name);
            }
            if (--round->due == 0)
                round->done(std::move(round->answers));
        });
    }
}

void XmppNetwork::onTick(std::chrono::steady_clock::time_point now)
{
    // The sweep runs at most once every 100 ms.
    if (now < nextSweep_)
        return;
    nextSweep_ = now + std::chrono::milliseconds(100);
    // An iq whose deadline has passed gets a null answer.
    giveUp([now](const PendingIq& iq) { return iq.deadline <= now; });
    sessions_.tick(now);
    // Discovery is repeated only while logged in, once the hour has passed.
    if (conn_ && now >= nextDiscovery_)
        discoverIceServers();
}

// The STUN and TURN servers of the config, and those the own server names.
// The TURN credentials a server hands out expire (prosody's after a day,
// ejabberd's after 12 hours): they are asked for again every hour.
void XmppNetwork::discoverIceServers()
{
    // The next time is set on sending, so a failed answer also waits the full hour.
    nextDiscovery_ = std::chrono::steady_clock::now() + std::chrono::hours(1);
    xmpp_stanza_t* iq = externalServicesRequest(ctx_);
    // Asks our own server's domain. Without an '@', npos + 1 is 0 and the whole JID is used. A
    // failed or stale answer keeps the current servers.
    sendIq(iq, ownJid_.substr(ownJid_.find('@') + 1), queryTimeout, [this, epoch = epoch_](xmpp_stanza_t* answer) {
        if (epoch != epoch_ || !isResult(answer))
            return;
        // Configured servers come first; discovered ones are appended after them.
        std::vector<IceServer> servers = configIce_;
        for (IceServer& server : readExternalServices(answer))
            servers.push_back(std::move(server));
        sessions_.setIceServers(std::move(servers));
    });
}

// ---- connection thread: what the stream sessions need of the connection ----------

void XmppNetwork::send(xmpp_stanza_t* stanza)
{
    sendStanza(stanza);
}

void XmppNetwork::reply(xmpp_stanza_t* iq, const char* errorType, const char* condition)
{
    // The reply goes to the iq's sender and reuses its id.
    answer(attribute(iq, "from"), attribute(iq, "id"), errorType, condition);
}

void XmppNetwork::later(std::function<void()> task)
{
    // Queues the task to run on the connection thread.
    connection_.run(std::move(task));
}

void XmppNetwork::toCore(std::function<void(NetworkEvents&)> event)
{
    // Goes through emit, so the event is dropped once the network is destroyed.
    emit(std::move(event));
}

}  // namespace messenger::xmpp
