#pragma once
// A user's messenger on the user's session bus: serves Command calls at
// /net/corvane/Messenger, answers Discover broadcasts with Attach, carries
// notifications as Notify calls, and notices clients that leave the bus.
#include "messenger/session.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

class QDBusServiceWatcher;

namespace messenger {

class DbusEndpoint : public QObject, protected QDBusContext, public ClientLink {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.corvane.DesktopApi.Messenger")

public:
    explicit DbusEndpoint(QDBusConnection bus);

    // Registers the object and listens for clients; false with `error` set
    // when the bus cannot be used.
    bool open(Session& session, QString& error);

    void attach(const std::string& client, int code) override;
    void notify(const std::string& client, const std::string& text) override;

public slots:
    uint Command(const QByteArray& text);

private slots:
    void onDiscover(const QDBusMessage& message);
    void onClientGone(const QString& client);

private:
    void call(const std::string& client, const char* method, const QVariant& argument);

    QDBusConnection bus_;
    Session* session_ = nullptr;
    QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace messenger
