#include "lan/eather.h"

#include "platform/debug_log.h"
#include "platform/sleep.h"

void EATHER::executeSend()
{
    platform::debugLog("executeSend thred Start\n");
    sendRunning = 1;
    while (sendStop == 0)
        platform::sleepMs(20);
    sendRunning = 0;
    platform::debugLog("Send-Thread end\n");
}
