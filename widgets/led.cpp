/*
 * Draws a status lamp as a label subclass: setState records the state in an atomic and queues a
 * repaint, and paintWidget reads that state back to pick the lamp colour through lampColour.
 * Messages are passed on to tickedMessage unchanged.
 */
#include "widgets/led.h"

#include <QMetaObject>
#include <QPainter>

PW_LED::PW_LED(QWidget* parent, int x, int y, int width, int height, int id)
    : PW_LABEL(parent, x, y, width, height, id, "", "pw_led")
{
}

void PW_LED::onMessage(QEvent* event)
{
    tickedMessage(event);
}

void PW_LED::setState(int newState)
{
    state.store(newState);
    // The queued call runs update() later, in the event loop of the widget's thread, so the caller
    // never touches the widget directly.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QColor PW_LED::lampColour(int state)
{
    switch (state) {
    case 0: return QColor(255, 0, 0);
    case 1: return QColor(255, 255, 0);
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(0, 255, 0);
    default: return QColor(0, 0, 0);  // unlit: the bezel's black
    }
}

void PW_LED::paintWidget(QPainter& painter)
{
    const QRect client = rect();
    const int l = client.left(), t = client.top();
    const int r = client.right() + 1, b = client.bottom() + 1;
    const int h = b - t;
    // For a 40 by 20 LED the client rectangle gives r 40, b 20 and h 20, so corner is 10 and the
    // bezel radius is 5.
    const int corner = (h * 50) / 100;

    // Bezel over the whole client area, white 1-pixel edge, black inside.
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), corner / 2.0, corner / 2.0);

    // The lamp: the centred half-size rectangle, 2 pixels wider and 1 taller.
    const int dx = (r - l) / 4, dy = h / 4;
    // QRect built from two points includes both corners; for the 40 by 20 LED, dx 10 and dy 5 give
    // the lamp from (10,5) to (31,15), which is 22 by 11, with radius 2.5.
    const QRect lamp(QPoint(l + dx, t + dy), QPoint(r - dx + 2 - 1, b - dy + 1 - 1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(lampColour(state.load()));
    painter.drawRoundedRect(lamp, (corner / 2) / 2.0, (corner / 2) / 2.0);
}
