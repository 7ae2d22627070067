#pragma once
// CONTRACT (written before the implementation): the owner of app/ implements
// PW_SYSTEM and PW_SOUNDPLAYER; the models rely on these members.
#include <string>

#include "widgets/button_listener.h"

class EATHER;
class PW_WINDOW;

enum SystemState { SYS_DETACHED = 0, SYS_WAITING = 1, SYS_ATTACHED = 2, SYS_GATE_OPEN = 3 };

// An adapter description as the adapter panel shows it: whole up to 54
// code-page-932 bytes, otherwise its first 52 and two full stops.
std::string adapterPanelText(const char* description);

class PW_SYSTEM : public PW_BUTTON_LISTENER {
public:
    static PW_SYSTEM& instance();
    void setWindow(PW_WINDOW* window);
    void setAdapterList(EATHER* eather);
    void updateState();
    int isGateOpen() const;
    // The system state, SYS_DETACHED to SYS_GATE_OPEN.
    int state() const;
    void showWarning(const char* text);
    void showNotice(const char* text);
    void setStatus(const char* text);
    void showAdapter();
    void onButton(int id) override;
};
