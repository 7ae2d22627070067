/*
 * Checks the external-service discovery exchange. The request that externalServicesRequest builds
 * must serialize to one exact text, and readExternalServices must turn each answer into only the
 * STUN and TURN servers it can use. Each test gets a fresh XMPP context from the fixture, and
 * every stanza made from that context is released before the fixture frees it. Results are
 * compared through describe, which flattens a server list to one line per server, so a mismatch
 * prints in readable form.
 */
#include "messenger/xmpp/external_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace messenger::xmpp {
namespace {

class ExternalServices : public testing::Test {
protected:
    // The context is made in the member initializer and freed here. It therefore outlives every
    // stanza and text buffer a test takes from it.
    ~ExternalServices() override { xmpp_ctx_free(ctx_); }

    xmpp_ctx_t* ctx_ = xmpp_ctx_new(nullptr, nullptr);
};

// "turn/tcp user:password@host:port", one line a server, for readable failures.
std::string describe(const std::vector<IceServer>& servers)
{
    std::string text;
    for (const auto& s : servers) {
        text += s.kind == IceServer::Kind::Stun ? "stun" : "turn";
        text += s.tcp ? "/tcp " : "/udp ";
        // Credentials are printed only when there are some, so a STUN line reads host:port alone.
        // The expected strings below depend on this exact format.
        if (!s.username.empty() || !s.password.empty())
            text += s.username + ":" + s.password + "@";
        text += s.host + ":" + std::to_string(s.port) + "\n";
    }
    return text;
}

TEST_F(ExternalServices, RequestAsksForAllServices)
{
    xmpp_stanza_t* request = externalServicesRequest(ctx_);
    char* text = nullptr;
    size_t length = 0;
    // The serialized text is allocated through the context, which is why it is handed back with
    // xmpp_free on that same context.
    ASSERT_EQ(xmpp_stanza_to_text(request, &text, &length), XMPP_EOK);
    // The comparison is exact, so attribute order, double quotes and the self-closed services
    // element all count. The builder sets no id.
    EXPECT_EQ(std::string(text, length), "<iq type=\"get\"><services xmlns=\"urn:xmpp:extdisco:2\"/></iq>");
    xmpp_free(ctx_, text);
    xmpp_stanza_release(request);
}

TEST_F(ExternalServices, AnswersGiveTheUsableServers)
{
    // Every answer but the last three is wrapped in a result iq in the version-2 namespace, so
    // those cases differ only in their service elements.
    const std::string start = "<iq type='result' id='x'><services xmlns='urn:xmpp:extdisco:2'>";
    const std::string end = "</services></iq>";
    const struct {
        const char* name;
        std::string answer;
        const char* servers;
    } cases[] = {
        {"stun and turn",
         start + "<service type='stun' host='stun.example.org' port='3478' transport='udp'/>"
                 "<service type='turn' host='192.0.2.1' port='3479' transport='udp' username='1700000000:u'"
                 " password='p/+=' restricted='1' expires='2026-12-14T00:00:00Z'/>" + end,
         "stun/udp stun.example.org:3478\nturn/udp 1700000000:u:p/+=@192.0.2.1:3479\n"},
        {"no port", start + "<service type='stun' host='h' transport='udp'/>" + end, "stun/udp h:3478\n"},
        {"no transport", start + "<service type='turn' host='h' username='u' password='p'/>" + end,
         "turn/udp u:p@h:3478\n"},
        {"turn over tcp", start + "<service type='turn' host='h' port='443' transport='tcp' username='u'"
                                  " password='p'/>" + end,
         "turn/tcp u:p@h:443\n"},
        {"bad ports",
         start + "<service type='stun' host='a' port='0'/><service type='stun' host='b' port='65536'/>"
                 "<service type='stun' host='c' port='34x'/><service type='stun' host='d' port='-1'/>"
                 "<service type='stun' host='e' port='65535'/>" + end,
         "stun/udp e:65535\n"},
        {"no host", start + "<service type='stun' port='3478'/><service type='stun' host='' port='3478'/>" + end,
         ""},
        {"types of no use here",
         start + "<service type='turns' host='h' port='5349' transport='tcp' username='u' password='p'/>"
                 "<service type='stuns' host='h' port='5349' transport='tcp'/>"
                 "<service type='ftp' host='h' port='21' transport='tcp'/><service host='h'/>" + end,
         ""},
        {"transports of no use here",
         start + "<service type='stun' host='h' transport='tcp'/><service type='turn' host='h' transport='sctp'"
                 " username='u' password='p'/>" + end,
         ""},
        {"credentials",
         start + "<service type='turn' host='a' restricted='1'/>"
                 "<service type='turn' host='b' username='u'/><service type='turn' host='c' password='p'/>"
                 "<service type='stun' host='d' username='u' password='p'/>" + end,
         "stun/udp d:3478\n"},
        {"other elements among the services",
         start + "text<note/><service type='stun' host='h'/>" + end, "stun/udp h:3478\n"},
        {"an error", "<iq type='error' id='x'><services xmlns='urn:xmpp:extdisco:2'/><error type='cancel'>"
                     "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
         ""},
        {"another namespace",
         "<iq type='result'><services xmlns='urn:xmpp:extdisco:1'><service type='stun' host='h'/></services></iq>",
         ""},
        {"an empty answer", "<iq type='result' id='x'/>", ""},
    };
    // The worked cases: a missing port becomes 3478, and a missing transport becomes UDP. Of ports
    // 0, 65536, 34x, -1 and 65535, only 65535 is kept. TURN needs both username and password. STUN
    // keeps the server but drops its credentials.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is well-formed XML. A null here would mean the test's own text is broken, not
        // the reader.
        xmpp_stanza_t* answer = xmpp_stanza_new_from_string(ctx_, c.answer.c_str());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(describe(readExternalServices(answer)), c.servers);
        xmpp_stanza_release(answer);
    }
}

}  // namespace
}  // namespace messenger::xmpp
