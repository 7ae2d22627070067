#pragma once
// The stream's bytes through the XMPP server as an in-band bytestream
// (XEP-0047 data iqs, negotiated as the Jingle IBB transport), for when no
// UDP path exists. Slow (the server's limits), but it goes wherever the
// messenger can log in. Up to `window` bytes may wait for the far side's
// acknowledgement; a chunk it refuses or leaves unanswered fails the
// transport.
#include "messenger/xmpp/stanza_link.h"
#include "messenger/xmpp/stream_transport.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace messenger::xmpp {

constexpr const char* ibbNs = "http://jabber.org/protocol/ibb";

class IbbTransport final : public StreamTransport {
public:
    static constexpr size_t blockSize = 16384;
    static constexpr size_t window = 256 * 1024;
    static constexpr std::chrono::seconds answerTimeout{60};

    IbbTransport(StanzaLink& link, std::string peer, std::string sid, TransportEvents& events);
    ~IbbTransport() override;

    const std::string& sid() const { return sid_; }
    // The opener's side: asks the far side to open; up once it agrees.
    void open();
    // The other side: the far side's <open/> arrived; answers it and is up.
    void onOpen(xmpp_stanza_t* iq, xmpp_stanza_t* open);
    // A <data/> iq for this transport.
    void onData(xmpp_stanza_t* iq, xmpp_stanza_t* data);
    // A <close/> iq for this transport.
    void onClose(xmpp_stanza_t* iq);

    void send(Bytes bytes, std::function<void()> accepted) override;
    void close() override;

private:
    struct Waiting {
        Bytes bytes;
        std::function<void()> accepted;
    };
    void pump();
    void fail(const std::string& reason);

    StanzaLink& link_;
    const std::string peer_;
    const std::string sid_;
    TransportEvents* events_;  // null once closed
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool up_ = false;
    uint16_t sendSeq_ = 0;
    uint16_t receiveSeq_ = 0;
    size_t unanswered_ = 0;  // bytes sent, not yet acknowledged
    std::deque<Waiting> waiting_;
};

}  // namespace messenger::xmpp
