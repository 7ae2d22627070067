/*
 * Formats each debug line once and passes it to the test sink, to standard output, or to both. One
 * mutex guards the mode, the sink and the writing, so lines from different threads never
 * interleave.
 */
#include "platform/debug_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex logMutex;
bool enabled = false;
DebugLogSink sink;

}  // namespace

void debugLog(const char* format, ...)
{
    // The sink runs while this lock is held, so a sink must not call any function of this file.
    std::lock_guard lock(logMutex);
    if (!enabled && !sink)
        return;
    char line[2048];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf returns the full length it wanted, so a 3000-character line is cut to the buffer's
    // 2047 bytes.
    std::string_view text(line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    if (sink)
        sink(text);
    if (enabled) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void setDebugMode(bool on)
{
    std::lock_guard lock(logMutex);
    enabled = on;
}

bool debugMode()
{
    std::lock_guard lock(logMutex);
    return enabled;
}

bool debugLogWanted()
{
    std::lock_guard lock(logMutex);
    return enabled || static_cast<bool>(sink);
}

void setDebugLogSink(DebugLogSink newSink)
{
    std::lock_guard lock(logMutex);
    sink = std::move(newSink);
}

}  // namespace platform
