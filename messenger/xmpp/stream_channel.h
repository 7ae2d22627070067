#pragma once
// One stream's records between the two messengers, over whichever transport
// the negotiation settled on. Every record is sealed by the stream's cipher
// and framed as in stream_records.h; the first framed record of each
// direction is the cipher's header. Inside a sealed record the first byte
// tells what it holds:
//
//   'P' piece     one WRITE of the stream, as the client wrote it
//   'D' datagram  one datagram of the stream
//   'E' end       the sender closed the stream; nothing follows
//
// Records written before a transport is up wait here, so that a transport
// which never came up (ICE without a path) loses nothing when another takes
// its place.
#include "messenger/xmpp/stream_cipher.h"
#include "messenger/xmpp/stream_records.h"
#include "messenger/xmpp/stream_transport.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace messenger::xmpp {

class StreamChannel final : private TransportEvents {
public:
    struct Handlers {
        std::function<void(const std::string& path)> up;
        std::function<void(Bytes piece)> piece;
        std::function<void(Bytes datagram)> datagram;
        std::function<void()> end;
        // The transport failed, or a record failed to open (`tampered`).
    // None of these may destroy the channel from inside the call.
        std::function<void(const std::string& reason, bool tampered)> broken;
    };

    explicit StreamChannel(Handlers handlers);
    ~StreamChannel();

    // What a transport made for this channel reports to.
    TransportEvents& transportEvents() { return *this; }
    const std::string& publicKey() const { return cipher_.publicKey(); }
    // Derives the keys from the far side's public key; false for a bad key.
    bool start(const std::string& peerKey, bool initiator);

    // Hands the stream to a new transport (the old one is closed); what
    // waits goes once it is up.
    void use(std::unique_ptr<StreamTransport> transport);
    StreamTransport* transport() const { return transport_.get(); }
    bool isUp() const { return up_; }

    // `accepted` once the transport has taken the piece into its window.
    void sendPiece(const Bytes& piece, std::function<void()> accepted);
    void sendDatagram(const Bytes& datagram);
    void sendEnd();

private:
    struct Waiting {
        Bytes record;
        std::function<void()> accepted;
    };
    void sendRecord(char kind, const Bytes& payload, std::function<void()> accepted);
    void onTransportUp(const std::string& path) override;
    void onTransportBytes(const Bytes& bytes) override;
    void onTransportFailed(const std::string& reason) override;

    Handlers handlers_;
    StreamCipher cipher_;
    std::unique_ptr<StreamTransport> transport_;
    bool up_ = false;
    bool broken_ = false;
    bool headerTaken_ = false;
    RecordReader reader_;
    std::deque<Waiting> waiting_;
};

}  // namespace messenger::xmpp
