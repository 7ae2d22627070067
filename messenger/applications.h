#pragma once
// The applications a client has created and their streams to contacts:
// CREATE, DELETE, CONNECTABLE queries and the ALTER APPLICATION commands, and
// the stream events from the network. A stream is named "handle:number" on
// each side, numbered per application; the network knows it by a stream id
// that the opening side chose.
#include "messenger/errors.h"
#include "messenger/network.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace messenger {

class Session;

class Applications {
public:
    using Clock = std::chrono::steady_clock;

    // Undelivered data a stream holds before it refuses more.
    static constexpr size_t maxQueuedPieces = 256;
    static constexpr size_t maxQueuedBytes = 16 * 1024 * 1024;
    // What one contact may hold here: streams per application, and unread
    // bytes across all its streams. A GATE uses one stream.
    static constexpr size_t maxStreamsPerContact = 4;
    static constexpr size_t maxContactBytes = 32 * 1024 * 1024;
    // A stream whose oldest unread data has waited this long for a READ is
    // closed: nobody reads it.
    static constexpr std::chrono::seconds unreadTimeout{60};

    Applications(Session& session, Network& network);

    // A command whose first word is CREATE, DELETE or ALTER, or GET
    // APPLICATION; `words` are the blank-separated words of `text`. Replies
    // with the echo and notifications, or returns the error to answer with.
    std::optional<Error> command(const std::vector<std::string_view>& words);

    // Deletes every application (the client left) and closes its streams.
    void clear();
    // The contact went offline or the connection was lost: its streams are gone.
    void dropStreamsWith(const std::string& handle);
    void dropAllStreams();

    // A contact offers other applications now: the client hears at once who
    // can be connected for each of its own, as if it had asked.
    void offersChanged();

    bool streamOffered(const std::string& handle, const std::string& application,
                       const std::string& streamId);
    bool streamData(const std::string& handle, const std::string& streamId, const Bytes& data);
    void streamClosed(const std::string& handle, const std::string& streamId);
    void datagram(const std::string& handle, const std::string& streamId, const Bytes& data);

    // Closes the streams whose data has waited for a READ since before
    // `now - unreadTimeout`. Called about once a second.
    void closeUnread(Clock::time_point now);

private:
    struct Stream {
        std::string handle;
        int number = 0;
        std::string id;
        bool open = false;             // accepted by both sides, listed in STREAMS
        std::deque<Bytes> received;    // whole WRITEs of the far side, oldest first
        size_t receivedBytes = 0;
        Clock::time_point oldestSince;  // when received.front() became the oldest
        size_t sendingBytes = 0;       // written here, not yet taken by the far side
    };
    struct Application {
        std::map<int, Stream> streams;  // by number
        int nextNumber = 1;
    };

    std::optional<Error> create(const std::string& name);
    std::optional<Error> remove(const std::string& name);
    std::optional<Error> queryConnectable(const std::string& name);
    std::optional<Error> alter(const std::vector<std::string_view>& words);
    std::optional<Error> connect(const std::string& name, Application& app, const std::string& handle);
    std::optional<Error> disconnect(const std::string& name, Application& app, Stream& stream);
    std::optional<Error> write(const std::string& name, Application& app, Stream& stream,
                               std::string_view hex);
    std::optional<Error> read(const std::string& name, Application& app, Stream& stream);
    std::optional<Error> sendDatagram(const std::string& name, Stream& stream, std::string_view hex);

    void writeDone(const std::string& name, const std::string& handle, const std::string& id,
                   size_t bytes, bool taken);
    void publish();
    void notifyStreams(const std::string& name, const Application& app);
    void notifySending(const std::string& name, const Application& app);
    void notifyReceived(const std::string& name, const Application& app);
    // The application and stream the network knows as (handle, id).
    std::pair<std::string, Stream*> findStream(const std::string& handle, const std::string& id);
    // Ends a stream here and at the far side, with a log line saying why.
    void closeStream(const std::string& name, Application& app, Stream& stream, const char* why);
    size_t bytesHeldFor(const std::string& handle) const;
    std::string newStreamId();

    Session& session_;
    Network& network_;
    std::map<std::string, Application> applications_;
    std::string streamIdPrefix_;
    unsigned long streamIdCounter_ = 0;
};

}  // namespace messenger
