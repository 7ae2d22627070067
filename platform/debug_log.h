#pragma once
#include <functional>
#include <string_view>

namespace platform {

// The debug console: printf-style lines that reach standard output only when
// debug mode is on. Callers put the line feed in the format themselves, as
// some lines deliberately have none.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

void setDebugMode(bool on);
bool debugMode();
// True when a line would go anywhere: debug mode on or a sink set.
bool debugLogWanted();

// Tests capture what would be printed, whatever the debug mode. Pass an empty
// function to stop capturing.
using DebugLogSink = std::function<void(std::string_view text)>;
void setDebugLogSink(DebugLogSink sink);

}  // namespace platform
