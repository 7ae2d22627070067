#pragma once
// The bus tests' bare desktop API client with what these tests add on top:
// attaching with a given code, and reading its notifications in order, each
// once, waiting for them as they come.
#include "../skypelink_bus/bus_fixture.h"

#include <string>
#include <vector>

class BusClient {
public:
    BusClient(const bustest::PrivateBus& bus, const QString& name) : client_(bus, name) {}

    // Discovers until the messenger attaches with `code`; false after `ms`.
    bool attach(int code, int ms);
    // Sends a command; its replies join the notifications to read.
    void command(const std::string& text) { client_.command(QByteArray::fromStdString(text)); }
    // Waits until `text` is notified and skips it and everything before it.
    bool waitFor(const std::string& text, int ms = 15000);
    // The next notification not read yet; empty after `ms`.
    std::string next(int ms = 15000);
    // All notifications not read yet.
    std::vector<std::string> take();

private:
    bustest::BareClient client_;
    size_t read_ = 0;  // notifications read so far
};
