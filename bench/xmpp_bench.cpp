// The messenger's streams over XMPP through a throw-away prosody on loopback
// (scripts/prosody, its tuned config, over TLS), beside a bare iq round trip
// through the same server:
//   BareIqRoundTrip/N      one client sends an iq with N bytes in base64 to
//                          another, which answers it (plain libstrophe)
//   WriteRoundTrip/N       WRITE of N bytes until "SENDING " (the far
//                          messenger took it), as the program paces its
//                          batches; 22037 bytes is a full batch (44 KB hex)
//   WriteBurst/N           200 WRITEs at once until the last "SENDING "
// The far side READs every piece as it is announced. The messenger runs
// in-process (session and XMPP network), without the D-Bus hop.
#include "messenger/session.h"
#include "messenger/xmpp/xmpp_network.h"
#include "tests/messenger_xmpp/main_queue.h"
#include "tests/messenger_xmpp/xmpp_server.h"

#include <benchmark/benchmark.h>
#include <strophe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace messenger;

constexpr const char* app = "CVN000benchmark";

// One user's messenger with a client that reads whatever is announced.
struct User : ClientLink {
    User(const std::string& jid, const XmppServer& server, MainQueue& queue)
        : network(makeXmppNetwork(server.account(jid, "secret"), queue.post())),
          session(jid, *network, *this),
          post(queue.post())
    {
        session.start();
    }

    void attach(const std::string&, int code) override { attached = code == Session::attachSuccess; }
    void notify(const std::string&, const std::string& text) override
    {
        last = text;
        if (text.rfind(received, 0) == 0 && text.size() > received.size())
            post([this] { session.command(":client", readCommand); });
        if (text == std::string("APPLICATION ") + app + " SENDING ")
            ++sendingDone;
    }

    std::unique_ptr<Network> network;
    Session session;
    Post post;
    bool attached = false;
    std::string last;
    std::string received = std::string("APPLICATION ") + app + " RECEIVED ";
    std::string readCommand;
    long sendingDone = 0;
};

// Two plain libstrophe clients for the bare iq, on the benchmark's thread.
class BareClients {
public:
    explicit BareClients(const XmppServer& server) : ctx_(xmpp_ctx_new(nullptr, nullptr))
    {
        for (int i = 0; i < 2; ++i) {
            conns_[i] = xmpp_conn_new(ctx_);
            xmpp_conn_set_jid(conns_[i], i == 0 ? "carol@localhost" : "dave@localhost");
            xmpp_conn_set_pass(conns_[i], "secret");
            xmpp_conn_set_cafile(conns_[i], server.caFile().c_str());
            xmpp_conn_set_sockopt_callback(conns_[i], noDelay);
            xmpp_connect_client(conns_[i], "127.0.0.1", static_cast<unsigned short>(server.port()), onEvent,
                                &connected_);
        }
        xmpp_handler_add(conns_[1], answer, nullptr, "iq", "set", nullptr);
        xmpp_handler_add(conns_[0], onResult, nullptr, "iq", "result", &answered_);
        while (connected_ < 2)
            xmpp_run_once(ctx_, 10);
        dave_ = xmpp_conn_get_bound_jid(conns_[1]);
    }

    ~BareClients()
    {
        for (xmpp_conn_t* conn : conns_) {
            xmpp_disconnect(conn);
            xmpp_conn_release(conn);
        }
        xmpp_ctx_free(ctx_);
    }

    // One iq carrying `bytes` bytes in base64, until its answer.
    void roundTrip(const std::string& bytes)
    {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "bare");
        xmpp_stanza_set_to(iq, dave_.c_str());
        xmpp_stanza_t* data = xmpp_stanza_new(ctx_);
        xmpp_stanza_set_name(data, "data");
        xmpp_stanza_set_ns(data, "urn:example:bench");
        char* base64 = xmpp_base64_encode(ctx_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        xmpp_stanza_t* text = xmpp_stanza_new(ctx_);
        xmpp_stanza_set_text(text, base64);
        xmpp_free(ctx_, base64);
        xmpp_stanza_add_child_ex(data, text, 0);
        xmpp_stanza_add_child_ex(iq, data, 0);
        xmpp_send(conns_[0], iq);
        xmpp_stanza_release(iq);
        const long before = answered_;
        while (answered_ == before)
            xmpp_run_once(ctx_, 1);
    }

private:
    static int noDelay(xmpp_conn_t*, void* socket)
    {
        const int on = 1;
        return setsockopt(*static_cast<int*>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    static void onEvent(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* count)
    {
        if (event == XMPP_CONN_CONNECT) {
            xmpp_stanza_t* presence = xmpp_presence_new(xmpp_conn_get_context(conn));
            xmpp_send(conn, presence);
            xmpp_stanza_release(presence);
            ++*static_cast<int*>(count);
        }
    }
    static int answer(xmpp_conn_t* conn, xmpp_stanza_t* iq, void*)
    {
        xmpp_stanza_t* reply = xmpp_iq_new(xmpp_conn_get_context(conn), "result", xmpp_stanza_get_id(iq));
        xmpp_stanza_set_to(reply, xmpp_stanza_get_from(iq));
        xmpp_send(conn, reply);
        xmpp_stanza_release(reply);
        return 1;
    }
    static int onResult(xmpp_conn_t*, xmpp_stanza_t*, void* count)
    {
        ++*static_cast<long*>(count);
        return 1;
    }

    xmpp_ctx_t* ctx_;
    xmpp_conn_t* conns_[2] = {};
    int connected_ = 0;
    long answered_ = 0;
    std::string dave_;
};

// The server, two messengers with a stream between them, two bare clients.
struct Setup {
    Setup()
    {
        for (const char* name : {"alice", "bob", "carol", "dave"})
            server.addUser(name, "secret");
        server.befriend("alice", "bob");

        alice = std::make_unique<User>("alice@localhost", server, queue);
        bob = std::make_unique<User>("bob@localhost", server, queue);
        wait([&] { return alice->session.loggedIn() && bob->session.loggedIn(); });
        for (User* user : {alice.get(), bob.get()})
            user->session.discover(":client");
        wait([&] {
            return alice->session.isOnline("bob@localhost") && bob->session.isOnline("alice@localhost");
        });
        for (User* user : {alice.get(), bob.get()})
            user->session.command(":client", std::string("CREATE APPLICATION ") + app);
        alice->session.command(":client", std::string("ALTER APPLICATION ") + app + " CONNECT bob@localhost");
        const std::string streams = std::string("APPLICATION ") + app + " STREAMS bob@localhost:1";
        wait([&] { return alice->last == streams; });
        bob->readCommand = std::string("ALTER APPLICATION ") + app + " READ alice@localhost:1";
        bare = std::make_unique<BareClients>(server);
    }

    void wait(const std::function<bool()>& done)
    {
        if (!queue.runUntil(done))
            throw std::runtime_error("timed out");
    }

    // WRITEs `count` pieces of hex text `hex`, then waits for the SENDING
    // that says the far side took them all.
    void write(const std::string& hex, int count)
    {
        const long before = alice->sendingDone;
        const std::string command = std::string("ALTER APPLICATION ") + app + " WRITE bob@localhost:1 " + hex;
        for (int i = 0; i < count; ++i)
            alice->session.command(":client", command);
        wait([&] { return alice->sendingDone > before && alice->last.back() == ' '; });
    }

    XmppServer server{ServerKind::ProsodyTuned};
    MainQueue queue;
    std::unique_ptr<User> alice;
    std::unique_ptr<User> bob;
    std::unique_ptr<BareClients> bare;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

std::string hexOf(size_t bytes)
{
    std::string hex;
    for (size_t i = 0; i < bytes; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(i * 7 & 0xff));
        hex += byte;
    }
    return hex;
}

void BareIqRoundTrip(benchmark::State& state)
{
    // The same bytes as a piece's data iq carries: the piece and its header.
    const std::string bytes(state.range(0) + 4, 'x');
    for (auto _ : state)
        setup().bare->roundTrip(bytes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WriteRoundTrip(benchmark::State& state)
{
    const std::string hex = hexOf(state.range(0));
    for (auto _ : state)
        setup().write(hex, 1);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WriteBurst(benchmark::State& state)
{
    const std::string hex = hexOf(state.range(0));
    for (auto _ : state)
        setup().write(hex, 200);
    state.SetBytesProcessed(state.iterations() * 200 * state.range(0));
}

BENCHMARK(BareIqRoundTrip)->Arg(500)->Arg(22037)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRoundTrip)->Arg(500)->Arg(22037)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBurst)->Arg(500)->Arg(22037)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    setup();  // the server and the stream, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
