#pragma once
#include "widgets/label.h"

class PW_LED;

// The orange title band across the top of the main window: title, version
// text, credit line, and the status LED. It follows the parent's width.
class PW_LOGOPANEL : public PW_LABEL {
public:
    PW_LOGOPANEL(QWidget* parent, int y, int id);

    void onMessage(QEvent* event) override;
    void onParentResize() override;

    QFont makeLogoFont(const char* face, int height);
    PW_LED* statusLed() const { return led; }

protected:
    void paintWidget(QPainter& painter) override;

private:
    const char* const title = "Corvane(prototype)";
    PW_LED* led = nullptr;
};
