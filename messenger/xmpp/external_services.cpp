#include "messenger/xmpp/external_services.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace messenger::xmpp {

namespace {

std::string attribute(xmpp_stanza_t* stanza, const char* name)
{
    const char* value = xmpp_stanza_get_attribute(stanza, name);
    return value ? value : "";
}

// 3478 when absent (the STUN and TURN port, RFC 8489); nothing when not a port.
std::optional<int> portOf(const std::string& text)
{
    if (text.empty())
        return 3478;
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// One <service/> as a server we can use; nothing for the others.
std::optional<IceServer> serverOf(xmpp_stanza_t* service)
{
    IceServer server;
    const std::string type = attribute(service, "type");
    const std::string transport = attribute(service, "transport");
    // stuns and turns (over TLS) are left out: the ICE setup speaks plain
    // STUN and TURN only.
    if (type == "stun")
        server.kind = IceServer::Kind::Stun;
    else if (type == "turn")
        server.kind = IceServer::Kind::Turn;
    else
        return std::nullopt;
    // Without a transport, UDP: the transport both kinds are defined on.
    if (transport == "tcp")
        server.tcp = true;
    else if (!transport.empty() && transport != "udp")
        return std::nullopt;
    // Server-reflexive addresses are learnt over UDP only.
    if (server.kind == IceServer::Kind::Stun && server.tcp)
        return std::nullopt;
    server.host = attribute(service, "host");
    const auto port = portOf(attribute(service, "port"));
    if (server.host.empty() || !port)
        return std::nullopt;
    server.port = *port;
    if (server.kind == IceServer::Kind::Turn) {
        // A relay always asks for credentials (RFC 8656); one announced
        // without them would have to be asked for them separately.
        server.username = attribute(service, "username");
        server.password = attribute(service, "password");
        if (server.username.empty() || server.password.empty())
            return std::nullopt;
    }
    return server;
}

}  // namespace

xmpp_stanza_t* externalServicesRequest(xmpp_ctx_t* ctx)
{
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
    xmpp_stanza_t* services = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(services, "services");
    xmpp_stanza_set_ns(services, externalServicesNs);
    xmpp_stanza_add_child_ex(iq, services, 0);
    return iq;
}

std::vector<IceServer> readExternalServices(xmpp_stanza_t* answer)
{
    std::vector<IceServer> servers;
    const char* type = answer ? xmpp_stanza_get_type(answer) : nullptr;
    if (!type || std::strcmp(type, "result") != 0)
        return servers;
    xmpp_stanza_t* services = xmpp_stanza_get_child_by_name_and_ns(answer, "services", externalServicesNs);
    for (xmpp_stanza_t* child = services ? xmpp_stanza_get_children(services) : nullptr; child;
         child = xmpp_stanza_get_next(child)) {
        const char* name = xmpp_stanza_get_name(child);
        if (!name || std::strcmp(name, "service") != 0)
            continue;
        if (auto server = serverOf(child))
            servers.push_back(std::move(*server));
    }
    return servers;
}

}  // namespace messenger::xmpp
