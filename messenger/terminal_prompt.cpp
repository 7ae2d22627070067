/*
 * Asks questions on standard error and reads the answers from std::cin. askSecret turns terminal
 * echo off around askLine. The original termios settings are kept at file scope, so a SIGINT or
 * SIGTERM handler can restore them before letting the signal end the process.
 */
#include "messenger/terminal_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace messenger {

bool onTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

// A trailing CR is removed, so CRLF input gives the same answer; at the end of input the line
// stays empty.
std::string readFirstLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string askLine(const std::string& question)
{
    std::fputs(question.c_str(), stderr);
    std::fflush(stderr);
    return readFirstLine();
}

namespace {

// File scope lets the signal handler reach the settings saved by askSecret.
termios echoing {};

// Ctrl-C during the question must not leave the terminal without echo.
void restoreAndStop(int signal)
{
    // After restoring echo, the default action is reinstated and the signal raised again, so the
    // process ends as the signal intended.
    tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

std::string askSecret(const std::string& question)
{
    // tcgetattr fails when standard input is not a terminal, for example a pipe; the line is then
    // read without touching echo or signals.
    const bool terminal = tcgetattr(STDIN_FILENO, &echoing) == 0;
    if (terminal) {
        termios quiet = echoing;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter, so output after the answer starts on a new line.
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, restoreAndStop);
        std::signal(SIGTERM, restoreAndStop);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const std::string answer = askLine(question);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoing);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    return answer;
}

}  // namespace messenger
