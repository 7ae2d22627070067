/*
 * Draws the title band and owns the status LED as a child widget. The band spans the parent's
 * width at construction and again in onParentResize, which recomputes only its right edge.
 * paintWidget fills it orange, then writes the title, version and credit text with fonts from
 * makeLogoFont.
 */
#include "widgets/logo_panel.h"

#include <QPainter>

#include "app/version_text.h"
#include "widgets/led.h"
#include "widgets/widget_font.h"

PW_LOGOPANEL::PW_LOGOPANEL(QWidget* parent, int y, int id)
    : PW_LABEL(parent, 0, y, parent->width(), 40, id, "", "pw_logoPanel")
{
    // The LED is a Qt child of this panel, placed 537 pixels in and 10 down at 40 by 20, with id
    // 4.
    led = new PW_LED(this, 537, 10, 40, 20, 4);
}

void PW_LOGOPANEL::onMessage(QEvent* event)
{
    tickedMessage(event);
}

void PW_LOGOPANEL::onParentResize()
{
    // rect().right() is inclusive, so a 640-pixel parent gives 639, and adding 1 sets right to 640
    // as an exclusive edge.
    right = parentWidget()->rect().right() + 1;
    setRect(left, top, right, bottom);
    setGeometry(left, top, right - left, bottom - top);
    update();
}

QFont PW_LOGOPANEL::makeLogoFont(const char* face, int height)
{
    font = makeWidgetFont(face, height, 800);
    font.setItalic(true);
    font.setUnderline(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void PW_LOGOPANEL::paintWidget(QPainter& painter)
{
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(253, 140, 2));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const auto topLeftText = [&](int x, int y, const QString& text) {
        // Each text box runs from its start point to the panel's right and bottom edges, so the
        // text sits at that point without clipping short.
        painter.drawText(QRect(x, y, width() - x, height() - y), Qt::AlignLeft | Qt::AlignTop, text);
    };
    painter.setPen(Qt::black);
    painter.setFont(makeLogoFont(kWidgetFace, 20));
    topLeftText(10, 10, QString::fromUtf8(title));
    painter.setFont(makeLogoFont(kWidgetFace, 11));
    topLeftText(350, 10, QString::fromUtf8(getVersionText()));
    topLeftText(350, 25, QStringLiteral("Powered by Pellwick"));
    font = QFont();
}
