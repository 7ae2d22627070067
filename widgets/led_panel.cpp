/*
 * Draws a rounded box holding one line of text in a chosen colour, and serves as the base for
 * panels that differ in fill, text colour and kind tag through the protected constructor. setText
 * and setColor change the stored values and schedule a repaint. paintWidget hands the stored text
 * to paintPanel, which subclasses call with their own text. The public constructors use a black
 * fill with palette entry 6 as the text colour, and the four-argument one fixes the size at 200 by
 * 20.
 */
#include "widgets/led_panel.h"

#include <QPainter>

#include "widgets/colour_value.h"
#include "widgets/cp932_text.h"
#include "widgets/widget_font.h"

namespace {

// Eight text colours indexed by setColor's 0 to 7, in pairs of a strong colour followed by a
// softer one.
const QColor kPalette[8] = {
    QColor(255, 0, 0),     QColor(200, 100, 100), QColor(0, 0, 255),   QColor(100, 100, 255),
    QColor(255, 255, 0),   QColor(150, 150, 50),  QColor(0, 250, 0),   QColor(100, 250, 100),
};

}  // namespace

QColor PW_LEDPANEL::paletteColour(int index)
{
    return kPalette[index];
}

PW_LEDPANEL::PW_LEDPANEL(QWidget* parent, int x, int y, int width, int height, int id)
    : PW_LEDPANEL(parent, x, y, width, height, id, "pw_ledPanel", Qt::black, kPalette[6])
{
}

PW_LEDPANEL::PW_LEDPANEL(QWidget* parent, int x, int y, int id)
    : PW_LEDPANEL(parent, x, y, 200, 20, id)
{
}

PW_LEDPANEL::PW_LEDPANEL(QWidget* parent, int x, int y, int width, int height, int id,
                         const char* kindTag, QColor fill, QColor textColor)
    : PW_LABEL(parent, x, y, width, height, id, "", kindTag), fill(fill), textColor(textColor)
{
}

void PW_LEDPANEL::onMessage(QEvent* event)
{
    tickedMessage(event);
}

void PW_LEDPANEL::setText(const char* newText)
{
    text = cp932Prefix(newText, kTextBytes);
    update();
}

void PW_LEDPANEL::setColor(int n)
{
    // setColor(2) picks palette blue, while setColor(8) or any negative value goes through
    // colourFromValue instead.
    if (n >= 0 && n < 8)
        textColor = kPalette[n];
    else
        textColor = colourFromValue(n);
    update();
}

void PW_LEDPANEL::paintWidget(QPainter& painter)
{
    paintPanel(painter, text);
}

void PW_LEDPANEL::paintPanel(QPainter& painter, const std::string& shownText)
{
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(fill);
    // Shrinking by one pixel on the right and bottom keeps the 1-pixel white edge inside the
    // widget.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 2.5, 2.5);

    // A font per paint, released with it.
    painter.setFont(makeWidgetFont(kWidgetFace, 15));
    painter.setPen(textColor);
    // The text starts 3 pixels in from the top-left and is kept to one line, so it runs on to the
    // right rather than wrapping.
    painter.drawText(rect().adjusted(3, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromUtf8(shownText.data(), static_cast<int>(shownText.size())));
}
