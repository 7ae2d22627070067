#pragma once
#include <vector>

// Control identifiers of the main window's buttons, as listeners see them.
enum ButtonId {
    ID_DESTINATION = 1,
    ID_CONNECT = 2,
    ID_IPSET = 3,
    ID_OPTION = 4,
    ID_NIC = 5,
    ID_SPELL = 6,
};

class PW_BUTTON_LISTENER {
public:
    virtual void onButton(int eventCode) { (void)eventCode; }

protected:
    ~PW_BUTTON_LISTENER() = default;
};

// Every click reaches every registered listener, in registration order.
namespace ButtonListenerRegistry {
void registerListener(PW_BUTTON_LISTENER* listener);
void dispatchButton(int id);
}
