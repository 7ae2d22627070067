#pragma once
// The contact list on the messenger's bus object: interface
// net.corvane.Messenger.Contacts at /net/corvane/Messenger, for the
// `contacts` command. Answers come once the network has them.
#include "messenger/network.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

namespace messenger {

class ContactsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.corvane.Messenger.Contacts")

public:
    static constexpr const char* interfaceName = "net.corvane.Messenger.Contacts";

    ContactsAdaptor(QObject* object, QDBusConnection bus, Network& network);

public slots:
    // One line per contact or request (contact_list.h).
    QStringList List(const QDBusMessage& message);
    // True once the change is on its way to the server.
    bool Add(const QString& handle, const QDBusMessage& message);
    bool Accept(const QString& handle, const QDBusMessage& message);
    bool Remove(const QString& handle, const QDBusMessage& message);

private:
    bool change(ContactChange change, const QString& handle, const QDBusMessage& message);

    QDBusConnection bus_;
    Network& network_;
};

}  // namespace messenger
