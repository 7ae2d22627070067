#pragma once
#include <QColor>
#include <QTime>
#include <QWidget>
#include <functional>

// The colour of the main window's background at a local time of day: the
// hour's row of the day table moved towards the next hour's by the minute.
QColor backgroundColour(int hour, int minute);

// The main window: every widget at its fixed place, the background that
// follows the time of day, the GATE LED kept in step with the system state,
// and the close confirmation.
class MainWindow : public QWidget {
public:
    MainWindow();

    // The window procedure as PW_WINDOW builds it.
    static QWidget* create();

    // Tests: the clock the background reads (local time by default).
    static void setClockForTests(std::function<QTime()> clock);
    // The 500 ms timer's work.
    void onTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgets();

    int tickCounter = 0;
    int timerId = 0;
};
