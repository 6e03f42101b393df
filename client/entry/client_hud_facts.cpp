/*
 * Small functions in the unnamed namespace read facts from the game objects, and GetGameInfo hands
 * them out as a table of plain function pointers. Such pointers carry no object, so the rebirth
 * lookup and the object that takes slogan clicks are kept in variables shared by the whole file. A
 * click goes from the displays' hook to the installed object's ViewOtherStall, which sends the
 * request through m_Sender. Clicks reach an object only between its Install and Uninstall, and the
 * destructor uninstalls.
 */
#include "client_hud_facts.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_shared.h"
#include "gs_guild_clt.h"
#include "gs_npc_war_flag.h"
#include "gs_chat_system.h"
#include "present.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "res_language.h"
#include "res_loader.h"
#include "ui_main.h"

namespace {

// How a system message reaches the chat (as the user operation's do).
constexpr uint32_t STALL_MESSAGE_FLAGS = 17;
constexpr uint32_t SYSTEM_CHANNEL = 7;

// Not owned, and null while no object is installed; the destructor clears it through Uninstall, so
// the hook does not call a dead object.
CClientHudFacts* s_pInstalled = nullptr;
CClientHudFacts::RebirthLookup s_pRebirth = &GetNpcRebirthRes;

// Null covers both a missing creature and one that is not a user, so callers test a single
// pointer.
const CGameUser* AsUser(const CGameCreature* cre) {
    return cre != nullptr && cre->IsUser() ? dynamic_cast<const CGameUser*>(cre) : nullptr;
}

std::string DisplayName(CGameCreature* cre) { return GetCreatureDisplayName(cre); }

int32_t PkValue(CGameCreature* cre) { return cre != nullptr ? cre->GetAttr().Pk : 0; }

// The order of the arguments matters: the name set is read from `user` and the name looked up is
// that of `cre`.
bool IsHostile(CGameCreature* user, CGameCreature* cre) {
    const CGameUser* local = AsUser(user);
    return local != nullptr && cre != nullptr && local->IsEnemyName(cre->GetName());
}

// The mark the murder client sets while a bounty is on the user.
bool IsMurdering(CGameCreature* cre) {
    const CGameUser* user = AsUser(cre);
    return user != nullptr && user->GetMurderFlag();
}

// A user without a guild name counts as having no guild. On false the three outputs keep their old
// values, so the caller must test the result first.
bool Guild(CGameCreature* cre, std::string* name, std::string* title, int32_t* rank) {
    const CGameUser* user = AsUser(cre);
    if (user == nullptr || user->GetGuildName().empty()) return false;
    // Assigned into the caller's strings, which keep their room between calls.
    *name = user->GetGuildName();
    *title = user->GetGuildTitle();
    *rank = user->GetGuildRank();
    return true;
}

// Guild names and titles other players wrote, through the guild client's
// name filter; as they are without a guild system.
void GuildFilter(const std::string& text, std::string* out) {
    if (CGsGuildClt* guild = GetGuildClientSystem()) {
        guild->FilterText(text, *out);
    } else {
        *out = text;
    }
}

// The flag word decides: 0 means no war and leaves both outputs untouched. After SetWar(9, 2) the
// side is 2 and the war id 9.
bool War(CGameCreature* cre, int32_t* side, int64_t* warId) {
    const CGameUser* user = AsUser(cre);
    if (user == nullptr || user->GetWarFlag() == 0) return false;
    *side = user->GetWarCamp();
    *warId = user->GetWarFlag();
    return true;
}

// A city-war attacker flag carries the name of the guild that planted it.
std::string FlagText(CGameCreature* cre) {
    const auto* flag = dynamic_cast<const CGameWarAttackerFlagNpc*>(cre);
    return flag != nullptr ? flag->GetGuildName() : std::string();
}

// Users and their pets are ruled out before the lookup, and an NPC id without a row counts as not
// active.
bool IsActiveNpc(CGameCreature* cre) {
    if (cre == nullptr || cre->IsUser() || cre->IsUserPet() || s_pRebirth == nullptr) return false;
    const SNpcRebirth* row = s_pRebirth(cre->GetNpcId());
    return row != nullptr && row->isActive;
}

// The world's "task" system, asked for the marks over NPCs.
CGameSystemTask* TaskSystem() {
    CGameWorld* world = GetGameWorld();
    return world != nullptr ? dynamic_cast<CGameSystemTask*>(world->GetGameSystem("task")) : nullptr;
}

const SNpc* NpcRow(CGameCreature* npc) { return npc != nullptr ? GetNpcRes(npc->GetNpcId()) : nullptr; }

void ViewOtherStallHook(uint32_t creatureId) {
    if (s_pInstalled != nullptr) (void)s_pInstalled->ViewOtherStall(creatureId);
}

}  // namespace

CClientHudFacts::CClientHudFacts(CPresent& present, qv_base::QvEventRemoteSender* sender) : m_Present(present) {
    m_Sender.SetRemoteSender(sender);
}

CClientHudFacts::~CClientHudFacts() { Uninstall(); }

SHudGameInfo CClientHudFacts::GetGameInfo() {
    SHudGameInfo info;
    info.pDisplayName = &DisplayName;
    info.pPkValue = &PkValue;
    info.pIsHostile = &IsHostile;
    info.pIsMurdering = &IsMurdering;
    info.pGuild = &Guild;
    info.pGuildFilter = &GuildFilter;
    info.pWar = &War;
    info.pFlagText = &FlagText;
    info.pIsActiveNpc = &IsActiveNpc;
    info.pTaskSystem = &TaskSystem;
    info.pNpcRow = &NpcRow;
    return info;
}

// IsActiveNpc reads this pointer on each call, so a change also reaches tables handed out earlier;
// null makes it answer false.
void CClientHudFacts::SetRebirthLookup(RebirthLookup lookup) { s_pRebirth = lookup; }

void CClientHudFacts::Install() {
    s_pInstalled = this;
    m_bInstalled = true;
    CHud::SetViewOtherStall(&ViewOtherStallHook);
}

void CClientHudFacts::Uninstall() {
    if (!m_bInstalled) return;
    m_bInstalled = false;
    // If A installs and then B does, A's Uninstall must stop here, or it would cut off B's clicks.
    if (s_pInstalled != this) return;
    s_pInstalled = nullptr;
    CHud::SetViewOtherStall(nullptr);
}

bool CClientHudFacts::ViewOtherStall(uint32_t creatureId) {
    CGameWorld* world = GetGameWorld();
    CGameCreature* cre = world != nullptr ? world->FindCreature(int32_t(creatureId)) : nullptr;
    // The local user is turned away before the stall test, so a click on the own slogan gives
    // neither a request nor a message.
    if (cre == nullptr || cre == m_Present.GetUser()) return false;
    if (cre->IsUser() && cre->IsStall()) return m_Sender.SendRemoteEvent(0, &g_evvuv_view_other_stall, int32_t(creatureId));
    if (GetChatSystem() != nullptr) {
        SystemChat(GetMessageText("msg_stall12"), STALL_MESSAGE_FLAGS, SYSTEM_CHANNEL, nullptr, 0);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message msg_stall12\n");
    }
    return false;
}
