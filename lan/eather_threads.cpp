/*
 * Starts and stops the three workers of an EATHER. startThreads clears the adjust cache, registers
 * the object and reads the peer address, then starts receive, send and ping in that order.
 * stopThreads raises all three stop flags, joins every joinable thread, closes the adapter and
 * unregisters.
 */
#include "lan/eather.h"

#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "rewrite/adjust_cache.h"

#include <system_error>

namespace {

void receiveEntry(EATHER* eather)
{
    platform::debugLog("受信スレッド開始 \n");
    eather->executeReciev();
    platform::debugLog("受信スレッド終了\n");
}

void sendEntry(EATHER* eather)
{
    platform::debugLog("送信スレッド開始 \n");
    eather->executeSend();
    platform::debugLog("送信スレッド終了 \n");
}

void pingEntry(EATHER* eather)
{
    platform::debugLog("PINGスレッド開始 \n");
    eather->executePing();
    platform::debugLog("PINGスレッド終了 \n");
}

}  // namespace

bool EATHER::threadsExist() const
{
    return recvThread.joinable() || sendThread.joinable() || pingThread.joinable();
}

bool EATHER::startOneThread(std::thread& handle, std::atomic<int>& stop, std::atomic<int>& running,
                            void (*entry)(EATHER*), const char* creationFailed,
                            const char* created, const char* notRunning)
{
    // Cleared before the thread exists, so a flag left at 1 by an earlier stopThreads cannot end
    // the new worker at once.
    stop = 0;
    try {
        handle = std::thread(entry, this);
    } catch (const std::system_error&) {
        platform::debugLog("%s", creationFailed);
        return false;
    }
    // Waits at most 20 × 50 ms, about one second, for the worker to report; true is returned
    // either way, only the log line differs.
    for (int poll = 0; poll < 20 && running != 1; ++poll)
        platform::sleepMs(50);
    platform::debugLog("%s", running == 1 ? created : notRunning);
    return true;
}

void EATHER::startThreads()
{
    adjustCache->clearAll();
    if (hooks.setEatherObject)
        hooks.setEatherObject(this);
    if (hooks.peerAddress)
        peerAddress = hooks.peerAddress();
    peerFramePolicy.reset();

    // A thread that cannot be created leaves the later ones unstarted.
    if (!startOneThread(recvThread, recvStop, recvRunning, receiveEntry, "受信スレッド作成失敗\n",
                        "受信スレッドを作成しました\n", "受信スレッド作成に失敗しました\n"))
        return;
    if (!startOneThread(sendThread, sendStop, sendRunning, sendEntry, "送信スレッド作成失敗\n",
                        "送信スレッドを作成しました\n", "送信スレッド作成に失敗しました\n"))
        return;
    startOneThread(pingThread, pingStop, pingRunning, pingEntry, "PINGスレッド作成失敗\n",
                   "PINGスレッドを作成しました\n", "PINGスレッド作成に失敗しました\n");
}

void EATHER::stopThreads()
{
    // The order is written before it is given: a worker that sees its flag at
    // once logs its end, and that line must not come before the order.
    platform::debugLog("スレッド終了を指示\n");
    recvStop = 1;
    sendStop = 1;
    pingStop = 1;
    // Called after the flags are raised, so the ping worker finds pingStop already 1 when it
    // wakes.
    wakePingSocket();
    for (std::thread* handle : {&recvThread, &sendThread, &pingThread})
        if (handle->joinable())
            handle->join();
    // Only after every join: no worker can still be reading the capture handle when it closes.
    closeAdapter();
    if (hooks.resetEatherObject)
        hooks.resetEatherObject();
    platform::debugLog("スレッド終了を検知しました\n");
}
