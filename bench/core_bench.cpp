// The packet core on the frame path, each beside memcpy of the same bytes in
// the same run, so the results read as ratios to a plain copy.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "peerlink/hex_codec.h"
#include "peerlink/packet_queue.h"
#include "peerlink/packet_record.h"
#include "rewrite/adjust_cache.h"
#include "rewrite/checksum.h"
#include "rewrite/frame_rewrite.h"
#include "rewrite/segmenter.h"

namespace {

// The hex benchmarks encode and decode this many bytes, so their text is twice as long; the Memcpy
// run at the same size is the plain copy they are read against.
constexpr std::size_t BATCH_BYTES = 22037;   // the largest batch of 1,514-byte frames
constexpr std::size_t FRAME_BYTES = 1514;
constexpr std::size_t RECORD_BYTES = 1554;
constexpr std::size_t SUPER_FRAME_BYTES = 14 + 65535;  // the largest TSO/GRO frame a capture sees

// A linear congruential generator with a fixed seed, so every benchmark and every run fills its
// buffers with the same bytes.
std::vector<std::uint8_t> noise(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of a power-of-two LCG repeat with
        // short periods.
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

void copyBytes(benchmark::State& state, std::size_t count)
{
    std::vector<std::uint8_t> from = noise(count), to(count);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), count);
        // DoNotOptimize and ClobberMemory make the compiler keep each copy, so the loop cannot be
        // folded away as dead stores.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_Memcpy(benchmark::State& state) { copyBytes(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_Memcpy)->Arg(BATCH_BYTES)->Arg(FRAME_BYTES)->Arg(RECORD_BYTES)->Arg(104)->Arg(SUPER_FRAME_BYTES);

void BM_HexEncode(benchmark::State& state)
{
    std::vector<std::uint8_t> batch = noise(BATCH_BYTES);
    // Two characters per input byte plus one spare.
    std::vector<char> text(2 * BATCH_BYTES + 1);
    for (auto _ : state) {
        peerlink::hexEncode(batch.data(), batch.size(), text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BATCH_BYTES));
}
BENCHMARK(BM_HexEncode);

void BM_HexDecode(benchmark::State& state)
{
    std::vector<std::uint8_t> batch = noise(BATCH_BYTES);
    std::vector<char> text(2 * BATCH_BYTES + 1);
    // Encoded once before the loop, so only decoding is timed; each decode writes back into batch.
    peerlink::hexEncode(batch.data(), batch.size(), text.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(peerlink::hexDecode(text.data(), 2 * BATCH_BYTES, batch.data(), batch.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BATCH_BYTES));
}
BENCHMARK(BM_HexDecode);

void BM_InternetChecksum(benchmark::State& state)
{
    std::vector<std::uint8_t> frame = noise(FRAME_BYTES);
    for (auto _ : state)
        benchmark::DoNotOptimize(rewrite::internetChecksum(frame.data(), frame.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_BYTES));
}
BENCHMARK(BM_InternetChecksum);

void BM_EnqueDeque(benchmark::State& state)
{
    PW_PACKETQUE que;
    std::vector<std::uint8_t> record = noise(RECORD_BYTES);
    // The header marks the record as a frame of FRAME_BYTES; the remaining bytes stay noise.
    peerlink::writeRecordHeader(record.data(), peerlink::RECORD_TYPE_FRAME, FRAME_BYTES);
    std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
    for (auto _ : state) {
        // One enque then one deque per iteration keeps the queue from ever filling.
        que.enque(record.data(), record.size());
        que.deque(slot.data());
        benchmark::DoNotOptimize(slot.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RECORD_BYTES));
}
BENCHMARK(BM_EnqueDeque);

// An Ethernet, IPv4 and TCP frame from 192.168.0.20:`sourcePort` carrying `payload`,
// `length` bytes long in all (the payload padded with 'x').
std::vector<std::uint8_t> tcpFrame(std::uint16_t sourcePort, std::string payload, std::size_t length)
{
    // 54 bytes are 14 of Ethernet, 20 of IPv4 and 20 of TCP, so length must be at least 54.
    payload.resize(length - 54, 'x');
    std::vector<std::uint8_t> f(54, 0);
    // With f[13] left at zero, the EtherType is 0x0800 (IPv4); 0x45 is version 4 with a 5-word
    // header.
    f[12] = 0x08;
    f[14] = 0x45;
    // The IP total length leaves out the Ethernet header: 1514 gives 1500.
    f[16] = static_cast<std::uint8_t>((length - 14) >> 8);
    f[17] = static_cast<std::uint8_t>(length - 14);
    f[23] = 6;
    // inet_addr returns network byte order, so the raw memcpy puts the address bytes in wire
    // order.
    std::uint32_t source = inet_addr("192.168.0.20"), destination = inet_addr("192.168.0.7");
    std::memcpy(&f[26], &source, 4);
    std::memcpy(&f[30], &destination, 4);
    f[34] = static_cast<std::uint8_t>(sourcePort >> 8);
    f[35] = static_cast<std::uint8_t>(sourcePort);
    f[36] = 0xc3;
    f[37] = 0x50;
    f[41] = 100;
    // Data offset of 5 words, then flags 0x18 (PSH and ACK); both checksums stay zero.
    f[46] = 0x50;
    f[47] = 0x18;
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

void rewriteFrame(benchmark::State& state, std::vector<std::uint8_t> frame)
{
    ADJUST_CACHE cache;
    std::size_t length = frame.size();
    // The spare room up to 65535 is the capacity given to the rewrite, so it can lengthen the
    // frame.
    frame.resize(65535);
    for (auto _ : state) {
        // The rewrite of a rewritten frame does the same work again.
        int change = rewriteDownstream(frame.data(), length, frame.size(), inet_addr("10.0.0.5"),
                                       inet_addr("192.168.1.2"), inet_addr("255.255.255.0"), cache);
        // The rewrite returns the change in frame length, which can be negative; length follows it
        // across iterations.
        length = static_cast<std::size_t>(static_cast<long>(length) + change);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void BM_RewriteDownstreamTcp(benchmark::State& state) { rewriteFrame(state, tcpFrame(80, "", FRAME_BYTES)); }
BENCHMARK(BM_RewriteDownstreamTcp);

void BM_RewriteDownstreamFtp(benchmark::State& state)
{
    const std::string reply = "227 Entering Passive Mode (192,168,0,20,19,137).\r\n";
    // Sized to the headers plus the reply, so the reply gets no padding.
    rewriteFrame(state, tcpFrame(21, reply, 54 + reply.size()));
}
BENCHMARK(BM_RewriteDownstreamFtp);

// A 64 KB TCP super-frame cut into 1,514-byte segments (checksums and all);
// goal: well under 1% of the 10 ms send tick.
void BM_SegmentSuperFrame(benchmark::State& state)
{
    // 65549 bytes in all, so the IP total length is exactly 65535, the largest 16-bit value.
    std::vector<std::uint8_t> frame = tcpFrame(80, "", SUPER_FRAME_BYTES);
    rewrite::Segmenter segmenter;
    // Each segment is the 1500-byte MTU plus 14 bytes of Ethernet header, giving 1514-byte
    // segments.
    segmenter.setLinkMtu(1500);
    for (auto _ : state) {
        segmenter.start(frame.data(), frame.size());
        // next() yields pieces until it returns an empty one, which ends the loop.
        while (auto piece = segmenter.next())
            benchmark::DoNotOptimize(piece.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SegmentSuperFrame);

}  // namespace
