// How a corvane-messenger process logs in: where its password comes from and
// what protects it on the way, through a real prosody (or a stand-in that
// offers no TLS) and real processes.
#include "plain_server.h"
#include "pty_process.h"
#include "xmpp_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Login : public XmppFixture {
protected:
    void SetUp() override { prepare(); }

    // Starts alice's messenger with `arguments`.
    void start(const QStringList& arguments, const std::string& input = {})
    {
        alice_.messenger.start(arguments, environmentOf(alice_), dir_ + "/alice.log", input);
        if (!alice_.client)
            alice_.client = std::make_unique<BusClient>(*alice_.bus, "client-alice");
    }

    // alice logged in: the client is attached and she is online.
    bool loggedIn()
    {
        return alice_.client->attach(0, 15000) && alice_.client->waitFor("USERSTATUS ONLINE");
    }

    // The messenger refused to start with exit code 2, and said `why`.
    void expectRefusal(const std::string& why)
    {
        ASSERT_TRUE(alice_.messenger.process->waitForFinished(10000));
        EXPECT_EQ(alice_.messenger.process->exitCode(), 2);
        EXPECT_TRUE(contains(messengerLog(alice_), why)) << messengerLog(alice_);
        stopMessenger(alice_);
    }

    // Waits until the log shows `text`.
    bool logged(const std::string& text)
    {
        return bustest::waitFor([&] { return contains(messengerLog(alice_), text); }, 15000);
    }

    QString text(const std::string& value) { return QString::fromStdString(value); }
    QString serverAddress() { return text("127.0.0.1:" + std::to_string(server_->port())); }
};

TEST_P(Login, TheServerCertificateMustChainToATrustedCa)
{
    // Without the test CA the system's trust store does not know the server.
    start({"--account", "alice@localhost", "--server", serverAddress(), "--password-stdin"}, "alice-secret\n");
    EXPECT_TRUE(alice_.client->attach(3, 15000));
    EXPECT_TRUE(logged("the server's certificate is not trusted"));
    EXPECT_TRUE(logged("--ca-file"));
    stopMessenger(alice_);

    const QStringList trusting{"--account", "alice@localhost", "--server", serverAddress(), "--ca-file",
                               text(server_->caFile()), "--password-stdin"};
    start(trusting, "alice-secret\n");
    EXPECT_TRUE(loggedIn());
    stopMessenger(alice_);

    // A certificate from that CA, but for another name.
    server_->stop();
    shell("cd " + server_->dir() + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
          "-subj /CN=other.example -keyout certs/localhost.key -out other.csr 2>&1 && "
          "echo subjectAltName=DNS:other.example >other.ext && openssl x509 -req -days 1 -in other.csr -CA ca.pem "
          "-CAkey ca.key -CAcreateserial -extfile other.ext -out certs/localhost.crt 2>&1");
    server_->start();
    start(trusting, "alice-secret\n");
    EXPECT_TRUE(alice_.client->attach(3, 15000));
    EXPECT_TRUE(logged("the server's certificate is not trusted (hostname mismatch"));
}

TEST_P(Login, AServerWithoutTlsNeverGetsThePassword)
{
    PlainServer plain;
    const QString address = text("127.0.0.1:" + std::to_string(plain.port()));
    start({"--account", "alice@localhost", "--server", address, "--password-stdin"}, "alice-secret\n");
    EXPECT_TRUE(logged("the server offers no TLS"));
    EXPECT_TRUE(contains(plain.received(), "<stream:stream"));
    EXPECT_FALSE(contains(plain.received(), "<auth"));
    EXPECT_TRUE(alice_.client->attach(3, 15000));
    stopMessenger(alice_);
    EXPECT_FALSE(contains(plain.received(), "<auth")) << plain.received();

    // Allowed explicitly, for a server on loopback, and said loudly.
    start({"--account", "alice@localhost", "--server", address, "--password-stdin", "--allow-plaintext"},
          "alice-secret\n");
    EXPECT_TRUE(bustest::waitFor([&] { return contains(plain.received(), "<auth"); }, 15000));
    EXPECT_TRUE(contains(messengerLog(alice_), "WARNING: --allow-plaintext"));
}

TEST_P(Login, PlaintextIsAllowedOnlyForAServerOnLoopback)
{
    // 192.0.2.1 is a documentation address: refused before any connection.
    start({"--account", "alice@localhost", "--server", "192.0.2.1:5222", "--password-stdin", "--allow-plaintext"},
          "alice-secret\n");
    expectRefusal("--allow-plaintext is accepted only for a server on loopback; 192.0.2.1 is not");
}

TEST_P(Login, ThePasswordNeverComesFromTheCommandLine)
{
    start({"--account", "alice@localhost", "--server", serverAddress(), "--password", "alice-secret"});
    expectRefusal("--password is not accepted: every user can read the command line (ps)");
}

TEST_P(Login, AConfigFileWithAPasswordMustBePrivate)
{
    const std::string config = writeConfig(alice_, configText(alice_), 0644);
    start({"--config", text(config)});
    expectRefusal(config + " holds a password but other users may read it (mode 0644): refused");

    chmod(config.c_str(), 0600);
    start({"--config", text(config)});
    EXPECT_TRUE(loggedIn());
}

TEST_P(Login, PasswordFromStandardInputOverAConfigWithout)
{
    const std::string config = writeConfig(alice_, "account = alice@localhost\nserver = 127.0.0.1:"
                                                       + std::to_string(server_->port()) + "\nca-file = "
                                                       + server_->caFile() + "\n", 0644);
    start({"--config", text(config), "--password-stdin"}, "alice-secret\n");
    EXPECT_TRUE(loggedIn());
    stopMessenger(alice_);

    // With no password anywhere and no terminal to ask on, it says where to
    // put one (the test's bus has no secret store).
    start({"--config", text(config)});
    expectRefusal("no password for alice@localhost: put 'password = ...' in " + config);
}

TEST_P(Login, AFirstRunAsksOnTheTerminalAndStoresWhenAsked)
{
    const std::string home = dir_ + "/config-alice";
    const std::string stored = home + "/corvane/messenger.conf";
    {
        PtyProcess first(CORVANE_MESSENGER,
                         {"--server", "127.0.0.1:" + std::to_string(server_->port()), "--ca-file", server_->caFile()},
                         {"XDG_CONFIG_HOME=" + home, "DBUS_SESSION_BUS_ADDRESS=" + alice_.bus->address().toStdString()});
        ASSERT_TRUE(first.waitFor("XMPP account (USER@HOST): ")) << first.screen();
        first.type("alice@localhost\n");
        ASSERT_TRUE(first.waitFor("Password for alice@localhost: ")) << first.screen();
        first.type("alice-secret\n");
        // [f/n], or [f/s/n] where the test's bus can start a secret store.
        ASSERT_TRUE(first.waitFor("n] ")) << first.screen();
        first.type("f\n");
        ASSERT_TRUE(first.waitFor("Stored in " + stored)) << first.screen();
        EXPECT_FALSE(contains(first.screen(), "alice-secret")) << "the password was echoed";
        alice_.client = std::make_unique<BusClient>(*alice_.bus, "client-alice");
        EXPECT_TRUE(loggedIn());
    }
    struct stat status {};
    ASSERT_EQ(stat(stored.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The next start needs no terminal.
    alice_.client.reset();
    start({});
    EXPECT_TRUE(loggedIn());
}

TEST_P(Login, CtrlCAtThePasswordQuestionLeavesTheTerminalEchoing)
{
    PtyProcess asking(CORVANE_MESSENGER, {"--account", "alice@localhost"},
                      {"XDG_CONFIG_HOME=" + dir_ + "/config-alice",
                       "DBUS_SESSION_BUS_ADDRESS=" + alice_.bus->address().toStdString()});
    ASSERT_TRUE(asking.waitFor("Password for alice@localhost: ")) << asking.screen();
    EXPECT_FALSE(asking.echoing());
    asking.type("\x03");
    ASSERT_TRUE(asking.waitForEnd());
    EXPECT_TRUE(asking.echoing());
}

INSTANTIATE_TEST_SUITE_P(Servers, Login, ::testing::Values(ServerKind::Prosody), ServerName());

}  // namespace
