// corvane-messenger: the messenger client that corvane attaches to.
#include "messenger/account_setup.h"
#include "messenger/contacts_command.h"
#include "messenger/dbus_endpoint.h"
#include "messenger/local_network.h"
#include "messenger/options.h"
#include "messenger/session.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace messenger;

// One user served by this process: the network as they see it, their bus
// endpoint and their session.
struct User {
    std::unique_ptr<Network> network;
    std::unique_ptr<DbusEndpoint> endpoint;
    std::unique_ptr<Session> session;
};

// Builds the endpoint and session on top of `user.network`, which the caller must already have
// set. On an open failure it returns false with the endpoint and session left in place, and the
// session is not started.
bool startUser(User& user, const std::string& name, QDBusConnection bus, bool verbose)
{
    user.endpoint = std::make_unique<DbusEndpoint>(bus);
    user.session = std::make_unique<Session>(name, *user.network, *user.endpoint);
    user.session->setVerbose(verbose);
    QString error;
    if (!user.endpoint->open(*user.session, error)) {
        std::fprintf(stderr, "corvane-messenger: %s: %s\n", name.c_str(), qPrintable(error));
        return false;
    }
    user.session->start();
    // The timer is a Qt child of the endpoint, so resetting the endpoint deletes it. The lambda
    // keeps a raw session pointer, and main resets sessions only after the event loop has
    // returned.
    auto* ticker = new QTimer(user.endpoint.get());
    QObject::connect(ticker, &QTimer::timeout, [session = user.session.get()] {
        session->tick(std::chrono::steady_clock::now());
    });
    ticker->start(1000);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The contacts subcommand is dispatched before option parsing and before the Qt application
    // exists, so its arguments never reach parseOptions.
    if (argc > 1 && std::string(argv[1]) == "contacts")
        return runContactsCommand(argc, argv);
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "corvane-messenger: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }

    Account account;
    // Only XMPP mode loads an account; in local mode `account` stays default-constructed and
    // unused.
    if (options.local.empty()) {
        if (!loadAccount(options, account, error)) {
            std::fprintf(stderr, "corvane-messenger: %s\n", error.c_str());
            return 2;
        }
    }

    QCoreApplication app(argc, argv);
    platform::setDebugMode(true);
    // Line-buffered stdout makes each log line appear at once, even when output is piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Qt::QueuedConnection runs the task later from the event loop on the main thread, even when
    // Post is called from that thread. That is what keeps network callbacks out of calls the core
    // is still inside.
    const Post post = [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };

    std::unique_ptr<LocalNetwork> hub;
    std::vector<User> users;
    if (!options.local.empty()) {
        hub = std::make_unique<LocalNetwork>(post);
        users.resize(options.local.size());
        for (size_t i = 0; i < options.local.size(); ++i) {
            const LocalUser& local = options.local[i];
            users[i].network = hub->join(local.handle);
            // The connection name is "bus-" plus the handle, and parseOptions rejects duplicate
            // handles, so each user gets its own named connection.
            const auto bus = QDBusConnection::connectToBus(QString::fromStdString(local.busAddress),
                                                           QString::fromStdString("bus-" + local.handle));
            if (!startUser(users[i], local.handle, bus, options.verbose))
                return 1;
        }
    } else {
#ifdef CORVANE_MESSENGER_XMPP
        users.resize(1);
        users[0].network = makeXmppNetwork(account, post);
        if (!startUser(users[0], account.jid, QDBusConnection::sessionBus(), options.verbose))
            return 1;
#else
        std::fprintf(stderr, "corvane-messenger: this build has no XMPP network; use --local\n");
        return 1;
#endif
    }
    const int result = app.exec();
    // Sessions go before the networks they use, and the networks before the hub.
    for (User& user : users) {
        user.session.reset();
        // Resetting the endpoint also deletes its ticker timer.
        user.endpoint.reset();
        user.network.reset();
    }
    return result;
}
