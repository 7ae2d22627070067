#pragma once
// A reliable, ordered byte pipe between two messengers for one stream: the
// direct or relayed UDP path of ice_transport.h, or the in-band bytestream
// through the server. The stream layer above frames, encrypts and
// authenticates what it sends (stream_cipher.h); a transport only carries
// bytes, in order, without loss or doubling, or fails.
//
// Every call is made on the thread whose Post the transport was made with,
// and every event arrives on it, never from inside a call.
#include "messenger/network.h"

#include <functional>
#include <string>

namespace messenger::xmpp {

class TransportEvents {
public:
    // The transport carries bytes from now on; `path` names the way for the
    // log ("direct", "relayed", "server").
    virtual void onTransportUp(const std::string& path) = 0;
    // Bytes from the far side, in order.
    virtual void onTransportBytes(const Bytes& bytes) = 0;
    // No path, the far side vanished or reset, or the transport broke: no
    // byte will come or go any more. `reason` is for the log.
    virtual void onTransportFailed(const std::string& reason) = 0;

protected:
    ~TransportEvents() = default;
};

class StreamTransport {
public:
    virtual ~StreamTransport() = default;
    // Queues bytes for the far side (also before the transport is up);
    // `accepted` runs once all of them are inside the transport's send
    // window, which holds at least 256 KB in flight.
    virtual void send(Bytes bytes, std::function<void()> accepted) = 0;
    // Ends the transport; no event and no `accepted` comes after this.
    virtual void close() = 0;
};

}  // namespace messenger::xmpp
