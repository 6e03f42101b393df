#pragma once
// Where the social clients meet without linking each other: the chat, friend,
// bounty and team clients and the bag window's call-friend box each
// implement their side here and install it while they run (the setters take
// null to uninstall; callers uninstall only what they installed). Without an
// installed side the other does without it: an entry is not offered, a
// button stays disabled, a request is logged and dropped. Main thread only.
#include <string>

class IUiPopmenu;
struct SPopmenuObject;
namespace ui {
class QvUiWidget;
}

// The chat client as the friend client uses it: the "CopyName" popup entry
// (bound to the chat client's own handler, which copies the name), added
// first among the friend entries of a player, and the private chat the
// connection window's message button starts.
class ISocialChat {
public:
    virtual ~ISocialChat() = default;
    virtual void AddCopyNameItem(IUiPopmenu& menu, SPopmenuObject* target) = 0;
    virtual void StartPrivateChat(const std::string& name) = 0;
};

// The bounty window's name field ("layWorld.frmKillerTip.edbKillerName"),
// which the "AddToMurder" popup entry fills. False when the window is gone.
class IBountyNameInput {
public:
    virtual ~IBountyNameInput() = default;
    virtual bool SetKillerName(const std::string& name) = 0;
};

// The connection window as the bounty window opens it: shown, on its enemy page.
class IConnectionWindow {
public:
    virtual ~IConnectionWindow() = default;
    virtual void OpenEnemyPage() = 0;
};

// The team client's invitation by name, for the connection window's team button.
class ITeamInviteByName {
public:
    virtual ~ITeamInviteByName() = default;
    // The player has no team or leads it, the name is not the player's own
    // and not already a member.
    virtual bool CanInviteName(const std::string& name) = 0;
    virtual void InviteByName(const std::string& name) = 0;
};

// The bag window's call-friend input box: open while a call-friend item
// waits for a name, with its edit field (borrowed; null when none).
class ICallFriendInput {
public:
    virtual ~ICallFriendInput() = default;
    virtual bool HasPendingItem() = 0;
    virtual ui::QvUiWidget* GetNameEdit() = 0;
};

void SetSocialChat(ISocialChat* chat);
ISocialChat* GetSocialChat();
void SetBountyNameInput(IBountyNameInput* input);
IBountyNameInput* GetBountyNameInput();
void SetConnectionWindow(IConnectionWindow* window);
IConnectionWindow* GetConnectionWindow();
void SetTeamInviteByName(ITeamInviteByName* team);
ITeamInviteByName* GetTeamInviteByName();
void SetCallFriendInput(ICallFriendInput* input);
ICallFriendInput* GetCallFriendInput();
