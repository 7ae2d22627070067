// Arbitrary received hex text decoded and walked as a batch and as a datagram,
// each record going through a packet queue as the peer link would put it there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peerlink/batch.h"
#include "peerlink/hex_codec.h"
#include "peerlink/packet_queue.h"
#include "platform/debug_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::setDebugLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PW_PACKETQUE que;
    static std::vector<std::uint8_t> slot(PW_PACKETQUE::SLOT_SIZE);
    // Decoded into exactly as many bytes as the text yields, so any read past
    // them is caught.
    std::vector<std::uint8_t> decoded(size / 2);
    std::size_t length = peerlink::hexDecode(reinterpret_cast<const char*>(data), size, decoded.data(),
                                             decoded.size());
    auto pass = [&](const std::uint8_t* record, std::size_t recordSize) {
        if (que.hasRoom())
            que.enque(record, recordSize);
        if (que.headSize() > 0)
            que.deque(slot.data());
    };
    peerlink::walkBatch(decoded.data(), length, pass);
    if (std::size_t recordSize = peerlink::recordSizeAt(decoded.data(), length, 0))
        pass(decoded.data(), recordSize);

    // Encoding what was decoded gives back the text, in lower case.
    std::vector<char> text(2 * length + 1);
    peerlink::hexEncode(decoded.data(), length, text.data());
    std::vector<std::uint8_t> again(length);
    if (peerlink::hexDecode(text.data(), 2 * length, again.data(), again.size()) != length ||
        std::memcmp(again.data(), decoded.data(), length) != 0)
        __builtin_trap();
    return 0;
}
