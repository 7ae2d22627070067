// Command round trips over a private session bus to corvane-messenger in
// local mode: the link's synchronous sendCommand with a 44 KB WRITE text (the
// size of the largest batch) beside an empty command, in the same run.
#include "../tests/skypelink_bus/bus_fixture.h"
#include "skypelink/skype_com.h"
#include "skypelink/skype_com_user.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using bustest::waitFor;

constexpr const char* application = "CVN000benchmk";

struct Sending : PW_SKYPECOMUSER {
    std::string last;
    void onApplication(const char* text) override { last = text; }
};

// alice is the link of this process, bob a bare client reading what she
// writes; they share one open stream.
struct Setup {
    QTemporaryDir runtime;
    bustest::PrivateBus busA, busB;
    std::unique_ptr<bustest::Messenger> messenger;
    std::unique_ptr<bustest::BareClient> bob;
    Sending listener;
    bool ready = false;

    Setup()
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", busA.address().toUtf8().constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
        messenger = std::make_unique<bustest::Messenger>(
            std::vector<std::pair<QString, const bustest::PrivateBus*>>{{"alice", &busA}, {"bob", &busB}});
        if (!waitFor([&] { return messenger->output().contains("[bob] logged in"); }))
            return;
        PW_SKYPECOM& link = PW_SKYPECOM::instance();
        link.addListener(&listener);
        link.init(nullptr);
        bob = std::make_unique<bustest::BareClient>(busB, "bob");
        bob->discover();
        if (!waitFor([&] { return link.attachStatus() == ATTACH_SUCCESS && !bob->attaches.empty(); }))
            return;
        const std::string create = std::string("CREATE APPLICATION ") + application;
        link.sendCommand(create.c_str());
        bob->command(QByteArray(create.c_str()));
        link.sendCommand((std::string("ALTER APPLICATION ") + application + " CONNECT bob").c_str());
        ready = waitFor([&] { return listener.last == std::string("APPLICATION ") + application + " STREAMS bob:1"; });
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void EmptyCommand(benchmark::State& state)
{
    if (!setup().ready) {
        state.SkipWithError("no messenger");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PW_SKYPECOM::instance().sendCommand("PING"));
    state.SetItemsProcessed(state.iterations());
}

void Write44KB(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no messenger");
        return;
    }
    std::string text = std::string("ALTER APPLICATION ") + application + " WRITE bob:1 ";
    text.append(44 * 1024 - text.size(), '5');
    const QByteArray read = QByteArray("ALTER APPLICATION ") + application + " READ alice:1";
    int unread = 0;
    for (auto _ : state) {
        if (PW_SKYPECOM::instance().sendCommand(text.c_str()) == 0)
            state.SkipWithError("WRITE refused");
        // The reader keeps up out of the timed loop, as the far program would.
        if (++unread == 64) {
            state.PauseTiming();
            waitFor([&] { return s.listener.last == std::string("APPLICATION ") + application + " SENDING "; });
            for (; unread > 0; --unread)
                s.bob->command(read);
            s.bob->notes.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(EmptyCommand)->UseRealTime();
BENCHMARK(Write44KB)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
