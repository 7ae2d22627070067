/*
 * Installs a debug log sink that appends each line to text under the mutex, so seen() may be
 * called while other threads are logging.
 */
#pragma once
// Collects the debug lines written while it lives, from any thread.
#include "platform/debug_log.h"

#include <mutex>
#include <string>

class LogCapture {
public:
    LogCapture()
    {
        platform::setDebugLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            text += line;
        });
    }
    // Resets the sink first, because the installed lambda captures this.
    ~LogCapture() { platform::setDebugLogSink({}); }

    std::string seen()
    {
        std::lock_guard lock(mutex);
        return text;
    }
    bool contains(const std::string& part) { return seen().find(part) != std::string::npos; }

private:
    std::mutex mutex;
    std::string text;
};
