#pragma once
// Private session buses and a corvane-messenger in local mode for tests that
// run real processes, and a bare desktop API client to poke the messenger with.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace bustest {

// Processes events until `done` holds or the time is up; returns `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

// A dbus-daemon on a socket in a temporary folder, stopped on destruction.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool running() const { return pid_ > 0; }
    QString socketPath() const { return dir_.filePath("bus"); }
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QString address_;
    qint64 pid_ = 0;
};

// corvane-messenger --local with one user per bus.
class Messenger {
public:
    Messenger(const std::vector<std::pair<QString, const PrivateBus*>>& users);
    ~Messenger();
    bool started() const { return process_.state() == QProcess::Running; }
    // Ends it at once, as a crash would (SIGKILL), and waits for the end.
    void kill();
    QString output();  // what it has logged so far

private:
    QProcess process_;
    QByteArray output_;
};

// A desktop API client on its own connection: records Attach codes and
// Notify texts, and sends Discover and commands.
class BareClient : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.corvane.DesktopApi.Client")

public:
    BareClient(const PrivateBus& bus, const QString& name);
    ~BareClient() override;

    void discover();
    // Command to the messenger that attached us; the reply value.
    uint command(const QByteArray& text);
    void leave();  // closes the connection

    QDBusConnection connection() const { return bus_; }
    std::vector<int> attaches;
    QString messenger;          // sender of the last Attach
    std::vector<QByteArray> notes;  // texts without their NUL

public slots:
    void Attach(int code);
    bool Notify(const QByteArray& text);

private:
    QString name_;
    QDBusConnection bus_;
};

}  // namespace bustest
