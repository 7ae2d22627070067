#pragma once
#include <QBrush>
#include <QColor>
#include <string>

#include "widgets/label.h"

// A rounded box with one line of coloured text.
class PW_LEDPANEL : public PW_LABEL {
public:
    PW_LEDPANEL(QWidget* parent, int x, int y, int width, int height, int id);
    PW_LEDPANEL(QWidget* parent, int x, int y, int id);

    void onMessage(QEvent* event) override;

    void setText(const char* text);
    // 0 to 7 pick a palette colour; any other value is a colour 0x00BBGGRR.
    void setColor(int n);

    const std::string& getText() const { return text; }
    QColor getTextColor() const { return textColor; }

    static constexpr int kTextBytes = 255;
    static QColor paletteColour(int index);

protected:
    PW_LEDPANEL(QWidget* parent, int x, int y, int width, int height, int id, const char* kindTag,
                QColor fill, QColor textColor);

    void paintWidget(QPainter& painter) override;
    void paintPanel(QPainter& painter, const std::string& shownText);

    QColor fill;
    std::string text;
    QColor textColor;
};
