/*
 * Holds five file-local pointers, one per interface, each reached through a plain setter and
 * getter. A setter overwrites whatever was installed and takes no ownership, so an installer must
 * pass null before its object dies. A getter answers null until something is installed, and
 * callers must check.
 */
#include "client_social.h"

namespace {
ISocialChat* g_pChat = nullptr;
IBountyNameInput* g_pBountyName = nullptr;
IConnectionWindow* g_pConnectionWindow = nullptr;
ITeamInviteByName* g_pTeamInvite = nullptr;
ICallFriendInput* g_pCallFriend = nullptr;
}  // namespace

void SetSocialChat(ISocialChat* chat) { g_pChat = chat; }
ISocialChat* GetSocialChat() { return g_pChat; }
void SetBountyNameInput(IBountyNameInput* input) { g_pBountyName = input; }
IBountyNameInput* GetBountyNameInput() { return g_pBountyName; }
void SetConnectionWindow(IConnectionWindow* window) { g_pConnectionWindow = window; }
IConnectionWindow* GetConnectionWindow() { return g_pConnectionWindow; }
void SetTeamInviteByName(ITeamInviteByName* team) { g_pTeamInvite = team; }
ITeamInviteByName* GetTeamInviteByName() { return g_pTeamInvite; }
void SetCallFriendInput(ICallFriendInput* input) { g_pCallFriend = input; }
ICallFriendInput* GetCallFriendInput() { return g_pCallFriend; }
