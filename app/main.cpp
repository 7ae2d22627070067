// The program's entry point: the debug switch, the main window, the
// process-wide objects in their fixed order, and the event loop.
#include <QApplication>
#include <cstring>

#include "app/main_widgets.h"
#include "app/main_window.h"
#include "app/skype_model.h"
#include "app/sound_player.h"
#include "app/system.h"
#include "app/window.h"
#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "skypelink/skype_com.h"
#include "widgets/button.h"
#include "widgets/led.h"
#include "widgets/led_panel.h"
#include "widgets/logo_panel.h"
#include "widgets/message_panel.h"

namespace {

// Only the exact switch counts: not its lower case, not a longer argument.
bool scanArguments(int argc, char** argv)
{
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, "%d番目の引数", i);
        platform::debugLog("%s=%s\n", label, argv[i]);
        if (std::strcmp(argv[i], "-A428") == 0) {
            debug = true;
            platform::debugLog("DEBUGMODE ON\n");
        }
    }
    return debug;
}

void installLanHooks()
{
    EATHER_HOOKS hooks;
    hooks.peerAddress = [] { return PW_SKYPEMODEL::instance().getPeerIpAddress(); };
    hooks.setEatherObject = [](EATHER* eather) { PW_A2AMODEL::instance().setEatherObject(eather); };
    hooks.resetEatherObject = [] { PW_A2AMODEL::instance().resetEatherObject(); };
    // From the ping thread: the LED only stores the state and posts a repaint.
    hooks.setPingLed = [](int state) {
        if (PW_LED* led = mainWidgets().pingLed)
            led->setState(state);
    };
    // From the thread that moves the records: the helper is gone (or its
    // adapter failed), so the GATE is closed as the connect button closes it.
    hooks.bridgeLost = [] {
        QMetaObject::invokeMethod(qApp, [] {
            if (PW_A2AMODEL::instance().linkState != 2)
                return;
            PW_SYSTEM::instance().showNotice("アダプタが使用できません.GATEを閉じます.");
            PW_A2AMODEL::instance().disconnectStream();
        }, Qt::QueuedConnection);
    };
    EATHER_CONTROL::instance().setHooks(std::move(hooks));
}

void releasePanels()
{
    MainWidgets& w = mainWidgets();
    // The status LED lives inside the logo panel and goes with it.
    delete w.logoPanel;
    w.logoPanel = nullptr;
    w.statusLed = nullptr;
    delete w.destinationButton;
    w.destinationButton = nullptr;
    delete w.destinationPanel;
    w.destinationPanel = nullptr;
    delete w.messagePanel;
    w.messagePanel = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    // The argument lines are written before the console exists.
    const bool debug = scanArguments(argc, argv);
    if (debug)
        platform::setDebugMode(true);
    platform::debugLog("******************** Tamrock DEBUG MODE START ********************\n");

    PW_WINDOW mainWindow("Corvane", MainWindow::create);
    mainWindow.createSized(600, 130);
    mainWindow.show();
    QWidget* window = mainWindow.handle();

    PW_SKYPECOM::instance();
    PW_SKYPEMODEL::instance();
    PW_A2AMODEL::instance();
    PW_SKYPECOM::instance().init(window);
    installLanHooks();
    EATHER* eather = EATHER_CONTROL::instance().getEather();
    PW_SYSTEM::instance().setWindow(&mainWindow);
    PW_SYSTEM::instance().setAdapterList(eather);
    PW_SOUNDPLAYER::instance().setWindow(window);

    const int exitCode = application.exec();

    releasePanels();
    if (debug)
        platform::sleepMs(1000);
    return exitCode;
}
