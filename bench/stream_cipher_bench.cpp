// Sealing and opening a stream's records (messenger/xmpp/stream_cipher.h) at
// the sizes a GATE writes: a small frame, and a full batch of data.
#include "messenger/xmpp/stream_cipher.h"

#include <benchmark/benchmark.h>

namespace {

using messenger::Bytes;
using messenger::xmpp::StreamCipher;

void sealAndOpen(benchmark::State& state)
{
    StreamCipher opener;
    StreamCipher accepter;
    opener.start(accepter.publicKey(), true);
    accepter.start(opener.publicKey(), false);
    accepter.takeHeader(opener.header());
    const Bytes plain(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        auto opened = accepter.open(opener.seal(plain));
        benchmark::DoNotOptimize(opened);
        if (!opened)
            state.SkipWithError("a record failed to open");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(sealAndOpen)->Arg(64)->Arg(1500)->Arg(22000)->Arg(65536);

void keyExchange(benchmark::State& state)
{
    for (auto _ : state) {
        StreamCipher opener;
        StreamCipher accepter;
        benchmark::DoNotOptimize(opener.start(accepter.publicKey(), true));
        benchmark::DoNotOptimize(accepter.start(opener.publicKey(), false));
    }
}
BENCHMARK(keyExchange);

}  // namespace

BENCHMARK_MAIN();
