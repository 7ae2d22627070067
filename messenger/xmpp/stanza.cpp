/*
 * Thin wrappers over libstrophe that turn missing attributes and texts into empty strings, split
 * JIDs at the first slash and convert bytes to and from base64 text children.
 */
#include "messenger/xmpp/stanza.h"

#include <cstring>

namespace messenger::xmpp {

std::string attribute(xmpp_stanza_t* stanza, const char* name)
{
    const char* value = xmpp_stanza_get_attribute(stanza, name);
    return value ? value : "";
}

std::string bareOf(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

std::string resourceOf(const std::string& jid)
{
    const auto slash = jid.find('/');
    // The part after the first slash, "corvane" in the example above; empty when there is no
    // slash.
    return slash == std::string::npos ? "" : jid.substr(slash + 1);
}

std::string textOf(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza)
{
    char* text = stanza ? xmpp_stanza_get_text(stanza) : nullptr;
    std::string copy = text ? text : "";
    xmpp_free(ctx, text);
    return copy;
}

xmpp_stanza_t* firstElement(xmpp_stanza_t* stanza)
{
    xmpp_stanza_t* child = xmpp_stanza_get_children(stanza);
    while (child && !xmpp_stanza_is_tag(child))
        child = xmpp_stanza_get_next(child);
    return child;
}

xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns)
{
    xmpp_stanza_t* stanza = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(stanza, name);
    if (ns)
        xmpp_stanza_set_ns(stanza, ns);
    return stanza;
}

void adopt(xmpp_stanza_t* parent, xmpp_stanza_t* child)
{
    // The last argument 0 adds the child itself rather than a copy, so the parent's reference
    // takes the place of the caller's.
    xmpp_stanza_add_child_ex(parent, child, 0);
}

void setAttribute(xmpp_stanza_t* stanza, const char* name, const std::string& value)
{
    xmpp_stanza_set_attribute(stanza, name, value.c_str());
}

void setBase64Text(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* bytes, size_t size)
{
    // Nothing is added for zero bytes, which base64Text reads back as empty.
    if (size == 0)
        return;
    char* base64 = xmpp_base64_encode(ctx, reinterpret_cast<const unsigned char*>(bytes), size);
    xmpp_stanza_t* text = xmpp_stanza_new(ctx);
    xmpp_stanza_set_text(text, base64);
    xmpp_free(ctx, base64);
    adopt(parent, text);
}

bool base64Text(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, Bytes& out)
{
    out.clear();
    char* text = xmpp_stanza_get_text(stanza);
    // A stanza with no text or empty text is read as zero bytes and counts as success.
    if (!text || !*text) {
        xmpp_free(ctx, text);
        return true;
    }
    unsigned char* bytes = nullptr;
    size_t size = 0;
    xmpp_base64_decode_bin(ctx, text, std::strlen(text), &bytes, &size);
    xmpp_free(ctx, text);
    if (!bytes)
        return false;
    out.assign(reinterpret_cast<const char*>(bytes), size);
    xmpp_free(ctx, bytes);
    return true;
}

bool isResult(xmpp_stanza_t* answer)
{
    return answer && attribute(answer, "type") == "result";
}

}  // namespace messenger::xmpp
