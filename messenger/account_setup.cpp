/*
 * Builds the account a login uses by laying the command line over a config file, then finds the
 * password. loadAccount reads the file when one was named or the default one exists, fills empty
 * fields from it, checks the USER@HOST shape and keeps --allow-plaintext to loopback servers. It
 * then hands over to findPassword, which tries standard input, a password already in the account,
 * the secret store and lastly a terminal question. Only a typed password leads to offerToStore.
 * isLoopbackHost resolves a host and accepts it only when every address it yields is loopback.
 */
#include "messenger/account_setup.h"

#include "messenger/config_file.h"
#include "messenger/secret_store.h"
#include "messenger/terminal_prompt.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>

namespace messenger {

namespace {

bool fileExists(const std::string& path)
{
    // Any stat failure, permission errors included, reads as "no file".
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string domainOf(const std::string& jid)
{
    return jid.substr(jid.find('@') + 1);
}

// Offers to keep what a question on the terminal got: the whole account in
// the config file, or the password in the secret store and the rest in the
// file.
void offerToStore(const std::string& path, const Account& account)
{
    std::string storeError;
    // Decides whether the "s" choice is offered at all.
    const bool haveStore = secretStoreRunning(storeError);
    // An existing config file is not rewritten: only the password may go to the secret store.
    if (fileExists(path)) {
        if (haveStore && askLine("Store the password in the desktop's secret store? [y/N] ") == "y"
            && !storePassword(account.jid, account.password, storeError))
            std::fprintf(stderr, "corvane-messenger: not stored: %s\n", storeError.c_str());
        return;
    }
    std::fprintf(stderr, "Store them?\n  f  in %s (readable only by you)\n", path.c_str());
    if (haveStore)
        std::fprintf(stderr, "  s  the password in the desktop's secret store, the account in %s\n", path.c_str());
    std::fprintf(stderr, "  n  not at all: ask again next time\n");
    // Any other answer, and "s" without a store, stores nothing, so the question comes back next
    // run.
    const std::string answer = askLine(haveStore ? "[f/s/n] " : "[f/n] ");
    std::string writeError;
    if (answer == "f") {
        // The "s" path passes false here instead, as its password goes to the secret store.
        if (!writeConfigFile(path, account, true, writeError))
            std::fprintf(stderr, "corvane-messenger: not stored: %s\n", writeError.c_str());
        else
            std::fprintf(stderr, "Stored in %s\n", path.c_str());
    } else if (answer == "s" && haveStore) {
        // Short-circuits: when the password cannot be stored the file is not written either. Both
        // failures report through writeError.
        if (!storePassword(account.jid, account.password, writeError)
            || !writeConfigFile(path, account, false, writeError))
            std::fprintf(stderr, "corvane-messenger: not stored: %s\n", writeError.c_str());
        else
            std::fprintf(stderr, "Password stored in the secret store, account in %s\n", path.c_str());
    }
}

bool findPassword(const Options& options, const std::string& path, Account& account, std::string& error)
{
    // Standard input wins even over a password already taken from the file or the command line.
    if (options.passwordFromStdin) {
        account.password = readFirstLine();
        if (account.password.empty()) {
            error = "--password-stdin: no password on standard input";
            return false;
        }
        return true;
    }
    // Here the password came from the command line, or from the file when its account matched.
    if (!account.password.empty())
        return true;
    std::string storeError;
    // Found fills account.password. Missing and NoStore fall through, and storeError keeps the
    // reason for the message below.
    switch (lookUpPassword(account.jid, account.password, storeError)) {
    case SecretLookup::Found: return true;
    case SecretLookup::Missing: storeError = "it has none for " + account.jid; break;
    case SecretLookup::NoStore: break;
    }
    // With no terminal there is nobody to ask, so the message lists every way to supply a
    // password.
    if (!onTerminal()) {
        error = "no password for " + account.jid + ": put 'password = ...' in " + path
            + " (chmod 600), give it with --password-stdin, or run corvane-messenger once in a terminal to store "
              "it (secret store: " + storeError + ")";
        return false;
    }
    account.password = askSecret("Password for " + account.jid + ": ");
    if (account.password.empty()) {
        error = "no password given for " + account.jid;
        return false;
    }
    offerToStore(path, account);
    return true;
}

}  // namespace

bool isLoopbackHost(const std::string& host)
{
    // Limits the results to one socket type so that each address appears once rather than once per
    // type.
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host or a failed lookup counts as not loopback.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool loopback = true;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            loopback = loopback && (ntohl(address->sin_addr.s_addr) >> 24) == 127;
        } else if (entry->ai_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            loopback = loopback && IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
        } else {
            // An address of any other family makes the whole host non-loopback.
            loopback = false;
        }
    }
    freeaddrinfo(found);
    return loopback;
}

bool loadAccount(const Options& options, Account& account, std::string& error)
{
    const std::string path = options.configPath.empty() ? defaultConfigPath() : options.configPath;
    Account fromFile;
    // A named config file must be readable. The default one is read only when it exists.
    const bool haveFile = !options.configPath.empty() || fileExists(path);
    if (haveFile && !readConfigFile(path, fromFile, error))
        return false;

    // The command line goes over the file.
    account = options.account;
    if (account.jid.empty())
        account.jid = fromFile.jid;
    // Server and port move together, so a server from the command line is never paired with the
    // file's port.
    if (account.server.empty()) {
        account.server = fromFile.server;
        account.port = fromFile.port;
    }
    if (account.caFile.empty())
        account.caFile = fromFile.caFile;
    // STUN and TURN servers from both: more servers only give more paths to try.
    account.iceServers.insert(account.iceServers.begin(), fromFile.iceServers.begin(), fromFile.iceServers.end());
    if (account.iceAddresses.empty())
        account.iceAddresses = fromFile.iceAddresses;
    // The first-run question comes only on a terminal, with no file, and when standard input is
    // not carrying the password.
    if (account.jid.empty() && !haveFile && onTerminal() && !options.passwordFromStdin) {
        std::fprintf(stderr, "corvane-messenger: no config file at %s: first run.\n", path.c_str());
        account.jid = askLine("XMPP account (USER@HOST): ");
    }
    if (account.jid.empty()) {
        error = "no account given: put 'account = USER@HOST' in " + path + ", give --account USER@HOST, or use "
                "--local USER=BUS ...";
        return false;
    }
    const auto at = account.jid.find('@');
    // Rejects "alice", "@host" and "alice@". "a@b" has at = 1 and size 3, so it passes.
    if (at == std::string::npos || at == 0 || at + 1 == account.jid.size()) {
        error = "the account must be USER@HOST, got '" + account.jid + "'";
        return false;
    }
    // The file's password is used only for the file's own account, so an --account that differs
    // never gets it.
    if (account.jid == fromFile.jid)
        account.password = fromFile.password;
    if (account.allowPlaintext) {
        // Named explicitly, so that no DNS service record sends the login elsewhere.
        if (account.server.empty())
            account.server = domainOf(account.jid);
        if (!isLoopbackHost(account.server)) {
            error = "--allow-plaintext is accepted only for a server on loopback; " + account.server + " is not";
            return false;
        }
        std::fprintf(stderr, "corvane-messenger: WARNING: --allow-plaintext: if %s:%d offers no TLS, the password "
                             "of %s is sent in plaintext\n",
                     account.server.c_str(), account.port, account.jid.c_str());
    }
    return findPassword(options, path, account, error);
}

}  // namespace messenger
