/*
 * Keeps the client's named applications and their streams to contacts, turning its text commands
 * into Network calls and answering through Session notifications. command dispatches to create,
 * remove, queryConnectable or alter. alter resolves "handle:number" to a stream, or a contact
 * handle for CONNECT, and dispatches to the verb. Network events and the completion callbacks of
 * openStream and sendStreamData look their stream up again by handle and stream id through
 * findStream, and do nothing once it is gone. Received data waits in a per-stream queue for READ,
 * bounded per stream and per contact and by closeUnread's timeout.
 */
#include "messenger/applications.h"

#include "messenger/hex.h"
#include "messenger/session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <random>

namespace messenger {

namespace {

// "handle:number" into its parts; false when it is not that shape.
bool splitStreamName(std::string_view name, std::string& handle, int& number)
{
    // Splits at the last colon, so "bob:x:3" gives handle "bob:x" and 3. A colon at position 0
    // would leave an empty handle.
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view digits = name.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Rejects "bob:", "bob:2x" and "bob:0": the digits must be the whole tail and at least 1.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || number < 1)
        return false;
    handle = std::string(name.substr(0, colon));
    return true;
}

std::string streamName(const std::string& handle, int number)
{
    return handle + ":" + std::to_string(number);
}

}  // namespace

Applications::Applications(Session& session, Network& network)
    : session_(session), network_(network)
{
    // Stream ids must not repeat across restarts of this messenger, or a far
    // side still holding an old stream could mistake a new one for it.
    std::random_device random;
    char prefix[20];
    // Two random values give 16 hex digits when unsigned is 32 bits, and 20 bytes hold them plus
    // the terminator.
    std::snprintf(prefix, sizeof prefix, "%08x%08x", random(), random());
    streamIdPrefix_ = prefix;
}

std::string Applications::newStreamId()
{
    // The counter is incremented before use, so ids end in .1, .2 and so on after the per-process
    // prefix.
    return streamIdPrefix_ + "." + std::to_string(++streamIdCounter_);
}

std::optional<Error> Applications::command(const std::vector<std::string_view>& words)
{
    // Every command has APPLICATION as its second word and the name as its third. The word count
    // is checked per verb.
    if (words.size() < 3 || words[1] != "APPLICATION")
        return Error::InvalidSyntax;
    const std::string name(words[2]);
    if (words[0] == "CREATE" && words.size() == 3)
        return create(name);
    if (words[0] == "DELETE" && words.size() == 3)
        return remove(name);
    if (words[0] == "GET" && words.size() == 4 && words[3] == "CONNECTABLE")
        return queryConnectable(name);
    if (words[0] == "ALTER")
        return alter(words);
    return Error::InvalidSyntax;
}

std::optional<Error> Applications::create(const std::string& name)
{
    // try_emplace leaves an existing application and its streams untouched, yet CREATE still
    // echoes and republishes.
    applications_.try_emplace(name);
    session_.notify("CREATE APPLICATION " + name);
    publish();
    return std::nullopt;
}

std::optional<Error> Applications::remove(const std::string& name)
{
    auto it = applications_.find(name);
    if (it == applications_.end())
        return Error::UnknownApplication;
    // Each stream is closed at the network before its entry is erased along with the application.
    for (auto& [number, stream] : it->second.streams)
        network_.closeStream(stream.handle, stream.id);
    applications_.erase(it);
    session_.notify("DELETE APPLICATION " + name);
    publish();
    return std::nullopt;
}

void Applications::clear()
{
    for (auto& [name, app] : applications_)
        for (auto& [number, stream] : app.streams)
            network_.closeStream(stream.handle, stream.id);
    applications_.clear();
    publish();
}

void Applications::publish()
{
    std::vector<std::string> names;
    for (auto& [name, app] : applications_)
        names.push_back(name);
    // Sends the whole set of names each time.
    network_.publishApplications(names);
}

std::optional<Error> Applications::queryConnectable(const std::string& name)
{
    if (!applications_.count(name))
        return Error::UnknownApplication;
    // Ask every online contact; answer once all have answered, in contact order.
    struct Query {
        std::vector<std::string> contacts;
        std::vector<bool> offers;
        size_t pending = 0;
    };
    // Shared because the state outlives this call: every network callback holds a copy, and
    // whichever callback answers last sends the reply.
    auto query = std::make_shared<Query>();
    query->contacts = session_.onlineContacts();
    query->offers.assign(query->contacts.size(), false);
    query->pending = query->contacts.size();
    auto answer = [this, name, query] {
        // The application may have been deleted while replies were still outstanding; then nothing
        // is sent.
        if (!applications_.count(name))
            return;
        std::string list;
        for (size_t i = 0; i < query->contacts.size(); ++i)
            if (query->offers[i])
                list += (list.empty() ? "" : " ") + query->contacts[i];
        session_.notify("APPLICATION " + name + " CONNECTABLE " + list);
    };
    // With no online contacts the empty answer goes out at once.
    if (query->pending == 0) {
        answer();
        return std::nullopt;
    }
    for (size_t i = 0; i < query->contacts.size(); ++i)
        network_.queryApplications(query->contacts[i], [query, i, name, answer](std::vector<std::string> names) {
            for (const auto& offered : names)
                if (offered == name)
                    query->offers[i] = true;
            if (--query->pending == 0)
                answer();
        });
    return std::nullopt;
}

void Applications::offersChanged()
{
    // Sends one CONNECTABLE line per application.
    for (const auto& [name, app] : applications_)
        queryConnectable(name);
}

std::optional<Error> Applications::alter(const std::vector<std::string_view>& words)
{
    if (words.size() < 5)
        return Error::InvalidSyntax;
    const std::string name(words[2]);
    auto it = applications_.find(name);
    if (it == applications_.end())
        return Error::UnknownApplication;
    Application& app = it->second;
    const std::string_view verb = words[3];
    // CONNECT takes a contact handle. Every other verb takes a stream name.
    if (verb == "CONNECT")
        return words.size() == 5 ? connect(name, app, std::string(words[4])) : Error::InvalidSyntax;

    std::string handle;
    int number = 0;
    if (!splitStreamName(words[4], handle, number))
        return Error::InvalidSyntax;
    auto streamIt = app.streams.find(number);
    // The handle must match as well as the number, and a stream still waiting to be accepted
    // counts as unknown.
    if (streamIt == app.streams.end() || streamIt->second.handle != handle || !streamIt->second.open)
        return Error::UnknownStream;
    Stream& stream = streamIt->second;
    if (verb == "DISCONNECT" && words.size() == 5)
        return disconnect(name, app, stream);
    if (verb == "READ" && words.size() == 5)
        return read(name, app, stream);
    if (verb == "WRITE" && words.size() == 6)
        return write(name, app, stream, words[5]);
    if (verb == "DATAGRAM" && words.size() == 6)
        return sendDatagram(name, stream, words[5]);
    return Error::InvalidSyntax;
}

std::optional<Error> Applications::connect(const std::string& name, Application& app,
                                           const std::string& handle)
{
    if (!session_.loggedIn())
        return Error::NotLoggedIn;
    if (!session_.isContact(handle))
        return Error::UnknownUser;
    if (!session_.isOnline(handle))
        return Error::UserNotOnline;
    // Numbers only grow within an application object, so a closed stream's number is not handed
    // out again there.
    const int number = app.nextNumber++;
    // The entry exists before the far side accepts, but it stays out of STREAMS until the callback
    // sets open.
    Stream& stream = app.streams[number];
    stream.handle = handle;
    stream.number = number;
    stream.id = newStreamId();
    session_.notify("ALTER APPLICATION " + name + " CONNECT " + handle);
    session_.notify("APPLICATION " + name + " CONNECTING " + handle);
    // Captures name, number and id by value instead of a reference into the map, because the
    // stream may be gone by the time this runs.
    network_.openStream(handle, name, stream.id, [this, name, number, id = stream.id](bool accepted) {
        auto appIt = applications_.find(name);
        if (appIt == applications_.end())
            return;
        auto streamIt = appIt->second.streams.find(number);
        // The id check catches an application that was deleted and created again: its numbering
        // restarts at 1, so a number alone could point at a new stream.
        if (streamIt == appIt->second.streams.end() || streamIt->second.id != id)
            return;
        if (accepted) {
            streamIt->second.open = true;
        } else {
            session_.log("stream %s to %s refused", name.c_str(), streamIt->second.handle.c_str());
            appIt->second.streams.erase(streamIt);
        }
        // Also after a refusal: the client learns that no stream came of it.
        notifyStreams(name, appIt->second);
    });
    return std::nullopt;
}

std::optional<Error> Applications::disconnect(const std::string& name, Application& app, Stream& stream)
{
    // Built before the erase, since `stream` refers into the map and is dead afterwards.
    const std::string echo = "ALTER APPLICATION " + name + " DISCONNECT " + streamName(stream.handle, stream.number);
    network_.closeStream(stream.handle, stream.id);
    app.streams.erase(stream.number);
    session_.notify(echo);
    notifyStreams(name, app);
    return std::nullopt;
}

std::optional<Error> Applications::write(const std::string& name, Application& app, Stream& stream,
                                         std::string_view hex)
{
    Bytes data;
    if (!decodeHex(hex, data))
        return Error::InvalidData;
    const size_t bytes = data.size();
    // Stays raised until writeDone hears that the far side took the data. WRITEs of 10 and 6 bytes
    // on alice:1 show "alice:1=16" until the first is taken.
    stream.sendingBytes += bytes;
    session_.notify("ALTER APPLICATION " + name + " WRITE " + streamName(stream.handle, stream.number));
    network_.sendStreamData(stream.handle, stream.id, std::move(data),
                            [this, name, handle = stream.handle, id = stream.id, bytes](bool taken) {
                                writeDone(name, handle, id, bytes, taken);
                            });
    notifySending(name, app);
    return std::nullopt;
}

void Applications::writeDone(const std::string& name, const std::string& handle,
                             const std::string& id, size_t bytes, bool taken)
{
    auto [appName, stream] = findStream(handle, id);
    // The name must match too, since findStream searches every application.
    if (!stream || appName != name)
        return;  // closed meanwhile
    Application& app = applications_[name];
    if (!taken) {
        // The far side could not take the data: the stream cannot go on
        // without a gap, so it ends here and there.
        closeStream(name, app, *stream, "data not taken by the far side");
        return;
    }
    stream->sendingBytes -= bytes;
    notifySending(name, app);
}

std::optional<Error> Applications::read(const std::string& name, Application& app, Stream& stream)
{
    if (stream.received.empty())
        return Error::NothingToRead;
    std::string text = "ALTER APPLICATION " + name + " READ " + streamName(stream.handle, stream.number) + " ";
    std::string hex;
    // Each READ hands out exactly one queued piece, the oldest, which is one whole WRITE of the
    // far side.
    encodeHex(stream.received.front(), hex);
    text += hex;
    stream.receivedBytes -= stream.received.front().size();
    stream.received.pop_front();
    // Restarts the wait for the new oldest piece, so closeUnread times each piece from the moment
    // it reached the front, not the queue as a whole.
    stream.oldestSince = Clock::now();
    session_.notify(text);
    // A fresh RECEIVED list goes out only while some stream of this application still holds data.
    for (auto& [number, other] : app.streams)
        if (!other.received.empty()) {
            notifyReceived(name, app);
            break;
        }
    return std::nullopt;
}

std::optional<Error> Applications::sendDatagram(const std::string& name, Stream& stream, std::string_view hex)
{
    Bytes data;
    if (!decodeHex(hex, data))
        return Error::InvalidData;
    session_.notify("ALTER APPLICATION " + name + " DATAGRAM " + streamName(stream.handle, stream.number));
    network_.sendDatagram(stream.handle, stream.id, std::move(data));
    return std::nullopt;
}

void Applications::notifyStreams(const std::string& name, const Application& app)
{
    std::string list;
    for (auto& [number, stream] : app.streams)
        if (stream.open)
            list += (list.empty() ? "" : " ") + streamName(stream.handle, number);
    session_.notify("APPLICATION " + name + " STREAMS " + list);
}

void Applications::notifySending(const std::string& name, const Application& app)
{
    std::string list;
    for (auto& [number, stream] : app.streams)
        if (stream.sendingBytes)
            list += (list.empty() ? "" : " ") + streamName(stream.handle, number) + "="
                + std::to_string(stream.sendingBytes);
    session_.notify("APPLICATION " + name + " SENDING " + list);
}

void Applications::notifyReceived(const std::string& name, const Application& app)
{
    std::string list;
    for (auto& [number, stream] : app.streams)
        if (!stream.received.empty())
            list += (list.empty() ? "" : " ") + streamName(stream.handle, number) + "="
                + std::to_string(stream.received.front().size());
    session_.notify("APPLICATION " + name + " RECEIVED " + list);
}

std::pair<std::string, Applications::Stream*> Applications::findStream(const std::string& handle,
                                                                     const std::string& id)
{
    // Returns the first stream whose handle and id both match, with an empty name and null when
    // there is none.
    for (auto& [name, app] : applications_)
        for (auto& [number, stream] : app.streams)
            if (stream.handle == handle && stream.id == id)
                return {name, &stream};
    return {{}, nullptr};
}

bool Applications::streamOffered(const std::string& handle, const std::string& application,
                                 const std::string& streamId)
{
    auto it = applications_.find(application);
    // An unknown application is refused, and so is an id this contact already uses.
    if (it == applications_.end() || findStream(handle, streamId).second)
        return false;
    Application& app = it->second;
    const auto streams = std::count_if(app.streams.begin(), app.streams.end(),
                                       [&](const auto& entry) { return entry.second.handle == handle; });
    // Counted per application and including streams still waiting for acceptance, so a contact may
    // hold up to four in each application.
    if (static_cast<size_t>(streams) >= maxStreamsPerContact) {
        session_.log("stream from %s to %s refused: it has %zu already", handle.c_str(), application.c_str(),
                     maxStreamsPerContact);
        return false;
    }
    const int number = app.nextNumber++;
    Stream& stream = app.streams[number];
    stream.handle = handle;
    stream.number = number;
    stream.id = streamId;
    // An offered stream is open at once, unlike one opened from here, which waits for the far side
    // to accept.
    stream.open = true;
    notifyStreams(application, app);
    return true;
}

bool Applications::streamData(const std::string& handle, const std::string& streamId, const Bytes& data)
{
    auto [name, stream] = findStream(handle, streamId);
    if (!stream || !stream->open)
        return false;
    // With 16 MiB already queued even one more byte is refused, as is a 257th piece. A false
    // return leaves the refusal to the caller.
    if (stream->received.size() >= maxQueuedPieces || stream->receivedBytes + data.size() > maxQueuedBytes) {
        session_.log("stream %s:%d holds too much unread data; refusing more", handle.c_str(),
                     stream->number);
        return false;
    }
    // Also bounded across all of this contact's streams in every application.
    if (bytesHeldFor(handle) + data.size() > maxContactBytes) {
        session_.log("%s has %zu bytes unread here; refusing more on %s:%d", handle.c_str(), bytesHeldFor(handle),
                     handle.c_str(), stream->number);
        return false;
    }
    // A piece that lands behind others does not change which one is oldest, so the clock starts
    // only on an empty queue.
    if (stream->received.empty())
        stream->oldestSince = Clock::now();
    stream->received.push_back(data);
    stream->receivedBytes += data.size();
    // Announce only a new oldest piece; the next one follows its READ.
    if (stream->received.size() == 1)
        notifyReceived(name, applications_[name]);
    return true;
}

void Applications::streamClosed(const std::string& handle, const std::string& streamId)
{
    auto [name, stream] = findStream(handle, streamId);
    if (!stream)
        return;
    Application& app = applications_[name];
    // The far side has already closed it, so nothing is sent to the network.
    app.streams.erase(stream->number);
    notifyStreams(name, app);
}

void Applications::datagram(const std::string& handle, const std::string& streamId, const Bytes& data)
{
    auto [name, stream] = findStream(handle, streamId);
    // A stream still waiting to be accepted drops datagrams as well.
    if (!stream || !stream->open) {
        session_.log("datagram from %s on an unknown stream dropped", handle.c_str());
        return;
    }
    std::string hex;
    encodeHex(data, hex);
    session_.notify("APPLICATION " + name + " DATAGRAM " + streamName(handle, stream->number) + " " + hex);
}

size_t Applications::bytesHeldFor(const std::string& handle) const
{
    size_t bytes = 0;
    for (const auto& [name, app] : applications_)
        for (const auto& [number, stream] : app.streams)
            if (stream.handle == handle)
                bytes += stream.receivedBytes;
    return bytes;
}

void Applications::closeStream(const std::string& name, Application& app, Stream& stream, const char* why)
{
    session_.log("closing stream %s:%d of %s: %s", stream.handle.c_str(), stream.number, name.c_str(), why);
    network_.closeStream(stream.handle, stream.id);
    app.streams.erase(stream.number);
    notifyStreams(name, app);
}

void Applications::closeUnread(Clock::time_point now)
{
    for (auto& [name, app] : applications_) {
        // Numbers are gathered first because closeStream erases from the map that is being
        // iterated.
        std::vector<int> stale;
        for (const auto& [number, stream] : app.streams)
            if (!stream.received.empty() && now - stream.oldestSince >= unreadTimeout)
                stale.push_back(number);
        for (int number : stale)
            closeStream(name, app, app.streams.at(number), "its data has waited for a READ too long");
    }
}

void Applications::dropStreamsWith(const std::string& handle)
{
    for (auto& [name, app] : applications_) {
        const size_t before = app.streams.size();
        // Only the map entries go: no closeStream is sent to the network for these streams.
        std::erase_if(app.streams, [&](const auto& entry) { return entry.second.handle == handle; });
        if (app.streams.size() != before)
            notifyStreams(name, app);
    }
}

void Applications::dropAllStreams()
{
    for (auto& [name, app] : applications_)
        if (!app.streams.empty()) {
            app.streams.clear();
            notifyStreams(name, app);
        }
}

}  // namespace messenger
