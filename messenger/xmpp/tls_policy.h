#pragma once
// How a connection protects the login: TLS is required and the server's
// certificate must chain to the system's trust store or the account's extra
// CA file. Only an account that allows plaintext (accepted for a server on
// loopback only) may log in without TLS, and then it is said loudly.
#include "messenger/network.h"

#include <strophe.h>

#include <string>

namespace messenger::xmpp {

// Sets the TLS flags and the CA file of a new connection.
void applyTlsPolicy(xmpp_conn_t* conn, const Account& account);

// Why the last login on this thread was refused by the policy, if it was:
// the certificate failed, or the server offered no TLS. Cleared by
// applyTlsPolicy.
const std::string& tlsRefusal();

// Called once logged in: warns on standard error when the login was not
// secured.
void warnIfPlaintext(xmpp_conn_t* conn, const std::string& where);

}  // namespace messenger::xmpp
