#include "raw_client.h"

#include <csignal>

RawClient::RawClient(const std::string& jid, const std::string& password, const XmppServer& server)
    : ctx_(xmpp_ctx_new(nullptr, nullptr)), conn_(xmpp_conn_new(ctx_))
{
    // TLS answers the server's end of the stream with a write that may come
    // after the server closed the socket: a failed write, not the test's end.
    std::signal(SIGPIPE, SIG_IGN);
    xmpp_conn_set_jid(conn_, jid.c_str());
    xmpp_conn_set_pass(conn_, password.c_str());
    xmpp_conn_set_cafile(conn_, server.caFile().c_str());
    // The result is not checked, so a failure shows only as loggedIn() staying false.
    xmpp_connect_client(conn_, "127.0.0.1", static_cast<unsigned short>(server.port()), onEvent, this);
}

RawClient::~RawClient()
{
    xmpp_disconnect(conn_);
    // Up to 50 passes of at most 1 ms each let the disconnect finish before the connection is
    // released.
    for (int i = 0; i < 50 && !xmpp_conn_is_disconnected(conn_); ++i)
        xmpp_run_once(ctx_, 1);
    xmpp_conn_release(conn_);
    xmpp_ctx_free(ctx_);
}

void RawClient::pump()
{
    xmpp_run_once(ctx_, 0);
}

void RawClient::presence(const std::string& to, const char* type)
{
    xmpp_stanza_t* stanza = xmpp_presence_new(ctx_);
    if (!to.empty())
        xmpp_stanza_set_to(stanza, to.c_str());
    if (type)
        xmpp_stanza_set_type(stanza, type);
    xmpp_send(conn_, stanza);
    xmpp_stanza_release(stanza);
}

void RawClient::onEvent(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* self)
{
    auto& client = *static_cast<RawClient*>(self);
    // Disconnect and failure events leave loggedIn_ as it was.
    if (event != XMPP_CONN_CONNECT)
        return;
    xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, self);
    client.presence("", nullptr);
    client.loggedIn_ = true;
}

int RawClient::onPresence(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self)
{
    auto& client = *static_cast<RawClient*>(self);
    const char* type = xmpp_stanza_get_type(stanza);
    const char* from = xmpp_stanza_get_from(stanza);
    // A presence without a type means available, so it is recorded as "available".
    client.presences_.push_back(type ? type : "available");
    if (client.befriend_ && from && type && std::string(type) == "subscribe") {
        client.presence(from, "subscribed");
        client.presence(from, "subscribe");
    }
    // Returning 1 keeps the handler registered for later presences.
    return 1;
}
