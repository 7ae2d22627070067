#pragma once
// Two users, alice and bob, each with a session bus, a corvane-messenger
// process logged in to a throw-away prosody on 127.0.0.1 (scripts/prosody)
// and a desktop API client attached to it. Everything ends with the test.
#include "bus_client.h"
#include "prosody_server.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

class XmppFixture : public ::testing::Test {
protected:
    struct User {
        std::string name;  // alice
        std::string jid;   // alice@localhost
        std::string password;
        std::unique_ptr<bustest::PrivateBus> bus;
        std::unique_ptr<QProcess> messenger;
        std::unique_ptr<BusClient> client;
    };

    void SetUp() override;
    void TearDown() override;

    // Starts the user's messenger (with the given password and server port,
    // by default the account's and the server's) and attaches the client.
    void startMessenger(User& user, const std::string& password = {}, int port = 0);
    void stopMessenger(User& user);
    std::string messengerLog(const User& user) const;
    // Asks until the user's messenger shows the contact online; false after 15 s.
    bool seesOnline(User& user, const User& contact);

    // Sends a command and returns the next notification (its reply, when
    // nothing else is under way).
    std::string command(User& user, const std::string& text)
    {
        user.client->command(text);
        return user.client->next();
    }

    std::unique_ptr<ProsodyServer> server_;
    User alice_;
    User bob_;
};
