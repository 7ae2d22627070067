#include "messenger/options.h"

#include <charconv>
#include <fstream>

namespace messenger {

namespace {

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A bare path names a socket; anything with a transport prefix is an address.
std::string busAddressOf(const std::string& value)
{
    return value.find(':') == std::string::npos ? "unix:path=" + value : value;
}

bool setServer(const std::string& value, Account& account, std::string& error)
{
    const auto colon = value.rfind(':');
    account.server = value.substr(0, colon);
    if (colon == std::string::npos)
        return true;
    const std::string port = value.substr(colon + 1);
    int number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
        error = "--server: bad port '" + port + "'";
        return false;
    }
    account.port = number;
    return true;
}

bool readConfig(const std::string& path, Account& account, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "--config: cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto equals = line.find('=');
        const std::string key = trim(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
        if (equals == std::string::npos || value.empty()) {
            error = path + ":" + std::to_string(number) + ": expected key = value";
            return false;
        }
        if (key == "account")
            account.jid = value;
        else if (key == "password")
            account.password = value;
        else if (key == "server") {
            if (!setServer(value, account, error))
                return false;
        } else {
            error = path + ":" + std::to_string(number) + ": unknown key '" + key + "'";
            return false;
        }
    }
    return true;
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
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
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
            options.help = true;
            return true;
        } else if (name == "--verbose") {
            options.verbose = true;
        } else if (name == "--local") {
            localMode = true;
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                const std::string& entry = args[++i];
                const auto equals = entry.find('=');
                if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) {
                    error = "--local expects USER=BUS, got '" + entry + "'";
                    return false;
                }
                const std::string handle = entry.substr(0, equals);
                const std::string address = busAddressOf(entry.substr(equals + 1));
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
            if (options.local.empty()) {
                error = "--local needs at least one USER=BUS";
                return false;
            }
        } else if (name == "--account") {
            if (!takeValue())
                return false;
            options.account.jid = value;
            xmppOptions = true;
        } else if (name == "--password") {
            if (!takeValue())
                return false;
            options.account.password = value;
            xmppOptions = true;
        } else if (name == "--server") {
            if (!takeValue() || !setServer(value, options.account, error))
                return false;
            xmppOptions = true;
        } else if (name == "--config") {
            if (!takeValue() || !readConfig(value, options.account, error))
                return false;
            xmppOptions = true;
        } else {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }
    if (localMode && xmppOptions) {
        error = "--local cannot be combined with an account";
        return false;
    }
    if (localMode)
        return true;
    if (options.account.jid.empty()) {
        error = "no account given: use --account USER@HOST --password PASSWORD, or --local USER=BUS ...";
        return false;
    }
    const auto at = options.account.jid.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == options.account.jid.size()) {
        error = "--account must be USER@HOST, got '" + options.account.jid + "'";
        return false;
    }
    if (options.account.password.empty()) {
        error = "no password given for " + options.account.jid + ": use --password or a config file";
        return false;
    }
    return true;
}

const char* usageText()
{
    return "Usage: corvane-messenger --account USER@HOST --password PASSWORD [--server HOST[:PORT]]\n"
           "       corvane-messenger --config FILE\n"
           "       corvane-messenger --local USER=BUS [USER=BUS ...]\n"
           "\n"
           "Serves the desktop API to one corvane per user on the user's D-Bus session bus.\n"
           "\n"
           "  --account USER@HOST   XMPP account to log in with\n"
           "  --password PASSWORD   its password\n"
           "  --server HOST[:PORT]  XMPP server (default: the account's host, port 5222)\n"
           "  --config FILE         read account, password and server from FILE\n"
           "                        (lines 'key = value'; later options override it)\n"
           "  --local USER=BUS ...  local mode: one process for several users, each on the\n"
           "                        session bus BUS (a socket path or a D-Bus address),\n"
           "                        all online and contacts of each other; no server\n"
           "  --verbose             log every command and notification\n"
           "  --help                this text\n";
}

}  // namespace messenger
