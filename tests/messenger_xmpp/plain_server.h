#pragma once
// A stand-in XMPP server on 127.0.0.1 that offers no TLS: it answers every
// stream with features that list only SASL PLAIN and records all it is sent.
// It never lets anyone log in; it shows what a client would hand over.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class PlainServer {
public:
    PlainServer();
    ~PlainServer();

    int port() const { return port_; }
    // Everything clients have sent so far, all connections in a row.
    std::string received();

private:
    void serve();
    void talk(int client);

    int listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};
