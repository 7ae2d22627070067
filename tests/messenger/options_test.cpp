#include "messenger/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace messenger {
namespace {

TEST(Options, LocalModeTakesUsersAndBuses)
{
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions({"--local", "alice=/tmp/a/bus", "bob=unix:path=/tmp/b/bus"}, options, error)) << error;
    ASSERT_EQ(options.local.size(), 2u);
    EXPECT_EQ(options.local[0].handle, "alice");
    EXPECT_EQ(options.local[0].busAddress, "unix:path=/tmp/a/bus");
    EXPECT_EQ(options.local[1].busAddress, "unix:path=/tmp/b/bus");
}

TEST(Options, AccountFromOptionsOrConfigFile)
{
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions({"--account=me@example.org", "--password", "pw", "--server", "127.0.0.1:5333"},
                             options, error)) << error;
    EXPECT_EQ(options.account.jid, "me@example.org");
    EXPECT_EQ(options.account.password, "pw");
    EXPECT_EQ(options.account.server, "127.0.0.1");
    EXPECT_EQ(options.account.port, 5333);

    const std::string path = testing::TempDir() + "messenger.conf";
    std::ofstream(path) << "# mine\naccount = you@example.org\npassword = secret\n";
    Options fromFile;
    ASSERT_TRUE(parseOptions({"--config", path, "--server", "xmpp.example.org"}, fromFile, error)) << error;
    EXPECT_EQ(fromFile.account.jid, "you@example.org");
    EXPECT_EQ(fromFile.account.password, "secret");
    EXPECT_EQ(fromFile.account.server, "xmpp.example.org");
    EXPECT_EQ(fromFile.account.port, 5222);
    std::remove(path.c_str());
}

TEST(Options, MissingOrWrongOptionsSayWhat)
{
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no account given"},
        {{"--acount", "me@x"}, "unknown option '--acount'"},
        {{"--account"}, "--account needs a value"},
        {{"--account", "--password", "pw"}, "--account needs a value"},
        {{"--account", "me", "--password", "pw"}, "--account must be USER@HOST"},
        {{"--account", "me@x"}, "no password given for me@x"},
        {{"--account", "me@x", "--password", "pw", "--server", "h:99999"}, "--server: bad port '99999'"},
        {{"--local"}, "--local needs at least one USER=BUS"},
        {{"--local", "alice"}, "--local expects USER=BUS, got 'alice'"},
        {{"--local", "alice=/a", "alice=/b"}, "--local names user 'alice' twice"},
        {{"--local", "alice=/a", "bob=unix:path=/a"}, "--local gives alice and bob the same bus"},
        {{"--local", "alice=/a", "--account", "me@x"}, "--local cannot be combined with an account"},
        {{"--config", "/nonexistent/messenger.conf"}, "--config: cannot read /nonexistent/messenger.conf"},
    };
    for (const auto& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, options, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
    }
}

TEST(Options, HelpNeedsNothingElse)
{
    Options options;
    std::string error;
    EXPECT_TRUE(parseOptions({"--help"}, options, error));
    EXPECT_TRUE(options.help);
}

}  // namespace
}  // namespace messenger
