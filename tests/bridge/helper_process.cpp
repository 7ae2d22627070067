/*
 * Starts corvane-bridge for the tests and speaks the controller's side of its message protocol.
 * The constructor makes a Unix socket pair and forks. In the child, one end is moved to the
 * protocol's control descriptor, the process drops to the requested user, and the program is
 * executed with only the given environment. The parent keeps the other end in `fd` for open, send
 * and readUntil, which collects LOG text into `log`. waitExit reaps the child, after which the
 * destructor leaves it alone; threadStatusField and egressFilters read /proc and tc to see what
 * the helper holds and leaves behind.
 */
#include "tests/bridge/helper_process.h"
#include "tests/lan/test_network.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Only async-signal-safe calls: the test process has threads.
[[noreturn]] void becomeHelper(const HelperProcess::Options& options, int controlFd, char* const argv[],
                               char* const envp[])
{
    if (controlFd >= 0) {
        // An end that already sits on the control descriptor is first copied to 10 or above,
        // because dup2 onto itself would keep SOCK_CLOEXEC and execve would close it; dup2 to
        // another number clears that flag.
        if (controlFd == bridgewire::CONTROL_FD)
            controlFd = fcntl(controlFd, F_DUPFD, 10);
        dup2(controlFd, bridgewire::CONTROL_FD);
    } else {
        close(bridgewire::CONTROL_FD);
    }
    if (options.uid != 0) {
        // Groups are set first, then the group and then the user, since once setuid has run the
        // process can no longer change its groups. Exit 126 marks a failed switch and 127 a failed
        // exec.
        if (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)
            _exit(126);
    }
    execve(options.program.c_str(), argv, envp);
    _exit(127);
}

}  // namespace

HelperProcess::HelperProcess(const Options& options)
{
    std::vector<char*> envp;
    for (const std::string& entry : options.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("corvane-bridge"), nullptr};

    int ends[2] = {-1, -1};
    if (options.control != Control::None) {
        const int type = options.control == Control::StreamSocketpair ? SOCK_STREAM : SOCK_SEQPACKET;
        // If the pair cannot be made, nothing is forked and `fd` stays -1, so send and readUntil
        // then fail.
        if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
            return;
    }
    child = fork();
    if (child == 0) {
        // The helper becomes a grandchild; the middle child waits for it and passes on its exit
        // status (125 if it was killed), so waitExit still reports the helper's outcome.
        if (options.control == Control::FromGrandparent) {
            const pid_t helper = fork();
            if (helper == 0)
                becomeHelper(options, ends[1], argv, envp.data());
            int status = 0;
            waitpid(helper, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
        }
        becomeHelper(options, ends[1], argv, envp.data());
    }
    // The parent closes the child's end so that the helper's exit reaches recv as end of stream.
    if (ends[1] >= 0)
        close(ends[1]);
    fd = ends[0];
}

HelperProcess::~HelperProcess()
{
    // A child already reaped by waitExit is not signalled again.
    if (child > 0 && !exited) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (fd >= 0)
        close(fd);
}

bool HelperProcess::open(const char* adapter, std::uint32_t peer)
{
    bridgewire::OpenRequest request{};
    request.peerAddress = peer;
    request.logLines = 1;
    std::snprintf(request.adapter, sizeof request.adapter, "%s", adapter);
    return send(bridgewire::OPEN, &request, sizeof request) && readUntil(bridgewire::STARTED);
}

bool HelperProcess::send(bridgewire::Kind kind, const void* body, std::size_t size)
{
    std::uint8_t message[bridgewire::MESSAGE_SIZE];
    const std::size_t length = bridgewire::compose(message, kind, body, size);
    // MSG_NOSIGNAL makes a send to a helper that has gone fail with an error instead of raising
    // SIGPIPE in the test.
    return ::send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

bool HelperProcess::readUntil(std::uint8_t kind, int timeoutMs)
{
    std::uint8_t message[bridgewire::MESSAGE_SIZE];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd readable{fd, POLLIN, 0};
        // Polls in 50 ms steps so the deadline is checked even when nothing arrives.
        if (poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t got = recv(fd, message, sizeof message, 0);
        // Zero means the helper closed its end, and a negative value means an error; both end the
        // wait with false, which is how readUntil(0) reads to the end.
        if (got <= 0)
            return false;
        if (message[0] == bridgewire::LOG)
            log.append(reinterpret_cast<const char*>(message + 1), static_cast<std::size_t>(got - 1));
        if (message[0] == kind)
            return true;
    }
    return false;
}

int HelperProcess::waitExit(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            // A death by signal maps to 128 plus the signal number; e.g. SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::vector<std::string> threadStatusField(pid_t pid, const char* field)
{
    std::vector<std::string> values;
    const std::string prefix = std::string(field) + ":\t";
    // Gives one value per thread that has the field.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, prefix.size(), prefix) == 0)
                values.push_back(line.substr(prefix.size()));
    }
    return values;
}

bool egressFilters(TestNetwork& network)
{
    // True when tc prints anything for lan0's egress filters inside the "-pc" namespace.
    return network.shell("[ -n \"$(ip netns exec \"$PREFIX-pc\" tc filter show dev lan0 egress)\" ]");
}
