#include "skypelink/desktop_api_client.h"

#include "skypelink/serving_call.h"
#include "skypelink/skype_com.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace {
// Long enough for any command the messenger answers at once; short enough that
// a hung messenger does not freeze the window for long.
constexpr int commandTimeoutMs = 5000;
}

DesktopApiClient::DesktopApiClient(PW_SKYPECOM& link, QDBusConnection bus)
    : link_(link), bus_(std::move(bus))
{
    registered_ = bus_.isConnected()
        && bus_.registerObject(objectPath, this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    if (!registered_)
        return;
    auto* watcher = new QDBusServiceWatcher(messengerName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopApiClient::onMessengerOwnerChanged);
}

void DesktopApiClient::onMessengerOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    link_.onMessengerOwnerChanged(oldOwner.toStdString(), newOwner.toStdString());
}

unsigned DesktopApiClient::command(const std::string& service, const char* text, int byteCount)
{
    if (!registered_)
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(service),
                                                       messengerPath, messengerInterface,
                                                       "Command");
    call << QByteArray(text, byteCount);
    // The messenger's Notify calls for this command are served while we wait
    // (a plain Block would deadlock on them), and every one of them has
    // reached the listeners when the command returns.
    const QDBusMessage reply = callServingIncoming(bus_, call, commandTimeoutMs, this);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().first().toUInt();
}

void DesktopApiClient::Attach(int code)
{
    // Anyone on the bus can call us; only the owner of the messenger's name
    // is the messenger. Asked each time: an attach is rare, and the owner
    // may have changed a moment ago.
    const QString sender = message().service();
    const QString owner = bus_.interface()->serviceOwner(messengerName);
    if (sender != owner) {
        link_.onForeignAttach(sender.toStdString(), code);
        return;
    }
    link_.onAttach(sender.toStdString(), code);
}

bool DesktopApiClient::Notify(const QByteArray& text)
{
    // QByteArray keeps a NUL after its data, so a text that arrives without
    // its terminator still ends inside the buffer.
    return link_.receive(message().service().toStdString(), text.constData(),
                         static_cast<int>(text.size()));
}
