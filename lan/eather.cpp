#include "lan/eather.h"

#include "platform/debug_log.h"
#include "platform/last_error.h"

#include <pcap.h>

#include <cstring>

EATHER::EATHER()
{
    std::memset(receiveFrame, 0, sizeof receiveFrame);
    std::memset(sendRecord, 0, sizeof sendRecord);
    std::memset(captureErrorText, 0, sizeof captureErrorText);

    if (!EnumAdapter()) {
        adapterCount = 0;
        platform::debugLog("WINPCAP EnumAdapter Error\n");
    } else if (adapterCount > 1) {
        platform::debugLog("Effective adapter is max=%d\n", adapterCount);
    }
    selectedAdapter = 0;
}

EATHER::~EATHER()
{
    if (threadsExist())
        stopThreads();
    else if (captureHandle)
        closeAdapter();
}

const char* EATHER::getAdapterDescription(int index) const
{
    return index >= 0 && index < adapterCount ? adapterDescription[index] : "";
}

const char* EATHER::getAdapterName(int index) const
{
    return index >= 0 && index < adapterCount ? adapterName[index] : "";
}

int EATHER::getSelectedAdapter() const
{
    return selectedAdapter;
}

int EATHER::nextAdapter()
{
    ++selectedAdapter;
    if (selectedAdapter >= adapterCount)
        selectedAdapter = 0;
    return selectedAdapter;
}

int EATHER::openSelectedAdapter()
{
    if (adapterCount == 0)
        return 0;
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
    captureHandle = pcap_open_live(deviceName, 65535, 1, 20, captureErrorText);
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_OPEN_ADAPTER);
        platform::debugLog("WINPCAP OPEN ERROR\n");
        return 0;
    }
    loopbackFilter.install(deviceName);
    return 1;
}

int EATHER::closeAdapter()
{
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_NOT_OPEN);
        return 0;
    }
    loopbackFilter.remove();
    pcap_close(captureHandle);
    captureHandle = nullptr;
    return 1;
}
