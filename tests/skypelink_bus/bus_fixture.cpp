/*
 * Runs the processes and connections that the bus tests drive: one private dbus-daemon per
 * PrivateBus, a corvane-messenger child and BareClient, an object exported on its own connection.
 * waitFor is the shared polling loop: it pumps Qt events so that incoming D-Bus calls such as
 * Attach and Notify are served while a test waits. A BareClient learns where to send commands only
 * when an Attach sets messenger, so discover has to come before command.
 */
#include "bus_fixture.h"

#include "skypelink/serving_call.h"

#include <QFile>
#include <QThread>

#include <csignal>

namespace bustest {

namespace {
// A command that gets no answer fails the test rather than hang it: D-Bus's
// own default limit.
constexpr int commandTimeoutMs = 25000;
}  // namespace

// done is checked before the deadline, so a condition that already holds returns true even when
// the time is up. Each round serves events for at most 20 ms, then sleeps 1 ms.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// With --fork, the started process prints the address and pid and exits, leaving the daemon
// running. On any failure pid_ stays 0, so running() is false.
PrivateBus::PrivateBus()
{
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--address=unix:path=" + socketPath(), "--fork",
                                 "--print-address=1", "--print-pid=1"});
    if (!daemon.waitForFinished(5000) || daemon.exitCode() != 0)
        return;
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return;
    address_ = lines[0].trimmed();
    // Text that is not a number gives 0 here, which also counts as not running.
    pid_ = lines[1].trimmed().toLongLong();
}

PrivateBus::~PrivateBus()
{
    if (pid_ <= 0)
        return;
    ::kill(static_cast<pid_t>(pid_), SIGTERM);
    // Not our child: wait for it to end (or become a zombie nobody reaps)
    // before its folder is removed.
    const QString stat = QString("/proc/%1/stat").arg(pid_);
    // The file vanishing means the process is gone. The state field " Z " after the parenthesised
    // command name marks a zombie.
    waitFor([&] {
        QFile file(stat);
        return !file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z ");
    }, 2000);
}

// Each user becomes one argument, such as "alice=" followed by that bus's socket path.
Messenger::Messenger(const std::vector<std::pair<QString, const PrivateBus*>>& users)
{
    QStringList args{"--local"};
    for (const auto& [name, bus] : users)
        args << name + "=" + bus->socketPath();
    // stdout and stderr are merged so that output() sees everything the messenger logs.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(CORVANE_MESSENGER, args);
    process_.waitForStarted(5000);
}

Messenger::~Messenger()
{
    process_.terminate();
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(3000);
}

void Messenger::kill()
{
    process_.kill();
    process_.waitForFinished(3000);
}

QString Messenger::output()
{
    // readAll drains the pipe, so everything read is kept in output_ and each call returns the
    // whole log so far.
    output_ += process_.readAll();
    return QString::fromUtf8(output_);
}

BareClient::BareClient(const PrivateBus& bus, const QString& name)
    : name_(name), bus_(QDBusConnection::connectToBus(bus.address(), name))
{
    // Exporting all slots makes Attach and Notify callable on this path.
    bus_.registerObject("/net/corvane/Client", this, QDBusConnection::ExportAllSlots);
}

BareClient::~BareClient()
{
    leave();
}

void BareClient::leave()
{
    if (bus_.isConnected()) {
        bus_.unregisterObject("/net/corvane/Client");
        bus_ = QDBusConnection(QString());  // the connection closes with its last reference
        QDBusConnection::disconnectFromBus(name_);
    }
}

void BareClient::discover()
{
    bus_.send(QDBusMessage::createSignal("/net/corvane/Client", "net.corvane.DesktopApi.Client", "Discover"));
}

uint BareClient::command(const QByteArray& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(messenger, "/net/corvane/Messenger",
                                                       "net.corvane.DesktopApi.Messenger", "Command");
    // The size plus one carries the terminating NUL of constData along; Notify strips one such NUL
    // from texts coming back.
    call << QByteArray(text.constData(), text.size() + 1);
    // As the program waits: the messenger's Notify calls are served meanwhile.
    return callServingIncoming(bus_, call, commandTimeoutMs, this).arguments().value(0).toUInt();
}

void BareClient::Attach(int code)
{
    attaches.push_back(code);
    // The sender of this Attach call becomes the destination of later commands.
    messenger = message().service();
}

bool BareClient::Notify(const QByteArray& text)
{
    notes.push_back(text.endsWith('\0') ? text.chopped(1) : text);
    return true;
}

}  // namespace bustest
