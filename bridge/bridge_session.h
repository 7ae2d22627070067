#pragma once
// The helper's one session: the controller's OPEN, the EATHER's workers on the
// adapter, records and log lines across the control socket, and the end.
#include <csignal>

namespace bridge {

// Exit statuses of the helper.
enum Exit { EXIT_STOPPED = 0, EXIT_REFUSED = 1, EXIT_ADAPTER_LOST = 2 };

// Set by a signal asking the helper to end: the session ends as on STOP.
extern volatile std::sig_atomic_t endRequested;

// Serves the controller on `fd` until it sends STOP or goes away (then
// EXIT_STOPPED), or until the adapter fails (EXIT_ADAPTER_LOST).
int runSession(int fd);

}  // namespace bridge
