// The servers as the scripts start them announce a STUN/TURN server when told
// to, and the messenger's request and reading of the answer get it: TURN
// credentials that expire, made from the secret the TURN server shares.
#include "messenger/xmpp/connection.h"
#include "messenger/xmpp/external_services.h"
#include "xmpp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

namespace messenger::xmpp {
namespace {

constexpr const char* turnHost = "192.0.2.1";
constexpr const char* turnSecret = "corvane-turn-secret";

// Logs in, asks the server for its services and keeps the answer.
class ServicesAsker : public ConnectionHandler {
public:
    std::future<std::vector<IceServer>> answer() { return answer_.get_future(); }

private:
    void onLoggedIn(xmpp_conn_t* conn, const std::string&) override
    {
        xmpp_stanza_t* request = externalServicesRequest(xmpp_conn_get_context(conn));
        xmpp_stanza_set_id(request, "services1");
        // The server's domain: a request without `to` would go to the own account.
        xmpp_stanza_set_to(request, "localhost");
        xmpp_send(conn, request);
        xmpp_stanza_release(request);
    }
    void onLoggedOut(const std::string&) override {}
    void onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza) override
    {
        const char* id = xmpp_stanza_get_id(stanza);
        if (!answered_ && id && std::string(id) == "services1") {
            answered_ = true;
            answer_.set_value(readExternalServices(stanza));
        }
    }
    void onTick(std::chrono::steady_clock::time_point) override {}

    std::promise<std::vector<IceServer>> answer_;
    bool answered_ = false;
};

// The TURN REST password of `username`: base64 of its HMAC-SHA1 under the secret.
std::string restPassword(const std::string& username)
{
    return shell("python3 -c 'import base64, hashlib, hmac, sys; print(base64.b64encode(hmac.new("
                 "sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha1).digest()).decode())' "
                 + std::string(turnSecret) + " '" + username + "'");
}

class ExternalServicesServer : public ::testing::TestWithParam<ServerKind> {};

TEST_P(ExternalServicesServer, AnnouncesTheTurnServerWithCredentialsFromItsSecret)
{
    const std::string prefix = GetParam() == ServerKind::Ejabberd ? "EJABBERD" : "PROSODY";
    XmppServer server(GetParam(), prefix + "_TURN_HOST=" + turnHost + " " + prefix + "_TURN_SECRET=" + turnSecret);
    server.addUser("alice", "secret");
    ServicesAsker asker;
    auto answer = asker.answer();
    Account account;
    account.jid = "alice@localhost";
    account.password = "secret";
    account.server = "127.0.0.1";
    account.port = server.port();
    account.caFile = server.caFile();
    Connection connection(account, asker);
    connection.start();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "no answer";
    const std::vector<IceServer> servers = answer.get();
    connection.stop();

    bool stun = false, turnUdp = false, turnTcp = false;
    for (const auto& s : servers) {
        SCOPED_TRACE(s.host + ":" + std::to_string(s.port) + " " + s.username);
        EXPECT_EQ(s.host, turnHost);
        EXPECT_EQ(s.port, 3478);
        if (s.kind == IceServer::Kind::Stun) {
            stun = true;
            continue;
        }
        (s.tcp ? turnTcp : turnUdp) = true;
        // EXPIRY[:NAME], the expiry in seconds since 1970, in the future.
        const long expiry = std::stol(s.username.substr(0, s.username.find(':')));
        EXPECT_GT(expiry, static_cast<long>(std::time(nullptr)));
        EXPECT_EQ(s.password, restPassword(s.username));
    }
    EXPECT_TRUE(stun && turnUdp && turnTcp) << servers.size() << " servers";
}

INSTANTIATE_TEST_SUITE_P(Servers, ExternalServicesServer,
                         ::testing::Values(ServerKind::Prosody, ServerKind::ProsodyTuned, ServerKind::Ejabberd),
                         ServerName());

}  // namespace
}  // namespace messenger::xmpp
