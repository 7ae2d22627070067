#pragma once
// The program's end of the desktop API on the session bus: the object that
// the messenger attaches to and notifies. It only carries the calls across;
// PW_SKYPECOM decides what they mean.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

class PW_SKYPECOM;

class DesktopApiClient : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.corvane.DesktopApi.Client")

public:
    static constexpr const char* objectPath = "/net/corvane/Client";
    static constexpr const char* interfaceName = "net.corvane.DesktopApi.Client";
    static constexpr const char* messengerPath = "/net/corvane/Messenger";
    static constexpr const char* messengerInterface = "net.corvane.DesktopApi.Messenger";
    // The well-known name the messenger owns; Attach counts only from its owner.
    static constexpr const char* messengerName = "net.corvane.Messenger";

    DesktopApiClient(PW_SKYPECOM& link, QDBusConnection bus);

    bool connected() const { return registered_; }
    // Sends one command to the messenger `service` and waits for its answer,
    // serving incoming calls meanwhile. 0 when the call fails.
    unsigned command(const std::string& service, const char* text, int byteCount);

public slots:
    void Attach(int code);
    bool Notify(const QByteArray& text);

signals:
    void Discover();

private slots:
    void onMessengerOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    PW_SKYPECOM& link_;
    QDBusConnection bus_;
    bool registered_ = false;
};
