#pragma once
// STUN and TURN servers the own XMPP server names (XEP-0215, external
// service discovery): the request to send to the server after login and the
// reading of its answer.
#include "messenger/network.h"

#include <strophe.h>

#include <vector>

namespace messenger::xmpp {

constexpr const char* externalServicesNs = "urn:xmpp:extdisco:2";

// An iq get for the services (without id and to; the caller sets them).
xmpp_stanza_t* externalServicesRequest(xmpp_ctx_t* ctx);
// The STUN and TURN services of an answer over UDP or TCP; what is not
// usable (another type, no host, a bad port, TLS) is left out.
std::vector<IceServer> readExternalServices(xmpp_stanza_t* answer);

}  // namespace messenger::xmpp
