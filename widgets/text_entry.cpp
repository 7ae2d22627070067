/*
 * Wraps a line edit so callers work with byte strings, colour values and stored rectangle
 * coordinates. The constructor records the rectangle but gives the widget no size, then applies
 * the font and a background colour; moveToRect later applies the stored rectangle. getText
 * shortens the text to kTextBytes through cp932Prefix before returning it.
 */
#include "widgets/text_entry.h"

#include <string>

#include "widgets/colour_value.h"
#include "widgets/cp932_text.h"
#include "widgets/widget_font.h"

PW_TEXTENTRY::PW_TEXTENTRY(QWidget* parent, int x, int y, int width, int height, int id)
    : QLineEdit(parent), left(x), top(y), right(x + width), bottom(y + height), id(id)
{
    // The rectangle is held in left, top, right and bottom; width is right minus left when
    // moveToRect applies it.
    setGeometry(0, 0, 0, 0);
    applyCharFormat();
    setBackground(0x80FFFF);
}

void PW_TEXTENTRY::moveToRect()
{
    setGeometry(left, top, right - left, bottom - top);
    update();
}

void PW_TEXTENTRY::setText(const char* text)
{
    QLineEdit::setText(QString::fromUtf8(text));
}

const char* PW_TEXTENTRY::getText()
{
    static std::string buffer;
    // One static buffer serves every instance, so each call replaces what the previous call
    // returned.
    buffer = cp932Prefix(text().toStdString(), kTextBytes);
    return buffer.c_str();
}

void PW_TEXTENTRY::setFocus()
{
    QLineEdit::setFocus(Qt::OtherFocusReason);
}

void PW_TEXTENTRY::enable()
{
    setEnabled(true);
}

void PW_TEXTENTRY::disable()
{
    setEnabled(false);
}

void PW_TEXTENTRY::setPasswordStyle()
{
    setEchoMode(QLineEdit::Password);
}

void PW_TEXTENTRY::setBackground(int colour)
{
    QPalette colours = palette();
    const QColor background = colourFromValue(colour);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Text, Qt::black);
    // A disabled entry keeps showing its text on the same background.
    colours.setColor(QPalette::Disabled, QPalette::Base, background);
    colours.setColor(QPalette::Disabled, QPalette::Text, QColor(80, 80, 80));
    setPalette(colours);
}

int PW_TEXTENTRY::applyCharFormat()
{
    QFont format = makeWidgetFont(kWidgetFace, 13, 400);
    setFont(format);
    // The result is 1 on every call.
    return 1;
}
