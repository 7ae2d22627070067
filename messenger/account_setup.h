#pragma once
// The XMPP account a corvane-messenger process logs in with, put together as
// every part of the program that logs in does it.
#include "messenger/network.h"
#include "messenger/options.h"

#include <string>

namespace messenger {

// Completes the command line's account from the config file (the given one,
// or the default path when it exists). The password comes from standard
// input with --password-stdin, else from the config file, else from the
// desktop's secret store, else (on a terminal) from a question. A first run
// on a terminal with no config file asks for the account as well and offers
// to store both. False with a one-line reason in `error`.
bool loadAccount(const Options& options, Account& account, std::string& error);

// Whether `host` names only loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

}  // namespace messenger
