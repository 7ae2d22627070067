/*
 * Runs a loopback XMPP listener on a port the kernel picks. It answers each stream a client opens
 * with features that offer only SASL PLAIN, and each auth with a not-authorized failure, while it
 * appends every byte it receives to one shared string. The constructor binds and listens, then
 * starts a thread in serve(). serve() polls the listener and handles one accepted client at a time
 * in talk() until that client hangs up. The destructor sets stopping_ and joins before it closes
 * the listener, and received() copies the log under the same mutex that talk() writes it with.
 */
#include "plain_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr const char* features =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='plain1' from='localhost' version='1.0'><stream:features>"
    "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>"
    "</stream:features>";

constexpr const char* refusal = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>";

// Waits up to ms for fd to have data, so that every loop rechecks stopping_ at least that often; a
// timeout (0) and an error (-1) both give false.
bool readable(int fd, int ms)
{
    pollfd wanted{fd, POLLIN, 0};
    return poll(&wanted, 1, ms) > 0;
}

}  // namespace

PlainServer::PlainServer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zero-initialization, so bind takes any free port and getsockname
    // reads the chosen one back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0
        || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("PlainServer: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

PlainServer::~PlainServer()
{
    stopping_ = true;
    // Joining before close keeps serve() from polling a descriptor that has already been closed.
    thread_.join();
    close(listener_);
}

std::string PlainServer::received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

void PlainServer::serve()
{
    while (!stopping_) {
        if (!readable(listener_, 50))
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            talk(client);
            close(client);
        }
    }
}

// One client until it hangs up: features for each stream it opens, a refusal
// for each login.
void PlainServer::talk(int client)
{
    std::string seen;
    while (!stopping_) {
        if (!readable(client, 50))
            continue;
        char buffer[4096];
        const ssize_t count = read(client, buffer, sizeof buffer);
        // Zero means the client hung up and a negative count is a read error; both end this
        // client, and serve() closes it.
        if (count <= 0)
            return;
        const std::string piece(buffer, static_cast<size_t>(count));
        {
            std::lock_guard lock(mutex_);
            received_ += piece;
        }
        const size_t before = seen.size();
        seen += piece;
        // The search restarts 40 bytes before the new piece, so a tag split across two reads is
        // still found; with before = 100, it searches from offset 60.
        auto arrived = [&](const char* text) { return seen.find(text, before > 40 ? before - 40 : 0) != std::string::npos; };
        if (arrived("<stream:stream"))
            [[maybe_unused]] auto sent = write(client, features, std::char_traits<char>::length(features));
        if (arrived("<auth"))
            [[maybe_unused]] auto sent = write(client, refusal, std::char_traits<char>::length(refusal));
    }
}
