// The 10 ms send tick that drains the upstream queue into the stream, and the
// delivery of what the peer sent into the downstream queue.
#include <cstdio>
#include <cstring>

#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "peerlink/batch.h"
#include "peerlink/hex_codec.h"
#include "peerlink/packet_queue.h"
#include "platform/debug_log.h"
#include "skypelink/skype_com.h"

namespace {

constexpr int kPollTicks = 3000;        // connectable poll while the GATE is closed
constexpr int kKeepAliveTicks = 1200;   // idle ticks before a keep-alive
constexpr std::size_t kDatagramBelow = 500;
constexpr std::size_t kWriteBound = 65534;
constexpr std::size_t kDatagramBound = 1400;
constexpr std::size_t kCommandOverhead = 37;

}  // namespace

void PW_A2AMODEL::sendTick()
{
    // A command waits for the messenger in the event loop, where the timer
    // fires again: that tick is skipped rather than run inside this one.
    if (ticking)
        return;
    ticking = true;
    paceTick();
    ticking = false;
    // A piece announced while the tick's command waited is read now.
    if (readAgain)
        readStream();
}

void PW_A2AMODEL::paceTick()
{
    if (!eatherObject) {
        if (++pollCounter > kPollTicks) {
            pollCounter = 0;
            queryConnectable();
        }
        return;
    }
    PW_PACKETQUE& upstream = *eatherObject->upstreamQue;
    if (sendReady == 1) {
        int count = 0;
        std::size_t length =
            peerlink::buildBatch(upstream, batchBuffer.get(), kBatchBufferSize, count);
        if (length > 0) {
            sendWrite(length, batchBuffer.get());
            platform::debugLog("A2AMODEL:Send A2A packet deque count=%d,total_len=%d\n", count,
                               static_cast<int>(length));
            return;
        }
    } else {
        // A WRITE is outstanding: small records overtake it one by one; a
        // large one at the head waits, and so does everything behind it.
        // The messenger may confirm the WRITE while a datagram is being sent;
        // the rest then waits for the next tick's batch, since another
        // datagram would clear the ready state and no SENDING would restore it.
        for (int i = 0; i < peerlink::BATCH_MAX_RECORDS && sendReady != 1; ++i) {
            std::size_t size = upstream.headSize();
            if (size == 0 || size >= kDatagramBelow || !upstream.deque(batchBuffer.get()))
                break;
            sendDatagram(peerlink::recordSize(batchBuffer.get()), batchBuffer.get());
        }
    }

    if (linkState != 2) {
        keepAliveCounter = 0;
        return;
    }
    if (sendReady != 1)
        return;
    if (keepAliveCounter < kKeepAliveTicks) {
        ++keepAliveCounter;
        return;
    }
    sendWrite(peerlink::buildKeepAlive(keepAliveBuffer), keepAliveBuffer);
    keepAliveCounter = 0;
}

void PW_A2AMODEL::sendWrite(std::size_t count, const unsigned char* bytes)
{
    sendData("WRITE", kWriteBound, count, bytes);
}

void PW_A2AMODEL::sendDatagram(std::size_t count, const unsigned char* bytes)
{
    sendData("DATAGRAM", kDatagramBound, count, bytes);
}

void PW_A2AMODEL::sendData(const char* verb, std::size_t bound, std::size_t count,
                           const unsigned char* bytes)
{
    peerlink::hexEncode(bytes, count, hexBuffer.get());
    std::size_t length = 2 * count + std::strlen(appName) + std::strlen(dest) + kCommandOverhead;
    if (length > bound) {
        platform::debugLog("A2AMODEL:%s too long, not sent:len=%d\n", verb,
                           static_cast<int>(length));
        return;
    }
    std::snprintf(commandBuffer.get(), kCommandBufferSize, "ALTER APPLICATION %s %s %s:%d %s",
                  appName, verb, dest, streamId, hexBuffer.get());
    // Cleared before the send: the SENDING that ends this command may arrive
    // while it is being sent. A command the messenger never took leaves no
    // SENDING to wait for, so the state before it returns.
    int readyBefore = sendReady;
    sendReady = 0;
    if (!PW_SKYPECOM::instance().sendCommand(commandBuffer.get()))
        sendReady = readyBefore;
}

void PW_A2AMODEL::deliverBatch(const char* hex)
{
    std::size_t length = peerlink::hexDecode(hex, std::strlen(hex), decodeBuffer.get(),
                                             kDecodeBufferSize);
    platform::debugLog("A2AMODEL RECV count=%d",
                       peerlink::batchRecordCount(decodeBuffer.get(), length));
    peerlink::walkBatch(decodeBuffer.get(), length,
                        [this](const std::uint8_t* record, std::size_t size) {
                            deliverRecord(record, size, false);
                        });
}

void PW_A2AMODEL::deliverDatagram(const char* hex)
{
    std::size_t length = peerlink::hexDecode(hex, std::strlen(hex), decodeBuffer.get(),
                                             kDecodeBufferSize);
    if (std::size_t size = peerlink::recordSizeAt(decodeBuffer.get(), length, 0))
        deliverRecord(decodeBuffer.get(), size, true);
}

void PW_A2AMODEL::deliverRecord(const unsigned char* record, std::size_t size, bool datagram)
{
    const char* via = datagram ? "(DATAGRAM)" : "";
    switch (peerlink::recordType(record)) {
    case peerlink::RECORD_TYPE_NULL:
        platform::debugLog("receive NULL packet%s !\n", via);
        break;
    case peerlink::RECORD_TYPE_FRAME:
        // Records that arrive while the bridge is stopped are dropped.
        if (!eatherObject)
            break;
        if (eatherObject->downstreamQue->hasRoom()) {
            eatherObject->downstreamQue->enque(record, size);
            platform::debugLog("QUEING EATHERSENDQUE%s!\n", via);
        } else {
            platform::debugLog("A2AModel:eatherSendQue Full%s!\n", via);
        }
        break;
    default:
        break;
    }
}
