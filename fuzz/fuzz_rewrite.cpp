// Arbitrary frames through the downstream rewrite, the acknowledgement rewrite
// and the dump. The first input byte chooses the spare room behind the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/debug_log.h"
#include "rewrite/adjust_cache.h"
#include "rewrite/frame_dump.h"
#include "rewrite/frame_rewrite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::setDebugLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ADJUST_CACHE cache;  // kept across inputs, as across frames
    if (size < 1)
        return 0;
    std::size_t room = data[0];
    std::size_t length = size - 1;
    std::vector<std::uint8_t> frame(data + 1, data + size);
    frame.resize(length + room);
    int change = rewriteDownstream(frame.data(), length, frame.size(), 0x0500000a, 0x0201a8c0, 0x00ffffff, cache);
    long newLength = static_cast<long>(length) + change;
    if (newLength < 0 || static_cast<std::size_t>(newLength) > frame.size())
        __builtin_trap();
    frame.resize(static_cast<std::size_t>(newLength));
    dumpFrame(frame.data(), frame.size());
    rewriteAck(frame.data(), frame.size(), cache);
    cache.ageEntries();
    return 0;
}
