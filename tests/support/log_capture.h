/*
 * Routes every debug line into text while the capture lives and removes the sink on destruction.
 */
#pragma once
#include <string>

#include "platform/debug_log.h"

// Collects every debug line written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        platform::setDebugLogSink([this](std::string_view line) { text += line; });
    }
    ~LogCapture() { platform::setDebugLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines are appended with no separator, so a match can span two lines.
    bool contains(const std::string& line) const { return text.find(line) != std::string::npos; }

    std::string text;
};
