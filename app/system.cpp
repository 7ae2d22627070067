/*
 * Keeps the program's overall state, from detached to gate open, and shows it on the status LED,
 * in the message panel and in the window. It also handles the OPTION and NIC buttons. updateState
 * works the state out from the Skype attach status and the peer link state, and redraws only when
 * the state changes. Every message also goes to the debug log. The window and the adapter list are
 * set by main after the window exists, and every widget access checks for null first.
 */
#include "app/system.h"

#include <QWidget>
#include <string>

#include "app/main_widgets.h"
#include "app/skype_model.h"
#include "app/window.h"
#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "platform/debug_log.h"
#include "widgets/cp932_text.h"
#include "widgets/led.h"
#include "widgets/led_panel.h"
#include "widgets/message_panel.h"

namespace {

// Shared state kept outside the class. enlarged records whether OPTION has added the extra 100
// pixels.
struct SystemObject {
    int state = SYS_DETACHED;
    PW_WINDOW* window = nullptr;
    EATHER* adapters = nullptr;
    int enlarged = 0;
};

SystemObject& systemData()
{
    static SystemObject data;
    return data;
}

// The widest adapter description the panel shows, in code-page-932 bytes.
constexpr int kAdapterTextBytes = 54;

}  // namespace

// A null description shows as empty. A 60-byte description becomes its first 52 bytes followed by
// "..", which makes 54.
std::string adapterPanelText(const char* description)
{
    std::string shown = description ? description : "";
    if (cp932Length(shown) > kAdapterTextBytes)
        shown = cp932Prefix(shown, kAdapterTextBytes - 2) + "..";
    return shown;
}

PW_SYSTEM& PW_SYSTEM::instance()
{
    // The lambda runs once, so the object is registered for button presses exactly once.
    static PW_SYSTEM* object = [] {
        auto* created = new PW_SYSTEM;
        ButtonListenerRegistry::registerListener(created);
        return created;
    }();
    return *object;
}

void PW_SYSTEM::setWindow(PW_WINDOW* window)
{
    systemData().window = window;
}

void PW_SYSTEM::setAdapterList(EATHER* eather)
{
    systemData().adapters = eather;
    showAdapter();
}

// Attach status 2 or 3 means waiting, 1 means attached (or gate open when the link state is 2),
// and anything else means detached.
void PW_SYSTEM::updateState()
{
    const int attach = PW_SKYPEMODEL::instance().attachStatus;
    int state = SYS_DETACHED;
    if (attach == 2 || attach == 3)
        state = SYS_WAITING;
    else if (attach == 1)
        state = PW_A2AMODEL::instance().linkState == 2 ? SYS_GATE_OPEN : SYS_ATTACHED;
    // An unchanged state returns here, so the same status message is not written again.
    if (state == systemData().state)
        return;
    systemData().state = state;

    PW_LED* statusLed = mainWidgets().statusLed;
    switch (state) {
    case SYS_DETACHED:
    case SYS_WAITING:
        if (statusLed)
            statusLed->setState(1);
        setStatus("SKYPEと未接続です.");
        break;
    case SYS_ATTACHED:
        if (statusLed)
            statusLed->setState(2);
        setStatus("SKYPEと接続中.GATEは閉じています");
        break;
    // SYS_GATE_OPEN is the only state this case can receive.
    default:
        setStatus("GATEは開いています.");
        if (statusLed)
            statusLed->setState(3);
        break;
    }
    // Repaints the main window only when one has been set and created.
    if (systemData().window && systemData().window->handle())
        systemData().window->handle()->update();
}

int PW_SYSTEM::isGateOpen() const
{
    // Only SYS_GATE_OPEN is at or above the threshold.
    return systemData().state >= SYS_GATE_OPEN ? 1 : 0;
}

int PW_SYSTEM::state() const
{
    return systemData().state;
}

// Every message the user reads in the panel is also a line of the debug
// console, so a log shows what the user was told and when.
void PW_SYSTEM::showWarning(const char* text)
{
    platform::debugLog("%s\n", text);
    if (PW_MESSAGEPANEL* panel = mainWidgets().messagePanel)
        panel->showWarning(text);
}

void PW_SYSTEM::showNotice(const char* text)
{
    platform::debugLog("%s\n", text);
    if (PW_MESSAGEPANEL* panel = mainWidgets().messagePanel)
        panel->showNotice(text);
}

void PW_SYSTEM::setStatus(const char* text)
{
    platform::debugLog("%s\n", text);
    if (PW_MESSAGEPANEL* panel = mainWidgets().messagePanel)
        panel->setStatus(text);
}

// Does nothing until both the adapter list and the panel exist, so setAdapterList can run before
// the widgets are built.
void PW_SYSTEM::showAdapter()
{
    EATHER* eather = systemData().adapters;
    PW_LEDPANEL* panel = mainWidgets().adapterPanel;
    if (eather == nullptr || panel == nullptr)
        return;
    const std::string shown = adapterPanelText(eather->getAdapterDescription(eather->getSelectedAdapter()));
    panel->setText(shown.c_str());
    panel->setColor(6);
}

// OPTION makes the window 100 pixels taller or shorter, turn by turn, so 130 becomes 230 and then
// 130 again.
void PW_SYSTEM::onButton(int id)
{
    if (id == ID_OPTION && systemData().window && systemData().window->handle()) {
        QWidget* window = systemData().window->handle();
        const int change = systemData().enlarged ? -100 : 100;
        systemData().enlarged = !systemData().enlarged;
        // Fixed size: the window cannot be resized by the user, only here.
        window->setFixedSize(window->width(), window->height() + change);
        window->update();
    } else if (id == ID_NIC && systemData().window && systemData().adapters) {
        systemData().adapters->nextAdapter();
        showAdapter();
    }
}
