#pragma once
// CONTRACT (written before the implementation): the public operations below are
// what the models and tests rely on. The owner of skypelink/ implements them and
// may add private members, but keeps these signatures.
#include <functional>
#include <string>

#include "skypelink/classify.h"

class QWidget;
class QTimer;
class PW_SKYPECOMUSER;
class DesktopApiClient;

// Attach status codes as the program stores them.
enum AttachStatus {
    ATTACH_NONE = 0,
    ATTACH_SUCCESS = 1,
    ATTACH_PENDING = 2,
    ATTACH_REFUSED = 3,
    ATTACH_NOT_AVAILABLE = 4,
    ATTACH_AVAILABLE = 0x8001,
};

// The one link to the messenger over the session bus.
class PW_SKYPECOM {
public:
    static PW_SKYPECOM& instance();

    // At most 30 listeners, called in registration order; a 31st is ignored.
    void addListener(PW_SKYPECOMUSER* listener);

    // Creates the hidden API endpoint on the session bus and starts discovery.
    void init(QWidget* mainWindow);

    // Sends one command synchronously; replies that the messenger sends during
    // the call reach the listeners before it returns. Non-zero when accepted.
    unsigned sendCommand(const char* text);

    void requestDiscover();
    int attachStatus() const;

    // Tests: replace the bus with a function that receives every command text
    // (it may call deliverForTests to answer within the send) and returns the
    // delivery result. An empty function restores the bus.
    using CommandSink = std::function<unsigned(const char* text)>;
    void setCommandSinkForTests(CommandSink sink);
    // Tests: an incoming text from the attached messenger, classified and
    // dispatched as if it had arrived on the bus.
    void deliverForTests(const char* text);
    // Tests: an attach message with the messenger's code.
    void attachForTests(int code);

private:
    friend class DesktopApiClient;
    PW_SKYPECOM() = default;

    // The attach message from the messenger whose unique bus name is `sender`.
    void onAttach(const std::string& sender, int code);
    // An attach message from someone who does not own the messenger's name:
    // logged and otherwise ignored.
    void onForeignAttach(const std::string& sender, int code);
    // The messenger's well-known name changed hands (an empty owner: nobody).
    // When the attached messenger leaves, the link is lost: the status goes
    // to "not available", the listeners hear it, and discovery resumes.
    void onMessengerOwnerChanged(const std::string& oldOwner, const std::string& newOwner);
    // A text from `sender`; false (and nothing logged) unless it is the
    // attached messenger.
    bool receive(const std::string& sender, const char* data, int byteCount);
    void deliver(const char* text, int byteCount);

    QWidget* mainWindow_ = nullptr;
    DesktopApiClient* endpoint_ = nullptr;  // the hidden API endpoint, after init
    QTimer* discoverTimer_ = nullptr;
    // The messenger's unique bus name, learnt from a successful attach and
    // cleared when it gives up the messenger's name: the "Skype window".
    std::string skypeWindow_;
    int listenerCount_ = 0;
    PW_SKYPECOMUSER* listeners_[SKYPECOM_MAX_LISTENERS] = {};
    int attachStatus_ = ATTACH_NONE;
    CommandSink commandSink_;
};
