#pragma once
// CONTRACT (written before the implementation): the owner of app/ and widgets/
// implements the widget classes; the models reach the main window's widgets by
// their role through mainWidgets(). Members are null until the window exists.
//
// Operations the other subsystems use:
//   PW_BUTTON::setText(const char*)
//   PW_LED::setState(int)                      (safe from any thread)
//   PW_LEDPANEL::setText(const char*), setColor(int)
//   PW_MESSAGEPANEL::showWarning/showNotice/setStatus(const char*)
//   PW_TEXTENTRY::getText() -> const char*, setText(const char*), enable(), disable()

class PW_BUTTON;
class PW_LED;
class PW_LABEL;
class PW_LEDPANEL;
class PW_MESSAGEPANEL;
class PW_LOGOPANEL;
class PW_TEXTENTRY;

struct MainWidgets {
    PW_LOGOPANEL* logoPanel = nullptr;
    PW_LED* statusLed = nullptr;
    PW_BUTTON* connectButton = nullptr;
    PW_LED* gateLed = nullptr;
    PW_BUTTON* destinationButton = nullptr;
    PW_LEDPANEL* destinationPanel = nullptr;
    PW_BUTTON* ipSetButton = nullptr;
    PW_TEXTENTRY* ipEntry = nullptr;
    PW_MESSAGEPANEL* messagePanel = nullptr;
    PW_BUTTON* optionButton = nullptr;
    PW_BUTTON* nicButton = nullptr;
    PW_LEDPANEL* adapterPanel = nullptr;
    PW_BUTTON* spellButton = nullptr;
    PW_TEXTENTRY* spellEntry = nullptr;
    PW_LABEL* pingLabel = nullptr;
    PW_LED* pingLed = nullptr;
};

MainWidgets& mainWidgets();
