/*
 * Reads and writes the messenger's key = value config as an Account. readConfigFile loads the
 * whole file through readPrivately, which opens it once and reads its mode from that same
 * descriptor. It then parses line by line and stops at the first bad line, putting "path:line: "
 * before the reason. The password-privacy check comes only after parsing, because a TURN password
 * is known only once the ICE servers have been read. writeConfigFile builds the whole text first,
 * makes any missing folders, then creates the file exclusively with mode 0600 and removes it again
 * if the write fails.
 */
#include "messenger/config_file.h"

#include "messenger/server_address.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace messenger {

namespace {

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // The length is last minus first plus one; for "  ab " first is 2 and last is 3, so substr(2,
    // 2) gives "ab". A line of only spaces, tabs or CRs has returned empty already through the
    // npos check.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string modeText(mode_t mode)
{
    char text[8];
    // Only the permission bits (07777) are kept, printed as four octal digits; st_mode 0100644 of
    // a regular file gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Reads the whole file and checks, on the file actually opened, who else may
// read or change it.
bool readPrivately(const std::string& path, std::string& text, mode_t& mode, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mode is taken from the open descriptor rather than the path, so it describes the very
    // file whose text is read.
    struct stat status {};
    fstat(fd, &status);
    mode = status.st_mode;
    char buffer[4096];
    ssize_t count;
    // The loop ends when read returns 0 at end of file or a negative count on error; the error
    // case is reported below, after the descriptor is closed.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(count));
    ::close(fd);
    if (count < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Whoever may change the file chooses the server the password goes to.
    if (mode & S_IWOTH) {
        error = path + " can be changed by every user (mode " + modeText(mode) + "): refused; make it private with "
            "chmod 600 " + path;
        return false;
    }
    return true;
}

bool makeFolders(const std::string& path, std::string& error)
{
    // Makes each ancestor folder one slash at a time, searching from index 1 so that a leading '/'
    // yields no empty name. For "/h/u/.config/corvane/messenger.conf" it makes "/h", "/h/u",
    // "/h/u/.config" and "/h/u/.config/corvane", never the file itself. Folders that exist already
    // (EEXIST) pass; new ones get mode 0700.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string defaultConfigPath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset. If HOME is unset as well, the base becomes
    // "/.config".
    std::string base = xdg && *xdg ? xdg : std::string(home ? home : "") + "/.config";
    return base + "/corvane/messenger.conf";
}

bool setServer(const std::string& value, Account& account, std::string& error)
{
    return splitHostPort(value, 5222, account.server, account.port, error);
}

bool readConfigFile(const std::string& path, Account& account, std::string& error)
{
    std::string text;
    mode_t mode = 0;
    if (!readPrivately(path, text, mode, error))
        return false;
    std::istringstream lines(text);
    std::string line;
    // Numbering starts at 1 and counts blank and comment lines too, so the numbers in messages
    // match the file as an editor shows it.
    for (int number = 1; std::getline(lines, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // The key is everything before the first '=', so a value may itself hold '='; "password =
        // a=b" gives key "password" and value "a=b". A line with no '=' or with an empty value is
        // an error. An empty key, as in "= x", falls through to the unknown key error.
        const auto equals = line.find('=');
        const std::string key = trim(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
        if (equals == std::string::npos || value.empty()) {
            error = where + "expected key = value";
            return false;
        }
        // For account, password, ca-file and server, a later line overwrites an earlier one. stun,
        // turn and ice-address append instead, one entry per line.
        if (key == "account")
            account.jid = value;
        else if (key == "password")
            account.password = value;
        else if (key == "ca-file")
            account.caFile = value;
        else if (key == "server") {
            if (!setServer(value, account, error)) {
                // setServer leaves its own reason in error; the file and line are put in front of
                // it.
                error = where + error;
                return false;
            }
        } else if (key == "stun" || key == "turn") {
            IceServer server;
            if (!(key == "stun" ? readStunServer(value, server, error) : readTurnServer(value, server, error))) {
                error = where + key + ": " + error;
                return false;
            }
            account.iceServers.push_back(server);
        } else if (key == "ice-address") {
            if (!isIpAddress(value)) {
                error = where + "ice-address: '" + value + "' is not an IP address";
                return false;
            }
            account.iceAddresses.push_back(value);
        } else {
            error = where + "unknown key '" + key + "'";
            return false;
        }
    }
    // Any TURN entry counts as carrying a password.
    const bool turnPassword = std::any_of(account.iceServers.begin(), account.iceServers.end(),
                                          [](const IceServer& server) { return server.kind == IceServer::Kind::Turn; });
    // Group- or world-readable bits cause a refusal only when the file holds a password; a
    // password-free file may be readable by others. A world-writable file was already refused in
    // readPrivately, whatever it holds.
    if ((!account.password.empty() || turnPassword) && (mode & (S_IRGRP | S_IROTH))) {
        error = path + " holds a password but other users may read it (mode " + modeText(mode)
            + "): refused; make it private with chmod 600 " + path;
        return false;
    }
    return true;
}

bool writeConfigFile(const std::string& path, const Account& account, bool withPassword, std::string& error)
{
    // The lines use the same key = value form that readConfigFile parses, with values written as
    // they are. server and ca-file are left out when empty, and password is written only when
    // withPassword is set.
    std::string text = "# corvane-messenger\naccount = " + account.jid + "\n";
    if (withPassword)
        text += "password = " + account.password + "\n";
    if (!account.server.empty())
        text += "server = " + hostPortText(account.server, account.port) + "\n";
    if (!account.caFile.empty())
        text += "ca-file = " + account.caFile + "\n";
    for (const auto& server : account.iceServers)
        text += (server.kind == IceServer::Kind::Stun ? "stun = " : "turn = ") + iceServerText(server) + "\n";
    for (const auto& address : account.iceAddresses)
        text += "ice-address = " + address + "\n";
    if (!makeFolders(path, error))
        return false;
    // O_EXCL makes open fail if the file already exists, so an existing config is never
    // overwritten. Mode 0600 limits access to the owner; the umask can only remove bits from it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // The text goes out in a single write call; a short write counts as a failure just as an error
    // does.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close is checked too. On either failure the partly written file is unlinked, so a later run
    // can create it again with O_EXCL.
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace messenger
