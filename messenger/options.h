#pragma once
// Command line of corvane-messenger.
#include "messenger/network.h"

#include <string>
#include <vector>

namespace messenger {

struct LocalUser {
    std::string handle;
    std::string busAddress;  // D-Bus address of the user's session bus
};

struct Options {
    bool help = false;
    bool verbose = false;          // log every command and notification
    std::vector<LocalUser> local;  // local mode when not empty
    Account account;               // XMPP mode otherwise
};

// Fills `options` from the arguments (without the program name). On a missing
// or wrong option returns false with a one-line reason in `error`.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

const char* usageText();

}  // namespace messenger
