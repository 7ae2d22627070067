/*
 * Carries a stream's bytes as XEP-0047 data iqs sent through the StanzaLink. Either open() gets a
 * result or onOpen() answers the far side's request; both set up_ and start pump(), which drains
 * waiting_ into chunks. Every callback into TransportEvents is deferred through link_.later and
 * checks the shared alive_ flag, so none runs after close() or destruction. fail() detaches
 * events_ once and reports why; close() sends <close/> only while still up.
 */
#include "messenger/xmpp/ibb_transport.h"

#include "messenger/xmpp/stanza.h"

#include <algorithm>
#include <utility>

namespace messenger::xmpp {

IbbTransport::IbbTransport(StanzaLink& link, std::string peer, std::string sid, TransportEvents& events)
    : link_(link), peer_(std::move(peer)), sid_(std::move(sid)), events_(&events)
{
}

IbbTransport::~IbbTransport()
{
    close();
}

void IbbTransport::open()
{
    xmpp_stanza_t* iq = xmpp_iq_new(link_.context(), "set", nullptr);
    xmpp_stanza_t* open = element(link_.context(), "open", ibbNs);
    setAttribute(open, "sid", sid_);
    setAttribute(open, "block-size", std::to_string(blockSize));
    setAttribute(open, "stanza", "iq");
    adopt(iq, open);
    // The answer may come after close or destruction, so the handler tests the captured alive_
    // copy before touching this.
    link_.sendIq(iq, peer_, answerTimeout, [this, alive = alive_](xmpp_stanza_t* answer) {
        if (!*alive)
            return;
        if (!isResult(answer)) {
            fail("the far side did not open the in-band stream");
            return;
        }
        up_ = true;
        link_.later([this, alive] {
            if (*alive && events_)
                events_->onTransportUp("server");
        });
        pump();
    });
}

void IbbTransport::onOpen(xmpp_stanza_t* iq, xmpp_stanza_t*)
{
    // A second <open/> is refused rather than restarting the sequence counters of a running
    // stream.
    if (up_) {
        link_.reply(iq, "cancel", "conflict");
        return;
    }
    link_.reply(iq);
    up_ = true;
    link_.later([this, alive = alive_] {
        if (*alive && events_)
            events_->onTransportUp("server");
    });
    pump();
}

void IbbTransport::onData(xmpp_stanza_t* iq, xmpp_stanza_t* data)
{
    Bytes bytes;
    // seq must equal receiveSeq_ exactly; as a uint16_t it wraps from 65535 to 0, as XEP-0047
    // numbers it. Data before any open gets item-not-found instead of unexpected-request.
    if (!up_ || attribute(data, "seq") != std::to_string(receiveSeq_) || !base64Text(link_.context(), data, bytes)) {
        // A gap, a repeat or garbage: the stream cannot go on without losing
        // or doubling data.
        link_.reply(iq, "cancel", up_ ? "unexpected-request" : "item-not-found");
        fail("the in-band stream lost its order");
        return;
    }
    // Advances only for accepted data, so each expected seq is exactly one above the last taken.
    ++receiveSeq_;
    link_.reply(iq);
    link_.later([this, alive = alive_, bytes = std::move(bytes)] {
        if (*alive && events_)
            events_->onTransportBytes(bytes);
    });
}

void IbbTransport::onClose(xmpp_stanza_t* iq)
{
    link_.reply(iq);
    fail("the far side closed the in-band stream");
}

void IbbTransport::send(Bytes bytes, std::function<void()> accepted)
{
    waiting_.push_back({std::move(bytes), std::move(accepted)});
    pump();
}

// Sends what waits while the window has room, in chunks of up to blockSize;
// a send is accepted once its last byte is on its way.
void IbbTransport::pump()
{
    // The window counts bytes, and a chunk may start while below it: at 250000 unanswered, another
    // 16384 goes out, reaching 266384.
    while (up_ && events_ && !waiting_.empty() && unanswered_ < window) {
        Bytes chunk;
        std::vector<std::function<void()>> accepted;
        // Small sends share a chunk; a large one is split, and its accepted runs only with the
        // chunk holding its last byte. Sends of 10000 and 10000 give a chunk of 10000+6384, then
        // one of 3616.
        while (!waiting_.empty() && chunk.size() < blockSize) {
            Waiting& next = waiting_.front();
            const size_t take = std::min(blockSize - chunk.size(), next.bytes.size());
            chunk.append(next.bytes, 0, take);
            next.bytes.erase(0, take);
            if (!next.bytes.empty())
                break;
            if (next.accepted)
                accepted.push_back(std::move(next.accepted));
            waiting_.pop_front();
        }
        xmpp_stanza_t* iq = xmpp_iq_new(link_.context(), "set", nullptr);
        xmpp_stanza_t* data = element(link_.context(), "data", ibbNs);
        setAttribute(data, "sid", sid_);
        setAttribute(data, "seq", std::to_string(sendSeq_++));
        setBase64Text(link_.context(), data, chunk.data(), chunk.size());
        adopt(iq, data);
        unanswered_ += chunk.size();
        // The captured size is subtracted on the result, matching what was added for this chunk.
        link_.sendIq(iq, peer_, answerTimeout, [this, alive = alive_, size = chunk.size()](xmpp_stanza_t* answer) {
            if (!*alive)
                return;
            if (!isResult(answer)) {
                fail("the far side did not take in-band data");
                return;
            }
            unanswered_ -= size;
            pump();
        });
        for (auto& done : accepted)
            link_.later([alive = alive_, done = std::move(done)] {
                if (*alive)
                    done();
            });
    }
}

void IbbTransport::fail(const std::string& reason)
{
    if (!events_)
        return;
    // Clearing events_ makes later failures silent, so the reason is reported once; the lambda
    // keeps the pointer itself.
    TransportEvents* events = std::exchange(events_, nullptr);
    up_ = false;
    waiting_.clear();
    link_.later([alive = alive_, events, reason] {
        if (*alive)
            events->onTransportFailed(reason);
    });
}

void IbbTransport::close()
{
    // Clearing alive_ first stops every pending callback and makes a second close, such as the
    // destructor's, do nothing.
    if (!*alive_)
        return;
    *alive_ = false;
    // After a failure events_ is null, so no <close/> is sent; its answer is ignored.
    if (events_ && up_) {
        xmpp_stanza_t* iq = xmpp_iq_new(link_.context(), "set", nullptr);
        xmpp_stanza_t* close = element(link_.context(), "close", ibbNs);
        setAttribute(close, "sid", sid_);
        adopt(iq, close);
        link_.sendIq(iq, peer_, answerTimeout, [](xmpp_stanza_t*) {});
    }
    events_ = nullptr;
    waiting_.clear();
}

}  // namespace messenger::xmpp
