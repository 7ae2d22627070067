#pragma once
#include <QColor>
#include <atomic>

#include "widgets/label.h"

// A small lamp: a black rounded bezel with a coloured rounded lamp inside.
// States 0 red, 1 yellow, 2 blue, 3 green; any other state leaves it unlit.
class PW_LED : public PW_LABEL {
public:
    PW_LED(QWidget* parent, int x, int y, int width, int height, int id);

    void onMessage(QEvent* event) override;

    // Safe from any thread: it only stores the state and posts a repaint to
    // the widget's own thread.
    void setState(int state);
    int getState() const { return state.load(); }

    static QColor lampColour(int state);

protected:
    void paintWidget(QPainter& painter) override;

private:
    std::atomic<int> state{0};
};
