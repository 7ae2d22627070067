/*
 * Keeps the program's one link to the messenger. init creates the bus endpoint and a timer that
 * asks for Discover every five seconds, but the broadcast is only emitted while skypeWindow_ is
 * empty. A successful attach stores the sender's unique bus name in skypeWindow_, which then
 * routes outgoing commands and admits incoming texts; losing that name clears it and reports
 * ATTACH_NOT_AVAILABLE. Incoming texts go through classifyMessage to the listener array, and tests
 * replace the bus with a command sink.
 */
#include "skypelink/skype_com.h"

#include "platform/debug_log.h"
#include "skypelink/classify.h"
#include "skypelink/desktop_api_client.h"
#include "skypelink/skype_com_user.h"

#include <QDBusConnection>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
constexpr int discoverPeriodMs = 5000;
constexpr int logTextLimit = 512;  // log lines show at most this much of a text
constexpr const char* testMessenger = ":test.messenger";
}

PW_SKYPECOM& PW_SKYPECOM::instance()
{
    // Function-local static, built on the first call; the private constructor makes it the only
    // instance.
    static PW_SKYPECOM link;
    return link;
}

void PW_SKYPECOM::addListener(PW_SKYPECOMUSER* listener)
{
    // Listeners past the thirtieth are dropped without notice.
    if (listenerCount_ < SKYPECOM_MAX_LISTENERS)
        listeners_[listenerCount_++] = listener;
}

void PW_SKYPECOM::init(QWidget* mainWindow)
{
    mainWindow_ = mainWindow;
    endpoint_ = new DesktopApiClient(*this, QDBusConnection::sessionBus());
    if (!endpoint_->connected())
        platform::debugLog("DesktopApi: no session bus\n");
    // The discover broadcast repeats until a messenger has attached once.
    discoverTimer_ = new QTimer(endpoint_);
    // The timer is a child of the endpoint and is never stopped; ticks while attached do nothing,
    // as requestDiscover checks skypeWindow_.
    QObject::connect(discoverTimer_, &QTimer::timeout, [this] { requestDiscover(); });
    discoverTimer_->start(discoverPeriodMs);
    platform::debugLog("Message to skype(0):skypeControlAPIDiscover\n");
    requestDiscover();
}

void PW_SKYPECOM::requestDiscover()
{
    if (skypeWindow_.empty() && endpoint_)
        emit endpoint_->Discover();
}

int PW_SKYPECOM::attachStatus() const
{
    return attachStatus_;
}

unsigned PW_SKYPECOM::sendCommand(const char* text)
{
    const int length = static_cast<int>(std::strlen(text));
    const int byteCount = length + 1;  // the terminating NUL travels too
    platform::debugLog("<-(%u): %.*s\n", 0u, std::min(byteCount, logTextLimit), text);

    unsigned result = 0;
    // A test sink wins over the bus; with neither a sink nor an attached messenger the result
    // stays 0.
    if (commandSink_)
        result = commandSink_(text);
    else if (!skypeWindow_.empty() && endpoint_)
        result = endpoint_->command(skypeWindow_, text, byteCount);

    // Any failure, including a send while unattached, asks for Discover at once instead of at the
    // next tick.
    if (result == 0) {
        platform::debugLog("Message to skype failure!!! ret=%d\n", 0);
        platform::debugLog("RESTART BROADCAST MESSAGE\n");
        requestDiscover();
    }
    return result;
}

void PW_SKYPECOM::onAttach(const std::string& sender, int code)
{
    switch (code) {
    case 0:
        attachStatus_ = ATTACH_SUCCESS;
        platform::debugLog("CTLAPI->:SKYPECONTROLAPI_ATTACH_SUCCESS, SkypeHandle=%s\n", sender.c_str());
        skypeWindow_ = sender;
        // skypeWindow_ is set first so this command goes to the new messenger; its reply reaches
        // the listeners during the send, before they hear ATTACH_SUCCESS below.
        sendCommand("SEARCH FRIENDS");
        break;
    case 1:
        // A late pending code does not undo an attach that already succeeded.
        if (attachStatus_ != ATTACH_SUCCESS)
            attachStatus_ = ATTACH_PENDING;
        platform::debugLog("CTLAPI->:SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION\n");
        break;
    case 2:
        attachStatus_ = ATTACH_REFUSED;
        platform::debugLog("CTLAPI->:SKYPECONTROLAPI_ATTACH_REFUSE\n");
        break;
    case 3:
        attachStatus_ = ATTACH_NOT_AVAILABLE;
        platform::debugLog("CTLAPI->:SKYPECONTROLAPI_ATTCH_NOT_AVAILABLE\n");
        break;
    case 0x8001:
        attachStatus_ = ATTACH_AVAILABLE;
        platform::debugLog("CTLAPI->:SKYPECONTROLAPI_ATTCH_AVAILABLE\n");
        // It has just become ready: ask now rather than at the next tick.
        requestDiscover();
        break;
    default:
        break;
    }
    // Any other code leaves the status as it was, yet the listeners still hear it.
    for (PW_SKYPECOMUSER* listener : listeners_)
        if (listener)
            listener->onAttachStatus(attachStatus_);
    platform::debugLog("**MSG OWARI\n");
}

void PW_SKYPECOM::onForeignAttach(const std::string& sender, int code)
{
    platform::debugLog("DesktopApi: attach(%d) from %s ignored: it does not own the messenger's name\n", code,
                       sender.c_str());
}

void PW_SKYPECOM::onMessengerOwnerChanged(const std::string& oldOwner, const std::string& newOwner)
{
    // Only the attached messenger leaving matters; a handover between other owners changes nothing
    // here.
    if (!skypeWindow_.empty() && oldOwner == skypeWindow_) {
        platform::debugLog("DesktopApi: the messenger %s left the bus\n", skypeWindow_.c_str());
        skypeWindow_.clear();
        attachStatus_ = ATTACH_NOT_AVAILABLE;
        for (PW_SKYPECOMUSER* listener : listeners_)
            if (listener)
                listener->onAttachStatus(attachStatus_);
    }
    // A messenger that has just come is asked at once, not at the next tick.
    if (!newOwner.empty())
        requestDiscover();
}

bool PW_SKYPECOM::receive(const std::string& sender, const char* data, int byteCount)
{
    // The bus caller gets false for a text from anyone but the attached messenger.
    if (skypeWindow_.empty() || sender != skypeWindow_)
        return false;
    deliver(data, byteCount);
    return true;
}

void PW_SKYPECOM::deliver(const char* text, int byteCount)
{
    platform::debugLog("->(%u): %.*s\n", 0u, std::min(byteCount, logTextLimit), text);
    if (byteCount > 0)
        classifyMessage(text, static_cast<std::size_t>(byteCount), listeners_);
}

void PW_SKYPECOM::setCommandSinkForTests(CommandSink sink)
{
    commandSink_ = std::move(sink);
}

void PW_SKYPECOM::deliverForTests(const char* text)
{
    // Counts the NUL, as a bus text does, so classifyMessage finds its terminator inside the byte
    // count.
    deliver(text, static_cast<int>(std::strlen(text)) + 1);
}

void PW_SKYPECOM::attachForTests(int code)
{
    onAttach(testMessenger, code);
}
