#include "lan/eather.h"

#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "platform/debug_log.h"
#include "platform/last_error.h"
#include "platform/sleep.h"
#include "rewrite/frame_dump.h"
#include "rewrite/frame_rewrite.h"

#include <pcap.h>

#include <cstring>
#include <thread>

namespace {

constexpr int PASS_RECORDS = 50;
constexpr unsigned PASS_PAUSE_MS = 20;
constexpr int SEND_TRIES = 5;
constexpr unsigned SEND_RETRY_MS = 10;

}  // namespace

int EATHER::Send(const std::uint8_t* frame, unsigned length)
{
    if (!captureHandle) {
        platform::setLastError(platform::ERROR_NOT_OPEN);
        platform::debugLog("EATHER:Send() not opened\n");
        return 0;
    }
    for (int attempt = 0; attempt < SEND_TRIES; ++attempt) {
        if (pcap_sendpacket(captureHandle, frame, static_cast<int>(length)) == 0) {
            std::this_thread::yield();
            return 1;
        }
        platform::debugLog("EATHER:Send() pcap_sendpacket() Error\n");
        dumpFrame(frame, length);
        platform::sleepMs(SEND_RETRY_MS);
    }
    return 0;
}

// Rewrites the frame of the record just taken from the downstream queue and
// writes it to the LAN.
void EATHER::sendTakenRecord()
{
    if (peerlink::recordType(sendRecord) != peerlink::RECORD_TYPE_FRAME) {
        platform::debugLog("PACKET TYPE ERROR\n");
        return;
    }
    // A header that claims more than a queue slot holds came from a corrupt
    // record: its frame would be read from beyond what was queued.
    if (peerlink::recordHeaderLength(sendRecord) != peerlink::RECORD_HEADER_LENGTH
        || peerlink::recordSize(sendRecord) > PW_PACKETQUE::SLOT_SIZE) {
        platform::debugLog("EATHER: record of bad length dropped\n");
        return;
    }
    sendLength = peerlink::recordDataLength(sendRecord);
    std::memset(frameWork, 0, sizeof frameWork);
    std::memcpy(frameWork, peerlink::recordFrame(sendRecord), sendLength);
    sendLength += rewriteDownstream(frameWork, sendLength, sizeof frameWork, peerAddress, ownAddress,
                                    ownNetmask, *adjustCache);
    peerFramePolicy.setAddresses(peerAddress, ownAddress, ownNetmask);
    if (!peerFramePolicy.admit(frameWork, sendLength))
        return;
    // A rewritten FTP text may have grown past the link, or the peer's link
    // may be larger than this one.
    downstreamSegmenter.setLinkMtu(linkMtu);
    if (!downstreamSegmenter.start(frameWork, sendLength)) {
        platform::debugLog("EATHER: frame of %u bytes longer than the link dropped (%s)\n", sendLength,
                           downstreamSegmenter.dropReason());
        return;
    }
    while (auto piece = downstreamSegmenter.next()) {
        if (Send(piece.data, static_cast<unsigned>(piece.length)) == 1)
            platform::debugLog("Thread:Send complete!len=%d\n", static_cast<int>(piece.length));
        else
            platform::debugLog("Thread:Send Fatal Error \n");
    }
}

void EATHER::executeSend()
{
    platform::debugLog("executeSend thred Start\n");
    sendRunning = 1;
    while (sendStop == 0) {
        for (int taken = 0; taken < PASS_RECORDS && downstreamQue->deque(sendRecord); ++taken)
            sendTakenRecord();
        platform::sleepMs(PASS_PAUSE_MS);
    }
    sendRunning = 0;
    platform::debugLog("Send-Thread end\n");
}
