#pragma once
// What the stream sessions and the in-band transport need of the XMPP
// connection. Every call is made on the connection's thread, except
// `later` and `toCore`, which may be called from any thread.
#include "messenger/network.h"

#include <strophe.h>

#include <chrono>
#include <functional>
#include <string>

namespace messenger::xmpp {

class StanzaLink {
public:
    using Answered = std::function<void(xmpp_stanza_t* answer)>;  // null: no answer came

    virtual xmpp_ctx_t* context() const = 0;
    // The own full JID while logged in.
    virtual const std::string& ownFullJid() const = 0;
    // Sends a stanza and releases our reference to it.
    virtual void send(xmpp_stanza_t* stanza) = 0;
    // Sends an iq to `to` (empty: the own account); `answered` runs exactly
    // once: with the answer, or null after `timeout` or when the far client
    // or the connection goes away.
    virtual void sendIq(xmpp_stanza_t* iq, const std::string& to, std::chrono::steady_clock::duration timeout,
                        Answered answered) = 0;
    // Answers an iq with a result, or with an error when `errorType` is set.
    virtual void reply(xmpp_stanza_t* iq, const char* errorType = nullptr, const char* condition = nullptr) = 0;
    // Runs `task` later on the connection's thread.
    virtual void later(std::function<void()> task) = 0;
    // Runs `event` on the messenger's main thread with its core, unless the
    // network is gone by then.
    virtual void toCore(std::function<void(NetworkEvents&)> event) = 0;

protected:
    ~StanzaLink() = default;
};

}  // namespace messenger::xmpp
