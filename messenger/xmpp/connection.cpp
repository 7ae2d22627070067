#include "messenger/xmpp/connection.h"
#include "messenger/xmpp/tls_policy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace messenger::xmpp {

namespace {

// libstrophe is not thread-safe: two connections of one process that log in
// at the same moment fail their SCRAM exchange ("the response provided by the
// client doesn't match"). Each connection's thread therefore does its
// libstrophe work while holding this lock; a turn is short (nothing in it
// waits more than a millisecond).
std::mutex& libstropheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The connection whose socket the loop of this thread waits on.
thread_local int* currentSocket = nullptr;

// Stream data is many small request/answer pairs: without TCP_NODELAY each
// would wait for the acknowledgement of the one before. This callback is
// also the only way libstrophe tells its socket.
int setSocketOptions(xmpp_conn_t* conn, void* socket)
{
    const int fd = *static_cast<int*>(socket);
    if (currentSocket)
        *currentSocket = fd;
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return -1;
    return xmpp_sockopt_cb_keepalive(conn, socket);
}

// libstrophe says why a login failed only in its log; keep its last error.
// With CORVANE_XMPP_TRACE set, its whole log (every stanza) goes to stderr.
void keepErrors(void* userdata, xmpp_log_level_t level, const char* area, const char* message)
{
    static const bool trace = std::getenv("CORVANE_XMPP_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "xmpp %s: %s\n", area, message);
    if (level >= XMPP_LEVEL_WARN)
        *static_cast<std::string*>(userdata) = std::string(area) + ": " + message;
}

std::string streamErrorText(const xmpp_stream_error_t* error)
{
    switch (error->type) {
    case XMPP_SE_CONFLICT: return "the account logged in elsewhere with the same resource";
    case XMPP_SE_NOT_AUTHORIZED: return "not authorized";
    case XMPP_SE_SYSTEM_SHUTDOWN: return "the server shut down";
    case XMPP_SE_POLICY_VIOLATION: return "the server's policy was violated (stanza too large?)";
    default: return error->text ? error->text : "stream error";
    }
}

}  // namespace

Connection::Connection(Account account, ConnectionHandler& handler)
    : account_(std::move(account)), handler_(handler), log_{keepErrors, &lastFailure_}
{
    // Once per process, and never undone: xmpp_shutdown would pull TLS from
    // under every other connection. libstrophe and OpenSSL write to the
    // socket without MSG_NOSIGNAL: a write after the server has closed the
    // connection (TLS answering the server's end of the stream) would end the
    // process with SIGPIPE instead of failing as a lost connection.
    std::lock_guard lock(libstropheMutex());
    static const bool initialized = (xmpp_initialize(), std::signal(SIGPIPE, SIG_IGN), true);
    (void)initialized;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ctx_ = xmpp_ctx_new(nullptr, &log_);
}

Connection::~Connection()
{
    stop();
    close(wakeFd_);
    std::lock_guard lock(libstropheMutex());
    xmpp_ctx_free(ctx_);
}

void Connection::start()
{
    thread_ = std::thread([this] { loop(); });
}

void Connection::stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wake();
    thread_.join();
}

void Connection::run(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void Connection::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

void Connection::runTasks()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks)
        task();
}

void Connection::loop()
{
    currentSocket = &socket_;
    while (!stopping_) {
        {
            std::lock_guard lock(libstropheMutex());
            const auto now = std::chrono::steady_clock::now();
            if (ended_)
                dropConnection();
            if (!conn_ && now >= nextAttempt_)
                connect();
            runTasks();
            handler_.onTick(now);
            if (conn_)
                xmpp_run_once(ctx_, 0);
        }
        wait();
    }
    std::lock_guard lock(libstropheMutex());
    runTasks();
    if (conn_ && loggedIn_) {
        // Say goodbye, so that contacts see us offline at once.
        xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
        xmpp_stanza_set_type(presence, "unavailable");
        xmpp_send(conn_, presence);
        xmpp_stanza_release(presence);
        xmpp_disconnect(conn_);
        for (int i = 0; i < 200 && !ended_; ++i)
            xmpp_run_once(ctx_, 1);
    }
    if (conn_)
        xmpp_conn_release(conn_);
    conn_ = nullptr;
}

// Sleeps until a task is handed over, the server sends or takes data, or
// time-outs are due. libstrophe cannot be woken from its own wait, so the
// loop waits here on its socket and on wakeFd_ instead. Over TLS, while
// traffic flows, it wakes every millisecond for what poll cannot see: bytes
// already decrypted. Such bytes are only ever left by a read, so once the
// connection has been quiet for a while it sleeps as long as without TLS.
void Connection::wait()
{
    constexpr auto quietAfter = std::chrono::milliseconds(200);
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    int timeoutMs = 50;
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(libstropheMutex());
    if (conn_ && loggedIn_ && socket_ >= 0) {
        fds[1] = {socket_, static_cast<short>(POLLIN | (xmpp_conn_send_queue_len(conn_) > 0 ? POLLOUT : 0)), 0};
        if (xmpp_conn_is_secured(conn_) && now - lastTraffic_ < quietAfter)
            timeoutMs = 1;
    } else if (conn_) {  // logging in: libstrophe's own wait sees the connect finish
        xmpp_run_once(ctx_, 1);
        return;
    }
    lock.unlock();
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    lastTraffic_ = std::chrono::steady_clock::now();
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    }
}

void Connection::connect()
{
    conn_ = xmpp_conn_new(ctx_);
    socket_ = -1;
    ended_ = false;
    lastFailure_.clear();
    xmpp_conn_set_jid(conn_, account_.jid.c_str());
    xmpp_conn_set_pass(conn_, account_.password.c_str());
    applyTlsPolicy(conn_, account_);
    xmpp_conn_set_sockopt_callback(conn_, setSocketOptions);
    const char* server = account_.server.empty() ? nullptr : account_.server.c_str();
    if (xmpp_connect_client(conn_, server, static_cast<unsigned short>(account_.port), onConnectionEvent, this)
        != XMPP_EOK) {
        handler_.onLoggedOut("cannot connect to " + account_.server + ": " + lastFailure_);
        ended_ = true;
    }
}

// Releases an ended connection and schedules the next attempt.
void Connection::dropConnection()
{
    xmpp_conn_release(conn_);
    conn_ = nullptr;
    ended_ = false;
    nextAttempt_ = std::chrono::steady_clock::now() + retry_;
    retry_ = std::min(retry_ * 2, lastRetry);
}

void Connection::onConnectionEvent(xmpp_conn_t* conn, xmpp_conn_event_t event, int error,
                                   xmpp_stream_error_t* streamError, void* userdata)
{
    auto& self = *static_cast<Connection*>(userdata);
    if (event == XMPP_CONN_CONNECT) {
        warnIfPlaintext(conn, self.account_.jid);
        self.loggedIn_ = true;
        self.retry_ = firstRetry;
        // libstrophe keeps one entry per handler function: one for all stanzas.
        xmpp_handler_add(conn, onStanzaEvent, nullptr, nullptr, nullptr, &self);
        self.handler_.onLoggedIn(conn, xmpp_conn_get_bound_jid(conn));
        return;
    }
    if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL)
        return;
    std::string reason;
    const std::string where = self.account_.jid + " at "
        + (self.account_.server.empty() ? std::string("its server") : self.account_.server) + ":"
        + std::to_string(self.account_.port);
    if (streamError)
        reason = "the server closed the connection of " + where + ": " + streamErrorText(streamError);
    else if (self.loggedIn_)
        reason = "lost the connection of " + where + (error ? std::string(": ") + std::strerror(error) : "");
    else if (!tlsRefusal().empty())
        reason = "login of " + where + " refused: " + tlsRefusal();
    else if (self.lastFailure_.find("TLS is not supported") != std::string::npos)
        reason = "login of " + where + " refused: the server offers no TLS, and the password is sent only over TLS ("
            + self.lastFailure_ + ")";
    else if (self.lastFailure_.find("auth") != std::string::npos)
        reason = "login of " + where + " refused: wrong account or password (" + self.lastFailure_ + ")";
    else if (!self.lastFailure_.empty())
        reason = "login of " + where + " failed: " + self.lastFailure_;
    else  // libstrophe logs a failed connect as a debug line only
        reason = "cannot reach the server of " + where + (error ? std::string(": ") + std::strerror(error) : "");
    self.loggedIn_ = false;
    self.ended_ = true;
    self.handler_.onLoggedOut(reason);
}

int Connection::onStanzaEvent(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
    auto& self = *static_cast<Connection*>(userdata);
    // What the main thread handed over before this stanza came goes first: a
    // contact who asks right after our user created an application must
    // find it created.
    self.runTasks();
    self.handler_.onStanza(conn, stanza);
    return 1;
}

}  // namespace messenger::xmpp
