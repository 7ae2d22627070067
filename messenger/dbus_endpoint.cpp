#include "messenger/dbus_endpoint.h"

#include "messenger/contacts_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace messenger {

namespace {
constexpr const char* clientPath = "/net/corvane/Client";
constexpr const char* clientInterface = "net.corvane.DesktopApi.Client";
constexpr const char* messengerPath = "/net/corvane/Messenger";
// The well-known name clients take Attach and Notify from, and only from its
// owner.
constexpr const char* messengerName = "net.corvane.Messenger";
}  // namespace

DbusEndpoint::DbusEndpoint(QDBusConnection bus) : bus_(std::move(bus)) {}

bool DbusEndpoint::open(Session& session, QString& error)
{
    session_ = &session;
    if (!bus_.isConnected()) {
        error = bus_.lastError().message();
        return false;
    }
    new ContactsAdaptor(this, bus_, session.network());
    if (!bus_.registerObject(messengerPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAdaptors)
        || !bus_.connect(QString(), clientPath, clientInterface, "Discover", this,
                         SLOT(onDiscover(QDBusMessage)))) {
        error = "cannot register on the bus: " + bus_.lastError().message();
        return false;
    }
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &DbusEndpoint::onClientGone);
    // Last, once the object answers: a client that sees the name come may
    // discover at once.
    if (!bus_.registerService(messengerName)) {
        error = QString("another messenger owns %1 on this bus").arg(messengerName);
        return false;
    }
    return true;
}

uint DbusEndpoint::Command(const QByteArray& text)
{
    // The text carries its terminating NUL; anything after a NUL is not text.
    const auto end = text.indexOf('\0');
    const std::string_view command(text.constData(), end < 0 ? text.size() : end);
    return session_->command(message().service().toStdString(), command) ? 1 : 0;
}

void DbusEndpoint::onDiscover(const QDBusMessage& message)
{
    const QString client = message.service();
    if (!watcher_->watchedServices().contains(client))
        watcher_->addWatchedService(client);
    // A client that left before we started watching would hold its place for
    // ever: ask the bus whether it is still there.
    if (!bus_.interface()->isServiceRegistered(client)) {
        onClientGone(client);
        return;
    }
    session_->discover(client.toStdString());
}

void DbusEndpoint::onClientGone(const QString& client)
{
    watcher_->removeWatchedService(client);
    session_->clientGone(client.toStdString());
}

void DbusEndpoint::attach(const std::string& client, int code)
{
    call(client, "Attach", QVariant(code));
}

void DbusEndpoint::notify(const std::string& client, const std::string& text)
{
    // The client takes the terminating NUL as part of the text.
    call(client, "Notify", QVariant(QByteArray(text.c_str(), static_cast<qsizetype>(text.size() + 1))));
}

// Never waits: the client may be inside its own Command call to us. Calls to
// one client leave in order, so a command's replies reach it before the
// command's return value.
void DbusEndpoint::call(const std::string& client, const char* method, const QVariant& argument)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromStdString(client), clientPath,
                                                          clientInterface, method);
    message << argument;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, client, method = QString(method)](QDBusPendingCallWatcher* watcher) {
                const QDBusMessage reply = watcher->reply();
                if (reply.type() == QDBusMessage::ErrorMessage)
                    session_->log("%s to %s failed: %s", qPrintable(method), client.c_str(),
                                  qPrintable(reply.errorMessage()));
                else if (method == "Notify" && !reply.arguments().value(0).toBool())
                    session_->log("Notify to %s refused by the client", client.c_str());
                watcher->deleteLater();
            });
}

}  // namespace messenger
