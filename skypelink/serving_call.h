#pragma once
// A D-Bus method call whose caller keeps serving incoming calls while it
// waits: the far side may call back before it answers (the messenger's
// Notify calls within a Command). QDBus::BlockWithGui will not do: it can
// miss a reply that comes in between sending and starting to wait, and then
// waits for ever, time-out or not (seen once in tens of thousands of calls
// on a loaded machine). Here the reply reaches a watcher of our own, whose
// notice waits in the event queue until the loop runs.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>

// Sends `call` and returns its reply, or an error reply after `timeoutMs`.
// Calls to `receiver` that came in ahead of the reply have been delivered
// when it returns.
inline QDBusMessage callServingIncoming(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs,
                                        QObject* receiver)
{
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    QDBusPendingCallWatcher watcher(pending);
    if (!pending.isFinished()) {
        QEventLoop wait;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // When the reply is in before the wait begins, no event loop runs, and
    // the calls that came ahead of the reply still sit in the queue.
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
    return pending.reply();
}
