#pragma once
// The messenger's config file: lines "key = value" ('#' starts a comment)
// with the keys account, password, server, ca-file, and stun and turn, each
// as often as there are such servers (server_address.h has their syntax),
// and ice-address, once for each own IP address direct paths may use. A
// file that holds a password, the account's or a TURN server's, must be
// private to its owner.
#include "messenger/network.h"

#include <string>

namespace messenger {

// $XDG_CONFIG_HOME/corvane/messenger.conf, or ~/.config/corvane/... when
// XDG_CONFIG_HOME is not set.
std::string defaultConfigPath();

// Sets the server and port of `account` from HOST[:PORT] (port 5222 by
// default); false with a reason in `error` for a bad port.
bool setServer(const std::string& value, Account& account, std::string& error);

// Fills `account` from the file at `path`. False with a one-line reason: the
// file cannot be read, a line is wrong, it holds a password but its group or
// others may read it, or anyone may change it.
bool readConfigFile(const std::string& path, Account& account, std::string& error);

// Writes a new file at `path` (it must not exist yet; missing folders are
// made) readable only by its owner, with the account, its server, CA file and
// STUN and TURN servers and, when `withPassword`, its password.
bool writeConfigFile(const std::string& path, const Account& account, bool withPassword, std::string& error);

}  // namespace messenger
