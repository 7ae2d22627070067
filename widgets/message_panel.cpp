/*
 * Chooses which of three texts the grey panel shows: a warning whose flag is set wins over a
 * notice, which wins over the status line. showWarning and showNotice set a flag and a tick count,
 * while setStatus only replaces the fallback text. Each then calls selectMessage, which copies the
 * winner into shown and repaints. onTick counts both timers down and re-selects when one runs out.
 */
#include "widgets/message_panel.h"

#include "widgets/cp932_text.h"

PW_MESSAGEPANEL::PW_MESSAGEPANEL(QWidget* parent, int x, int y, int id)
    : PW_LEDPANEL(parent, x, y, 570, 20, id, "pw_messagePanel", QColor(188, 188, 188), Qt::black)
{
}

void PW_MESSAGEPANEL::onMessage(QEvent* event)
{
    tickedMessage(event);
}

void PW_MESSAGEPANEL::showWarning(const char* text)
{
    warningText = cp932Prefix(text, kTextBytes);
    flags |= kWarningActive;
    // Showing another warning restarts the count at 4.
    warningTicks = 4;
    selectMessage();
}

void PW_MESSAGEPANEL::showNotice(const char* text)
{
    noticeText = cp932Prefix(text, kTextBytes);
    flags |= kNoticeActive;
    noticeTicks = 10;
    selectMessage();
}

void PW_MESSAGEPANEL::setStatus(const char* text)
{
    statusText = cp932Prefix(text, kTextBytes);
    selectMessage();
}

void PW_MESSAGEPANEL::onTick()
{
    countDown(warningTicks, kWarningActive);
    countDown(noticeTicks, kNoticeActive);
}

void PW_MESSAGEPANEL::countDown(int& ticks, int bit)
{
    // A count that runs out re-selects the message; one that was already out
    // only clears its bit.
    if (ticks <= 0) {
        flags &= ~bit;
        return;
    }
    // After showWarning sets 4, three ticks bring the count to 3, 2 and 1; the fourth reaches 0,
    // clears the bit and lets a notice or the status line show again.
    if (--ticks == 0) {
        flags &= ~bit;
        selectMessage();
    }
}

void PW_MESSAGEPANEL::selectMessage()
{
    if (flags & kWarningActive)
        display(warningText);
    else if (flags & kNoticeActive)
        display(noticeText);
    else
        display(statusText);
}

void PW_MESSAGEPANEL::display(const std::string& message)
{
    shown = message;
    update();
}

void PW_MESSAGEPANEL::paintWidget(QPainter& painter)
{
    paintPanel(painter, shown);
}
