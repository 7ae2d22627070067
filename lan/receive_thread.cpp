#include "lan/eather.h"

#include "platform/debug_log.h"
#include "platform/sleep.h"

void EATHER::executeReciev()
{
    platform::debugLog("executeReciev thred Start\n");
    recvRunning = 1;
    while (recvStop == 0)
        platform::sleepMs(20);
    recvRunning = 0;
    platform::debugLog("Recv-Thread end\n");
}
