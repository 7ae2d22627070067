#include "messenger/xmpp/tls_policy.h"

#include <cstdio>

namespace messenger::xmpp {

namespace {

// Handshakes run on the connection's thread, so the reason is kept per thread.
thread_local std::string refusal;

// libstrophe asks here when the certificate does not verify; the answer is no.
int refuseCertificate(const xmpp_tlscert_t* cert, const char* const errorText)
{
    refusal = "the server's certificate is not trusted (" + std::string(errorText ? errorText : "unknown error");
    if (const char* subject = xmpp_tlscert_get_string(cert, XMPP_CERT_SUBJECT))
        refusal += std::string("; subject ") + subject;
    if (const char* issuer = xmpp_tlscert_get_string(cert, XMPP_CERT_ISSUER))
        refusal += std::string("; issuer ") + issuer;
    refusal += "): not logged in; a private CA can be trusted with --ca-file";
    return 0;
}

}  // namespace

void applyTlsPolicy(xmpp_conn_t* conn, const Account& account)
{
    refusal.clear();
    // Stream management would resend unacknowledged stanzas after a
    // reconnect: stream data must never arrive twice.
    long flags = XMPP_CONN_FLAG_DISABLE_SM;
    if (!account.allowPlaintext)
        flags |= XMPP_CONN_FLAG_MANDATORY_TLS;
    xmpp_conn_set_flags(conn, flags);
    if (!account.caFile.empty())
        xmpp_conn_set_cafile(conn, account.caFile.c_str());
    xmpp_conn_set_certfail_handler(conn, refuseCertificate);
}

const std::string& tlsRefusal()
{
    return refusal;
}

void warnIfPlaintext(xmpp_conn_t* conn, const std::string& where)
{
    if (!xmpp_conn_is_secured(conn))
        std::fprintf(stderr,
                     "corvane-messenger: WARNING: logged in as %s WITHOUT TLS (--allow-plaintext): the password "
                     "and everything sent can be read on the way\n",
                     where.c_str());
}

}  // namespace messenger::xmpp
