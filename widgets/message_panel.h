#pragma once
#include "widgets/led_panel.h"

// A grey rounded box that arbitrates between a standing status line and two
// kinds of short-lived messages: a warning (4 ticks, first priority) and a
// notice (10 ticks), which expire on the 500 ms widget tick.
class PW_MESSAGEPANEL : public PW_LEDPANEL {
public:
    PW_MESSAGEPANEL(QWidget* parent, int x, int y, int id);

    void onMessage(QEvent* event) override;

    void showWarning(const char* text);
    void showNotice(const char* text);
    void setStatus(const char* text);

    // The tick action, run every 500 ms.
    void onTick() override;

    const std::string& shownText() const { return shown; }

    static constexpr int kTextBytes = 59;

protected:
    void paintWidget(QPainter& painter) override;

private:
    enum : int { kWarningActive = 4, kNoticeActive = 2 };

    void countDown(int& ticks, int bit);
    void selectMessage();
    void display(const std::string& message);

    std::string shown;
    std::string warningText;
    std::string noticeText;
    std::string statusText;
    int flags = 0;
    int warningTicks = 0;
    int noticeTicks = 0;
};
