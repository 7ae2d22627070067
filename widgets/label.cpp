/*
 * Routes every event of a drawn widget through event(). Plain labels get their colours set before
 * a paint. The shared procedure then calls onMessage for known kinds, and QLabel handles the event
 * last. tickedMessage gives hooks a 500 ms timer that feeds paintWidget and onTick. setRect only
 * stores the rectangle.
 */
#include "widgets/label.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTimerEvent>
#include <cstring>

#include "widgets/widget_font.h"

namespace {

// The kinds the shared widget procedure knows, in the order it compares them.
constexpr const char* kWidgetKinds[] = {"pw_label", "pw_led", "pw_ledPanel", "pw_logoPanel",
                                        "pw_messagePanel"};

void sharedWidgetProcedure(PW_LABEL* widget, QEvent* event)
{
    // The tag's text is compared, so a widget whose tag matches none of these never has its
    // onMessage called.
    for (const char* kind : kWidgetKinds) {
        if (std::strcmp(widget->kind(), kind) == 0) {
            widget->onMessage(event);
            return;
        }
    }
}

}  // namespace

PW_LABEL::PW_LABEL(QWidget* parent, int x, int y, int width, int height, int id, const char* text)
    : PW_LABEL(parent, x, y, width, height, id, text, kPlainLabelTag)
{
}

PW_LABEL::PW_LABEL(QWidget* parent, int x, int y, int width, int height, int id, const char* text,
                   const char* kindTag)
    : QLabel(parent), left(x), top(y), right(x + width), bottom(y + height), id(id), kindTag(kindTag)
{
    setGeometry(x, y, width, height);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(text);
}

bool PW_LABEL::event(QEvent* event)
{
    if (event->type() == QEvent::Paint)
        labelColors(this);
    sharedWidgetProcedure(this, event);
    // QLabel still handles the paint after the hook, so its own label drawing follows whatever
    // paintWidget drew.
    return QLabel::event(event);
}

void PW_LABEL::onMessage(QEvent*) {}

void PW_LABEL::onParentResize() {}

QFont PW_LABEL::makeFont(const char* face, int height)
{
    font = makeWidgetFont(face, height);
    return font;
}

void PW_LABEL::setText(const char* text)
{
    QLabel::setText(QString::fromUtf8(text));
}

void PW_LABEL::setRect(int newLeft, int newTop, int newRight, int newBottom)
{
    left = newLeft;
    top = newTop;
    right = newRight;
    bottom = newBottom;
}

QRect PW_LABEL::getRect() const
{
    return QRect(left, top, right - left, bottom - top);
}

void PW_LABEL::tickedMessage(QEvent* event)
{
    // The timer starts on the first hooked event of any type; the nonzero id then stops a second
    // timer from starting.
    if (tickTimer == 0)
        tickTimer = startTimer(500);
    if (event->type() == QEvent::Paint) {
        // A QPainter on the widget is usable only during a paint event, which is why drawing
        // happens only in this branch.
        QPainter painter(this);
        paintWidget(painter);
    } else if (event->type() == QEvent::Timer
               && static_cast<QTimerEvent*>(event)->timerId() == tickTimer) {
        onTick();
    }
}

void PW_LABEL::paintWidget(QPainter&) {}

void PW_LABEL::onTick() {}

void labelColors(PW_LABEL* control)
{
    // The tag pointer itself marks a plain label, not its text.
    if (control->kindTag != PW_LABEL::kPlainLabelTag)
        return;
    // fontReady makes the font and palette be set once instead of on every paint.
    if (control->fontReady == 0) {
        control->setFont(control->makeFont(kWidgetFace, 12));
        QPalette palette = control->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        control->setPalette(palette);
        control->fontReady = 1;
    }
}
