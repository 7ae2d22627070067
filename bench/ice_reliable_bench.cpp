// ice_reliable_bench: one ICE agent of libnice in reliable mode (its
// pseudo-TCP over the selected pair), to see what that mode carries at
// internet round trips. Run one on each PC of the test internet:
//
//   ice_reliable_bench send|receive DIR STUN_ADDRESS [BYTES [SECONDS]]
//
// The two exchange their candidates as SDP through files in DIR (shared by
// both; each writes its own and waits for the other's). The sender is the
// controlling agent. Once connected, the sender times 20 round trips of a
// 64-byte message that the receiver echoes, then sends BYTES (default 8 MB);
// the receiver counts them from the first byte until all have come or
// SECONDS (default 20) have passed, then tells the sender to stop. Both print
// one line of results. TURN: user corvane, password corvane on STUN_ADDRESS.

#include <agent.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int pings = 20;
constexpr size_t pingSize = 64;
constexpr char doneMark = 'E';

struct Bench {
    bool sender = false;
    std::string dir;
    size_t bytes = 8'000'000;
    double seconds = 20;

    GMainLoop* loop = nullptr;
    NiceAgent* agent = nullptr;
    guint stream = 0;
    bool connected = false;
    int exitCode = 1;

    // The sender's side.
    int pingsDone = 0;
    size_t pingReceived = 0;
    Clock::time_point pingSent;
    std::vector<double> roundTripsMs;
    size_t bulkSent = 0;
    bool bulkStarted = false;

    // The receiver's side.
    size_t echoReceived = 0;
    size_t bulkReceived = 0;
    Clock::time_point bulkStart;
    bool finished = false;
};

const char* candidateType(NiceCandidateType type) {
    switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "?";
}

std::string selectedPair(Bench& bench) {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!nice_agent_get_selected_pair(bench.agent, bench.stream, 1, &local, &remote)) return "none";
    return std::string(candidateType(local->type)) + "-" + candidateType(remote->type);
}

// Sends as much of DATA as the pseudo-TCP takes now; the rest waits for
// "reliable-transport-writable".
size_t sendSome(Bench& bench, const char* data, size_t length) {
    gint sent = nice_agent_send(bench.agent, bench.stream, 1, length, data);
    return sent < 0 ? 0 : static_cast<size_t>(sent);
}

void sendPing(Bench& bench) {
    static const std::string ping(pingSize, 'P');
    bench.pingSent = Clock::now();
    bench.pingReceived = 0;
    if (sendSome(bench, ping.data(), ping.size()) != ping.size()) {
        std::fprintf(stderr, "ice_reliable_bench: a ping did not fit the send window\n");
        g_main_loop_quit(bench.loop);
    }
}

void sendBulk(Bench& bench) {
    static const std::string chunk(16384, 'D');
    while (bench.bulkSent < bench.bytes) {
        size_t length = std::min(chunk.size(), bench.bytes - bench.bulkSent);
        size_t sent = sendSome(bench, chunk.data(), length);
        bench.bulkSent += sent;
        if (sent < length) return;
    }
}

void finishReceiving(Bench& bench) {
    bench.finished = true;
    double seconds = std::chrono::duration<double>(Clock::now() - bench.bulkStart).count();
    std::printf("received %zu bytes in %.2f s: %.0f kB/s, pair %s\n", bench.bulkReceived, seconds,
        bench.bulkReceived / seconds / 1000, selectedPair(bench).c_str());
    std::fflush(stdout);
    sendSome(bench, &doneMark, 1);
    bench.exitCode = 0;
    // Give the mark a moment to leave before the agent goes.
    g_timeout_add(1000, [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, bench.loop);
}

void received(NiceAgent*, guint, guint, guint length, gchar* data, gpointer user) {
    auto& bench = *static_cast<Bench*>(user);
    if (bench.sender) {
        if (bench.bulkStarted) {
            if (std::memchr(data, doneMark, length)) {
                bench.exitCode = 0;
                g_main_loop_quit(bench.loop);
            }
            return;
        }
        bench.pingReceived += length;
        if (bench.pingReceived < pingSize) return;
        bench.roundTripsMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - bench.pingSent).count());
        if (++bench.pingsDone < pings) {
            sendPing(bench);
            return;
        }
        auto sorted = bench.roundTripsMs;
        std::sort(sorted.begin(), sorted.end());
        std::printf("round trip over the stream: median %.1f ms, max %.1f ms, pair %s\n",
            sorted[sorted.size() / 2], sorted.back(), selectedPair(bench).c_str());
        std::fflush(stdout);
        bench.bulkStarted = true;
        sendBulk(bench);
        return;
    }
    if (bench.finished) return;
    size_t echoLeft = pings * pingSize - bench.echoReceived;
    size_t echo = std::min<size_t>(echoLeft, length);
    if (echo > 0) {
        sendSome(bench, data, echo);
        bench.echoReceived += echo;
    }
    if (length > echo) {
        if (bench.bulkReceived == 0) bench.bulkStart = Clock::now();
        bench.bulkReceived += length - echo;
        double elapsed = std::chrono::duration<double>(Clock::now() - bench.bulkStart).count();
        if (bench.bulkReceived >= bench.bytes || elapsed >= bench.seconds) finishReceiving(bench);
    }
}

void writable(NiceAgent*, guint, guint, gpointer user) {
    auto& bench = *static_cast<Bench*>(user);
    if (bench.sender && bench.bulkStarted) sendBulk(bench);
}

void stateChanged(NiceAgent*, guint, guint, guint state, gpointer user) {
    auto& bench = *static_cast<Bench*>(user);
    if (state == NICE_COMPONENT_STATE_READY && !bench.connected) {
        bench.connected = true;
        if (bench.sender) sendPing(bench);
    } else if (state == NICE_COMPONENT_STATE_FAILED) {
        std::fprintf(stderr, "ice_reliable_bench: no candidate pair connected\n");
        g_main_loop_quit(bench.loop);
    }
}

std::string sdpFile(const Bench& bench, bool own) {
    return bench.dir + "/" + (bench.sender == own ? "sender" : "receiver") + ".sdp";
}

// Polls for the far side's SDP, then hands it to the agent.
gboolean readRemote(gpointer user) {
    auto& bench = *static_cast<Bench*>(user);
    std::ifstream in(sdpFile(bench, false));
    if (!in) return G_SOURCE_CONTINUE;
    std::stringstream sdp;
    sdp << in.rdbuf();
    if (nice_agent_parse_remote_sdp(bench.agent, sdp.str().c_str()) <= 0) {
        std::fprintf(stderr, "ice_reliable_bench: the far side's candidates did not parse\n");
        g_main_loop_quit(bench.loop);
    }
    return G_SOURCE_REMOVE;
}

void gatheringDone(NiceAgent* agent, guint, gpointer user) {
    auto& bench = *static_cast<Bench*>(user);
    gchar* sdp = nice_agent_generate_local_sdp(agent);
    std::string path = sdpFile(bench, true);
    // Written under another name first, so the far side never reads half of it.
    std::ofstream(path + ".part") << sdp;
    std::rename((path + ".part").c_str(), path.c_str());
    g_free(sdp);
    g_timeout_add(50, readRemote, &bench);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6 || (std::strcmp(argv[1], "send") && std::strcmp(argv[1], "receive"))) {
        std::fprintf(stderr, "usage: ice_reliable_bench send|receive DIR STUN_ADDRESS [BYTES [SECONDS]]\n");
        return 2;
    }
    Bench bench;
    bench.sender = std::strcmp(argv[1], "send") == 0;
    bench.dir = argv[2];
    const char* server = argv[3];
    if (argc > 4) bench.bytes = std::strtoull(argv[4], nullptr, 10);
    if (argc > 5) bench.seconds = std::strtod(argv[5], nullptr);
    if (bench.bytes == 0 || !(bench.seconds > 0)) {
        std::fprintf(stderr, "ice_reliable_bench: BYTES and SECONDS must be positive\n");
        return 2;
    }

    bench.loop = g_main_loop_new(nullptr, FALSE);
    bench.agent = nice_agent_new_reliable(g_main_loop_get_context(bench.loop), NICE_COMPATIBILITY_RFC5245);
    g_object_set(bench.agent, "stun-server", server, "stun-server-port", 3478, "controlling-mode",
        bench.sender, "ice-tcp", FALSE, nullptr);
    bench.stream = nice_agent_add_stream(bench.agent, 1);
    nice_agent_set_relay_info(bench.agent, bench.stream, 1, server, 3478, "corvane", "corvane",
        NICE_RELAY_TYPE_TURN_UDP);
    g_signal_connect(bench.agent, "candidate-gathering-done", G_CALLBACK(gatheringDone), &bench);
    g_signal_connect(bench.agent, "component-state-changed", G_CALLBACK(stateChanged), &bench);
    g_signal_connect(bench.agent, "reliable-transport-writable", G_CALLBACK(writable), &bench);
    nice_agent_attach_recv(bench.agent, bench.stream, 1, g_main_loop_get_context(bench.loop), received, &bench);
    if (!nice_agent_gather_candidates(bench.agent, bench.stream)) {
        std::fprintf(stderr, "ice_reliable_bench: gathering candidates failed\n");
        return 1;
    }
    // A run that stalls ends with an error rather than hanging.
    g_timeout_add_seconds(static_cast<guint>(bench.seconds) + 60, [](gpointer user) {
        std::fprintf(stderr, "ice_reliable_bench: gave up waiting\n");
        g_main_loop_quit(static_cast<Bench*>(user)->loop);
        return G_SOURCE_REMOVE;
    }, &bench);
    g_main_loop_run(bench.loop);
    g_object_unref(bench.agent);
    g_main_loop_unref(bench.loop);
    return bench.exitCode;
}
