/*
 * Holds the adapter table and the capture handle of the LAN side. The constructor creates both
 * queues and the adjust cache, lists the adapters once and leaves the first one selected.
 * openSelectedAdapter copies that slot's address and netmask and opens it, and closeAdapter undoes
 * the open. The index getters return an empty text or 0 outside 0..adapterCount-1, so callers may
 * pass any index.
 */
#include "lan/eather.h"

#include "peerlink/packet_queue.h"
#include "platform/debug_log.h"
#include "platform/last_error.h"
#include "rewrite/adjust_cache.h"

#include <pcap.h>

#include <cstdio>
#include <cstring>

namespace {

// Whole frames, promiscuous, each frame handed over as it arrives. The handle
// does not block: on Linux a blocking read waits until a frame comes, however
// long that takes, so a quiet LAN would hold the receive thread forever.
// readFrame waits the read time-out itself.
pcap_t* openCapture(const char* deviceName, char* errorText)
{
    pcap_t* handle = pcap_create(deviceName, errorText);
    if (!handle)
        return nullptr;
    // Every pcap_set_ call must come before pcap_activate. A positive activate result is only a
    // warning and the handle is kept. Non-blocking mode is set on the activated handle, and the
    // 65535 snap length fits receiveFrame.
    if (pcap_set_snaplen(handle, 65535) != 0 || pcap_set_promisc(handle, 1) != 0
        || pcap_set_timeout(handle, EATHER::READ_TIMEOUT_MS) != 0 || pcap_set_immediate_mode(handle, 1) != 0
        || pcap_activate(handle) < 0 || pcap_setnonblock(handle, 1, errorText) != 0) {
        // The text of pcap_geterr belongs to the handle, so it is copied before the handle is
        // closed.
        std::snprintf(errorText, PCAP_ERRBUF_SIZE, "%s", pcap_geterr(handle));
        pcap_close(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace

EATHER::EATHER()
{
    std::memset(receiveFrame, 0, sizeof receiveFrame);
    std::memset(sendRecord, 0, sizeof sendRecord);
    std::memset(captureErrorText, 0, sizeof captureErrorText);
    downstreamQue = new PW_PACKETQUE;
    upstreamQue = new PW_PACKETQUE;

    // On failure the count is reset, so every getter and openSelectedAdapter see no adapters.
    if (!EnumAdapter()) {
        adapterCount = 0;
        platform::debugLog("WINPCAP EnumAdapter Error\n");
    } else if (adapterCount > 1) {
        platform::debugLog("Effective adapter is max=%d\n", adapterCount);
    }
    selectedAdapter = 0;
    adjustCache = new ADJUST_CACHE;
}

EATHER::~EATHER()
{
    // stopThreads closes the adapter itself after joining, so only one of the two closes runs.
    if (threadsExist())
        stopThreads();
    else if (captureHandle)
        closeAdapter();
    delete adjustCache;
    delete upstreamQue;
    delete downstreamQue;
}

const char* EATHER::getAdapterDescription(int index) const
{
    return index >= 0 && index < adapterCount ? adapterDescription[index] : "";
}

const char* EATHER::getAdapterName(int index) const
{
    return index >= 0 && index < adapterCount ? adapterName[index] : "";
}

std::uint32_t EATHER::getAdapterAddress(int index) const
{
    return index >= 0 && index < adapterCount ? adapterAddress[index] : 0;
}

std::uint32_t EATHER::getAdapterNetmask(int index) const
{
    return index >= 0 && index < adapterCount ? adapterNetmask[index] : 0;
}

int EATHER::getSelectedAdapter() const
{
    return selectedAdapter;
}

int EATHER::nextAdapter()
{
    // Wraps round: with 3 adapters, 2 goes to 0; with none it stays 0.
    ++selectedAdapter;
    if (selectedAdapter >= adapterCount)
        selectedAdapter = 0;
    return selectedAdapter;
}

int EATHER::openSelectedAdapter()
{
    if (adapterCount == 0)
        return 0;
    // Taken before the open, so they hold the selected slot's values even when the open fails.
    ownAddress = adapterAddress[selectedAdapter];
    ownNetmask = adapterNetmask[selectedAdapter];
    return openAdapter(adapterName[selectedAdapter]);
}

int EATHER::openAdapter(const char* deviceName)
{
    if (captureHandle) {
        platform::setLastError(platform::ERROR_ALREADY_OPEN);
        return 0;
    }
    captureHandle = openCapture(deviceName, captureErrorText);
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_OPEN_ADAPTER);
        platform::debugLog("WINPCAP OPEN ERROR\n");
        return 0;
    }
    // A zero MAC replaces one left from an earlier adapter when the address cannot be read.
    if (!platform::adapterMac(deviceName, ownMac))
        ownMac = {};
    linkMtu = platform::adapterMtu(deviceName);
    otherHostsFrames = 0;
    loopbackFilter.install(deviceName);
    return 1;
}

int EATHER::closeAdapter()
{
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_NOT_OPEN);
        return 0;
    }
    // Frames the capture had no room for are lost to the GATE: worth a line.
    pcap_stat stats{};
    if (pcap_stats(captureHandle, &stats) == 0 && (stats.ps_drop != 0 || stats.ps_ifdrop != 0))
        platform::debugLog("EATHER: the capture dropped %u frames (%u at the adapter)\n", stats.ps_drop,
                           stats.ps_ifdrop);
    // The filter is removed before the handle closes, the reverse of openAdapter's order.
    loopbackFilter.remove();
    pcap_close(captureHandle);
    captureHandle = nullptr;
    return 1;
}
