/*
 * Turns the command line into Options in a single left-to-right pass. An option's value is either
 * attached with '=' or taken from the next argument, and --local takes every following argument up
 * to the next "--" one as a USER=BUS entry. Every option that shapes the XMPP account raises a
 * flag, so that local mode and account options are refused together once the loop ends. --password
 * and --turn are always refused with advice, because their secrets would show on the command line.
 * Host, STUN and address values are checked by the server_address functions.
 */
#include "messenger/options.h"

#include "messenger/config_file.h"
#include "messenger/server_address.h"

namespace messenger {

namespace {

// A bare path names a socket; anything with a transport prefix is an address.
std::string busAddressOf(const std::string& value)
{
    // A value without ':' is treated as a socket path: "/tmp/bus1" becomes "unix:path=/tmp/bus1",
    // while "unix:abstract=x" is kept as it is.
    return value.find(':') == std::string::npos ? "unix:path=" + value : value;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool xmppOptions = false;
    bool localMode = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split, at their first '='. "--server=host:5222"
        // gives name "--server" and value "host:5222"; "-h=x" stays whole and so counts as
        // unknown.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Uses the attached value if there is one, otherwise the next argument unless it starts
        // with "--". An argument starting with a single '-' is still taken as the value. An
        // attached empty value such as "--account=" is an error.
        auto takeValue = [&]() {
            if (!hasValue && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                value = args[++i];
                hasValue = true;
            }
            if (!hasValue || value.empty())
                error = name + " needs a value";
            return error.empty();
        };
        if (name == "--help" || name == "-h") {
            // Returns at once, so arguments after --help are never checked.
            options.help = true;
            return true;
        } else if (name == "--verbose") {
            options.verbose = true;
        } else if (name == "--local") {
            localMode = true;
            // "--local alice=/tmp/a bob=/tmp/b --verbose" adds two users and then goes on with
            // --verbose in the next iteration.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const std::string& entry = args[++i];
                const auto equals = entry.find('=');
                // Rejects an entry with no '=', with an empty handle ("=x") or with an empty bus
                // ("alice=").
                if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) {
                    error = "--local expects USER=BUS, got '" + entry + "'";
                    return false;
                }
                const std::string handle = entry.substr(0, equals);
                const std::string address = busAddressOf(entry.substr(equals + 1));
                // Addresses are compared after busAddressOf, so "/tmp/a" and "unix:path=/tmp/a"
                // count as the same bus.
                for (const auto& user : options.local) {
                    if (user.handle == handle) {
                        error = "--local names user '" + handle + "' twice";
                        return false;
                    }
                    // Two users on one bus would both answer its client.
                    if (user.busAddress == address) {
                        error = "--local gives " + user.handle + " and " + handle + " the same bus";
                        return false;
                    }
                }
                options.local.push_back({handle, address});
            }
            // The check covers every entry gathered so far, across all --local options.
            if (options.local.empty()) {
                error = "--local needs at least one USER=BUS";
                return false;
            }
        } else if (name == "--account") {
            if (!takeValue())
                return false;
            // Overrides only the jid; the rest of the account comes later from the config file
            // through loadAccount.
            options.account.jid = value;
            xmppOptions = true;
        } else if (name == "--password") {
            error = "--password is not accepted: every user can read the command line (ps). Put the password "
                    "in the config file (chmod 600), pass it with --password-stdin, or let a first run in a "
                    "terminal store it in the desktop's secret store";
            return false;
        } else if (name == "--password-stdin") {
            // Only records the choice; nothing is read from standard input here.
            options.passwordFromStdin = true;
            xmppOptions = true;
        } else if (name == "--server") {
            if (!takeValue())
                return false;
            // setServer's message is kept and prefixed with the option name.
            if (!setServer(value, options.account, error)) {
                error = "--server: " + error;
                return false;
            }
            xmppOptions = true;
        } else if (name == "--stun") {
            if (!takeValue())
                return false;
            IceServer server;
            if (!readStunServer(value, server, error)) {
                error = "--stun: " + error;
                return false;
            }
            options.account.iceServers.push_back(server);
            xmppOptions = true;
        } else if (name == "--ice-address") {
            if (!takeValue())
                return false;
            if (!isIpAddress(value)) {
                error = "--ice-address: '" + value + "' is not an IP address";
                return false;
            }
            options.account.iceAddresses.push_back(value);
            xmppOptions = true;
        } else if (name == "--turn") {
            error = "--turn is not accepted: every user can read the command line (ps), and a TURN server's "
                    "password with it. Put 'turn = USER:PASSWORD@HOST[:PORT]' in the config file (chmod 600)";
            return false;
        } else if (name == "--config") {
            if (!takeValue())
                return false;
            options.configPath = value;
            xmppOptions = true;
        } else if (name == "--ca-file") {
            if (!takeValue())
                return false;
            options.account.caFile = value;
            xmppOptions = true;
        } else if (name == "--allow-plaintext") {
            options.account.allowPlaintext = true;
            xmppOptions = true;
        } else {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }
    // Checked after the loop, so the order of the options does not matter. --verbose and --help
    // set no flag and combine with either mode.
    if (localMode && xmppOptions) {
        error = "--local cannot be combined with an account";
        return false;
    }
    return true;
}

const char* usageText()
{
    // The literal has static storage, so callers may keep the pointer.
    return "Usage: corvane-messenger [--config FILE] [--account USER@HOST] [--server HOST[:PORT]]\n"
           "                        [--password-stdin] [--ca-file FILE] [--allow-plaintext]\n"
           "                        [--stun HOST[:PORT]] [--ice-address ADDRESS]\n"
           "       corvane-messenger --local USER=BUS [USER=BUS ...]\n"
           "       corvane-messenger contacts [add JID | accept JID | remove JID] [account options]\n"
           "\n"
           "Serves the desktop API to one corvane per user on the user's D-Bus session bus.\n"
           "\n"
           "  --config FILE         account, password, server and CA file from lines\n"
           "                        'key = value' (keys account, password, server, ca-file),\n"
           "                        and STUN and TURN servers, one line each:\n"
           "                          stun = HOST[:PORT]\n"
           "                          turn = USER:PASSWORD@HOST[:PORT][?transport=tcp]\n"
           "                        and the own addresses direct paths may start from:\n"
           "                          ice-address = ADDRESS\n"
           "                        a file with a password must be private (chmod 600).\n"
           "                        Default: $XDG_CONFIG_HOME/corvane/messenger.conf\n"
           "  --account USER@HOST   XMPP account to log in with (over the config file)\n"
           "  --server HOST[:PORT]  XMPP server (default: the account's host, port 5222)\n"
           "  --password-stdin      read the password from the first line of standard input\n"
           "                        (otherwise: the config file, then the desktop's secret\n"
           "                        store, then a question on the terminal)\n"
           "  --ca-file FILE        trust this CA too when checking the server's certificate\n"
           "  --stun HOST[:PORT]    a STUN server (port 3478 by default; may be repeated),\n"
           "                        beside those of the config file and the XMPP server.\n"
           "                        TURN servers come from the config file only: their\n"
           "                        password would show on the command line\n"
           "  --ice-address ADDRESS start direct paths only from this own address (may be\n"
           "                        repeated; over the config file). Default: every\n"
           "                        interface's but loopback\n"
           "  --allow-plaintext     log in even when the server offers no TLS; accepted only\n"
           "                        for a server on loopback. The password then crosses in\n"
           "                        plaintext\n"
           "  --local USER=BUS ...  local mode: one process for several users, each on the\n"
           "                        session bus BUS (a socket path or a D-Bus address),\n"
           "                        all online and contacts of each other; no server\n"
           "  --verbose             log every command and notification\n"
           "  --help                this text\n"
           "\n"
           "A first run in a terminal with no config file asks for the account and password\n"
           "and offers to store them.\n"
           "\n"
           "contacts                lists the contacts with presence and subscription, and\n"
           "                        the requests waiting for an answer\n"
           "contacts add JID        asks JID for a mutual subscription\n"
           "contacts accept JID     grants JID's request and asks back\n"
           "contacts remove JID     ends the subscription both ways\n"
           "These go to the messenger running on the session bus or, with none running, log\n"
           "in briefly with the account options above.\n";
}

}  // namespace messenger
