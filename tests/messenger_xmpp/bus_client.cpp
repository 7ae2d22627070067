#include "bus_client.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace {
constexpr const char* clientPath = "/net/corvane/Client";
constexpr const char* clientInterface = "net.corvane.DesktopApi.Client";
}  // namespace

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

BusClient::BusClient(const std::string& busAddress)
    : name_(QString::fromStdString("client-" + busAddress)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), name_))
{
    bus_.registerObject(clientPath, this, QDBusConnection::ExportAllSlots);
}

BusClient::~BusClient()
{
    bus_.unregisterObject(clientPath);
    QDBusConnection::disconnectFromBus(name_);
}

bool BusClient::attach(int code, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        attachCode_ = -1;
        bus_.send(QDBusMessage::createSignal(clientPath, clientInterface, "Discover"));
        if (spinUntil([&] { return attachCode_ == code; }, 500))
            return true;
    }
    return false;
}

void BusClient::command(const std::string& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(messenger_, "/net/corvane/Messenger",
                                                       "net.corvane.DesktopApi.Messenger", "Command");
    call << QByteArray(text.c_str(), static_cast<qsizetype>(text.size() + 1));
    // Serves the messenger's Notify calls while waiting, as corvane does.
    bus_.call(call, QDBus::BlockWithGui, 20000);
}

bool BusClient::waitFor(const std::string& text, int ms, bool prefix)
{
    auto match = [&](const std::string& note) { return prefix ? note.rfind(text, 0) == 0 : note == text; };
    std::vector<std::string>::iterator found;
    const bool seen = spinUntil([&] { return (found = std::find_if(notes_.begin(), notes_.end(), match)) != notes_.end(); }, ms);
    if (seen)
        notes_.erase(notes_.begin(), found + 1);
    return seen;
}

std::string BusClient::next(int ms)
{
    if (!spinUntil([&] { return !notes_.empty(); }, ms))
        return {};
    std::string note = notes_.front();
    notes_.erase(notes_.begin());
    return note;
}

std::vector<std::string> BusClient::take()
{
    std::vector<std::string> taken;
    taken.swap(notes_);
    return taken;
}

void BusClient::Attach(int code)
{
    attachCode_ = code;
    messenger_ = message().service();
}

bool BusClient::Notify(const QByteArray& text)
{
    const auto end = text.indexOf('\0');
    notes_.emplace_back(text.constData(), end < 0 ? text.size() : end);
    return true;
}
