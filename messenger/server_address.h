#pragma once
// Servers as the config file and the command line name them: HOST[:PORT],
// and the STUN and TURN servers that help two messengers behind NAT routers
// find a path to each other.
#include "messenger/network.h"

#include <string>

namespace messenger {

// Splits HOST[:PORT]; HOST is a name, an IPv4 address or an IPv6 address in
// brackets ([::1]:3478; a bare IPv6 address has no port). `port` is
// `defaultPort` when none is given. False with a reason for a bad port.
bool splitHostPort(const std::string& value, int defaultPort, std::string& host, int& port, std::string& error);

// HOST and PORT as splitHostPort reads them.
std::string hostPortText(const std::string& host, int port);

// A STUN server from "HOST[:PORT]" (port 3478 by default).
bool readStunServer(const std::string& value, IceServer& server, std::string& error);

// A TURN server from "USER:PASSWORD@HOST[:PORT][?transport=tcp]" (UDP and
// port 3478 by default). The last '@' ends the password and the first ':'
// the user, so a password may hold both. The reason for a failure never
// repeats the value (it holds the password).
bool readTurnServer(const std::string& value, IceServer& server, std::string& error);

// Whether the text is an IPv4 or IPv6 address (no name, no port).
bool isIpAddress(const std::string& value);

// The server as readStunServer or readTurnServer read it.
std::string iceServerText(const IceServer& server);

}  // namespace messenger
