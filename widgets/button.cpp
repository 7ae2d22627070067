/*
 * Builds a push button at a fixed rectangle, keeps that rectangle for moveToRect, and sends each
 * click to the listener registry with its control id.
 */
#include "widgets/button.h"

#include "widgets/button_listener.h"
#include "widgets/widget_font.h"

PW_BUTTON::PW_BUTTON(QWidget* parent, int x, int y, int width, int height, int id, const char* caption)
    : QPushButton(parent), left(x), top(y), right(x + width), bottom(y + height), id(id)
{
    setGeometry(x, y, width, height);
    setText(caption);
    setFont(makeWidgetFont(kWidgetFace, 15));
    setFocusPolicy(Qt::TabFocus);
    // The lambda reads the member id through this; the registry passes on only its low 16 bits.
    connect(this, &QPushButton::clicked, this, [this] { ButtonListenerRegistry::dispatchButton(this->id); });
}

void PW_BUTTON::moveToRect()
{
    setGeometry(left, top, right - left, bottom - top);
    update();
}

void PW_BUTTON::setText(const char* caption)
{
    QPushButton::setText(QString::fromUtf8(caption));
}
