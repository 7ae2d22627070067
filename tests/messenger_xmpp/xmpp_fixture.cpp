/*
 * Runs the messenger program as a child process and sets up the two-user test world around it.
 * `MessengerProcess` starts the binary with `--verbose`, appends its merged output to a log file,
 * feeds it optional input, and terminates it on `stop`. `XmppFixture::prepare` picks the server,
 * makes the test folder, registers and befriends both users and gives each a private bus. `SetUp`
 * then starts both messengers and waits until each sees the other online. The order matters: a
 * config needs `dir_`, the server's port and CA, and the user's bus address. `TearDown` stops
 * everything and keeps the folders when the test failed.
 */
#include "xmpp_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

void MessengerProcess::start(const QStringList& arguments, const QProcessEnvironment& environment,
                             const std::string& file, const std::string& input)
{
    logFile = file;
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Merged channels send stderr into the same file; Append keeps earlier output when a user's
    // messenger is restarted with the same log.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QString::fromStdString(logFile), QIODevice::Append);
    process->start(CORVANE_MESSENGER, QStringList{"--verbose"} + arguments);
    ASSERT_TRUE(process->waitForStarted());
    process->write(input.data(), static_cast<qint64>(input.size()));
    // Closing the write channel gives the program end of input once `input` has been written.
    process->closeWriteChannel();
}

void MessengerProcess::stop()
{
    // Does nothing if the process was never started; resetting it lets `start` run again.
    if (!process)
        return;
    process->terminate();
    process->waitForFinished();
    process.reset();
}

std::string MessengerProcess::log() const
{
    // A missing log file gives an empty string.
    std::ifstream file(logFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void XmppFixture::prepare()
{
    // The shared ejabberd is only borrowed, so `ownServer_` stays empty; any other kind is made
    // and owned by this test.
    if (GetParam() == ServerKind::Ejabberd) {
        server_ = &XmppServer::sharedEjabberd();
    } else {
        ownServer_ = std::make_unique<XmppServer>(GetParam());
        server_ = ownServer_.get();
    }
    dir_ = shell("mktemp -d /tmp/corvane-xmpp-test.XXXXXX");
    for (User* user : {&alice_, &bob_}) {
        user->name = user == &alice_ ? "alice" : "bob";
        user->jid = user->name + "@localhost";
        user->password = user->name + "-secret";
        // `addUser` replaces an account of the same name, so the shared ejabberd gives each test
        // fresh accounts.
        server_->addUser(user->name, user->password);
    }
    // Done before any messenger logs in, because befriending needs both users offline.
    server_->befriend("alice", "bob");
    for (User* user : {&alice_, &bob_}) {
        user->bus = std::make_unique<bustest::PrivateBus>();
        // An ASSERT here only returns from `prepare`; `SetUp` checks `HasFatalFailure` afterwards.
        ASSERT_TRUE(user->bus->running());
    }
}

void XmppFixture::SetUp()
{
    prepare();
    if (HasFatalFailure())
        return;
    for (User* user : {&alice_, &bob_})
        startMessenger(*user);
    // Presence may come before the client attached: ask.
    ASSERT_TRUE(seesOnline(alice_, bob_));
    ASSERT_TRUE(seesOnline(bob_, alice_));
    // Discards the notifications gathered so far, so each test starts with an empty queue.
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
    if (HasFailure()) {
        // Only a server with a folder of its own is told to keep it; the printout names both
        // folders.
        if (server_)
            server_->keepFolder();
        std::printf("kept %s and %s for a look\n", dir_.c_str(), server_ ? server_->dir().c_str() : "");
    } else {
        shell("rm -rf " + dir_);
    }
    // Destroying an owned prosody stops it; the shared ejabberd keeps running.
    ownServer_.reset();
    server_ = nullptr;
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

QProcessEnvironment XmppFixture::environmentOf(const User& user) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", user.bus->address());
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir_ + "/config-" + user.name));
    return environment;
}

std::string XmppFixture::configText(const User& user, const std::string& password, int port) const
{
    // An empty password means the account's own, and port 0 means the server's.
    return "account = " + user.jid + "\npassword = " + (password.empty() ? user.password : password)
        + "\nserver = 127.0.0.1:" + std::to_string(port ? port : server_->port()) + "\nca-file = "
        + server_->caFile() + "\nice-address = 127.0.0.1\n";
}

std::string XmppFixture::writeConfig(const User& user, const std::string& text, int mode) const
{
    const std::string path = dir_ + "/" + user.name + ".conf";
    // An old file of that name is removed first; the mode, 0600 by default, is set after the text
    // is written.
    std::remove(path.c_str());
    std::ofstream(path) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
}

void XmppFixture::startMessenger(User& user, const std::string& password, int port)
{
    const std::string config = writeConfig(user, configText(user, password, port));
    user.messenger.start({"--config", QString::fromStdString(config)}, environmentOf(user),
                         dir_ + "/" + user.name + ".log");
    // The client is made once per user and kept when the messenger restarts.
    if (!user.client)
        user.client = std::make_unique<BusClient>(*user.bus, QString::fromStdString("client-" + user.name));
    // With another password the login is not expected to succeed, so nothing is awaited.
    if (password.empty()) {
        ASSERT_TRUE(user.client->attach(0, 15000)) << user.name << " not attached";
        ASSERT_TRUE(user.client->waitFor("USERSTATUS ONLINE"));
    }
}
