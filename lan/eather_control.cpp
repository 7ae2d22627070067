#include "lan/eather.h"

#include "platform/debug_log.h"

EATHER_CONTROL::EATHER_CONTROL() : eather(new EATHER) {}

EATHER_CONTROL& EATHER_CONTROL::instance()
{
    // Lives until the process ends, like the EATHER it holds.
    static EATHER_CONTROL* control = new EATHER_CONTROL;
    return *control;
}

EATHER* EATHER_CONTROL::getEather()
{
    return eather;
}

void EATHER_CONTROL::setHooks(EATHER_HOOKS hooks)
{
    eather->hooks = std::move(hooks);
}

void EATHER_CONTROL::start()
{
    // A second start while the workers run keeps them and the open adapter:
    // new workers would race the old ones for the adapter and the queues.
    // Only the peer address is taken anew.
    if (eather->threadsExist()) {
        if (eather->hooks.peerAddress)
            eather->peerAddress = eather->hooks.peerAddress();
        platform::debugLog("EATHER: start while the threads run, kept them\n");
        return;
    }
    eather->openSelectedAdapter();
    eather->startThreads();
}

void EATHER_CONTROL::stop()
{
    eather->stopThreads();
}
