// Stands in for corvane with the GATE open: starts corvane-bridge on lan0
// through EATHER_CONTROL, as the window does, and waits to be killed.
#include "lan/eather.h"

#include <unistd.h>

#include <cstring>

int main()
{
    EATHER_CONTROL& control = EATHER_CONTROL::instance();
    EATHER* eather = control.getEather();
    while (std::strcmp(eather->getAdapterName(eather->getSelectedAdapter()), "lan0") != 0)
        if (eather->nextAdapter() == 0)
            return 2;
    EATHER_HOOKS hooks;
    hooks.peerAddress = [] { return 0xc801a8c0u; };  // 192.168.1.200
    control.setHooks(hooks);
    control.start();
    for (;;)
        pause();
}
