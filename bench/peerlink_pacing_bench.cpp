// What the peer link spends on one send tick that sends a full WRITE batch,
// and on delivering one received batch into the downstream queue. Both run on
// the GUI thread, whose send tick comes every 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <sched.h>

#include <string>
#include <vector>

#include "lan/eather.h"
#include "peerlink/a2a_model.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "skypelink/skype_com.h"

namespace {

std::string lastCommand;

std::vector<std::uint8_t> frameRecord(std::size_t size)
{
    std::vector<std::uint8_t> record(size);
    peerlink::writeRecordHeader(record.data(), peerlink::RECORD_TYPE_FRAME,
                                static_cast<std::uint16_t>(size - peerlink::RECORD_HEADER_LENGTH));
    for (std::size_t i = peerlink::RECORD_HEADER_LENGTH; i < size; ++i)
        record[i] = static_cast<std::uint8_t>(i * 7);
    return record;
}

// The model with an open stream to "alice" and a bridge of its own; the
// messenger only records what it is sent.
EATHER& openLink()
{
    static EATHER* eather = [] {
        PW_SKYPECOM::instance().setCommandSinkForTests([](const char* text) -> unsigned {
            lastCommand = text;
            return 1;
        });
        PW_A2AMODEL& model = PW_A2AMODEL::instance();
        model.setTickPeriodForTests(0);
        model.createApplication("CVN000", "abcdef");
        model.connectStream("alice");
        model.streamId = 7;
        model.linkState = 2;
        auto* bridge = new EATHER;
        model.setEatherObject(bridge);
        return bridge;
    }();
    return *eather;
}

void fill(PW_PACKETQUE& queue, const std::vector<std::uint8_t>& record, int count)
{
    for (int i = 0; i < count; ++i)
        queue.enque(record.data(), record.size());
}

void drain(PW_PACKETQUE& queue)
{
    static std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
    while (queue.deque(slot.data())) {
    }
}

void BM_SendTickWithFullBatch(benchmark::State& state)
{
    EATHER& eather = openLink();
    PW_A2AMODEL& model = PW_A2AMODEL::instance();
    std::vector<std::uint8_t> record = frameRecord(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        drain(*eather.upstreamQue);
        fill(*eather.upstreamQue, record, 50);
        model.sendReady = 1;
        state.ResumeTiming();
        model.sendTick();
    }
    state.counters["command_bytes"] = static_cast<double>(lastCommand.size());
}
BENCHMARK(BM_SendTickWithFullBatch)->Arg(100)->Arg(1554)->Unit(benchmark::kMicrosecond);

void BM_DeliverReceivedBatch(benchmark::State& state)
{
    EATHER& eather = openLink();
    PW_A2AMODEL& model = PW_A2AMODEL::instance();
    drain(*eather.upstreamQue);
    fill(*eather.upstreamQue, frameRecord(static_cast<std::size_t>(state.range(0))), 50);
    model.sendReady = 1;
    model.sendTick();
    // The hex text of the batch just sent is what a peer's READ reply carries.
    std::string hex = lastCommand.substr(lastCommand.rfind(' ') + 1);
    for (auto _ : state) {
        model.deliverBatch(hex.c_str());
        state.PauseTiming();
        drain(*eather.downstreamQue);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hex.size() / 2));
}
BENCHMARK(BM_DeliverReceivedBatch)->Arg(100)->Arg(1554)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The bridge object lists adapters: only those of a namespace of our own.
    unshare(CLONE_NEWNET);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
