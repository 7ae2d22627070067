#pragma once

// A listener of the messenger link. Every classified incoming text reaches
// every registered listener, which decides itself whether it concerns it.
// The texts point into the incoming message and live only during the call.
class PW_SKYPECOMUSER {
public:
    virtual void onAttachStatus(int status) { (void)status; }
    virtual void onCurrentUserHandle(const char* text) { (void)text; }
    virtual void onUserStatus(const char* text) { (void)text; }
    virtual void onUsers(const char* text) { (void)text; }
    virtual void onUser(const char* text) { (void)text; }
    virtual void onApplication(const char* text) { (void)text; }

protected:
    ~PW_SKYPECOMUSER() = default;
};
