#pragma once
// A plain XMPP client on the test's thread, for what no messenger does by
// itself: another client of an account, a friend who is not running Corvane.
// It makes progress only inside pump().
#include "xmpp_server.h"

#include <strophe.h>

#include <string>
#include <vector>

class RawClient {
public:
    // Logs in and sends its initial presence; check loggedIn() after pumping.
    RawClient(const std::string& jid, const std::string& password, const XmppServer& server);
    ~RawClient();

    void pump();
    bool loggedIn() const { return loggedIn_; }
    // Sends a presence of `type` (subscribe, subscribed, ...) to `to`.
    void presence(const std::string& to, const char* type);
    // Approves every subscription request and asks back.
    void befriendEveryone() { befriend_ = true; }
    // Presence types received so far ("available" for none), one per stanza.
    const std::vector<std::string>& presences() const { return presences_; }

private:
    static void onEvent(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* self);
    static int onPresence(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self);

    xmpp_ctx_t* ctx_;
    xmpp_conn_t* conn_;
    bool loggedIn_ = false;
    bool befriend_ = false;
    std::vector<std::string> presences_;
};
