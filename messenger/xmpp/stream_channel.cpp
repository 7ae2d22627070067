/*
 * Seals each outgoing piece, datagram or end with the stream cipher, frames it, and hands it to
 * the current transport or queues it until that transport reports up. Incoming bytes go through
 * the record reader; the first record is taken as the far side's header, and the rest are opened
 * and dispatched to the handlers. The order the code needs is start before sending, then use to
 * attach a transport made with transportEvents.
 */
#include "messenger/xmpp/stream_channel.h"

#include <utility>
#include <vector>

namespace messenger::xmpp {

StreamChannel::StreamChannel(Handlers handlers) : handlers_(std::move(handlers)) {}

StreamChannel::~StreamChannel()
{
    if (transport_)
        transport_->close();
}

bool StreamChannel::start(const std::string& peerKey, bool initiator)
{
    if (!cipher_.start(peerKey, initiator))
        return false;
    // The header goes to the front of the queue so the far side reads it before any record queued
    // ahead of it.
    waiting_.push_front({frameRecord(cipher_.header()), nullptr});
    return true;
}

void StreamChannel::use(std::unique_ptr<StreamTransport> transport)
{
    if (transport_)
        transport_->close();
    transport_ = std::move(transport);
    // Records sent from now on wait until the new transport reports up.
    up_ = false;
}

void StreamChannel::sendPiece(const Bytes& piece, std::function<void()> accepted)
{
    sendRecord('P', piece, std::move(accepted));
}

void StreamChannel::sendDatagram(const Bytes& datagram)
{
    sendRecord('D', datagram, nullptr);
}

void StreamChannel::sendEnd()
{
    sendRecord('E', {}, nullptr);
}

void StreamChannel::sendRecord(char kind, const Bytes& payload, std::function<void()> accepted)
{
    Bytes plain;
    plain.reserve(payload.size() + 1);
    plain.push_back(kind);
    plain += payload;
    Bytes record = frameRecord(cipher_.seal(plain));
    if (up_)
        transport_->send(std::move(record), std::move(accepted));
    else
        waiting_.push_back({std::move(record), std::move(accepted)});
}

void StreamChannel::onTransportUp(const std::string& path)
{
    up_ = true;
    // up_ is set first and the queue is taken out whole, so the waiting records go in their order
    // and later sends pass straight through.
    for (Waiting& waiting : std::exchange(waiting_, {}))
        transport_->send(std::move(waiting.record), std::move(waiting.accepted));
    handlers_.up(path);
}

void StreamChannel::onTransportBytes(const Bytes& bytes)
{
    if (broken_)
        return;
    std::vector<Bytes> records;
    bool whole = reader_.append(bytes, records);
    for (const Bytes& record : records) {
        if (!headerTaken_) {
            whole = whole && cipher_.takeHeader(record);
            headerTaken_ = true;
            if (!whole)
                break;
            continue;
        }
        std::optional<Bytes> plain = cipher_.open(record);
        if (!plain || plain->empty()) {
            whole = false;
            break;
        }
        const char kind = (*plain)[0];
        Bytes payload = plain->substr(1);
        if (kind == 'P')
            handlers_.piece(std::move(payload));
        else if (kind == 'D')
            handlers_.datagram(std::move(payload));
        else if (kind == 'E') {
            // After an end, the rest of this batch is dropped.
            handlers_.end();
            return;
        }
        // Another kind is from a newer peer; it is authentic, so skip it.
    }
    if (!whole) {
        broken_ = true;
        handlers_.broken("a record failed authentication", true);
    }
}

void StreamChannel::onTransportFailed(const std::string& reason)
{
    up_ = false;
    if (!broken_)
        handlers_.broken(reason, false);
}

}  // namespace messenger::xmpp
