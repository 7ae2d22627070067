#pragma once
// Two users, alice and bob, each with a session bus, a corvane-messenger
// process logged in to a throw-away server on 127.0.0.1 (the test's
// parameter: prosody, or the program's shared ejabberd) and a desktop API
// client attached to it. Everything but a shared server ends with the test.
#include "bus_client.h"
#include "xmpp_server.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A user's messenger process, with its output in a log file.
struct MessengerProcess {
    // Starts corvane-messenger with `arguments` and `environment` on top of
    // the test's, writing `input` to its standard input.
    void start(const QStringList& arguments, const QProcessEnvironment& environment, const std::string& logFile,
               const std::string& input = {});
    void stop();
    std::string log() const;

    std::unique_ptr<QProcess> process;
    std::string logFile;
};

class XmppFixture : public ::testing::TestWithParam<ServerKind> {
protected:
    struct User {
        std::string name;  // alice
        std::string jid;   // alice@localhost
        std::string password;
        std::unique_ptr<bustest::PrivateBus> bus;
        MessengerProcess messenger;
        std::unique_ptr<BusClient> client;
    };

    // Starts the server (or takes the shared one) and gives both users fresh
    // accounts, each other's contacts, and a bus; starts no messenger.
    void prepare();
    void SetUp() override;
    void TearDown() override;

    // Starts the user's messenger with a private config file (with the given
    // password and server port, by default the account's and the server's);
    // with the account's password, waits until the client is attached and the
    // user online.
    void startMessenger(User& user, const std::string& password = {}, int port = 0);
    void stopMessenger(User& user) { user.messenger.stop(); }
    // The user's environment: their bus, and a config folder of their own.
    QProcessEnvironment environmentOf(const User& user) const;
    // Writes a config file for the user and returns its path.
    std::string writeConfig(const User& user, const std::string& text, int mode = 0600) const;
    std::string configText(const User& user, const std::string& password = {}, int port = 0) const;
    std::string messengerLog(const User& user) const { return user.messenger.log(); }
    // Asks until the user's messenger shows the contact online; false after 15 s.
    bool seesOnline(User& user, const User& contact);

    // Sends a command and returns the next notification (its reply, when
    // nothing else is under way).
    std::string command(User& user, const std::string& text)
    {
        user.client->command(text);
        return user.client->next();
    }

    std::unique_ptr<XmppServer> ownServer_;  // a prosody of the test's
    XmppServer* server_ = nullptr;          // that, or the shared ejabberd
    std::string dir_;  // the test's own folder: config files and logs
    User alice_;
    User bob_;
};
