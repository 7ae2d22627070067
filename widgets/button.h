#pragma once
#include <QPushButton>

// A plain push button of the main window. It knows nothing of its handlers:
// a click reaches every registered PW_BUTTON_LISTENER with the control id.
class PW_BUTTON : public QPushButton {
public:
    PW_BUTTON(QWidget* parent, int x, int y, int width, int height, int id, const char* caption);

    void moveToRect();
    void setText(const char* caption);
    int controlId() const { return id; }

private:
    int left, top, right, bottom;
    int id;
};
