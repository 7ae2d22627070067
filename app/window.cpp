/*
 * Creates a top-level window from a factory procedure, with its caption, fixed title-bar buttons
 * and, optionally, a fixed size. create() must run before show() or handle() is used.
 */
#include "app/window.h"

#include <QWidget>

PW_WINDOW::PW_WINDOW(const char* caption, Procedure procedure) : caption(caption), procedure(procedure) {}

QWidget* PW_WINDOW::create()
{
    window = procedure();
    window->setWindowTitle(QString::fromUtf8(caption));
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint);
    // Without a positive width and height the window keeps whatever size the procedure gave it.
    if (width > 0 && height > 0)
        window->setFixedSize(width, height);
    return window;
}

QWidget* PW_WINDOW::createSized(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    return create();
}

// Needs create() or createSized() to have run first.
void PW_WINDOW::show()
{
    window->show();
    window->update();
}
