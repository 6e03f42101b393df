/*
 * Applies the server's guild events to the client's shared records and sends the player's own
 * guild requests back. An event handler checks its id or packet, finds the record through the
 * player's guild id, changes it, copies what concerns the player himself into his CGameUser
 * fields, and then tells m_pViews what to redraw. Packets come from outside, so forms are tested
 * before a record is filed or replaced. Init picks the views and subscribes the local events;
 * Shutdown and the destructor undo both, and also clear the cached system pointer that
 * GetGuildClientSystem hands out.
 */
#include "gs_guild_clt.h"

#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "client_globals.h"
#include "client_hooks.h"
#include "gs_chat_system.h"
#include "gs_guild_windows.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "res_loader.h"

namespace {
CGsGuildClt* s_pGuildSystem = nullptr;   // cleared when that system goes

// Events carry ids as pointers that may be null. A null becomes 0, the value that also stands for
// "no guild" in the player's fields.
int64_t IdOf(const int64_t* id) { return id != nullptr ? *id : 0; }

void LogWarn(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("%s", text);
}
}  // namespace

// Pairs the server's events with the methods that apply them. The three local events (entering the
// world and the two popup menu ones) are not listed here: Init subscribes those by hand, and
// ReleaseListeners has to give them back.
QV_EVENT_MAP_BEGIN(CGsGuildClt)
QV_EVENT_HANDLER(g_evdaz_guild_ui_create_show, &CGsGuildClt::OnUiCreateShow)
QV_EVENT_HANDLER(g_evdaz_guild_create, &CGsGuildClt::OnCreate)
QV_EVENT_HANDLER(g_evdaz_guild_to_destroy, &CGsGuildClt::OnToDestroy)
QV_EVENT_HANDLER(g_evdaz_guild_real_destroy, &CGsGuildClt::OnRealDestroy)
QV_EVENT_HANDLER(g_evdaz_guild_invite, &CGsGuildClt::OnInvite)
QV_EVENT_HANDLER(g_evdaz_guild_response, &CGsGuildClt::OnResponse)
QV_EVENT_HANDLER(g_evdaz_guild_user_joined, &CGsGuildClt::OnUserJoined)
QV_EVENT_HANDLER(g_evdaz_guild_user_left, &CGsGuildClt::OnGuildUserLeft)
QV_EVENT_HANDLER(g_evdaz_guild_bulletin, &CGsGuildClt::OnBulletin)
QV_EVENT_HANDLER(g_evdaz_guild_household_update, &CGsGuildClt::OnHouseholdUpdate)
QV_EVENT_HANDLER(g_evdaz_guild_data, &CGsGuildClt::OnGuildData)
QV_EVENT_HANDLER(g_evdaz_guild_user_data_change, &CGsGuildClt::OnUserDataChange)
QV_EVENT_HANDLER(g_evdaz_guild_leader_change, &CGsGuildClt::OnLeaderChange)
QV_EVENT_HANDLER(g_evdaz_guild_user_vavudi_changed, &CGsGuildClt::OnUserVavudiChanged)
QV_EVENT_HANDLER(g_evdaz_guild_user_title_changed, &CGsGuildClt::OnUserTitleChanged)
QV_EVENT_HANDLER(g_evdaz_guild_user_official_changed, &CGsGuildClt::OnUserOfficialChanged)
QV_EVENT_HANDLER(g_evdaz_guild_user_level_changed, &CGsGuildClt::OnUserLevelChanged)
QV_EVENT_HANDLER(g_evdaz_guild_user_area_changed, &CGsGuildClt::OnUserAreaChanged)
QV_EVENT_HANDLER(g_evdaz_guild_user_contribute_changed, &CGsGuildClt::OnUserContributeChanged)
QV_EVENT_HANDLER(g_evdaz_guildterr_data, &CGsGuildClt::OnTerrData)
QV_EVENT_HANDLER(g_evdaz_guildterr_contribute_show, &CGsGuildClt::OnTerrContributeShow)
QV_EVENT_HANDLER(g_evdaz_guildterr_enter, &CGsGuildClt::OnTerrEnter)
QV_EVENT_HANDLER(g_evdaz_guildterr_leave, &CGsGuildClt::OnTerrLeave)
QV_EVENT_HANDLER(g_evdaz_guildbank_data, &CGsGuildClt::OnBankData)
QV_EVENT_HANDLER(g_evdaz_guildbank_item_update, &CGsGuildClt::OnBankItemUpdate)
QV_EVENT_HANDLER(g_evdaz_guildbank_item_exchange_grid, &CGsGuildClt::OnBankItemExchange)
QV_EVENT_HANDLER(g_evdaz_guildbank_item_removed, &CGsGuildClt::OnBankItemRemoved)
QV_EVENT_HANDLER(g_evdaz_guildbank_item_added, &CGsGuildClt::OnBankItemAdded)
QV_EVENT_HANDLER(g_evdaz_guildbank_money_updated, &CGsGuildClt::OnBankMoneyUpdated)
QV_EVENT_HANDLER(g_evdaz_guildbank_history_data, &CGsGuildClt::OnBankHistoryData)
QV_EVENT_HANDLER(g_evdaz_guild_rank_data, &CGsGuildClt::OnRankData)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsGuildClt, CGsGuild, 0);

// The sender is a member, so the pointer given to the shared system is good only as long as this
// object lives. The parse chain gets its plain display parser here, so texts can be filtered even
// before Init has loaded a table.
CGsGuildClt::CGsGuildClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    m_ParseChain.Append(std::make_shared<CDisplayContentParse>());
}

// Repeats the parts of Shutdown that must hold even if Shutdown was not called. The views are
// switched to the do-nothing ones before the windows go, so a call through m_pViews during their
// teardown does not land in a half-destroyed object.
CGsGuildClt::~CGsGuildClt() {
    ReleaseListeners();
    m_pViews = &m_NoViews;
    m_pWindows.reset();
    if (s_pGuildSystem == this) s_pGuildSystem = nullptr;
}

// Can be called repeatedly: the list is empty after the first pass, so the destructor finds
// nothing to do after Shutdown. Without a broadcaster the pointers are just forgotten.
void CGsGuildClt::ReleaseListeners() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

bool CGsGuildClt::Init(qv_base::QvIni* ini) {
    // A failed read of the shared settings is only logged; the start goes on. The one thing in
    // this method that returns false is a desktop whose layout lacks the guild windows.
    if (!CGsGuild::Init(ini)) LogWarn("guild: the guild settings or building table could not be read, defaults in use\n");
    // Subscribes only while no listener is held, so a second Init without a Shutdown between does
    // not make each popup event arrive twice.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
        broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGsGuildClt;
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evcre_enter_world, this, &C::OnEnterWorld),
              broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evPopmenuAddOfflineItem, this, &C::OnPopmenuAddOfflineItem)}) {
            // A null listener is left out, so ReleaseListeners only hands back subscriptions that
            // exist.
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    // The windows on the client's desktop; a layout without them stops the start.
    m_pWindows.reset();
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    // Having no client, no UI or no desktop is allowed: m_pWindows stays null, the do-nothing
    // views are used below, and the records are still kept.
    if (ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr) {
        auto windows = std::make_unique<CGuildWindows>(*desktop, *this, clientUi);
        if (!windows->Init()) {
            LogWarn("guild: the guild windows are missing from the layout\n");
            return false;
        }
        // Ownership passes to the member only after the windows' own Init succeeded; on failure
        // the local pointer destroys them on return.
        m_pWindows = std::move(windows);
    }
    // Points m_pViews at the new windows, or at the do-nothing views without a desktop. It also
    // replaces views a caller set earlier, so own views must be set after Init.
    SetViews(nullptr);
    // A new run: the first bulletin is accepted at once.
    m_bBulletinSent = false;
    // The zero alone would not let the first bulletin through: at clock 5000, 5000 - 0 is below
    // the interval of 600000. The cleared flag is what skips the comparison in SendBulletin.
    m_llLastBulletinMs = 0;
    const std::string path = GetLocalDir() + BANNED_WORDS_FILE;
    if (!LoadNameFilter(path.c_str())) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("guild: no banned words (%s), names are shown unmasked\n", path.c_str());
    }
    return true;
}

void CGsGuildClt::Tick(int32_t ms) {
    // The clock only moves forward; zero or negative steps are not added, so the bulletin interval
    // cannot be stretched by them. The views still get the raw value.
    if (ms > 0) m_llClockMs += ms;
    m_pViews->Tick(ms);
}

// Keeps m_pViews non-null in every case, which is why the handlers call it without a check. The
// views passed in are borrowed: call this with null before destroying them, so that m_pViews falls
// back to the windows or the do-nothing views.
void CGsGuildClt::SetViews(IGuildViews* views) {
    if (views != nullptr) m_pViews = views;
    else if (m_pWindows) m_pViews = m_pWindows.get();
    else m_pViews = &m_NoViews;
}

// Cuts what leads from outside into this object before the shared system shuts down: listeners,
// windows, reminders and the cached pointer. The parked invitations are cleared along with their
// reminders so that the two lists stay in step.
void CGsGuildClt::Shutdown() {
    ReleaseListeners();
    m_pViews = &m_NoViews;
    m_pWindows.reset();
    if (IRemindQueue* queue = FindRemindQueue(GetWorld())) queue->RemoveFor(this);
    m_PendingInvites.clear();
    if (s_pGuildSystem == this) s_pGuildSystem = nullptr;
    CGsGuild::Shutdown();
}

// The new chain is built aside and moved in at the end, so the filter in use is never half loaded.
// A failed load also replaces the old words: the chain then holds just the plain display parser,
// and the previous table is gone.
bool CGsGuildClt::LoadNameFilter(const char* path) {
    CParseChain loaded;
    const bool ok = path != nullptr && loaded.LoadBannedWordsFromPath(path);
    if (!ok) loaded.Append(std::make_shared<CDisplayContentParse>());
    m_ParseChain = std::move(loaded);
    return ok;
}

// ---- messages ----

void CGsGuildClt::SystemMessage(const std::string& text) {
    // Empty texts are dropped here, so callers can pass on a server text without testing whether
    // it would print a blank line.
    if (!text.empty()) ::SystemChat(text, 18, 7, nullptr, nullptr);
}

void CGsGuildClt::ErrorMessage(const std::string& text) {
    if (!text.empty()) ::SystemChat(text, 17, 7, nullptr, nullptr);
}

std::string CGsGuildClt::Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

std::string CGsGuildClt::Format(const char* key, const char* a, const char* b, const char* c) {
    const char* text = GetMessageText(key);
    // The texts are arguments, never formats: a name holding "%s" stays a name.
    CFormatter formatter(text != nullptr ? text : key);
    // A null argument is not passed to the formatter at all, so the arguments must be filled from
    // the left: with a null and b set, b would be the first one the formatter receives.
    if (a != nullptr) formatter.Arg(a);
    if (b != nullptr) formatter.Arg(b);
    if (c != nullptr) formatter.Arg(c);
    return formatter.Str();
}

// ---- the player's guild ----

CGameUser* CGsGuildClt::Player() const { return ::GetUser(); }

// Looks the record up by id on each call instead of using the pointer stored in the user. Null can
// mean no player, no guild id, or an id whose guild data has not been filed yet.
CGuild* CGsGuildClt::PlayerGuild() const {
    const CGameUser* user = Player();
    return user != nullptr && user->GetGuildId() != 0 ? FindGuild(user->GetGuildId()) : nullptr;
}

SGuildMember* CGsGuildClt::PlayerMember() const {
    const CGameUser* user = Player();
    CGuild* guild = PlayerGuild();
    // The user needs no check of its own here: PlayerGuild returns a guild only when there is a
    // player.
    return guild != nullptr ? guild->FindMemberById(user->GetDbId()) : nullptr;
}

SGuildMember* CGsGuildClt::FindMember(int64_t userId) const {
    CGuild* guild = PlayerGuild();
    return guild != nullptr ? guild->FindMemberById(userId) : nullptr;
}

CGuildTerritory* CGsGuildClt::PlayerTerritory() const {
    const CGameUser* user = Player();
    return user != nullptr && user->GetGuildId() != 0 ? FindTerritory(user->GetGuildId()) : nullptr;
}

CGuildBank* CGsGuildClt::PlayerBank() const {
    CGuildTerritory* territory = PlayerTerritory();
    return territory != nullptr ? territory->GetBank() : nullptr;
}

// The player's guild pointers are cleared before the records are removed, so he never points at a
// freed guild. The id only chooses which records go; the player's own fields are reset whatever it
// is. Pointers to this guild, its members or its territory must not be used after the call.
void CGsGuildClt::ClearPlayerGuild(int64_t guildId) {
    if (CGameUser* user = Player()) {
        user->SetGuildId(0);
        user->SetGuild(nullptr, nullptr);
        user->SetGuildMember({}, {}, GUILD_OFFICIAL_MASS, false);
    }
    // The territory goes with its guild: its bank names the guild's items.
    (void)RemoveTerritory(guildId);
    (void)RemoveGuild(guildId);
}

// ---- server events: the guild ----

void CGsGuildClt::OnUiCreateShow(int32_t) { m_pViews->ShowCreate(); }

// Success uses the client's own text, while a refusal shows the text the server sent, or nothing
// when it sent none.
void CGsGuildClt::OnCreate(bool success, const char* text) {
    if (success) {
        SystemMessage(Format("GUILD_CREATE_SUCCESS"));
    } else if (text != nullptr) {
        SystemMessage(text);
    }
}

// A non-zero time announces a pending dissolution and 0 calls it off. The guild stays in the
// registry either way; OnRealDestroy is what removes it.
void CGsGuildClt::OnToDestroy(const int64_t*, int32_t deleteTime) {
    SystemMessage(Format(deleteTime != 0 ? "GUILD_TO_DESTROY" : "GUILD_TO_DESTROY_CANCEL"));
    if (CGuild* guild = PlayerGuild()) guild->SetDeleteTime(deleteTime);
    m_pViews->RefreshMain();
}

void CGsGuildClt::OnRealDestroy(const int64_t* guildId) {
    ClearPlayerGuild(IdOf(guildId));
    m_pViews->RefreshMain();
    // The id 0 hides the member window whichever member it shows, since no member of the guild is
    // left to show.
    m_pViews->HideMember(0);
    m_pViews->HideHousehold();
    m_pViews->HideBank();
}

void CGsGuildClt::OnResponse(bool agreed, const char* name) {
    // A null name is passed as an empty text, not as null, so that the formatter still receives
    // its argument.
    SystemMessage(Format(agreed ? "GUILD_REPONSE_AGREE" : "GUILD_REPONSE_DECLINE", name != nullptr ? name : ""));
}

// Reads the guild id, then the whole guild form, into the record already filed under that id or
// into a new one. A player who has no guild id yet but appears among the members takes his guild
// fields from the record; this is also where his guild and member pointers are set.
void CGsGuildClt::OnGuildData(qv_base::QvMemPacket* packet) {
    int64_t id = 0;
    if (packet == nullptr || !packet->ReadValue(id) || packet->IsError()) {
        LogWarn("guild: daz_guild_data without a guild id, ignored\n");
        return;
    }
    CGuild* guild = FindGuild(id);
    std::unique_ptr<CGuild> made;
    if (guild == nullptr) {
        // The new record belongs to this local pointer until its form has been read, so a broken
        // form destroys it and the registry never sees an empty guild.
        made = std::make_unique<CGuild>();
        guild = made.get();
    }
    if (!guild->Serialize(packet)) {
        // The shared form reads into a staging copy: a refused packet changed nothing.
        LogWarn("guild: daz_guild_data with a broken guild form, ignored\n");
        return;
    }
    // The record stays filed under the id the event named, whatever id the
    // form inside carries, so the registry's key and the record agree.
    if (guild->GetId() != id) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("guild: daz_guild_data for guild %lld carries the form of %lld, kept under the first\n",
                      static_cast<long long>(id), static_cast<long long>(guild->GetId()));
        guild->SetId(id);
    }
    if (made) {
        (void)AddGuild(std::move(made));
        // The registry owns the record now, so it is looked up again instead of trusting the
        // earlier pointer; null means it was not filed.
        guild = FindGuild(id);
        if (guild == nullptr) return;
    }
    CGameUser* user = Player();
    if (user != nullptr) {
        if (user->GetGuildId() == 0) {
            // Only a player without a guild is matched by member id. The data of some other guild
            // therefore does not change the fields of a player who already has one.
            if (SGuildMember* member = guild->FindMemberById(user->GetDbId())) {
                user->SetGuildId(guild->GetId());
                user->SetGuildMember(guild->GetName(), member->m_strTitle, uint8_t(member->m_nOfficial),
                                     guild->GetLeaderId() == user->GetDbId());
            }
        }
        // The record was read anew: the player's pointers follow it.
        if (user->GetGuildId() == guild->GetId()) user->SetGuild(guild, guild->FindMemberById(user->GetDbId()));
    }
    m_pViews->RefreshMain();
}

void CGsGuildClt::OnBulletin(const char* text) {
    CGuild* guild = PlayerGuild();
    if (guild == nullptr) return;
    (void)guild->SetBulletin(nullptr, text != nullptr ? text : "", false);
    SystemMessage(Format("GUILD_NEW_BULLETIN"));
    m_pViews->RefreshBulletin();
}

// Takes one household by its zero-based index. Range and form are both checked before the list is
// touched, so a refused event adds no placeholder households.
void CGsGuildClt::OnHouseholdUpdate(int32_t index, qv_base::QvMemPacket* packet) {
    CGuild* guild = PlayerGuild();
    if (guild == nullptr || packet == nullptr) return;
    // Only a household the guild's level has room for: a lying index must
    // neither grow the list without bound nor reach before its start.
    const int32_t capacity = std::min(guild->GetHouseholdCapacity(), HOUSEHOLD_INDEX_MAX);
    if (index < 0 || index >= capacity) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("guild: daz_guild_household_update index %d outside 0..%d, refused\n", index, capacity - 1);
        return;
    }
    SGuildHousehold read;
    if (!read.Serialize(packet)) {
        LogWarn("guild: daz_guild_household_update with a broken household form, ignored\n");
        return;
    }
    // Fills the gap up to the index with default-named households, numbered from 1. With two
    // households and index 4, it adds those numbered 3, 4 and 5; the last is then overwritten with
    // the data read, and the other two keep their default names until their own events arrive.
    while (guild->GetHouseholdCount() <= index) {
        const char* text = GetMessageText("GUILD_HOUSEHOLD_DEFNAME");
        CFormatter formatter(text != nullptr ? text : "%d");
        formatter.Arg(int32_t(guild->GetHouseholdCount() + 1));
        (void)guild->AddHousehold(formatter.Str());
    }
    if (SGuildHousehold* household = guild->GetHousehold(index)) *household = std::move(read);
    m_pViews->RefreshHousehold();
    m_pViews->RebuildMainList();
    m_pViews->RefreshMember();
}

// Only announces the change. The player's own leader flag is set in OnUserOfficialChanged and
// OnGuildData.
void CGsGuildClt::OnLeaderChange(const int64_t*) { SystemMessage(Format("GUILD_LEADER_CHANGE")); }

// ---- server events: members ----

void CGsGuildClt::OnUserJoined(qv_base::QvMemPacket* packet) {
    CGuild* guild = PlayerGuild();
    if (guild == nullptr || packet == nullptr) return;
    auto member = std::make_unique<SGuildMember>();
    if (!member->Serialize(packet)) {
        LogWarn("guild: daz_guild_user_joined with a broken member form, ignored\n");
        return;
    }
    // The name is copied first because AddMember may take the record over, after which the local
    // pointer can no longer be relied on for the message.
    const std::string name = member->m_strName;
    if (guild->AddMember(member, false) == nullptr) return;
    SystemMessage(Format("GUILD_NEW_MEMBER", name.c_str()));
    m_pViews->RebuildMainList();
}

// Handles any member's departure, the player's own included. The order matters: the message needs
// the member's name, so it comes before RemoveMember, and the guild itself may only go after the
// member has been removed and the views updated. Reasons other than 0 (left) and 1 (kicked) remove
// the member without a message.
void CGsGuildClt::OnGuildUserLeft(const int64_t* userId, uint8_t reason) {
    const int64_t id = IdOf(userId);
    CGuild* guild = PlayerGuild();
    SGuildMember* member = FindMember(id);
    if (guild == nullptr || member == nullptr) return;
    if (reason == 0 || reason == 1)
        SystemMessage(Format(reason == 0 ? "GUILD_MEMBER_LEFT" : "GUILD_MEMBER_BE_KICKED", member->m_strName.c_str()));
    CGameUser* user = Player();
    const bool self = user != nullptr && id == user->GetDbId();
    if (self) user->SetGuild(guild, nullptr);   // the record is about to go
    guild->RemoveMember(id, reason);
    m_pViews->RebuildMainList();
    m_pViews->HideMember(id);
    if (self) {
        // This removes the guild record, so the local guild pointer is dead from here on. The id
        // is passed by value and read before that happens.
        ClearPlayerGuild(guild->GetId());
        m_pViews->RefreshMain();
        m_pViews->HideMember(0);
        m_pViews->HideHousehold();
    }
}

// Overwrites the whole member record in place, so the pointer to it that the player may hold stays
// valid. The member is found by the id inside the form, and an id that is not in the player's
// guild is ignored.
void CGsGuildClt::OnUserDataChange(qv_base::QvMemPacket* packet) {
    if (packet == nullptr) return;
    SGuildMember read;
    if (!read.Serialize(packet)) {
        LogWarn("guild: daz_guild_user_data_change with a broken member form, ignored\n");
        return;
    }
    SGuildMember* member = FindMember(read.m_llUserId);
    if (member == nullptr) return;
    // The assignment below would also overwrite the link to the owning guild with that of the
    // temporary record, so it is saved and put back.
    CGuild* owner = member->m_pGuild;
    *member = std::move(read);
    member->m_pGuild = owner;
    m_pViews->RebuildMainList();
    m_pViews->RefreshMember();
}

void CGsGuildClt::OnUserVavudiChanged(const int64_t* userId, bool online) {
    SGuildMember* member = FindMember(IdOf(userId));
    if (member == nullptr) return;
    member->m_bOnline = online;
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
}

void CGsGuildClt::OnUserTitleChanged(const int64_t* userId, const char* title) {
    SGuildMember* member = FindMember(IdOf(userId));
    if (member == nullptr) return;
    member->m_strTitle = title != nullptr ? title : "";
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
    CGameUser* user = Player();
    // The player's own title is held a second time in his user fields. Only the title changes
    // here; name, rank and leader flag are passed back as they were.
    if (user != nullptr && member->m_llUserId == user->GetDbId())
        user->SetGuildMember(user->GetGuildName(), member->m_strTitle, user->GetGuildRank(), user->IsGuildLeader());
}

void CGsGuildClt::OnUserOfficialChanged(const int64_t* userId, uint8_t rank) {
    SGuildMember* member = FindMember(IdOf(userId));
    // A repeated event with the same rank ends here, so no message claims a change that did not
    // happen.
    if (member == nullptr || member->m_nOfficial == int32_t(rank)) return;
    // Must come before the assignment: the text names the old rank and the new one, and the old
    // one is still in the record only now.
    SystemMessage(Format("GUILD_OFFICIAL_CHANGE", member->m_strName.c_str(),
                         GetGuildOfficialText(member->m_nOfficial).c_str(), GetGuildOfficialText(rank).c_str()));
    member->m_nOfficial = rank;
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
    CGameUser* user = Player();
    // The leader flag is derived from the new rank, so promotion to leader sets it and any other
    // rank clears it.
    if (user != nullptr && member->m_llUserId == user->GetDbId())
        user->SetGuildMember(user->GetGuildName(), user->GetGuildTitle(), rank, rank == GUILD_OFFICIAL_LEADER);
}

// Like the area and contribution handlers below, changes one field in place and says nothing in
// the chat. A member who is not in the player's guild is skipped.
void CGsGuildClt::OnUserLevelChanged(const int64_t* userId, uint8_t level) {
    SGuildMember* member = FindMember(IdOf(userId));
    if (member == nullptr) return;
    member->m_cLevel = level;
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
}

void CGsGuildClt::OnUserAreaChanged(const int64_t* userId, const char* area) {
    SGuildMember* member = FindMember(IdOf(userId));
    if (member == nullptr) return;
    member->m_strArea = area != nullptr ? area : "";
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
}

void CGsGuildClt::OnUserContributeChanged(const int64_t* userId, int32_t contribution) {
    SGuildMember* member = FindMember(IdOf(userId));
    if (member == nullptr) return;
    member->m_nContribute = contribution;
    m_pViews->RefreshMain();
    m_pViews->RefreshMember();
}

// ---- server events: territory and ranking ----

void CGsGuildClt::OnTerrData(const int64_t* guildId, qv_base::QvMemPacket* packet) {
    const CGameUser* user = Player();
    const int64_t id = IdOf(guildId);
    // Only the territory of the player's own guild is kept. The test for 0 matters because a
    // player without a guild also has id 0, and a null id would otherwise match him.
    if (user == nullptr || packet == nullptr || id == 0 || id != user->GetGuildId()) return;
    CGuildTerritory* territory = FindTerritory(id);
    if (territory == nullptr) {
        auto made = std::make_unique<CGuildTerritory>();
        made->SetGuildId(id);
        (void)AddTerritory(std::move(made));
        // Ownership went to the registry, so the record is fetched again. It is filed before its
        // summary is read, unlike in OnGuildData, so a refused summary still leaves a record under
        // this id.
        territory = FindTerritory(id);
        if (territory == nullptr) return;
    }
    if (!territory->Serialize(packet) || territory->GetGuildId() != id) {
        // A summary naming another guild would file the record under a wrong key.
        LogWarn("guild: daz_guildterr_data with a broken or foreign summary, ignored\n");
        territory->SetGuildId(id);
    }
}

void CGsGuildClt::OnTerrContributeShow(int32_t) { m_pViews->ShowContribute(); }

void CGsGuildClt::OnTerrEnter(const int64_t* guildId) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("%s", "Enter Guild Territory\n");
    // The territory the player stands in is kept as its guild's id; OnTerrLeave sets it back to 0.
    if (CGameUser* user = Player()) user->SetGuildTerr(IdOf(guildId));
}

void CGsGuildClt::OnTerrLeave() {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("%s", "Leave Guild Territory\n");
    if (CGameUser* user = Player()) user->SetGuildTerr(0);
}

// Replaces the whole ranking. The shared list is cleared before anything is read, so a bad packet
// leaves it empty instead of showing old rows, and the views are refreshed on both ways out. If 10
// rows are announced but only 4 can be read, those 4 are shown.
void CGsGuildClt::OnRankData(qv_base::QvMemPacket* packet) {
    std::vector<SGuildRankEntry>& list = GetRankList();
    list.clear();
    int16_t count = 0;
    if (packet == nullptr || !packet->ReadValue(count) || packet->IsError() || count < 0) {
        LogWarn("guild: daz_guild_rank_data without a row count, list left empty\n");
        m_pViews->RefreshRank();
        return;
    }
    for (int16_t i = 0; i < count; ++i) {
        SGuildRankEntry row;
        if (!row.Serialize(packet)) {
            // Rows past the packet's end: the rows read so far stay.
            LogWarn("guild: daz_guild_rank_data runs past its packet, rest dropped\n");
            break;
        }
        list.push_back(std::move(row));
    }
    m_pViews->RefreshRank();
}

// ---- requests ----

bool CGsGuildClt::ContributeFromText(const std::string& text) {
    int64_t gold = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (++digits > size_t(CONTRIBUTE_DIGITS)) return false;
        gold = gold * 10 + (c - '0');
    }
    // Covers the empty text as well as "0" and "000", since the loop leaves the sum at 0 for all
    // of them.
    if (gold == 0) return false;
    // Three digits keep the narrowing cast in range: at most 999 * 10000 = 9990000, far below the
    // limit of 32 bits.
    return Send(&g_evvuv_guildterr_contribute, int32_t(gold * COPPER_PER_GOLD));
}

bool CGsGuildClt::SendBulletin(const std::string& text, int64_t nowMs) {
    // With a bulletin sent at 5000, calls are refused up to 604999 and accepted again from 605000.
    // The time must come from one steady clock; the overload without a time uses the ticks' sum.
    if (m_bBulletinSent && nowMs - m_llLastBulletinMs < BULLETIN_INTERVAL_MS) return false;
    // A request that could not be sent leaves flag and time alone, so the player can try again at
    // once.
    if (!Send(&g_evvuv_guild_bulletin, text.c_str())) return false;
    m_bBulletinSent = true;
    m_llLastBulletinMs = nowMs;
    return true;
}

CGsGuildClt* GetGuildClientSystem(CGameWorld* world) {
    // Gives null when the world's "guild" system is not the client class, for instance the plain
    // shared one.
    return world != nullptr ? dynamic_cast<CGsGuildClt*>(world->GetGameSystem("guild")) : nullptr;
}

CGsGuildClt* GetGuildClientSystem() {
    // Only a found system is remembered; a null result is looked up again at the next call. The
    // cached pointer is not compared with the current world, so it relies on Shutdown and the
    // destructor to clear it.
    if (s_pGuildSystem == nullptr) s_pGuildSystem = GetGuildClientSystem(GetGameWorld());
    return s_pGuildSystem;
}
