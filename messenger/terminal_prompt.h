#pragma once
// Questions on the terminal of standard input, answered on standard error's.
#include <string>

namespace messenger {

bool onTerminal();  // standard input is a terminal

// Prints `question` and returns the line typed (without its end); empty at
// the end of input.
std::string askLine(const std::string& question);

// The same without echoing what is typed.
std::string askSecret(const std::string& question);

// Reads the first line of standard input (a password passed by a pipe).
std::string readFirstLine();

}  // namespace messenger
