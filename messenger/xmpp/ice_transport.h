#pragma once
// The direct or relayed path between two messengers: ICE (libnice, datagram
// mode) finds a pair of candidates through the NAT routers, with STUN for
// the routers' public addresses and TURN relays when no direct pair works;
// over the selected pair libnice's pseudo-TCP carries the stream, with send
// and receive buffers large enough for the GATE's rate at internet round
// trips.
//
// The agent runs on a GLib thread of its own; every call below may be made
// from the transport's owner thread and returns at once, and every event and
// callback comes back through the Post the transport was made with.
#include "messenger/network.h"
#include "messenger/xmpp/stream_transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace messenger::xmpp {

class GlibThread;

// One ICE candidate as the ICE-UDP transport element carries it.
struct IceCandidate {
    std::string foundation;
    int component = 1;
    std::string protocol = "udp";
    uint32_t priority = 0;
    std::string ip;
    int port = 0;
    std::string type;  // host, srflx, prflx or relay
    std::string relAddr;  // srflx and relay: the base address
    int relPort = 0;
};

// What one side tells the other: its credentials and candidates.
struct IceDescription {
    std::string ufrag;
    std::string pwd;
    std::vector<IceCandidate> candidates;
};

class IceTransport final : public StreamTransport {
public:
    // The controlling agent is the side that opened the stream. `addresses`:
    // the own addresses host candidates may have (empty: every interface's
    // but loopback).
    IceTransport(bool controlling, const std::vector<IceServer>& servers,
                 const std::vector<std::string>& addresses, Post post, TransportEvents& events);
    ~IceTransport() override;  // close()

    // Gathers the local candidates (host, server reflexive, relayed); `done`
    // gets them once gathering has ended, or onTransportFailed follows when
    // there are none.
    void gather(std::function<void(IceDescription)> done);
    // Starts the connectivity checks against the far side's description;
    // onTransportUp or onTransportFailed follows.
    void connect(const IceDescription& remote);

    void send(Bytes bytes, std::function<void()> accepted) override;
    void close() override;

private:
    struct Agent;  // its libnice and pseudo-TCP parts live on the GLib thread
    std::unique_ptr<GlibThread> thread_;
    std::shared_ptr<Agent> agent_;
};

}  // namespace messenger::xmpp
