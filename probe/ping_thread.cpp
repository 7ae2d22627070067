#include "lan/eather.h"

#include "platform/debug_log.h"
#include "platform/sleep.h"

#include <sys/socket.h>
#include <unistd.h>

void EATHER::waitOrStop(unsigned milliseconds)
{
    for (unsigned step = 0; step < milliseconds / 100; ++step) {
        platform::sleepMs(100);
        if (pingStop != 0)
            return;
    }
}

void EATHER::setPingLed(int state)
{
    if (hooks.setPingLed)
        hooks.setPingLed(state);
}

void EATHER::wakePingSocket()
{
    std::lock_guard lock(pingSocketMutex);
    if (pingSocket >= 0)
        shutdown(pingSocket, SHUT_RDWR);
}

void EATHER::executePing()
{
    platform::sleepMs(500);
    platform::debugLog("executePing thred Start\n");
    pingRunning = 1;
    while (pingStop == 0)
        waitOrStop(100);
    pingRunning = 0;
    setPingLed(0);
    platform::debugLog("Ping-Thread end\n");
}
