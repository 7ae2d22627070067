// Commands of a client, line by line, to one of two messengers that share an
// open stream on the in-process network; a line's first byte picks the user.
#include "messenger/local_network.h"
#include "messenger/session.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace {

using namespace messenger;

// Discards every attach and notify, so only the two sessions and the network do any work.
struct Ignore : ClientLink {
    void attach(const std::string&, int) override {}
    void notify(const std::string&, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Tasks posted by the network wait here until run() drains them in order. run() also runs any
    // tasks those tasks add, so each delivery finishes between commands.
    std::deque<std::function<void()>> queue;
    auto run = [&] {
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    };
    Ignore clients;
    LocalNetwork hub([&](std::function<void()> task) { queue.push_back(std::move(task)); });
    auto aliceNet = hub.join("alice");
    auto bobNet = hub.join("bob");
    Session alice("alice", *aliceNet, clients);
    Session bob("bob", *bobNet, clients);
    alice.start();
    bob.start();
    run();
    alice.discover(":a");
    bob.discover(":b");
    alice.command(":a", "CREATE APPLICATION app");
    bob.command(":b", "CREATE APPLICATION app");
    alice.command(":a", "ALTER APPLICATION app CONNECT bob");
    // Delivers the setup's messages before the first input line is read.
    run();

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        // A last line with no newline is still taken, because substr with npos keeps the rest.
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty())
            continue;
        // The low bit of the first byte picks the user. For example, '1' (0x31) is odd and goes to
        // bob. The rest of the line is the command.
        if (line[0] & 1)
            bob.command(":b", line.substr(1));
        else
            alice.command(":a", line.substr(1));
        run();
    }
    return 0;
}
