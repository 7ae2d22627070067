#include "lan/eather.h"

#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "platform/debug_log.h"
#include "platform/last_error.h"
#include "platform/sleep.h"
#include "rewrite/adjust_cache.h"

#include <pcap.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int PASS_FRAMES = 50;
constexpr std::size_t PASS_BYTES = 20480;
constexpr unsigned PASS_PAUSE_MS = 20;
constexpr unsigned ROOM_WAIT_MS = 200;  // per captured frame

}  // namespace

int EATHER::readFrame()
{
    receiveLength = 0;
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_NOT_OPEN);
        return 0;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int result = pcap_next_ex(captureHandle, &header, &data);
    if (result == 0) {
        // Nothing waiting: give a frame the read time-out to arrive.
        pollfd readable{pcap_get_selectable_fd(captureHandle), POLLIN, 0};
        if (poll(&readable, 1, READ_TIMEOUT_MS) > 0)
            result = pcap_next_ex(captureHandle, &header, &data);
    }
    if (result < 0) {
        platform::setLastError(platform::ERROR_READ_FRAME);
        return 0;
    }
    if (result == 0)
        return 1;
    receiveLength = std::min<unsigned>(header->caplen, sizeof receiveFrame);
    std::memcpy(receiveFrame, data, receiveLength);
    return 1;
}

// Puts the frame just read into the upstream queue as frame records: one, or,
// for a frame longer than the link (a TSO or GRO super-frame), one per piece.
void EATHER::queueReceivedFrame()
{
    upstreamSegmenter.setLinkMtu(linkMtu);
    if (!upstreamSegmenter.start(receiveFrame, receiveLength)) {
        platform::debugLog("EATHER: frame of %u bytes longer than the link dropped (%s)\n", receiveLength,
                           upstreamSegmenter.dropReason());
        return;
    }
    unsigned waitedMs = 0;
    for (int pieces = 0; auto piece = upstreamSegmenter.next(); ++pieces) {
        // A super-frame makes dozens of records at once: give the peer link
        // time to drain the queue rather than have it refuse the rest.
        while (pieces > 0 && !upstreamQue->hasRoom() && recvStop == 0 && waitedMs < ROOM_WAIT_MS) {
            platform::sleepMs(1);
            ++waitedMs;
        }
        auto length = static_cast<std::uint16_t>(piece.length);
        peerlink::writeRecordHeader(recordBuild, peerlink::RECORD_TYPE_FRAME, length);
        std::memcpy(recordBuild + peerlink::RECORD_HEADER_LENGTH, piece.data, length);
        upstreamQue->enque(recordBuild, peerlink::RECORD_HEADER_LENGTH + length);
        platform::debugLog("UP PACKET!(len:%d):", static_cast<int>(length));
    }
}

void EATHER::executeReciev()
{
    platform::debugLog("executeReciev thred Start\n");
    recvRunning = 1;
    while (recvStop == 0) {
        if (upstreamQue->hasRoom()) {
            int frames = 0;
            std::size_t bytes = 0;
            // Frames that stay on the LAN do not count towards the pass; the
            // stop flag is looked at between reads so that a LAN busy with
            // other hosts' traffic cannot hold the pass open.
            while (frames < PASS_FRAMES && bytes < PASS_BYTES && recvStop == 0) {
                if (!readFrame()) {
                    platform::debugLog("Thread:Recv Fatal Error exit thread \n");
                    recvRunning = 0;
                    platform::debugLog("Recv-Thread end\n");
                    return;
                }
                if (receiveLength == 0)
                    break;
                if (forwardFilter() != 1)
                    continue;
                queueReceivedFrame();
                ++frames;
                bytes += peerlink::RECORD_HEADER_LENGTH + receiveLength;
            }
        } else {
            platform::debugLog("●●●●A2A QUE FULL●●●●\n");
        }
        adjustCache->ageEntries();
        platform::sleepMs(PASS_PAUSE_MS);
    }
    recvRunning = 0;
    platform::debugLog("Recv-Thread end\n");
}
