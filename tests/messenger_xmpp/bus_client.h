#pragma once
// A desktop API client on one user's session bus, as corvane is to the
// messenger: it discovers, gets attached, sends commands and records the
// notifications. Waiting runs the Qt event loop.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class BusClient : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.corvane.DesktopApi.Client")

public:
    explicit BusClient(const std::string& busAddress);
    ~BusClient() override;

    // Discovers until the messenger attaches with `code`; false after `ms`.
    bool attach(int code, int ms);
    int lastAttachCode() const { return attachCode_; }

    // Sends a command. Its replies join the notifications kept: they may
    // reach this client just after the call has returned.
    void command(const std::string& text);
    // Waits until `text` is notified (or one starting with it, for a prefix)
    // and drops it and everything before it. False after `ms`.
    bool waitFor(const std::string& text, int ms = 15000, bool prefix = false);
    // The first notification still kept, after waiting for it; empty on time-out.
    std::string next(int ms = 15000);
    // The notifications kept so far.
    std::vector<std::string> take();

public slots:
    void Attach(int code);
    bool Notify(const QByteArray& text);

private:
    QString name_;
    QDBusConnection bus_;
    QString messenger_;
    int attachCode_ = -1;
    std::vector<std::string> notes_;
};

// Runs the event loop until `done` or `ms` have passed; returns done().
bool spinUntil(const std::function<bool()>& done, int ms);
