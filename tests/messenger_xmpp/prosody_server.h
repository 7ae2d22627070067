#pragma once
// A throw-away prosody on 127.0.0.1 (scripts/prosody) in a temporary folder,
// for the tests and the benchmark. Failures throw.
#include <cstdio>
#include <stdexcept>
#include <string>

// Runs a shell command and returns its standard output without the last
// newline; throws when it fails.
inline std::string shell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    while (size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command + "\n" + output);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

class ProsodyServer {
public:
    ProsodyServer() : dir_(shell("mktemp -d /tmp/corvane-xmpp.XXXXXX")), port_(std::stoi(run("start")))
    {
    }

    ~ProsodyServer()
    {
        try {
            run("stop");
            if (!keep_)
                shell("rm -rf " + dir_);
        } catch (const std::exception&) {
        }
    }

    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    const std::string& dir() const { return dir_; }
    int port() const { return port_; }
    // An account NAME@localhost.
    void addUser(const std::string& name, const std::string& password) { run("register", name + " " + password); }
    // A mutual subscription; both must be offline.
    void befriend(const std::string& a, const std::string& b) { run("befriend", a + " " + b); }
    void stop() { run("stop"); }
    void start() { run("start"); }  // on the same port, with the same accounts
    // Leaves the folder (config, data, logs) for a look after a failure.
    void keepFolder() { keep_ = true; }

private:
    std::string run(const std::string& command, const std::string& arguments = {})
    {
        return shell(std::string(CORVANE_SOURCE_DIR) + "/scripts/prosody " + command + " " + dir_ + " " + arguments);
    }

    std::string dir_;
    int port_;
    bool keep_ = false;
};
