/*
 * Tests how command-line arguments, config files and STUN/TURN server texts are read. parseOptions
 * fills an Options and returns false with an error text, readConfigFile and writeConfigFile move
 * an Account to and from a file whose mode is checked, and readStunServer, readTurnServer and
 * iceServerText turn server texts into an IceServer and back. Error texts are checked by their
 * start or by a fragment, so detail beyond the expected words still passes.
 */
#include "messenger/config_file.h"
#include "messenger/options.h"
#include "messenger/server_address.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace messenger {
namespace {

TEST(Options, LocalModeTakesUsersAndBuses)
{
    Options options;
    std::string error;
    // A bare bus path gets the unix:path= prefix, while an address already in that form is kept;
    // users keep the order of the arguments.
    ASSERT_TRUE(parseOptions({"--local", "alice=/tmp/a/bus", "bob=unix:path=/tmp/b/bus"}, options, error)) << error;
    ASSERT_EQ(options.local.size(), 2u);
    EXPECT_EQ(options.local[0].handle, "alice");
    EXPECT_EQ(options.local[0].busAddress, "unix:path=/tmp/a/bus");
    EXPECT_EQ(options.local[1].busAddress, "unix:path=/tmp/b/bus");
}

TEST(Options, AccountPartsFromTheCommandLine)
{
    Options options;
    std::string error;
    // Values may follow as --name=value or as the next argument; --stun may repeat and each one
    // adds a server in order, and --server splits into host and port.
    ASSERT_TRUE(parseOptions({"--account=me@example.org", "--server", "127.0.0.1:5333", "--config", "/x/m.conf",
                              "--password-stdin", "--ca-file", "/x/ca.pem", "--allow-plaintext", "--stun",
                              "stun.example.org", "--stun=[2001:db8::1]:3479", "--ice-address", "127.0.0.1"},
                             options, error)) << error;
    EXPECT_EQ(options.account.jid, "me@example.org");
    EXPECT_EQ(options.account.server, "127.0.0.1");
    EXPECT_EQ(options.account.port, 5333);
    EXPECT_EQ(options.configPath, "/x/m.conf");
    EXPECT_TRUE(options.passwordFromStdin);
    EXPECT_EQ(options.account.caFile, "/x/ca.pem");
    EXPECT_TRUE(options.account.allowPlaintext);
    ASSERT_EQ(options.account.iceServers.size(), 2u);
    // A STUN server given without a port gets 3478.
    EXPECT_EQ(iceServerText(options.account.iceServers[0]), "stun.example.org:3478");
    EXPECT_EQ(options.account.iceAddresses, std::vector<std::string>{"127.0.0.1"});
    // An IPv6 host is written back in brackets when a port follows it.
    EXPECT_EQ(iceServerText(options.account.iceServers[1]), "[2001:db8::1]:3479");
}

TEST(Options, MissingOrWrongOptionsSayWhat)
{
    // A value that starts with -- counts as missing, so "--account --server h" fails on --account.
    // --password and --turn are refused whatever follows them.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--acount", "me@x"}, "unknown option '--acount'"},
        {{"--account"}, "--account needs a value"},
        {{"--account", "--server", "h"}, "--account needs a value"},
        {{"--account", "me@x", "--password", "pw"}, "--password is not accepted: every user can read the command line"},
        {{"--password=pw"}, "--password is not accepted"},
        {{"--account", "me@x", "--server", "h:99999"}, "--server: bad port '99999'"},
        {{"--stun"}, "--stun needs a value"},
        {{"--stun", "h:0"}, "--stun: bad port '0'"},
        {{"--ice-address", "localhost"}, "--ice-address: 'localhost' is not an IP address"},
        {{"--stun", ":3478"}, "--stun: expected HOST[:PORT], got ':3478'"},
        {{"--turn", "u:pw@h"}, "--turn is not accepted: every user can read the command line"},
        {{"--local"}, "--local needs at least one USER=BUS"},
        {{"--local", "alice"}, "--local expects USER=BUS, got 'alice'"},
        {{"--local", "alice=/a", "alice=/b"}, "--local names user 'alice' twice"},
        {{"--local", "alice=/a", "bob=unix:path=/a"}, "--local gives alice and bob the same bus"},
        {{"--local", "alice=/a", "--account", "me@x"}, "--local cannot be combined with an account"},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, options, error));
        // rfind(prefix, 0) returns 0 only when error starts with c.error, so each case checks the
        // start of the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
    }
}

// Config files: what they give, and the ones refused.
class ConfigFileTest : public testing::Test {
protected:
    // Every test uses the same path, so removing it after each test keeps one test's file from
    // being read by the next.
    void TearDown() override { std::remove(path_.c_str()); }

    // Removes any earlier file, writes the text, then sets the mode with chmod, which the umask
    // does not affect, so the file gets exactly the requested bits.
    std::string write(const std::string& text, mode_t mode)
    {
        std::remove(path_.c_str());
        // The temporary stream is flushed and closed at the end of this statement, before chmod
        // runs.
        std::ofstream(path_) << text;
        chmod(path_.c_str(), mode);
        return path_;
    }

    std::string path_ = testing::TempDir() + "messenger.conf";
};

TEST_F(ConfigFileTest, GivesTheAccountItHolds)
{
    Account account;
    std::string error;
    // Keys may repeat (stun, ice-address) and add in order. A '#' inside a value, as in the TURN
    // password, is kept, while a line starting with '#' is skipped. Mode 0600 is used because the
    // file holds a password.
    ASSERT_TRUE(readConfigFile(write("# mine\naccount = you@example.org\npassword = secret\n"
                                     "server = xmpp.example.org:5300\nca-file = /x/ca.pem\n"
                                     "stun = stun.example.org\nturn = u:p#w@turn.example.org?transport=tcp\n"
                                     "stun = 192.0.2.1:3479\nice-address = 127.0.0.1\nice-address = ::1\n", 0600),
                               account, error)) << error;
    EXPECT_EQ(account.jid, "you@example.org");
    EXPECT_EQ(account.password, "secret");
    EXPECT_EQ(account.server, "xmpp.example.org");
    EXPECT_EQ(account.port, 5300);
    EXPECT_EQ(account.caFile, "/x/ca.pem");
    std::vector<std::string> servers;
    for (const auto& server : account.iceServers)
        servers.push_back(iceServerText(server));
    // STUN and TURN entries share one list in file order; the TURN entry without a port gets 3478,
    // written before its ?transport part.
    EXPECT_EQ(servers, (std::vector<std::string> {"stun.example.org:3478", "u:p#w@turn.example.org:3478?transport=tcp",
                                                  "192.0.2.1:3479"}));
    EXPECT_EQ(account.iceAddresses, (std::vector<std::string>{"127.0.0.1", "::1"}));

    // What it writes, it reads back.
    std::remove(path_.c_str());
    ASSERT_TRUE(writeConfigFile(path_, account, true, error)) << error;
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    // The written file is readable by its owner only, as it holds the password.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    Account again;
    ASSERT_TRUE(readConfigFile(path_, again, error)) << error;
    EXPECT_EQ(again.password, "secret");
    EXPECT_EQ(again.port, 5300);
    std::vector<std::string> serversAgain;
    for (const auto& server : again.iceServers)
        serversAgain.push_back(iceServerText(server));
    EXPECT_EQ(serversAgain, servers);
    EXPECT_EQ(again.iceAddresses, account.iceAddresses);
    // The path now exists, so a second write fails instead of replacing it.
    EXPECT_FALSE(writeConfigFile(path_, account, true, error)) << "an existing file is never overwritten";
}

TEST_F(ConfigFileTest, RefusesFilesOthersMayReadOrChange)
{
    const struct {
        const char* text;
        // A file holding a password, TURN passwords included, is refused when group may read it
        // (0640) as well as when all may (0644); a file without one may be readable by all, but
        // not writable by all (0666).
        mode_t mode;
        const char* error;  // empty: accepted
    } cases[] = {
        {"account = a@b\npassword = pw\n", 0644, "holds a password but other users may read it (mode 0644)"},
        {"account = a@b\npassword = pw\n", 0640, "holds a password but other users may read it (mode 0640)"},
        {"account = a@b\npassword = pw\n", 0600, ""},
        {"account = a@b\n", 0644, ""},  // nothing secret in it
        {"account = a@b\n", 0666, "can be changed by every user (mode 0666)"},
        {"account = a@b\nuser = x\n", 0600, ":2: unknown key 'user'"},
        {"account\n", 0600, ":1: expected key = value"},
        {"server = h:0\n", 0600, ":1: bad port '0'"},
        {"turn = u:s3cret@h\n", 0640, "holds a password but other users may read it (mode 0640)"},
        {"stun = h\n", 0644, ""},
        {"stun = h:99999\n", 0600, ":1: stun: bad port '99999'"},
        {"turn = h:3478\n", 0600, ":1: turn: expected USER:PASSWORD@HOST[:PORT][?transport=tcp]"},
        {"turn = u:s3cret@h?transport=tls\n", 0600, ":1: turn: unknown '?transport=tls'"},
        {"turn = u:s3cret@\n", 0600, ":1: turn: no host"},
        {"turn = u:s3cret@h:0\n", 0600, ":1: turn: bad port '0'"},
        {"ice-address = eth0\n", 0600, ":1: ice-address: 'eth0' is not an IP address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Account account;
        std::string error;
        // An empty expected error means the file must be accepted; for those cases find on the
        // next line returns 0, so only the result of the read is checked.
        EXPECT_EQ(readConfigFile(write(c.text, c.mode), account, error), *c.error == 0);
        // The fragment may sit anywhere in the message, not only at its start.
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
        // No error may show the TURN password, not even one about the TURN line itself.
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << "the error shows the password: " << error;
    }
    Account account;
    std::string error;
    // A file that cannot be opened fails with a message that starts with its path.
    EXPECT_FALSE(readConfigFile("/nonexistent/messenger.conf", account, error));
    EXPECT_EQ(error.rfind("cannot read /nonexistent/messenger.conf", 0), 0u) << error;
}

// How servers are named: what each text gives, or why it is refused.
TEST(ServerAddress, TextsGiveServers)
{
    const struct {
        const char* text;
        // Chooses the reader: readTurnServer when true, readStunServer otherwise.
        bool turn;
        const char* host;  // nullptr: refused
        int port;
        bool tcp;
        // For TURN the username ends at the first ':' and the host follows the last '@', so the
        // password may hold ':', '@' and '?' ("u:p:w@x?y@[::1]:3479" gives password "p:w@x?y");
        // "1700000000:u:p@h" shows the split stays at the first ':'. An empty username or
        // password, a missing ':', or any query other than a single transport=tcp or transport=udp
        // is refused.
        const char* username;
        // For STUN an unbracketed IPv6 address is all host; a bracketed one needs its closing ']'
        // followed by nothing or ':PORT', and an empty port, 65536 or an empty text is refused.
        const char* password;
    } cases[] = {
        {"stun.example.org", false, "stun.example.org", 3478, false, "", ""},
        {"192.0.2.1:3479", false, "192.0.2.1", 3479, false, "", ""},
        {"2001:db8::1", false, "2001:db8::1", 3478, false, "", ""},
        {"[2001:db8::1]:5000", false, "2001:db8::1", 5000, false, "", ""},
        {"[2001:db8::1]", false, "2001:db8::1", 3478, false, "", ""},
        {"[2001:db8::1", false, nullptr, 0, false, "", ""},
        {"[2001:db8::1]x", false, nullptr, 0, false, "", ""},
        {"h:", false, nullptr, 0, false, "", ""},
        {"h:65536", false, nullptr, 0, false, "", ""},
        {"", false, nullptr, 0, false, "", ""},
        {"u:p@h", true, "h", 3478, false, "u", "p"},
        {"u:p@h:443?transport=tcp", true, "h", 443, true, "u", "p"},
        {"u:p@h?transport=udp", true, "h", 3478, false, "u", "p"},
        {"u:p:w@x?y@[::1]:3479", true, "::1", 3479, false, "u", "p:w@x?y"},
        {"1700000000:u:p@h", true, "h", 3478, false, "1700000000", "u:p"},
        {"u@h", true, nullptr, 0, false, "", ""},
        {"u:@h", true, nullptr, 0, false, "", ""},
        {":p@h", true, nullptr, 0, false, "", ""},
        {"u:p@h?transport=tcp&x=1", true, nullptr, 0, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IceServer server;
        std::string error;
        const bool read = c.turn ? readTurnServer(c.text, server, error) : readStunServer(c.text, server, error);
        // A null host marks a refused text, and each refusal must come with an error.
        ASSERT_EQ(read, c.host != nullptr) << error;
        if (!read) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(server.kind, c.turn ? IceServer::Kind::Turn : IceServer::Kind::Stun);
        EXPECT_EQ(server.host, c.host);
        EXPECT_EQ(server.port, c.port);
        EXPECT_EQ(server.tcp, c.tcp);
        EXPECT_EQ(server.username, c.username);
        EXPECT_EQ(server.password, c.password);
        // What the config file writes, it reads back.
        IceServer again;
        ASSERT_TRUE(c.turn ? readTurnServer(iceServerText(server), again, error)
                           : readStunServer(iceServerText(server), again, error));
        // Comparing texts covers every field at once, including the tcp flag and a password
        // holding ':', '@' and '?'.
        EXPECT_EQ(iceServerText(again), iceServerText(server));
    }
}

TEST(Options, HelpNeedsNothingElse)
{
    Options options;
    std::string error;
    // --help alone is accepted with no account or --local.
    EXPECT_TRUE(parseOptions({"--help"}, options, error));
    EXPECT_TRUE(options.help);
}

}  // namespace
}  // namespace messenger
