// The drawn widgets rendered offscreen and checked pixel by pixel.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

#include "widgets/led.h"
#include "widgets/led_panel.h"
#include "widgets/logo_panel.h"
#include "widgets/message_panel.h"

namespace {

// A parent with a known background, so that what a widget leaves unpainted
// is visible.
struct Canvas : QWidget {
    // (1, 2, 3) is a colour no widget is expected to paint, so a pixel of it means the parent
    // shows through. setAutoFillBackground makes the Window colour actually get painted.
    Canvas()
    {
        resize(600, 130);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(1, 2, 3));
        setPalette(colours);
        setAutoFillBackground(true);
    }
    QImage render()
    {
        // grab paints the canvas and its children, and converting to RGB32 makes the pixels
        // compare exactly as opaque QColors.
        return grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

TEST(LedPaint, LampColourForEachState)
{
    const struct {
        int state;
        QColor lamp;
    } cases[] = {
        {0, QColor(255, 0, 0)}, {1, QColor(255, 255, 0)}, {2, QColor(0, 0, 255)}, {3, QColor(0, 255, 0)},
        {5, QColor(0, 0, 0)},   {-1, QColor(0, 0, 0)},   // unlit: the bezel's black
    };
    // A fresh canvas and LED are made for each case, so nothing drawn for an earlier state can
    // remain.
    for (const auto& c : cases) {
        Canvas canvas;
        PW_LED led(&canvas, 70, 50, 40, 20, 4);
        led.setState(c.state);
        const QImage image = canvas.render();
        // The lamp (10, 5)-(32, 16) inside the 40 x 20 bezel.
        EXPECT_EQ(at(image, 70 + 21, 50 + 10), c.lamp) << "state " << c.state;
        // (11, 6) and (30, 14) lie just inside the lamp rectangle (10, 5)-(32, 16), so the lamp
        // must be filled out to its edges and not only at the centre.
        EXPECT_EQ(at(image, 70 + 11, 50 + 6), c.lamp) << "state " << c.state;
        EXPECT_EQ(at(image, 70 + 30, 50 + 14), c.lamp) << "state " << c.state;
        // Black bezel around it, white edge, the parent showing at the corners.
        EXPECT_EQ(at(image, 70 + 5, 50 + 10), QColor(0, 0, 0)) << "state " << c.state;
        EXPECT_EQ(at(image, 70 + 36, 50 + 10), QColor(0, 0, 0)) << "state " << c.state;
        EXPECT_EQ(at(image, 70 + 20, 50 + 0), QColor(255, 255, 255)) << "state " << c.state;
        // The bezel's top-left pixel shows the canvas colour, so the bezel does not cover its own
        // corner.
        EXPECT_EQ(at(image, 70 + 0, 50 + 0), QColor(1, 2, 3)) << "state " << c.state;
    }
}

TEST(LedPaint, SetStateFromAnotherThreadRepaintsOnTheGuiThread)
{
    Canvas canvas;
    PW_LED led(&canvas, 0, 0, 40, 20, 12);
    // The worker is joined before anything is read, so the state and the painted lamp are checked
    // only after setState has finished.
    std::thread worker([&] { led.setState(3); });
    worker.join();
    EXPECT_EQ(led.getState(), 3);
    // (21, 10) is the lamp centre of an LED at the origin; state 3 lights it green, as in the
    // table above.
    EXPECT_EQ(at(canvas.render(), 21, 10), QColor(0, 255, 0));
}

TEST(PanelPaint, FillsAndTextColours)
{
    Canvas canvas;
    PW_LEDPANEL destination(&canvas, 170, 50, 500);
    PW_MESSAGEPANEL messages(&canvas, 10, 80, 800);
    destination.setText("alice");
    messages.setStatus("SKYPEと未接続です.");
    const QImage image = canvas.render();

    // LED panel: black fill, white rounded edge, green text by default.
    EXPECT_EQ(at(image, 170 + 190, 50 + 10), QColor(0, 0, 0));
    EXPECT_EQ(at(image, 170 + 100, 50 + 0), QColor(255, 255, 255));
    EXPECT_EQ(at(image, 170, 50), QColor(1, 2, 3));
    EXPECT_EQ(destination.getTextColor(), QColor(0, 250, 0));
    // Glyph shapes depend on the font, so the test counts exact text-green pixels in a box at the
    // panel's left. More than 10 of them shows the name was drawn.
    int green = 0;
    for (int x = 173; x < 230; ++x)
        for (int y = 53; y < 68; ++y)
            green += at(image, x, y) == QColor(0, 250, 0);
    EXPECT_GT(green, 10) << "the name is drawn in green";

    // Message panel: light grey fill and black text.
    EXPECT_EQ(at(image, 10 + 560, 80 + 10), QColor(188, 188, 188));
    int black = 0;
    for (int x = 13; x < 150; ++x)
        for (int y = 83; y < 98; ++y)
            black += at(image, x, y) == QColor(0, 0, 0);
    EXPECT_GT(black, 10) << "the status is drawn in black";
}

TEST(PanelColours, PaletteIndexOrColourValue)
{
    const struct {
        int n;
        QColor colour;
    } cases[] = {
        {0, QColor(255, 0, 0)},     {1, QColor(200, 100, 100)}, {2, QColor(0, 0, 255)},
        {3, QColor(100, 100, 255)}, {4, QColor(255, 255, 0)},   {5, QColor(150, 150, 50)},
        {6, QColor(0, 250, 0)},     {7, QColor(100, 250, 100)},
        {9, QColor(9, 0, 0)},                 // not an index: a near-black red colour value
        {0x00FF8040, QColor(0x40, 0x80, 0xFF)},
    };
    QWidget parent;
    PW_LEDPANEL panel(&parent, 0, 0, 1);
    for (const auto& c : cases) {
        // In these cases 0 to 7 pick palette entries. 9 and 0x00FF8040 are read as 0x00BBGGRR
        // values, so 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
        panel.setColor(c.n);
        EXPECT_EQ(panel.getTextColor(), c.colour) << c.n;
    }
}

TEST(PanelText, LedPanelKeepsAtMost255BytesWhole)
{
    QWidget parent;
    PW_LEDPANEL panel(&parent, 0, 0, 1);
    std::string text(300, 'x');
    panel.setText(text.c_str());
    // 300 ASCII bytes keep 255. 128 kanji count as 256 code-page bytes, so the last kanji is
    // dropped whole, leaving 127 kanji of three UTF-8 bytes each.
    EXPECT_EQ(panel.getText().size(), 255u);
    std::string kanji;
    for (int i = 0; i < 128; ++i)
        kanji += "字";  // 256 bytes in the code page
    panel.setText(kanji.c_str());
    EXPECT_EQ(panel.getText(), kanji.substr(0, 127 * 3));
}

TEST(LogoPaint, OrangeBandWithStatusLedFollowingTheParentWidth)
{
    Canvas canvas;
    PW_LOGOPANEL logo(&canvas, 0, 100);
    logo.statusLed()->setState(1);
    QImage image = canvas.render();
    const QColor orange(253, 140, 2);
    EXPECT_EQ(at(image, 300, 36), orange);
    EXPECT_EQ(at(image, 595, 20), orange);
    EXPECT_EQ(at(image, 0, 0), QColor(255, 255, 255)) << "white outline";
    EXPECT_EQ(at(image, 300, 45), QColor(1, 2, 3)) << "40 pixels high";
    // The lamp centre is the band LED's origin (537, 10) plus (21, 10). State 1 is yellow, as in
    // the LED table.
    EXPECT_EQ(at(image, 537 + 21, 10 + 10), QColor(255, 255, 0)) << "status LED lamp";
    int black = 0;
    for (int x = 10; x < 200; ++x)
        for (int y = 10; y < 32; ++y)
            black += at(image, x, y) == QColor(0, 0, 0);
    EXPECT_GT(black, 50) << "the title is drawn in black";

    // The band follows a wider parent; the LED keeps its place.
    canvas.resize(700, 130);
    // onParentResize is called by hand after the resize. The checks below expect the band to span
    // the new 700-pixel width while the LED stays at x 537.
    logo.onParentResize();
    image = canvas.render();
    EXPECT_EQ(logo.geometry(), QRect(0, 0, 700, 40));
    EXPECT_EQ(at(image, 690, 36), orange);
    EXPECT_EQ(at(image, 537 + 21, 10 + 10), QColor(255, 255, 0));
}

}  // namespace
