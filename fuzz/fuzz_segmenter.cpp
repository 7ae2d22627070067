// Arbitrary frames through the segmenter and the rules for frames from the
// peer. The first two input bytes choose the link's MTU. Every piece must fit
// the link and lie inside the segmenter's buffer or the input frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/debug_log.h"
#include "rewrite/peer_frame_policy.h"
#include "rewrite/segmenter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::setDebugLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static rewrite::Segmenter segmenter;
    static rewrite::PeerFramePolicy policy;
    if (size < 2)
        return 0;
    unsigned mtu = static_cast<unsigned>(data[0] << 8 | data[1]);
    std::vector<std::uint8_t> frame(data + 2, data + size);  // exactly sized for the sanitizer
    segmenter.setLinkMtu(mtu);
    if (!segmenter.start(frame.data(), frame.size()))
        return 0;
    std::size_t pieces = 0;
    while (auto piece = segmenter.next()) {
        if (piece.length > 14 + segmenter.linkMtu() || ++pieces > 65536)
            __builtin_trap();
        policy.setAddresses(0xc801a8c0, 0x0201a8c0, 0x00ffffff);
        policy.admit(piece.data, piece.length);
    }
    return 0;
}
