#pragma once
#include <QColor>

// A platform colour value 0x00BBGGRR: red in the low byte.
inline QColor colourFromValue(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
