#pragma once

// The keyword of an IPv4 protocol number in the assigned-numbers list of
// RFC 1700 (0 to 100); "unknown" for every other number.
const char* protocolName(unsigned protocol);
