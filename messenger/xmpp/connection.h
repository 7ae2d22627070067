#pragma once
// One XMPP account's connection, run by libstrophe on a thread of its own.
// libstrophe is not thread safe and only flushes what was queued before each
// xmpp_run_once, so everything that touches it runs on that thread: the
// messenger's main thread hands it tasks, and the stanza handlers run there.
// The thread logs in, and after a failure or a loss logs in again with a
// growing back-off.
#include "messenger/network.h"

#include <strophe.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace messenger::xmpp {

// What the connection's thread reports; every call runs on that thread.
class ConnectionHandler {
public:
    // Logged in and bound; stanzas may be sent on `conn` until onLoggedOut.
    virtual void onLoggedIn(xmpp_conn_t* conn, const std::string& boundJid) = 0;
    // A login failed or a logged-in connection ended.
    virtual void onLoggedOut(const std::string& reason) = 0;
    // An iq, presence or message stanza arrived.
    virtual void onStanza(xmpp_conn_t* conn, xmpp_stanza_t* stanza) = 0;
    // Called about every millisecond while running, for time-outs.
    virtual void onTick(std::chrono::steady_clock::time_point now) = 0;

protected:
    ~ConnectionHandler() = default;
};

class Connection {
public:
    // Back-off between login attempts: doubles from the first to the last.
    static constexpr std::chrono::milliseconds firstRetry{250};
    static constexpr std::chrono::milliseconds lastRetry{8000};

    Connection(Account account, ConnectionHandler& handler);
    ~Connection();  // stop()

    void start();
    // Ends the connection (unavailable presence, stream close) and the thread.
    void stop();
    // Runs `task` on the connection's thread, in the order of the calls.
    void run(std::function<void()> task);

    xmpp_ctx_t* context() const { return ctx_; }

private:
    void loop();
    void connect();
    void runTasks();
    void wait();
    void wake();
    void dropConnection();
    static void onConnectionEvent(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                                  xmpp_stream_error_t* streamError, void* self);
    static int onStanzaEvent(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* self);

    const Account account_;
    ConnectionHandler& handler_;
    xmpp_log_t log_;
    xmpp_ctx_t* ctx_;
    xmpp_conn_t* conn_ = nullptr;
    int socket_ = -1;             // conn_'s, from the socket option callback
    int wakeFd_;                  // an eventfd: tasks are waiting
    std::chrono::steady_clock::time_point lastTraffic_{};  // the socket or a task last woke the loop
    bool loggedIn_ = false;
    bool ended_ = false;          // conn_ reported its end; release it in the loop
    std::string lastFailure_;      // from libstrophe's log, for the reason text
    std::chrono::milliseconds retry_ = firstRetry;
    std::chrono::steady_clock::time_point nextAttempt_{};

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace messenger::xmpp
