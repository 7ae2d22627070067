/*
 * Runs the contacts command. It parses an optional verb and handle from argv, then the remaining
 * login options. If the messenger's name is registered on the session bus, it asks the running
 * messenger; otherwise it logs in briefly itself. Both paths print the same output: list lines
 * through contactLine and change results through reportChange. A brief login runs a Qt event loop
 * that ends through QCoreApplication::exit, called by the network callback, a logout or a
 * 30-second timer, whichever comes first.
 */
#include "messenger/contacts_command.h"

#include "messenger/account_setup.h"
#include "messenger/contact_list.h"
#include "messenger/contacts_adaptor.h"
#include "messenger/options.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace messenger {

namespace {

constexpr const char* messengerName = "net.corvane.Messenger";
constexpr const char* messengerPath = "/net/corvane/Messenger";
// A login and one exchange with the server take well under this.
constexpr int briefLoginLimitMs = 30000;
// How long a brief login's list waits for the contacts' presences.
constexpr int presenceWaitMs = 1500;

// An empty change means a list request. method is the adaptor slot name called on the bus.
struct Request {
    const char* method;  // on the bus object: List, Add, Accept, Remove
    std::optional<ContactChange> change;
    std::string handle;
};

int reportChange(const Request& request, bool done)
{
    // A failed accept is reported as no waiting request; a failed add or remove as not logged in
    // or refused. Either way the exit code is 1.
    if (!done) {
        std::fprintf(stderr, "corvane-messenger: contacts %s %s failed: %s\n", request.method, request.handle.c_str(),
                     request.change == ContactChange::Accept ? "no request from them is waiting"
                                                             : "not logged in, or the server refused");
        return 1;
    }
    // Anything that is neither Add nor Accept prints "removed".
    const char* what = request.change == ContactChange::Add      ? "asked %s for a mutual subscription\n"
                       : request.change == ContactChange::Accept ? "accepted %s and asked back\n"
                                                                 : "removed %s\n";
    std::printf(what, request.handle.c_str());
    return 0;
}

int askRunningMessenger(QDBusConnection bus, const Request& request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(messengerName, messengerPath, ContactsAdaptor::interfaceName,
                                                       request.method);
    if (request.change)
        call << QString::fromStdString(request.handle);
    // Blocks for up to briefLoginLimitMs, the same limit a brief login gets, because the running
    // messenger replies only after its network answers.
    const QDBusMessage reply = bus.call(call, QDBus::Block, briefLoginLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "corvane-messenger: the running messenger did not answer: %s\n",
                     qPrintable(reply.errorMessage()));
        return 1;
    }
    // A change reply carries one bool and a list reply one string list. A missing argument reads
    // as false or as an empty list.
    if (request.change)
        return reportChange(request, reply.arguments().value(0).toBool());
    for (const QString& line : reply.arguments().value(0).toStringList())
        std::printf("%s\n", qPrintable(line));
    return 0;
}

#ifdef CORVANE_MESSENGER_XMPP
// A login that does one thing and ends the program.
class BriefLogin final : public NetworkEvents {
public:
    // The network is given a post function that queues each task on the Qt event loop, so network
    // callbacks run inside exec() in logInBriefly. start is called in the constructor, so the
    // login begins as soon as the object exists.
    BriefLogin(const Account& account, Request request)
        : request_(std::move(request)),
          network_(makeXmppNetwork(account, [](std::function<void()> task) {
              QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
          }))
    {
        network_->start(*this);
    }

    void onLoggedIn(const std::string&) override
    {
        if (!request_.change) {
            // The contacts' presences answer our own, each from its contact's
            // client, in no order with the server's own answers (ejabberd's
            // come after the roster's): they are given a moment to arrive.
            QTimer::singleShot(presenceWaitMs, [this] {
                // Prints every entry, then ends the event loop with exit code 0.
                network_->listContacts([](std::vector<ContactEntry> entries) {
                    for (const ContactEntry& entry : entries)
                        std::printf("%s\n", contactLine(entry).c_str());
                    QCoreApplication::exit(0);
                });
            });
            return;
        }
        // The callback captures this, which stays valid because the BriefLogin lives on
        // logInBriefly's stack until exec returns.
        network_->changeContact(*request_.change, request_.handle,
                                [this](bool done) { QCoreApplication::exit(reportChange(request_, done)); });
    }

    void onLoggedOut(const std::string& reason) override
    {
        std::fprintf(stderr, "corvane-messenger: %s\n", reason.c_str());
        QCoreApplication::exit(1);
    }

    // A one-shot command ignores the remaining events; offered streams and incoming data are
    // refused by returning false.
    void onContactAdded(const std::string&) override {}
    void onContactRemoved(const std::string&) override {}
    void onPresence(const std::string&, Presence) override {}
    bool onStreamOffered(const std::string&, const std::string&, const std::string&) override { return false; }
    bool onStreamData(const std::string&, const std::string&, const Bytes&) override { return false; }
    void onStreamClosed(const std::string&, const std::string&) override {}
    void onDatagram(const std::string&, const std::string&, const Bytes&) override {}
    void onApplicationsChanged(const std::string&) override {}
    void onContactRequest(const std::string&) override {}

private:
    Request request_;
    std::unique_ptr<Network> network_;
};
#endif

int logInBriefly(const Options& options, const Request& request)
{
    // Usage and setup problems return 2; failures of the request itself return 1.
    if (!options.local.empty()) {
        std::fprintf(stderr, "corvane-messenger: contacts logs in with an XMPP account; in local mode everyone is "
                             "everyone's contact and the list cannot be changed\n");
        return 2;
    }
    Account account;
    std::string error;
    if (!loadAccount(options, account, error)) {
        std::fprintf(stderr, "corvane-messenger: no messenger runs on this session bus, and a brief login cannot "
                             "start: %s\n", error.c_str());
        return 2;
    }
#ifdef CORVANE_MESSENGER_XMPP
    BriefLogin login(account, request);
    // If neither the request nor a logout has ended the loop within 30 seconds, this timer ends it
    // with code 1.
    QTimer::singleShot(briefLoginLimitMs, [] {
        std::fprintf(stderr, "corvane-messenger: no answer from the server\n");
        QCoreApplication::exit(1);
    });
    return QCoreApplication::exec();
#else
    (void)request;
    std::fprintf(stderr, "corvane-messenger: this build has no XMPP network\n");
    return 1;
#endif
}

}  // namespace

int runContactsCommand(int argc, char** argv)
{
    // argv[0] is the program and argv[1] is "contacts", so the arguments start at argv[2].
    std::vector<std::string> args(argv + 2, argv + argc);
    static const std::map<std::string, std::pair<const char*, ContactChange>> verbs = {
        {"add", {"Add", ContactChange::Add}},
        {"accept", {"Accept", ContactChange::Accept}},
        {"remove", {"Remove", ContactChange::Remove}},
    };
    Request request{"List", std::nullopt, {}};
    if (!args.empty() && args[0].rfind("--", 0) != 0) {
        auto verb = verbs.find(args[0]);
        if (verb == verbs.end() || args.size() < 2 || args[1].rfind("--", 0) == 0) {
            std::fprintf(stderr, "corvane-messenger: contacts takes nothing, or add JID, accept JID or remove JID\n");
            return 2;
        }
        request = {verb->second.first, verb->second.second, args[1]};
        args.erase(args.begin(), args.begin() + 2);
    }

    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        std::fprintf(stderr, "corvane-messenger: %s\n(see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }

    // The application object is made only after parsing, so --help and syntax errors return
    // without it. Line buffering makes each printed line appear at once, even through a pipe.
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // If the bus is not connected or no messenger owns the name, the command falls back to a brief
    // login.
    if (bus.isConnected() && bus.interface()->isServiceRegistered(messengerName))
        return askRunningMessenger(bus, request);
    return logInBriefly(options, request);
}

}  // namespace messenger
