#include "lan/bridge_process.h"
#include "lan/eather.h"

#include "platform/debug_log.h"

EATHER_CONTROL::EATHER_CONTROL() : eather(new EATHER), bridge(new BridgeProcess) {}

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

bool EATHER_CONTROL::running() const
{
    return bridge->running();
}

void EATHER_CONTROL::start()
{
    // A second start while the workers run keeps them and the open adapter:
    // new workers would race the old ones for the adapter and the queues.
    // Only the peer address is taken anew.
    if (bridge->running()) {
        if (eather->hooks.peerAddress) {
            eather->peerAddress = eather->hooks.peerAddress();
            bridge->sendPeerAddress(eather->peerAddress);
        }
        platform::debugLog("EATHER: start while the threads run, kept them\n");
        return;
    }
    // The adapter's address may have changed since it was listed (DHCP).
    eather->listAdaptersAgain();
    const int selected = eather->getSelectedAdapter();
    eather->ownAddress = eather->getAdapterAddress(selected);
    eather->ownNetmask = eather->getAdapterNetmask(selected);
    if (eather->hooks.peerAddress)
        eather->peerAddress = eather->hooks.peerAddress();
    if (!bridge->start(*eather) && eather->hooks.bridgeLost)
        eather->hooks.bridgeLost();
}

void EATHER_CONTROL::stop()
{
    bridge->stop();
}
