#pragma once
// A program on a terminal of its own (a pseudo-terminal), for what it does
// only there: questions, and answers typed without echo.
#include <string>
#include <vector>

class PtyProcess {
public:
    // Starts `program` with `arguments`; `environment` entries NAME=VALUE are
    // set on top of the test's.
    PtyProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);
    ~PtyProcess();  // TERM, and waits for it

    // Reads the terminal until `text` has been shown; false after `ms`.
    bool waitFor(const std::string& text, int ms = 15000);
    // Types `text`.
    void type(const std::string& text);
    // Whether the terminal echoes what is typed.
    bool echoing() const;
    // Waits until it has ended; false after `ms`.
    bool waitForEnd(int ms = 15000);
    // All it has shown so far.
    const std::string& screen() const { return screen_; }

private:
    int pid_ = -1;  // -1 once ended
    int terminal_ = -1;
    std::string screen_;
};
