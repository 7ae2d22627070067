/*
 * Implements BusClient's reading of the bare client's notifications: read_ is one cursor shared by
 * waitFor, next and take, so each note is handed out once and in order. attach instead repeats
 * discovery until the wanted code arrives.
 */
#include "bus_client.h"

bool BusClient::attach(int code, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        client_.attaches.clear();
        client_.discover();
        // Each round clears old codes and waits up to 500 ms, so discover is resent until the
        // deadline.
        if (bustest::waitFor([&] { return !client_.attaches.empty() && client_.attaches.back() == code; }, 500))
            return true;
    }
    return false;
}

bool BusClient::waitFor(const std::string& text, int ms)
{
    const auto& notes = client_.notes;
    return bustest::waitFor([&] {
        for (; read_ < notes.size(); ++read_)
            if (notes[read_].toStdString() == text) {
                ++read_;
                return true;
            }
        return false;
    }, ms);
}

std::string BusClient::next(int ms)
{
    if (!bustest::waitFor([&] { return read_ < client_.notes.size(); }, ms))
        return {};
    return client_.notes[read_++].toStdString();
}

std::vector<std::string> BusClient::take()
{
    std::vector<std::string> notes;
    for (; read_ < client_.notes.size(); ++read_)
        notes.push_back(client_.notes[read_].toStdString());
    return notes;
}
