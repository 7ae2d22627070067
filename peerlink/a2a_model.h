#pragma once
// CONTRACT (written before the implementation): the owner of the peer link
// implements PW_A2AMODEL; the Skype model, the system object and the LAN
// bridge rely on these members.
#include "skypelink/skype_com_user.h"
#include "widgets/button_listener.h"

class EATHER;

class PW_A2AMODEL : public PW_SKYPECOMUSER, public PW_BUTTON_LISTENER {
public:
    static PW_A2AMODEL& instance();

    void onAttachStatus(int status) override;
    void onApplication(const char* text) override;
    void onButton(int id) override;

    void connectStream(const char* user);
    void disconnectStream();
    void userStatusChanged();
    void setEatherObject(EATHER* eather);
    void resetEatherObject();

    int spellSet = 0;
    // 0 no application yet, 1 application created, 2 stream open (GATE open).
    int linkState = 0;
};
