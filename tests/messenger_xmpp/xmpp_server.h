#pragma once
// A throw-away XMPP server on 127.0.0.1 in a temporary folder, for the tests
// and the benchmark: prosody (scripts/prosody) or ejabberd (scripts/ejabberd)
// with Debian's packaged settings, or the tuned prosody without rate or size
// limits. The domain is "localhost"; TLS is required, with a certificate from
// a CA of the server's own. Failures throw.
#include "messenger/network.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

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

enum class ServerKind { Prosody, ProsodyTuned, Ejabberd };

inline const char* nameOf(ServerKind kind)
{
    switch (kind) {
    case ServerKind::Prosody: return "Prosody";
    case ServerKind::ProsodyTuned: return "ProsodyTuned";
    case ServerKind::Ejabberd: return "Ejabberd";
    }
    return "";
}

// For test output.
inline void PrintTo(ServerKind kind, std::ostream* out)
{
    *out << nameOf(kind);
}

// The servers' names as the suffix of parameterized tests.
struct ServerName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return nameOf(info.param);
    }
};

class XmppServer {
public:
    // `environment`: variables for the server's script ("NAME=VALUE ..."),
    // read when it writes its config.
    explicit XmppServer(ServerKind kind, std::string environment = {})
        : kind_(kind), environment_(std::move(environment)), dir_(shell("mktemp -d /tmp/corvane-xmpp.XXXXXX")),
          port_(std::stoi(run("start")))
    {
    }

    ~XmppServer()
    {
        if (borrowed_)
            return;
        try {
            run("stop");
            if (!keep_)
                shell("rm -rf " + dir_);
        } catch (const std::exception&) {
        }
    }

    XmppServer(const XmppServer&) = delete;
    XmppServer& operator=(const XmppServer&) = delete;

    // ejabberd takes seconds to start, so the tests share one and give each
    // test fresh accounts: the one ctest started in CORVANE_EJABBERD_DIR
    // (left running), or else one of the program's, started on first use and
    // stopped at exit.
    static XmppServer& sharedEjabberd()
    {
        static XmppServer server = [] {
            const char* dir = std::getenv("CORVANE_EJABBERD_DIR");
            return dir ? XmppServer(dir) : XmppServer(ServerKind::Ejabberd);
        }();
        return server;
    }

    ServerKind kind() const { return kind_; }
    const std::string& dir() const { return dir_; }
    int port() const { return port_; }
    // The CA that signed the server's certificate (the messenger's --ca-file).
    std::string caFile() const { return dir_ + "/ca.pem"; }
    // An account on this server for an XmppNetwork in this process; its
    // direct paths stay on loopback.
    messenger::Account account(const std::string& jid, const std::string& password) const
    {
        messenger::Account account;
        account.jid = jid;
        account.password = password;
        account.server = "127.0.0.1";
        account.port = port();
        account.caFile = caFile();
        account.iceAddresses = {"127.0.0.1"};
        return account;
    }
    // A new account NAME@localhost; one of that name is replaced.
    void addUser(const std::string& name, const std::string& password) { run("register", name + " " + password); }
    // A mutual subscription; both must be offline.
    void befriend(const std::string& a, const std::string& b) { run("befriend", a + " " + b); }
    void stop() { run("stop"); }
    void start() { run("start"); }  // on the same port, with the same accounts
    // Leaves the folder (config, data, logs) for a look after a failure.
    void keepFolder() { keep_ = true; }

private:
    // The ejabberd already running in `dir`.
    explicit XmppServer(const std::string& dir)
        : kind_(ServerKind::Ejabberd), dir_(dir), port_(std::stoi(run("port"))), borrowed_(true)
    {
    }

    std::string run(const std::string& command, const std::string& arguments = {})
    {
        const std::string script = kind_ == ServerKind::Ejabberd ? "ejabberd" : "prosody";
        return shell(environment_ + (kind_ == ServerKind::ProsodyTuned ? " PROSODY_TUNED=1 " : " ")
                     + CORVANE_SOURCE_DIR + "/scripts/" + script + " " + command + " " + dir_ + " " + arguments);
    }

    ServerKind kind_;
    std::string environment_;
    std::string dir_;
    int port_;
    bool borrowed_ = false;
    bool keep_ = false;
};
