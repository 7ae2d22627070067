/*
 * Builds the main window and its widgets, and paints its background in a colour that follows the
 * time of day. The constructor places every widget and records each one by its role in the shared
 * mainWidgets() table, where the models look them up. A 500 ms timer repaints the background every
 * tenth second and sets the GATE LED from PW_SYSTEM on every tick. The clock the painter reads can
 * be replaced through timeSource(), and closing the window asks the user to confirm first.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTimerEvent>

#include "app/main_widgets.h"
#include "app/system.h"
#include "widgets/button.h"
#include "widgets/label.h"
#include "widgets/led.h"
#include "widgets/led_panel.h"
#include "widgets/logo_panel.h"
#include "widgets/message_panel.h"
#include "widgets/text_entry.h"

namespace {

// One colour as three 0–255 channels.
struct Rgb {
    int red, green, blue;
};

// One row per hour of the local time.
constexpr Rgb DAY_COLOUR_TABLE[24] = {
    {50, 50, 50},    {50, 50, 50},    {60, 60, 60},    {70, 70, 70},    {70, 70, 70},
    {100, 100, 100}, {150, 150, 150}, {200, 200, 200}, {200, 200, 220}, {200, 200, 240},
    {200, 200, 255}, {200, 200, 255}, {200, 200, 255}, {200, 200, 240}, {200, 200, 220},
    {200, 200, 200}, {150, 150, 150}, {100, 100, 100}, {80, 80, 80},    {70, 70, 70},
    {70, 70, 70},    {70, 70, 70},    {60, 60, 60},    {50, 50, 50},
};

// The clock that paintEvent reads, held in a function-local static so setClockForTests can swap
// it.
std::function<QTime()>& timeSource()
{
    static std::function<QTime()> now = [] { return QTime::currentTime(); };
    return now;
}

}  // namespace

// Moves linearly from this hour's row towards the next hour's row as the minutes pass. At hour 6,
// minute 30 each channel is 150 + (200 - 150) * 30 / 60 = 175; at hour 16, minute 45 it is 150 +
// (-50 * 45) / 60 = 150 - 37 = 113.
QColor backgroundColour(int hour, int minute)
{
    // The modulo keeps any hour of 24 or more inside the table.
    const Rgb& from = DAY_COLOUR_TABLE[hour % 24];
    // Hour 23 blends towards row 0, so the colour wraps round midnight.
    const Rgb& to = DAY_COLOUR_TABLE[(hour + 1) % 24];
    // The product first; the division truncates towards zero.
    const auto between = [minute](int a, int b) { return a + (b - a) * minute / 60; };
    return QColor(between(from.red, to.red), between(from.green, to.green), between(from.blue, to.blue));
}

// The widgets must exist before the timer starts, because onTimer writes to the GATE LED.
MainWindow::MainWindow()
{
    QIcon icon;
    // Adds one icon file per size, so the platform can choose the size that suits it.
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/corvane/corvane-%1.png").arg(size));
    setWindowIcon(icon);
    buildWidgets();
    // Keeps the timer's id so timerEvent can ignore events from any other timer.
    timerId = startTimer(500);
}

// Matches PW_WINDOW's Procedure, so the window builder can create this window.
QWidget* MainWindow::create()
{
    return new MainWindow;
}

// Replaces the clock for every window in the process, because timeSource() is shared.
void MainWindow::setClockForTests(std::function<QTime()> now)
{
    timeSource() = std::move(now);
}

// Each widget has a fixed place given in pixels. The models reach the widgets only through
// mainWidgets(), so every slot has to be filled here.
void MainWindow::buildWidgets()
{
    MainWidgets& w = mainWidgets();
    w.logoPanel = new PW_LOGOPANEL(this, 0, 100);
    // The logo panel owns the status LED, so this slot only borrows the pointer.
    w.statusLed = w.logoPanel->statusLed();
    w.connectButton = new PW_BUTTON(this, 10, 50, 50, 20, ID_CONNECT, "接続");
    w.gateLed = new PW_LED(this, 70, 50, 40, 20, 4);
    w.destinationButton = new PW_BUTTON(this, 125, 50, 40, 20, ID_DESTINATION, "行先");
    w.destinationPanel = new PW_LEDPANEL(this, 170, 50, 500);
    w.ipSetButton = new PW_BUTTON(this, 387, 52, 40, 20, ID_IPSET, "設定");
    w.ipEntry = new PW_TEXTENTRY(this, 430, 50, 150, 22, 10);
    w.messagePanel = new PW_MESSAGEPANEL(this, 10, 80, 800);
    w.optionButton = new PW_BUTTON(this, 520, 105, 60, 20, ID_OPTION, "OPTION");
    w.nicButton = new PW_BUTTON(this, 10, 140, 50, 20, ID_NIC, "NIC");
    w.adapterPanel = new PW_LEDPANEL(this, 70, 140, 510, 20, 1000);
    w.spellButton = new PW_BUTTON(this, 10, 170, 50, 20, ID_SPELL, "呪文");
    w.spellEntry = new PW_TEXTENTRY(this, 70, 170, 150, 22, 1001);
    // The spell entry hides what is typed in it.
    w.spellEntry->setPasswordStyle();
    w.pingLabel = new PW_LABEL(this, 20, 205, 50, 20, 11, "PING");
    w.pingLed = new PW_LED(this, 70, 200, 40, 20, 12);
}

// Reads the clock once per paint, so the hour and the minute come from the same moment.
void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QTime now = timeSource()();
    // The whole client area in the colour of the hour, with a thin black frame.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(backgroundColour(now.hour(), now.minute()));
    // The shrink by one pixel keeps the right and bottom edges of the frame inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // A double line at y 130 and 131, the height main gives the window, marks off the area that
    // the OPTION button shows or hides.
    painter.drawLine(0, 130, width() - 1, 130);
    painter.drawLine(0, 131, width() - 1, 131);
}

// The logo panel and both text entries place themselves again from the new size; this relies on
// buildWidgets having run.
void MainWindow::resizeEvent(QResizeEvent*)
{
    MainWidgets& w = mainWidgets();
    w.logoPanel->onParentResize();
    w.ipEntry->moveToRect();
    w.spellEntry->moveToRect();
}

// Only this window's own 500 ms timer drives onTimer.
void MainWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timerId)
        onTimer();
}

// The counter reaches 20 after 20 ticks of 500 ms, which is 10 s, and then starts again from zero.
void MainWindow::onTimer()
{
    // Every 10 seconds the background is recomputed.
    if (++tickCounter >= 20) {
        update();
        tickCounter = 0;
    }
    // LED state 3 when the system reports the gate open, otherwise state 0; this is set again on
    // every tick.
    mainWidgets().gateLed->setState(PW_SYSTEM::instance().isGateOpen() ? 3 : 0);
}

// The close goes ahead only when the user answers Yes; any other answer leaves the window open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    const auto answer = QMessageBox::question(this, QStringLiteral("終了確認"),
                                              QStringLiteral("終了してもよろしいですか."),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}
