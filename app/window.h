#pragma once

class QWidget;

// The top-level window wrapper: a fixed-size window with caption, system menu
// and minimise button, without maximise button or sizing border.
class PW_WINDOW {
public:
    // Builds the window's widget; it plays the part of the window procedure.
    using Procedure = QWidget* (*)();

    PW_WINDOW(const char* caption, Procedure procedure);

    QWidget* create();
    // The client area's size; the window manager adds its frame around it.
    QWidget* createSized(int width, int height);
    void show();
    QWidget* handle() const { return window; }

private:
    const char* caption;
    Procedure procedure;
    QWidget* window = nullptr;
    int width = 0;
    int height = 0;
};
