#pragma once
// A GLib main loop on a thread of its own, shared by every ICE transport of
// the process while one of them lives: libnice's agents and the pseudo-TCP
// sockets run on it, apart from the XMPP connection's thread.
#include <glib.h>

#include <functional>
#include <memory>
#include <thread>

namespace messenger::xmpp {

class GlibThread {
public:
    // The running thread; started by the first caller, ended when the last
    // holder lets go. Hold it only on threads other than the GLib one.
    static std::shared_ptr<GlibThread> shared();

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
