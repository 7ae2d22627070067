#pragma once
#include <QFont>

// The face every widget asks for. The substitution to the installed Japanese
// Gothic face is set up on first use.
inline constexpr const char* kWidgetFace = "ＭＳ ゴシック";

// A fixed-pitch Japanese font of the given pixel height and weight (700 bold,
// 800 extra bold for the logo).
QFont makeWidgetFont(const char* face, int pixelHeight, int weight = 700);
