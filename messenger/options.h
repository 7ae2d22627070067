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
    // XMPP mode otherwise: what the command line gives of the account (never
    // its password), over what the config file gives.
    Account account;
    std::string configPath;        // --config; empty: the default path
    bool passwordFromStdin = false;
};

// Fills `options` from the arguments (without the program name). On a missing
// or wrong option returns false with a one-line reason in `error`. The
// account is completed by loadAccount (account_setup.h).
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

const char* usageText();

}  // namespace messenger
