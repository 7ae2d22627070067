/*
 * Converts between the Jingle struct and libstrophe element trees: jingleElement builds a
 * <jingle/> with one fixed content, its own description and either an ICE-UDP or an in-band
 * transport, and readJingle parses one back. readJingle rejects elements whose numbers, base64 key
 * or action-required parts are wrong. The ICE and number helpers serve both directions, and built
 * elements adopt each child, so the caller owns only the returned root.
 */
#include "messenger/xmpp/jingle.h"

#include "messenger/xmpp/stanza.h"

#include <charconv>
#include <cstring>

namespace messenger::xmpp {

namespace {

// Accepts only when the whole text is a number within [low, high]. from_chars takes no leading
// sign or space and the end check rejects trailing text, so for a port "40012x", "0" (below 1) and
// "70000" all fail and `out` stays untouched.
template <typename Number>
bool readNumber(const std::string& text, Number& out, Number low, Number high)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < low || value > high)
        return false;
    out = value;
    return true;
}

std::string base64Of(xmpp_ctx_t* ctx, const std::string& bytes)
{
    char* text = xmpp_base64_encode(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string copy = text ? text : "";
    xmpp_free(ctx, text);
    return copy;
}

// Fails only when the decoder hands back no buffer; otherwise `out` holds the decoded bytes and
// the library's buffer is freed.
bool bytesOf(xmpp_ctx_t* ctx, const std::string& base64, std::string& out)
{
    unsigned char* bytes = nullptr;
    size_t size = 0;
    xmpp_base64_decode_bin(ctx, base64.data(), base64.size(), &bytes, &size);
    if (!bytes)
        return false;
    out.assign(reinterpret_cast<const char*>(bytes), size);
    xmpp_free(ctx, bytes);
    return true;
}

// Candidates get ids c0, c1, … in their order, and generation and network are written as 0 for
// each. rel-addr and rel-port appear only when the candidate has a base address. The returned
// element owns its candidates.
xmpp_stanza_t* iceElement(xmpp_ctx_t* ctx, const IceDescription& ice)
{
    xmpp_stanza_t* transport = element(ctx, "transport", iceUdpNs);
    setAttribute(transport, "ufrag", ice.ufrag);
    setAttribute(transport, "pwd", ice.pwd);
    int id = 0;
    for (const IceCandidate& c : ice.candidates) {
        xmpp_stanza_t* candidate = element(ctx, "candidate", nullptr);
        setAttribute(candidate, "component", std::to_string(c.component));
        setAttribute(candidate, "foundation", c.foundation);
        setAttribute(candidate, "generation", "0");
        setAttribute(candidate, "id", "c" + std::to_string(id++));
        setAttribute(candidate, "ip", c.ip);
        setAttribute(candidate, "network", "0");
        setAttribute(candidate, "port", std::to_string(c.port));
        setAttribute(candidate, "priority", std::to_string(c.priority));
        setAttribute(candidate, "protocol", c.protocol);
        setAttribute(candidate, "type", c.type);
        if (!c.relAddr.empty()) {
            setAttribute(candidate, "rel-addr", c.relAddr);
            setAttribute(candidate, "rel-port", std::to_string(c.relPort));
        }
        adopt(transport, candidate);
    }
    return transport;
}

// Candidates of another protocol or of an unknown type are skipped, as a
// peer may offer more than we use; a malformed one spoils the element.
std::optional<IceDescription> readIce(xmpp_stanza_t* transport)
{
    IceDescription ice{attribute(transport, "ufrag"), attribute(transport, "pwd"), {}};
    if (ice.ufrag.empty() || ice.pwd.empty())
        return std::nullopt;
    // Children that are text or not named candidate are passed over without effect.
    for (xmpp_stanza_t* item = xmpp_stanza_get_children(transport); item; item = xmpp_stanza_get_next(item)) {
        if (!xmpp_stanza_is_tag(item) || std::strcmp(xmpp_stanza_get_name(item), "candidate") != 0)
            continue;
        IceCandidate c;
        c.foundation = attribute(item, "foundation");
        c.protocol = attribute(item, "protocol");
        c.ip = attribute(item, "ip");
        c.type = attribute(item, "type");
        c.relAddr = attribute(item, "rel-addr");
        const bool known = c.type == "host" || c.type == "srflx" || c.type == "prflx" || c.type == "relay";
        if (c.protocol != "udp" || !known)
            continue;
        // A kept candidate needs a foundation, an IP, a component in 1..256, a port in 1..65535
        // and a nonzero priority; rel-port is read only beside a rel-addr and may be 0. Since the
        // protocol and type test runs first, a skipped candidate is never checked.
        if (c.foundation.empty() || c.ip.empty()
            || !readNumber(attribute(item, "component"), c.component, 1, 256)
            || !readNumber(attribute(item, "port"), c.port, 1, 65535)
            || !readNumber(attribute(item, "priority"), c.priority, 1u, 0xffffffffu)
            || (!c.relAddr.empty() && !readNumber(attribute(item, "rel-port"), c.relPort, 0, 65535)))
            return std::nullopt;
        ice.candidates.push_back(std::move(c));
    }
    return ice;
}

}  // namespace

xmpp_stanza_t* jingleElement(xmpp_ctx_t* ctx, const Jingle& jingle)
{
    xmpp_stanza_t* root = element(ctx, "jingle", jingleNs);
    setAttribute(root, "action", jingle.action);
    setAttribute(root, "sid", jingle.sid);
    if (!jingle.initiator.empty())
        setAttribute(root, "initiator", jingle.initiator);
    // A terminate carries only the reason, as an empty element named by the condition, e.g.
    // <reason><success/></reason>; no content follows.
    if (jingle.action == "session-terminate") {
        xmpp_stanza_t* reason = element(ctx, "reason", nullptr);
        adopt(reason, element(ctx, jingle.reason.c_str(), nullptr));
        adopt(root, reason);
        return root;
    }
    xmpp_stanza_t* content = element(ctx, "content", nullptr);
    setAttribute(content, "creator", "initiator");
    setAttribute(content, "name", "stream");
    setAttribute(content, "senders", "both");
    if (!jingle.application.empty() || !jingle.key.empty()) {
        xmpp_stanza_t* description = element(ctx, "description", ownNs);
        if (!jingle.application.empty())
            setAttribute(description, "application", jingle.application);
        setAttribute(description, "key", base64Of(ctx, jingle.key));
        adopt(content, description);
    }
    // When both transports are set, only ICE is written.
    if (jingle.ice) {
        adopt(content, iceElement(ctx, *jingle.ice));
    } else if (jingle.ibb) {
        xmpp_stanza_t* transport = element(ctx, "transport", ibbTransportNs);
        setAttribute(transport, "sid", jingle.ibb->sid);
        setAttribute(transport, "block-size", std::to_string(jingle.ibb->blockSize));
        adopt(content, transport);
    }
    adopt(root, content);
    return root;
}

std::optional<Jingle> readJingle(xmpp_ctx_t* ctx, xmpp_stanza_t* root)
{
    Jingle jingle;
    jingle.action = attribute(root, "action");
    jingle.sid = attribute(root, "sid");
    jingle.initiator = attribute(root, "initiator");
    if (jingle.sid.empty())
        return std::nullopt;
    if (jingle.action == "session-terminate") {
        xmpp_stanza_t* reason = xmpp_stanza_get_child_by_name(root, "reason");
        xmpp_stanza_t* condition = reason ? firstElement(reason) : nullptr;
        // A missing reason, or one with no child element, reads as general-error.
        jingle.reason = condition ? xmpp_stanza_get_name(condition) : "general-error";
        return jingle;
    }
    xmpp_stanza_t* content = xmpp_stanza_get_child_by_name(root, "content");
    if (!content)
        return std::nullopt;
    // The description is optional here, but when present its key must decode as base64.
    if (xmpp_stanza_t* description = xmpp_stanza_get_child_by_name_and_ns(content, "description", ownNs)) {
        jingle.application = attribute(description, "application");
        if (!bytesOf(ctx, attribute(description, "key"), jingle.key))
            return std::nullopt;
    }
    if (xmpp_stanza_t* ice = xmpp_stanza_get_child_by_name_and_ns(content, "transport", iceUdpNs)) {
        jingle.ice = readIce(ice);
        if (!jingle.ice)
            return std::nullopt;
    } else if (xmpp_stanza_t* ibb = xmpp_stanza_get_child_by_name_and_ns(content, "transport", ibbTransportNs)) {
        IbbOffer offer{attribute(ibb, "sid"), 0};
        // The block size must be 1..65535, so 4096 passes and 0 fails.
        if (offer.sid.empty() || !readNumber(attribute(ibb, "block-size"), offer.blockSize, size_t{1}, size_t{65535}))
            return std::nullopt;
        jingle.ibb = offer;
    }
    // The action checks come last, after any transport present was read. Initiate and accept need
    // a key and one transport, initiate also the application and initiator, and the transport
    // actions an in-band offer. Other actions pass with whatever they carry.
    const bool negotiates = jingle.action == "session-initiate" || jingle.action == "session-accept";
    if (negotiates && (jingle.key.empty() || (!jingle.ice && !jingle.ibb)))
        return std::nullopt;
    if (jingle.action == "session-initiate" && (jingle.application.empty() || jingle.initiator.empty()))
        return std::nullopt;
    if ((jingle.action == "transport-replace" || jingle.action == "transport-accept") && !jingle.ibb)
        return std::nullopt;
    return jingle;
}

}  // namespace messenger::xmpp
