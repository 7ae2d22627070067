/*
 * Holds the one shared table of the main window's widgets, created on first use.
 */
#include "app/main_widgets.h"

MainWidgets& mainWidgets()
{
    static MainWidgets widgets;
    return widgets;
}
