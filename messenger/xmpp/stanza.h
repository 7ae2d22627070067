#pragma once
// Small helpers for reading and building libstrophe stanzas.
#include "messenger/network.h"

#include <strophe.h>

#include <cstddef>
#include <string>

namespace messenger::xmpp {

// An attribute's value; empty when it is missing.
std::string attribute(xmpp_stanza_t* stanza, const char* name);
std::string bareOf(const std::string& jid);
std::string resourceOf(const std::string& jid);
// The text inside a stanza; empty for a null stanza.
std::string textOf(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza);
// The first child element (text nodes skipped); null when there is none.
xmpp_stanza_t* firstElement(xmpp_stanza_t* stanza);

// A new element with a name and, unless null, a namespace.
xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns);
// Adds `child` to `parent` and gives up our reference to it.
void adopt(xmpp_stanza_t* parent, xmpp_stanza_t* child);
void setAttribute(xmpp_stanza_t* stanza, const char* name, const std::string& value);

// The bytes as the base64 text of `parent` (no text for none).
void setBase64Text(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* bytes, size_t size);
// The bytes of a stanza's base64 text; false when the text is not base64.
bool base64Text(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, Bytes& out);

bool isResult(xmpp_stanza_t* answer);

}  // namespace messenger::xmpp
