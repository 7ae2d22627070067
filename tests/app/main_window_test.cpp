// The main window rendered offscreen: its widgets, the background of the
// hour, the GATE LED, the OPTION rows and the close confirmation.
#include "app/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/main_widgets.h"
#include "app/skype_model.h"
#include "app/system.h"
#include "app/window.h"
#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "platform/debug_log.h"
#include "tests/app/app_fixture.h"
#include "widgets/button.h"
#include "widgets/label.h"
#include "widgets/led.h"
#include "widgets/led_panel.h"
#include "widgets/logo_panel.h"
#include "widgets/message_panel.h"
#include "widgets/text_entry.h"

namespace {

// Pins the window's clock to the given time and grabs the shared window as RGB32, so each pixel
// compares as an opaque QColor.
QImage renderAt(int hour, int minute)
{
    // The clock stays replaced after return; later renders in any test see this time until the
    // next call.
    MainWindow::setClockForTests([=] { return QTime(hour, minute); });
    QWidget* window = apptest::application().handle();
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(BackgroundColour, FollowsTheHourByTheMinute)
{
    // Each row pins one time to its exact colour; the rows at :59 check that the minute share
    // stays under a full hour's step, as 22:59 gives 51 against 50 at 23:30.
    const struct {
        int hour, minute;
        QColor colour;
    } cases[] = {
        {23, 30, QColor(50, 50, 50)},     // 23 runs into 0
        {9, 30, QColor(200, 200, 247)},   // 240 + 15 x 30 / 60, truncated
        {0, 0, QColor(50, 50, 50)},
        {6, 30, QColor(175, 175, 175)},
        {12, 59, QColor(200, 200, 241)},  // 255 - 15 x 59 / 60 truncates towards zero
        {15, 59, QColor(151, 151, 151)},
        {22, 59, QColor(51, 51, 51)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backgroundColour(c.hour, c.minute), c.colour) << c.hour << ":" << c.minute;
}

TEST(MainWindow, BackgroundPixelsAtNightAndMorning)
{
    QImage image = renderAt(23, 30);
    // (300, 115) lies on none of the widgets placed in the 130-pixel window, so it shows the bare
    // background.
    EXPECT_EQ(image.pixelColor(300, 115), QColor(50, 50, 50));
    EXPECT_EQ(image.pixelColor(0, 115), QColor(0, 0, 0)) << "thin black frame";
    image = renderAt(9, 30);
    EXPECT_EQ(image.pixelColor(300, 115), QColor(200, 200, 247));
    // (450, 42) falls in the gap between the logo panel, which ends at y 40, and the row starting
    // at y 50.
    EXPECT_EQ(image.pixelColor(450, 42), QColor(200, 200, 247));
}

TEST(MainWindow, EveryWidgetAtItsPlace)
{
    apptest::application();
    const MainWidgets& w = mainWidgets();
    // Places are x, y, width, height in the parent's coordinates; rows from y 140 down are the
    // OPTION rows, outside the window until OPTION opens it.
    const struct {
        QWidget* widget;
        QRect place;
    } cases[] = {
        {w.logoPanel, {0, 0, 600, 40}},          {w.statusLed, {537, 10, 40, 20}},
        {w.connectButton, {10, 50, 50, 20}},     {w.gateLed, {70, 50, 40, 20}},
        {w.destinationButton, {125, 50, 40, 20}}, {w.destinationPanel, {170, 50, 200, 20}},
        {w.ipSetButton, {387, 52, 40, 20}},      {w.ipEntry, {430, 50, 150, 22}},
        {w.messagePanel, {10, 80, 570, 20}},     {w.optionButton, {520, 105, 60, 20}},
        {w.nicButton, {10, 140, 50, 20}},        {w.adapterPanel, {70, 140, 510, 20}},
        {w.spellButton, {10, 170, 50, 20}},      {w.spellEntry, {70, 170, 150, 22}},
        {w.pingLabel, {20, 205, 50, 20}},        {w.pingLed, {70, 200, 40, 20}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->geometry(), c.place) << c.place.x() << "," << c.place.y();
    }
    EXPECT_EQ(w.connectButton->text(), QStringLiteral("接続"));
    EXPECT_EQ(w.destinationButton->text(), QStringLiteral("行先"));
    EXPECT_EQ(w.spellButton->text(), QStringLiteral("呪文"));
    EXPECT_EQ(w.pingLabel->text(), QStringLiteral("PING"));
    EXPECT_EQ(w.spellEntry->echoMode(), QLineEdit::Password);
    EXPECT_STREQ(w.ipEntry->getText(), "192.168.11.100");
    EXPECT_EQ(apptest::application().handle()->windowTitle(), QStringLiteral("Corvane"));
}

TEST(MainWindow, OptionShowsAndHidesTheLowerRows)
{
    QWidget* window = apptest::application().handle();
    // Expects OPTION closed on entry; the second click closes it again so later tests find the
    // same 130-pixel window.
    ASSERT_EQ(window->height(), 130);
    mainWidgets().optionButton->click();
    EXPECT_EQ(window->height(), 230);
    const QImage image = renderAt(9, 30);
    // Two black rows at y 130 and 131, where the closed window ended, then background again from
    // 132.
    EXPECT_EQ(image.pixelColor(300, 130), QColor(0, 0, 0)) << "separator line";
    EXPECT_EQ(image.pixelColor(300, 131), QColor(0, 0, 0)) << "separator line";
    EXPECT_EQ(image.pixelColor(300, 132), QColor(200, 200, 247));
    // The sample point is offset from the ping LED's top-left corner as placed above, so it falls
    // inside the LED.
    EXPECT_EQ(image.pixelColor(70 + 21, 200 + 10), QColor(255, 0, 0)) << "ping LED starts red";
    mainWidgets().optionButton->click();
    EXPECT_EQ(window->height(), 130);
    EXPECT_EQ(window->width(), 600);
}

TEST(MainWindow, GateLedAndStatusFollowTheSystemState)
{
    apptest::resetModels();
    PW_SKYPEMODEL& model = PW_SKYPEMODEL::instance();
    PW_SYSTEM& system = PW_SYSTEM::instance();
    auto* window = static_cast<MainWindow*>(apptest::application().handle());

    // Steps run in order, each from the previous one's state: set the peer link state, feed one
    // attach code, tick the window. The codes are AttachStatus values: 2 pending, 1 success, 4 not
    // available, 3 refused, 0x8001 available.
    const struct {
        int attach;
        int linkState;
        int state;
        int statusLed;
        int gateLed;
        const char* status;
    } steps[] = {
        {2, 0, SYS_WAITING, 1, 0, "SKYPEと未接続です."},
        {1, 0, SYS_ATTACHED, 2, 0, "SKYPEと接続中.GATEは閉じています"},
        {1, 2, SYS_GATE_OPEN, 3, 3, "GATEは開いています."},
        {4, 2, SYS_DETACHED, 1, 0, "SKYPEと未接続です."},  // Skype lost while open
        {3, 0, SYS_WAITING, 1, 0, "SKYPEと未接続です."},
        {0x8001, 0, SYS_DETACHED, 1, 0, "SKYPEと未接続です."},
    };
    for (const auto& step : steps) {
        PW_A2AMODEL::instance().linkState = step.linkState;
        model.onAttachStatus(step.attach);
        window->onTimer();
        // Drains warnings and notices raised by the change, so shownMessage returns the status
        // line.
        apptest::expireMessages();
        EXPECT_EQ(system.state(), step.state) << step.attach;
        EXPECT_EQ(system.isGateOpen(), step.state == SYS_GATE_OPEN ? 1 : 0);
        EXPECT_EQ(mainWidgets().statusLed->getState(), step.statusLed) << step.attach;
        EXPECT_EQ(mainWidgets().gateLed->getState(), step.gateLed) << step.attach;
        EXPECT_EQ(apptest::shownMessage(), step.status) << step.attach;
    }
    // Rendered after the last step, so the LEDs show its states: status 1 as yellow, GATE 0 as
    // red.
    const QImage image = renderAt(12, 0);
    EXPECT_EQ(image.pixelColor(537 + 21, 10 + 10), QColor(255, 255, 0)) << "status LED yellow";
    EXPECT_EQ(image.pixelColor(70 + 21, 50 + 10), QColor(255, 0, 0)) << "GATE LED red";
}

TEST(SystemMessages, EveryMessageIsAlsoALineOfTheConsole)
{
    apptest::application();
    std::string console;
    // Every debugLog line goes to the string until the sink is reset to null, before the check.
    platform::setDebugLogSink([&](std::string_view text) { console += text; });
    PW_SYSTEM::instance().showNotice("GATEが閉じられました.");
    PW_SYSTEM::instance().showWarning("ユーザは接続可能です.");
    PW_SYSTEM::instance().setStatus("GATEは開いています.");
    platform::setDebugLogSink(nullptr);
    // Notice, warning and status each add one newline-terminated line, in call order.
    EXPECT_EQ(console, "GATEが閉じられました.\nユーザは接続可能です.\nGATEは開いています.\n");
    apptest::expireMessages();
}

TEST(MainWindow, CloseAsksAndOnlyYesCloses)
{
    QWidget* window = apptest::application().handle();
    QString seenText, seenTitle;
    // close() opens a modal box whose own event loop runs this zero-delay timer, which finds the
    // box, records its text and title and clicks the button.
    const auto answer = [&](QMessageBox::StandardButton button) {
        // button is captured by value because answer has returned when the timer fires; the two
        // strings are captured by reference.
        QTimer::singleShot(0, [&, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->text();
            seenTitle = box->windowTitle();
            box->button(button)->click();
        });
    };
    answer(QMessageBox::No);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(seenText, QStringLiteral("終了してもよろしいですか."));
    EXPECT_EQ(seenTitle, QStringLiteral("終了確認"));

    answer(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    // Shows the window again so later tests render and click a visible window.
    window->show();
}

TEST(MainWindow, NicStepsThroughTheAdaptersWithWrap)
{
    apptest::application();
    auto* eather = new EATHER;  // lists this machine's adapters; lives on
    PW_SYSTEM::instance().setAdapterList(eather);
    const auto shownFor = [&](int index) { return adapterPanelText(eather->getAdapterDescription(index)); };
    EXPECT_EQ(mainWidgets().adapterPanel->getText(), shownFor(eather->getSelectedAdapter()));
    EXPECT_EQ(mainWidgets().adapterPanel->getTextColor(), PW_LEDPANEL::paletteColour(6));

    const int first = eather->getSelectedAdapter();
    // The max with 1 keeps the modulo defined on a machine without adapters, where one press
    // expects index 0.
    const int count = std::max(eather->getAdapterCount(), 1);
    // count presses go once round: with first 2 of 3 adapters, the presses expect 0, 1, then 2.
    for (int press = 1; press <= count; ++press) {
        mainWidgets().nicButton->click();
        EXPECT_EQ(eather->getSelectedAdapter(), (first + press) % count);
        EXPECT_EQ(mainWidgets().adapterPanel->getText(), shownFor(eather->getSelectedAdapter()));
    }
    EXPECT_EQ(eather->getSelectedAdapter(), first) << "back to the first after a full round";
}

TEST(AdapterPanelText, LongDescriptionsEndInTwoFullStops)
{
    // 54 characters fit as they are; 55 become 52 plus two full stops, 54 again.
    const std::string exact(54, 'd'), over(55, 'd');
    EXPECT_EQ(adapterPanelText(exact.c_str()), exact);
    EXPECT_EQ(adapterPanelText(over.c_str()), std::string(52, 'd') + "..");
    EXPECT_EQ(adapterPanelText(""), "");
    EXPECT_EQ(adapterPanelText(nullptr), "");
}

}  // namespace
