/*
 * Numbers the errors a command can answer with and gives each one fixed text; number and text
 * together form the reply. Each value is set explicitly from 1, so reordering the enumerators does
 * not change what clients see.
 */
#pragma once
// The errors the messenger answers a command with, as "ERROR <number> <text>".

namespace messenger {

enum class Error {
    UnknownCommand = 1,
    InvalidSyntax = 2,
    UnknownUser = 3,
    UserNotOnline = 4,
    UnknownApplication = 5,
    UnknownStream = 6,
    InvalidData = 7,
    TooLarge = 8,
    NothingToRead = 9,
    NotLoggedIn = 10,
};

inline const char* errorText(Error error)
{
    switch (error) {
    case Error::UnknownCommand: return "Unknown command";
    case Error::InvalidSyntax: return "Invalid command syntax";
    case Error::UnknownUser: return "Unknown user";
    case Error::UserNotOnline: return "User is not online";
    case Error::UnknownApplication: return "Unknown application";
    case Error::UnknownStream: return "Unknown stream";
    case Error::InvalidData: return "Invalid hex data";
    case Error::TooLarge: return "Data too large";
    case Error::NothingToRead: return "Nothing to read";
    case Error::NotLoggedIn: return "Not logged in";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an unknown
    // integer.
    return "Error";
}

}  // namespace messenger
