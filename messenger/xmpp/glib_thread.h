#pragma once
// A GLib main loop on a thread of its own: an ICE transport's agent and
// pseudo-TCP socket run on it, apart from the XMPP connection's thread and
// from every other stream's, so that one busy stream never keeps another
// from reading its socket in time.
#include <glib.h>

#include <functional>
#include <thread>

namespace messenger::xmpp {

class GlibThread {
public:
    GlibThread();
    ~GlibThread();  // runs what was invoked before, then ends the thread
    GlibThread(const GlibThread&) = delete;
    GlibThread& operator=(const GlibThread&) = delete;

    GMainContext* context() const { return context_; }
    // Runs `task` on the GLib thread, after what was invoked before it.
    void invoke(std::function<void()> task);

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace messenger::xmpp
