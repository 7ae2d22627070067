/*
 * Parses and formats host-and-port text for XMPP, STUN and TURN servers, and checks IP address
 * literals. splitHostPort is the shared parser: it handles bracketed IPv6 with an optional port,
 * bare IPv6 with no port, and name:port. The STUN and TURN readers build an IceServer on top of it
 * with 3478 as the default port. hostPortText and iceServerText write values back in a form
 * splitHostPort reads. Failures return false with a message in `error`.
 */
#include "messenger/server_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace messenger {

namespace {

constexpr int stunPort = 3478;  // STUN and TURN over UDP or TCP (RFC 8489, 8656)
constexpr const char* turnSyntax = "expected USER:PASSWORD@HOST[:PORT][?transport=tcp]";

bool readPort(const std::string& text, int& port, std::string& error)
{
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number from 1 to 65535: "", "80x", "0" and "70000" are all
    // rejected.
    if (ec != std::errc() || end != text.data() + text.size() || number < 1 || number > 65535) {
        error = "bad port '" + text + "'";
        return false;
    }
    port = number;
    return true;
}

}  // namespace

bool splitHostPort(const std::string& value, int defaultPort, std::string& host, int& port, std::string& error)
{
    port = defaultPort;
    // "[::1]:5222" gives host "::1" and port 5222, and "[::1]" keeps the default port. "[::1]x" is
    // rejected, while "[::1]:" reaches readPort with empty text and fails there.
    if (!value.empty() && value[0] == '[') {
        const auto close = value.find(']');
        const bool portFollows = close != std::string::npos && close + 1 < value.size() && value[close + 1] == ':';
        if (close == std::string::npos || (close + 1 < value.size() && !portFollows)) {
            error = "expected [ADDRESS]:PORT, got '" + value + "'";
            return false;
        }
        host = value.substr(1, close - 1);
        return !portFollows || readPort(value.substr(close + 2), port, error);
    }
    const auto colon = value.rfind(':');
    // Two colons or more: an IPv6 address without brackets, so without port.
    if (colon == std::string::npos || value.find(':') != colon) {
        host = value;
        return true;
    }
    host = value.substr(0, colon);
    return readPort(value.substr(colon + 1), port, error);
}

std::string hostPortText(const std::string& host, int port)
{
    // Any colon is taken as IPv6 and bracketed, so splitHostPort reads the result back the same
    // way.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool readStunServer(const std::string& value, IceServer& server, std::string& error)
{
    // Resetting first leaves no field from an earlier use, and kind falls back to Stun.
    server = IceServer {};
    if (!splitHostPort(value, stunPort, server.host, server.port, error))
        return false;
    if (server.host.empty()) {
        error = "expected HOST[:PORT], got '" + value + "'";
        return false;
    }
    return true;
}

bool readTurnServer(const std::string& value, IceServer& server, std::string& error)
{
    server = IceServer {};
    server.kind = IceServer::Kind::Turn;
    const auto at = value.rfind('@');
    const auto colon = value.find(':');
    if (at == std::string::npos || colon == std::string::npos || colon > at || colon == 0 || colon + 1 == at) {
        error = turnSyntax;
        return false;
    }
    server.username = value.substr(0, colon);
    server.password = value.substr(colon + 1, at - colon - 1);
    std::string address = value.substr(at + 1);
    if (const auto query = address.find('?'); query != std::string::npos) {
        const std::string transport = address.substr(query + 1);
        if (transport != "transport=tcp" && transport != "transport=udp") {
            error = "unknown '?" + transport + "': " + turnSyntax;
            return false;
        }
        // "transport=udp" leaves tcp false, so iceServerText writes it back with no query.
        server.tcp = transport == "transport=tcp";
        address.resize(query);
    }
    if (!splitHostPort(address, stunPort, server.host, server.port, error))
        return false;
    if (server.host.empty()) {
        error = std::string("no host: ") + turnSyntax;
        return false;
    }
    return true;
}

std::string iceServerText(const IceServer& server)
{
    const std::string address = hostPortText(server.host, server.port);
    if (server.kind == IceServer::Kind::Stun)
        return address;
    return server.username + ":" + server.password + "@" + address + (server.tcp ? "?transport=tcp" : "");
}

bool isIpAddress(const std::string& value)
{
    // An in6_addr buffer is large enough for the result of either address family.
    in6_addr address;
    return inet_pton(AF_INET, value.c_str(), &address) == 1 || inet_pton(AF_INET6, value.c_str(), &address) == 1;
}

}  // namespace messenger
