#include "messenger/xmpp/ice_transport.h"

#include "messenger/xmpp/glib_thread.h"

#include <agent.h>
#include <pseudotcp.h>

#include <gio/gio.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace messenger::xmpp {

namespace {

constexpr guint component = 1;
// What each direction of the pseudo-TCP holds: the GATE's pacing ceiling
// (about 1 MB/s) needs 200 kB in flight over a 200 ms round trip. Much more
// only makes the bursts of its slow start longer than a UDP socket's
// receive buffer holds, and its recovery from many losses in one window is
// slow.
constexpr guint bufferBytes = 256 * 1024;
// What the agent's sockets ask of the kernel for arriving datagrams; it
// grants up to net.core.rmem_max (Debian: 208 KiB, doubled for overhead).
constexpr int socketReceiveBytes = 4 * 1024 * 1024;
// The segment size libnice's own reliable mode uses: with UDP, IP and a TURN
// relay's headers it stays inside an Ethernet MTU.
constexpr guint16 segmentBytes = 1400;
constexpr size_t readBytes = 64 * 1024;

const char* typeName(NiceCandidateType type)
{
    switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "host";
}

bool typeOf(const std::string& name, NiceCandidateType& type)
{
    for (auto candidate : {NICE_CANDIDATE_TYPE_HOST, NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE,
                           NICE_CANDIDATE_TYPE_PEER_REFLEXIVE, NICE_CANDIDATE_TYPE_RELAYED}) {
        if (name == typeName(candidate)) {
            type = candidate;
            return true;
        }
    }
    return false;
}

std::string addressText(const NiceAddress& address)
{
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&address, text);
    return text;
}

// libnice takes servers by address: a name is looked up here, on the GLib
// thread. Empty when it has no address.
std::string numericAddress(const std::string& host)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    char text[NI_MAXHOST] = "";
    getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(found);
    return text;
}

// A candidate of the far side, or null when it names nothing usable.
NiceCandidate* niceCandidate(const IceCandidate& candidate, guint stream)
{
    NiceCandidateType type;
    if (candidate.component != static_cast<int>(component) || candidate.protocol != "udp"
        || !typeOf(candidate.type, type) || candidate.port <= 0 || candidate.port > 65535
        || candidate.foundation.empty() || candidate.foundation.size() >= NICE_CANDIDATE_MAX_FOUNDATION)
        return nullptr;
    NiceCandidate* nice = nice_candidate_new(type);
    nice->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    nice->stream_id = stream;
    nice->component_id = component;
    nice->priority = candidate.priority;
    g_strlcpy(nice->foundation, candidate.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
    if (!nice_address_set_from_string(&nice->addr, candidate.ip.c_str())) {
        nice_candidate_free(nice);
        return nullptr;
    }
    nice_address_set_port(&nice->addr, candidate.port);
    if (!candidate.relAddr.empty() && nice_address_set_from_string(&nice->base_addr, candidate.relAddr.c_str()))
        nice_address_set_port(&nice->base_addr, candidate.relPort);
    return nice;
}

}  // namespace

// The owner thread sets `events` and `post` and clears both on close; the
// rest belongs to the GLib thread.
struct IceTransport::Agent : std::enable_shared_from_this<Agent> {
    TransportEvents* events = nullptr;
    std::mutex postMutex;
    Post post;

    GMainContext* context = nullptr;
    NiceAgent* nice = nullptr;
    guint stream = 0;
    PseudoTcpSocket* tcp = nullptr;
    GSource* clock = nullptr;
    guint64 clockAt = 0;  // when it fires
    bool controlling = false;
    bool ready = false;   // ICE selected a pair
    bool opened = false;  // the pseudo-TCP connected over it
    bool up = false;
    bool failed = false;
    bool ending = false;
    std::function<void(IceDescription)> gathered;
    struct Pending {
        Bytes bytes;
        size_t sent = 0;
        std::function<void()> accepted;
    };
    std::deque<Pending> pending;

    void toOwner(std::function<void(TransportEvents&)> task)
    {
        std::lock_guard lock(postMutex);
        if (post)
            post([self = shared_from_this(), task = std::move(task)] {
                if (self->events)
                    task(*self->events);
            });
    }

    void fail(const std::string& reason)
    {
        if (failed || ending)
            return;
        failed = true;
        toOwner([reason](TransportEvents& events) { events.onTransportFailed(reason); });
    }

    void create(const std::vector<IceServer>& servers, const std::vector<std::string>& addresses)
    {
        nice = nice_agent_new_full(context, NICE_COMPATIBILITY_RFC5245,
                                   static_cast<NiceAgentOption>(NICE_AGENT_OPTION_REGULAR_NOMINATION
                                                                | NICE_AGENT_OPTION_CONSENT_FRESHNESS));
        g_object_set(nice, "controlling-mode", static_cast<gboolean>(controlling), "ice-tcp", FALSE, nullptr);
        for (const std::string& address : addresses) {
            NiceAddress own;
            nice_address_init(&own);
            if (nice_address_set_from_string(&own, address.c_str()))
                nice_agent_add_local_address(nice, &own);
        }
        stream = nice_agent_add_stream(nice, 1);
        // One STUN server is all libnice asks; a TURN server answers STUN too.
        // But none at the address of a TURN server over UDP: libnice's TURN
        // side takes the Binding answers from there, so the request would
        // time out (2 s more to gather), and the Allocate answer names the
        // server-reflexive address anyway.
        auto relaying = [&servers](const IceServer& candidate) {
            return std::any_of(servers.begin(), servers.end(), [&candidate](const IceServer& server) {
                return server.kind == IceServer::Kind::Turn && !server.tcp && server.host == candidate.host
                       && server.port == candidate.port;
            });
        };
        for (const IceServer& server : servers) {
            std::string ip = !server.tcp && !relaying(server) ? numericAddress(server.host) : std::string();
            if (!ip.empty()) {
                g_object_set(nice, "stun-server", ip.c_str(), "stun-server-port", server.port, nullptr);
                break;
            }
        }
        for (const IceServer& server : servers) {
            std::string ip = server.kind == IceServer::Kind::Turn ? numericAddress(server.host) : std::string();
            if (!ip.empty())
                nice_agent_set_relay_info(nice, stream, component, ip.c_str(), server.port, server.username.c_str(),
                                          server.password.c_str(),
                                          server.tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP);
        }
        g_signal_connect(nice, "candidate-gathering-done", G_CALLBACK(onGathered), this);
        g_signal_connect(nice, "component-state-changed", G_CALLBACK(onState), this);
        nice_agent_attach_recv(nice, stream, component, context, onDatagram, this);

        PseudoTcpCallbacks callbacks{this, onOpened, onReadable, onWritable, onClosed, onWrite};
        tcp = pseudo_tcp_socket_new(0, &callbacks);
        g_object_set(tcp, "rcv-buf", bufferBytes, "snd-buf", bufferBytes, "no-delay", TRUE, nullptr);
        pseudo_tcp_socket_notify_mtu(tcp, segmentBytes);
    }

    void gather(std::function<void(IceDescription)> done)
    {
        gathered = std::move(done);
        if (!nice_agent_gather_candidates(nice, stream))
            fail("no address to gather candidates on");
    }

    static void onGathered(NiceAgent*, guint, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        IceDescription local;
        gchar* ufrag = nullptr;
        gchar* pwd = nullptr;
        if (nice_agent_get_local_credentials(agent->nice, agent->stream, &ufrag, &pwd)) {
            local.ufrag = ufrag;
            local.pwd = pwd;
        }
        g_free(ufrag);
        g_free(pwd);
        GSList* candidates = nice_agent_get_local_candidates(agent->nice, agent->stream, component);
        for (GSList* item = candidates; item; item = item->next) {
            const auto* nice = static_cast<NiceCandidate*>(item->data);
            if (nice->transport != NICE_CANDIDATE_TRANSPORT_UDP)
                continue;
            IceCandidate candidate;
            candidate.foundation = nice->foundation;
            candidate.component = static_cast<int>(nice->component_id);
            candidate.priority = nice->priority;
            candidate.ip = addressText(nice->addr);
            candidate.port = static_cast<int>(nice_address_get_port(&nice->addr));
            candidate.type = typeName(nice->type);
            if (nice->type != NICE_CANDIDATE_TYPE_HOST) {
                candidate.relAddr = addressText(nice->base_addr);
                candidate.relPort = static_cast<int>(nice_address_get_port(&nice->base_addr));
            }
            local.candidates.push_back(std::move(candidate));
        }
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
        if (local.candidates.empty()) {
            agent->fail("no candidates");
            return;
        }
        agent->enlargeReceiveBuffers();
        if (auto done = std::move(agent->gathered))
            agent->toOwner([done, local = std::move(local)](TransportEvents&) { done(local); });
    }

    // The far side's pseudo-TCP sends in bursts: room for them here keeps
    // them from being lost while this thread is busy.
    void enlargeReceiveBuffers()
    {
        GPtrArray* sockets = nice_agent_get_sockets(nice, stream, component);
        for (guint i = 0; sockets && i < sockets->len; ++i) {
            int fd = g_socket_get_fd(static_cast<GSocket*>(g_ptr_array_index(sockets, i)));
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketReceiveBytes, sizeof socketReceiveBytes);
        }
        if (sockets)
            g_ptr_array_unref(sockets);
    }

    void connect(const IceDescription& remote)
    {
        if (failed)
            return;
        GSList* candidates = nullptr;
        for (const IceCandidate& candidate : remote.candidates)
            if (NiceCandidate* nice = niceCandidate(candidate, stream))
                candidates = g_slist_prepend(candidates, nice);
        candidates = g_slist_reverse(candidates);
        bool usable = candidates && !remote.ufrag.empty() && !remote.pwd.empty()
                      && nice_agent_set_remote_credentials(nice, stream, remote.ufrag.c_str(), remote.pwd.c_str())
                      && nice_agent_set_remote_candidates(nice, stream, component, candidates) > 0;
        g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
        if (!usable)
            fail("no usable candidate from the far side");
    }

    static void onState(NiceAgent*, guint, guint, guint state, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        if (state == NICE_COMPONENT_STATE_READY && !agent->ready) {
            agent->ready = true;
            if (agent->controlling)
                pseudo_tcp_socket_connect(agent->tcp);
            agent->becomeUp();
            agent->adjustClock();
        } else if (state == NICE_COMPONENT_STATE_FAILED) {
            agent->fail(agent->ready ? "the far side stopped answering" : "no candidate pair connected");
        }
    }

    // Up once ICE has its pair and the pseudo-TCP is open, in either order.
    void becomeUp()
    {
        if (up || !ready || !opened || failed)
            return;
        up = true;
        NiceCandidate* local = nullptr;
        NiceCandidate* remote = nullptr;
        bool relayed = nice_agent_get_selected_pair(nice, stream, component, &local, &remote)
                       && (local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED);
        toOwner([relayed](TransportEvents& events) { events.onTransportUp(relayed ? "relayed" : "direct"); });
        pump();
    }

    static void onDatagram(NiceAgent*, guint, guint, guint length, gchar* bytes, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        if (agent->ending)
            return;
        pseudo_tcp_socket_notify_packet(agent->tcp, bytes, length);
        agent->adjustClock();
    }

    static PseudoTcpWriteResult onWrite(PseudoTcpSocket*, const gchar* bytes, guint32 length, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        // A datagram the socket cannot take now is lost like one on the
        // way: the pseudo-TCP sends it again and slows down.
        if (agent->ready)
            nice_agent_send(agent->nice, agent->stream, component, length, bytes);
        return WR_SUCCESS;
    }

    static void onOpened(PseudoTcpSocket*, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        agent->opened = true;
        agent->becomeUp();
    }

    static void onReadable(PseudoTcpSocket* tcp, gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        Bytes bytes;
        char buffer[readBytes];
        gint length;
        while ((length = pseudo_tcp_socket_recv(tcp, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(length));
        if (!bytes.empty())
            agent->toOwner([bytes = std::move(bytes)](TransportEvents& events) { events.onTransportBytes(bytes); });
    }

    static void onWritable(PseudoTcpSocket*, gpointer data) { static_cast<Agent*>(data)->pump(); }

    static void onClosed(PseudoTcpSocket*, guint32 error, gpointer data)
    {
        static_cast<Agent*>(data)->fail(error ? std::string("the path broke: ") + g_strerror(static_cast<int>(error))
                                              : std::string("the far side closed the path"));
    }

    // Moves what waits into the pseudo-TCP's send buffer while it has room.
    void pump()
    {
        while (up && !failed && !pending.empty()) {
            Pending& next = pending.front();
            gint sent = pseudo_tcp_socket_send(tcp, next.bytes.data() + next.sent, next.bytes.size() - next.sent);
            if (sent <= 0)
                break;
            next.sent += static_cast<size_t>(sent);
            if (next.sent < next.bytes.size())
                break;
            if (auto accepted = std::move(next.accepted))
                toOwner([accepted](TransportEvents&) { accepted(); });
            pending.pop_front();
        }
        adjustClock();
    }

    void send(Bytes bytes, std::function<void()> accepted)
    {
        pending.push_back({std::move(bytes), 0, std::move(accepted)});
        pump();
    }

    // The pseudo-TCP wants its clock at the time it names.
    void adjustClock()
    {
        guint64 at = 0;
        const bool wanted = !ending && pseudo_tcp_socket_get_next_clock(tcp, &at);
        if (clock && wanted && at == clockAt)
            return;
        if (clock) {
            g_source_destroy(clock);
            g_source_unref(clock);
            clock = nullptr;
        }
        if (!wanted)
            return;
        clockAt = at;
        const guint64 now = static_cast<guint64>(g_get_monotonic_time() / 1000);
        clock = g_timeout_source_new(at > now ? static_cast<guint>(at - now) : 0);
        g_source_set_callback(clock, onClock, this, nullptr);
        g_source_attach(clock, context);
    }

    static gboolean onClock(gpointer data)
    {
        auto* agent = static_cast<Agent*>(data);
        g_source_unref(std::exchange(agent->clock, nullptr));
        pseudo_tcp_socket_notify_clock(agent->tcp);
        agent->adjustClock();
        return G_SOURCE_REMOVE;
    }

    // The end: nothing of the agent or the socket is called after this.
    void destroy()
    {
        ending = true;
        if (clock) {
            g_source_destroy(clock);
            g_source_unref(clock);
            clock = nullptr;
        }
        if (tcp) {
            // Nothing more goes out, not even the reset the close would send:
            // the session's end travels in its Jingle terminate, which a reset
            // on the direct path would overtake, and the far side would then
            // take the stream for broken by the network (and not see, e.g.,
            // the security-error of a forged record).
            ready = false;
            pseudo_tcp_socket_close(tcp, TRUE);
            g_object_unref(tcp);
            tcp = nullptr;
        }
        if (nice) {
            g_signal_handlers_disconnect_by_data(nice, this);
            nice_agent_attach_recv(nice, stream, component, context, nullptr, nullptr);
            nice_agent_remove_stream(nice, stream);
            g_object_unref(nice);
            nice = nullptr;
        }
    }
};

IceTransport::IceTransport(bool controlling, const std::vector<IceServer>& servers,
                           const std::vector<std::string>& addresses, Post post, TransportEvents& events)
    : thread_(std::make_unique<GlibThread>()), agent_(std::make_shared<Agent>())
{
    agent_->events = &events;
    agent_->post = std::move(post);
    agent_->context = thread_->context();
    agent_->controlling = controlling;
    thread_->invoke([agent = agent_, servers, addresses] { agent->create(servers, addresses); });
}

IceTransport::~IceTransport()
{
    close();
}

void IceTransport::gather(std::function<void(IceDescription)> done)
{
    if (agent_)
        thread_->invoke([agent = agent_, done = std::move(done)]() mutable { agent->gather(std::move(done)); });
}

void IceTransport::connect(const IceDescription& remote)
{
    if (agent_)
        thread_->invoke([agent = agent_, remote] { agent->connect(remote); });
}

void IceTransport::send(Bytes bytes, std::function<void()> accepted)
{
    if (agent_)
        thread_->invoke([agent = agent_, bytes = std::move(bytes), accepted = std::move(accepted)]() mutable {
            agent->send(std::move(bytes), std::move(accepted));
        });
}

void IceTransport::close()
{
    if (!agent_)
        return;
    agent_->events = nullptr;
    {
        std::lock_guard lock(agent_->postMutex);
        agent_->post = nullptr;
    }
    thread_->invoke([agent = agent_] { agent->destroy(); });
    agent_.reset();
}

}  // namespace messenger::xmpp
