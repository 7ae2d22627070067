#include "widgets/widget_font.h"

namespace {

// Fontconfig does not map the Windows face names to IPAGothic by itself; it
// would pick a Latin face and fall back glyph by glyph.
void substituteJapaneseFaces()
{
    static const bool done = [] {
        QFont::insertSubstitution(QString::fromUtf8(kWidgetFace), QStringLiteral("IPAGothic"));
        QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"));
        return true;
    }();
    (void)done;
}

}  // namespace

QFont makeWidgetFont(const char* face, int pixelHeight, int weight)
{
    substituteJapaneseFaces();
    QFont font(QString::fromUtf8(face));
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}
