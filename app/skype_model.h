#pragma once
// CONTRACT (written before the implementation): the owner of app/ implements
// PW_SKYPEMODEL; the peer link and the LAN bridge rely on these members.
#include <cstdint>

#include "skypelink/skype_com_user.h"
#include "widgets/button_listener.h"

class PW_SKYPEMODEL : public PW_SKYPECOMUSER, public PW_BUTTON_LISTENER {
public:
    static PW_SKYPEMODEL& instance();

    void onAttachStatus(int status) override;
    void onCurrentUserHandle(const char* text) override;
    void onUserStatus(const char* text) override;
    void onUsers(const char* text) override;
    void onUser(const char* text) override;
    void onButton(int id) override;

    // Marks the listed (blank-separated) contacts connectable.
    void markConnectable(const char* users);
    // 1 when the handle is the contact selected on screen (first 50 bytes).
    int isSelectedDestination(const char* handle) const;
    void setGateOpen();
    void setGateClosed();

    int attachStatus = 0;
    int userOnline = 0;
    int ipLocked = 0;
    // The accepted peer address, network byte order.
    std::uint32_t peerIpAddress = 0;

    std::uint32_t getPeerIpAddress() const { return peerIpAddress; }

    // 1 when the selected contact is online and connectable; shows it.
    int showDestination();
    void selectNextDestination();
    void requestStatuses();

    static constexpr int kMaxContacts = 100;
    static constexpr int kHandleBytes = 50;
    struct Contact {
        char name[kHandleBytes + 1] = {};
        int online = 0;
        int connectable = 0;
    };

    // Read by tests and the display.
    int contactCount = 0;
    int selectedDestination = 0;
    int gateOpen = 0;
    Contact contacts[kMaxContacts];
    char currentUserHandle[kHandleBytes + 1] = {};
    char peerIpText[128] = "192.168.11.100";

    // 1 for the private ranges 10/8, 172.16/12 and 192.168/16.
    static int isLocalAddress(std::uint32_t networkOrder);

private:
    PW_SKYPEMODEL();
    int findContact(const char* handle) const;
    void acceptOrUnlockIp();
    void pressConnect();
};
