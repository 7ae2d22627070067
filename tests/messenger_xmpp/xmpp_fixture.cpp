#include "xmpp_fixture.h"

#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

void XmppFixture::SetUp()
{
    server_ = std::make_unique<ProsodyServer>();
    for (User* user : {&alice_, &bob_}) {
        user->name = user == &alice_ ? "alice" : "bob";
        user->jid = user->name + "@localhost";
        user->password = user->name + "-secret";
        server_->addUser(user->name, user->password);
    }
    server_->befriend("alice", "bob");
    for (User* user : {&alice_, &bob_}) {
        user->bus = std::make_unique<bustest::PrivateBus>();
        ASSERT_TRUE(user->bus->running());
        startMessenger(*user);
    }
    // Presence may come before the client attached: ask.
    ASSERT_TRUE(seesOnline(alice_, bob_));
    ASSERT_TRUE(seesOnline(bob_, alice_));
    alice_.client->take();
    bob_.client->take();
}

void XmppFixture::TearDown()
{
    for (User* user : {&alice_, &bob_}) {
        stopMessenger(*user);
        user->client.reset();
        user->bus.reset();
    }
    if (server_ && HasFailure()) {
        server_->keepFolder();
        std::printf("kept %s for a look\n", server_->dir().c_str());
    }
    server_.reset();
}

bool XmppFixture::seesOnline(User& user, const User& contact)
{
    const std::string online = "USER " + contact.jid + " ONLINESTATUS ONLINE";
    // The reply has the same text as the notification of the change, which
    // may come within the same call: take both.
    return bustest::waitFor([&] {
        user.client->command("GET USER " + contact.jid + " ONLINESTATUS");
        const auto notes = user.client->take();
        return std::find(notes.begin(), notes.end(), online) != notes.end();
    }, 15000);
}

void XmppFixture::startMessenger(User& user, const std::string& password, int port)
{
    user.messenger = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", user.bus->address());
    user.messenger->setProcessEnvironment(environment);
    user.messenger->setProcessChannelMode(QProcess::MergedChannels);
    user.messenger->setStandardOutputFile(QString::fromStdString(server_->dir() + "/" + user.name + ".log"),
                                          QIODevice::Append);
    user.messenger->start(CORVANE_MESSENGER,
                          {"--verbose", "--account", QString::fromStdString(user.jid), "--password",
                           QString::fromStdString(password.empty() ? user.password : password), "--server",
                           QString::fromStdString("127.0.0.1:" + std::to_string(port ? port : server_->port()))});
    ASSERT_TRUE(user.messenger->waitForStarted());
    if (!user.client)
        user.client = std::make_unique<BusClient>(*user.bus, QString::fromStdString("client-" + user.name));
    if (password.empty()) {
        ASSERT_TRUE(user.client->attach(0, 15000)) << user.name << " not attached";
        ASSERT_TRUE(user.client->waitFor("USERSTATUS ONLINE"));
    }
}

void XmppFixture::stopMessenger(User& user)
{
    if (!user.messenger)
        return;
    user.messenger->terminate();
    user.messenger->waitForFinished();
    user.messenger.reset();
}

std::string XmppFixture::messengerLog(const User& user) const
{
    std::ifstream file(server_->dir() + "/" + user.name + ".log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
