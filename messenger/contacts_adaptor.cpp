/*
 * Serves the contacts bus interface by handing each call to the network and replying later. Every
 * slot marks its message for a delayed reply, so the value the slot returns is not sent; the
 * callback sends the real reply once the network answers. Each lambda holds its own copies of the
 * connection and the message, so the reply can go out after the slot has returned.
 */
#include "messenger/contacts_adaptor.h"

#include "messenger/contact_list.h"

namespace messenger {

ContactsAdaptor::ContactsAdaptor(QObject* object, QDBusConnection bus, Network& network)
    : QDBusAbstractAdaptor(object), bus_(std::move(bus)), network_(network)
{
}

QStringList ContactsAdaptor::List(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    network_.listContacts([bus = bus_, message](std::vector<ContactEntry> entries) mutable {
        QStringList lines;
        for (const ContactEntry& entry : entries)
            lines << QString::fromStdString(contactLine(entry));
        bus.send(message.createReply(lines));
    });
    return {};
}

bool ContactsAdaptor::Add(const QString& handle, const QDBusMessage& message)
{
    return change(ContactChange::Add, handle, message);
}

bool ContactsAdaptor::Accept(const QString& handle, const QDBusMessage& message)
{
    return change(ContactChange::Accept, handle, message);
}

bool ContactsAdaptor::Remove(const QString& handle, const QDBusMessage& message)
{
    return change(ContactChange::Remove, handle, message);
}

bool ContactsAdaptor::change(ContactChange change, const QString& handle, const QDBusMessage& message)
{
    message.setDelayedReply(true);
    network_.changeContact(change, handle.toStdString(), [bus = bus_, message](bool done) mutable {
        bus.send(message.createReply(done));
    });
    return false;
}

}  // namespace messenger
