/*
 * Starts a program on a new pseudo-terminal and lets the test drive it like a user. The
 * constructor builds argv and the environment before forkpty, with the given entries replacing
 * inherited ones of the same name; the child execs the program and the parent keeps the terminal's
 * master side. waitFor reads that side into screen_ until the text appears, type writes to it,
 * echoing reads its ECHO flag, and waitForEnd reaps the child. The destructor sends SIGTERM and
 * waits, unless the child has already been reaped.
 */
#include "pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment)
{
    // Everything the child needs is made before the fork: the test has
    // threads, and the child may not allocate.
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry; ++entry) {
        // The name keeps its '=' so that "PATH=" does not match "PATHX=…"; an entry without '='
        // gives npos + 1 = 0, an empty name that any given entry matches.
        const std::string name = std::string(*entry).substr(0, std::string(*entry).find('=') + 1);
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced)
            variables.push_back(*entry);
    }
    // These pointers point into the strings of variables, which stay alive in this scope through
    // the fork and the execve.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the parent's exit handlers and stdio flushes copied into the child; 127
        // marks a failed exec.
        _exit(127);
    }
}

PtyProcess::~PtyProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaping the child leaves no zombie; waitForEnd sets pid_ to -1 so that this step is
        // skipped.
        waitpid(pid_, nullptr, 0);
    }
    close(terminal_);
}

bool PtyProcess::echoing() const
{
    termios settings {};
    return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO);
}

bool PtyProcess::waitForEnd(int ms)
{
    // Checks every 10 ms, so ms counts in steps of 10 and waitForEnd(0) returns false without
    // checking.
    for (int waited = 0; waited < ms; waited += 10) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        usleep(10000);
    }
    return false;
}

bool PtyProcess::waitFor(const std::string& text, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // screen_ keeps all output, so text shown before an earlier call is found at once.
    while (screen_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wanted{terminal_, POLLIN, 0};
        // The time left is recomputed on each pass, so several reads share one deadline.
        if (left.count() <= 0 || poll(&wanted, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[1024];
        const ssize_t count = read(terminal_, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        screen_.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

void PtyProcess::type(const std::string& text)
{
    // The result of this single write is not checked.
    [[maybe_unused]] auto written = write(terminal_, text.data(), text.size());
}
