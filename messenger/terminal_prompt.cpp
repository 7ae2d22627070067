#include "messenger/terminal_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace messenger {

bool onTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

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

std::string askSecret(const std::string& question)
{
    termios saved {};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const std::string answer = askLine(question);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return answer;
}

}  // namespace messenger
