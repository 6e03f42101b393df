#pragma once
// CGsGuildClt: the client side of the game system "guild", on the shared
// guild system (settings, registries, checks). The server keeps the truth:
// this system applies the guild's server events to the shared records (the
// guilds with their members and households, the territories with their
// banks, the guild rank list), keeps the player's guild fields in step,
// sends the player's guild requests, turns invitations into a question box
// (or, with "GuildSmall", a reminder), adds the guild entries to the popup
// menus and masks the banned words of "banned_chat_and_name.csv" in texts
// other players wrote. What the windows show is reached through IGuildViews,
// which the guild windows implement. Main thread only.
#include "gs_guild.h"
#include "gs_chat_parse.h"
#include "net_remote_event.h"

#include "client_popmenu.h"
#include "client_remind.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace qv_base {
struct QvEventListener;
class QvMemPacket;
}  // namespace qv_base

class CGameUser;
class CGameWorld;
class CGuildWindows;
class CGuild;
class CGuildBank;
class CGuildTerritory;
struct SGuildMember;

// What the guild's events change on screen. The default does nothing (a
// client without windows keeps the records only).
class IGuildViews {
public:
    virtual ~IGuildViews() = default;
    virtual void ShowCreate() {}
    // The main window's member list and bulletin, rebuilt only while it shows.
    virtual void RefreshMain() {}
    // The main window's member list, rebuilt whether it shows or not.
    virtual void RebuildMainList() {}
    virtual void RefreshBulletin() {}
    virtual void RefreshMember() {}
    // Hides the member window; with a non-zero id only while it shows that member.
    virtual void HideMember(int64_t /*memberId*/) {}
    virtual void ShowMemberInfo(int64_t /*memberId*/) {}
    // The member window follows the main list's selection while it shows.
    virtual void SelectMember(int64_t /*memberId*/) {}
    virtual void RefreshHousehold() {}
    virtual void ToggleHousehold() {}
    virtual void HideHousehold() {}
    // The bank's bags were read anew; npcId is the warehouse NPC (0: do not show).
    virtual void BankData(int32_t /*npcId*/) {}
    virtual void BankCell(int32_t /*bag*/, int32_t /*row*/, int32_t /*column*/) {}
    virtual void BankMoney() {}
    virtual void BankHistoryStale() {}
    virtual void BankHistory() {}
    virtual void HideBank() {}
    virtual void RefreshRank() {}
    // The contribution box (digits only); its OK calls ContributeFromText.
    virtual void ShowContribute() {}
    virtual void Tick(int32_t /*ms*/) {}
};

class CGsGuildClt : public CGsGuild {
    QV_OBJECT_DECLARE(CGsGuildClt)

public:
    static constexpr const char* BANNED_WORDS_FILE = "banned_chat_and_name.csv";
    // Household numbers the household event may name beyond this are refused
    // whatever the guild's capacity says (a lying level cannot grow the list).
    static constexpr int32_t HOUSEHOLD_INDEX_MAX = 64;
    // The contribution box takes up to three digits: gold.
    static constexpr int32_t CONTRIBUTE_DIGITS = 3;
    static constexpr int64_t COPPER_PER_GOLD = 10000;

    CGsGuildClt();
    ~CGsGuildClt() override;

    // Starts the shared system (settings and building table), subscribes the
    // local events and loads the name filter from the locale folder. Neither
    // file stops the client: without the guild files the rules keep their
    // defaults, without the banned words the filter masks nothing (each logged).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t ms) override;
    // Drops the local subscriptions and this system's reminders.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Loads the filter from a table at `path` (replacing the one it had);
    // false, with a filter that masks nothing, when the table cannot be read.
    bool LoadNameFilter(const char* path);
    CParseChain& GetParseChain() { return m_ParseChain; }
    // A text another player wrote, as it may be shown.
    void FilterText(const std::string& text, std::string& out) const { m_ParseChain.Process(text, out); }
    std::string Filtered(const std::string& text) const {
        std::string out;
        m_ParseChain.Process(text, out);
        return out;
    }

    // The windows Init made on the client's desktop (null without one).
    CGuildWindows* GetWindows() const { return m_pWindows.get(); }
    // The views the events update (borrowed; null: the windows, or none).
    void SetViews(IGuildViews* views);
    IGuildViews& Views() { return *m_pViews; }

    // ---- the player's guild ----
    CGameUser* Player() const;
    // The player's guild record, found by his guild id; null without one.
    CGuild* PlayerGuild() const;
    SGuildMember* PlayerMember() const;
    // The member of the player's guild; null without player, guild or member.
    SGuildMember* FindMember(int64_t userId) const;
    // The bank of the player's guild's territory; null without one.
    CGuildTerritory* PlayerTerritory() const;
    CGuildBank* PlayerBank() const;

    // ---- server events ----
    void OnUiCreateShow(int32_t);
    void OnCreate(bool success, const char* text);
    void OnToDestroy(const int64_t* guildId, int32_t deleteTime);
    void OnRealDestroy(const int64_t* guildId);
    void OnInvite(const char* inviter, const char* guildName);
    void OnResponse(bool agreed, const char* name);
    void OnUserJoined(qv_base::QvMemPacket* packet);
    void OnGuildUserLeft(const int64_t* userId, uint8_t reason);
    void OnBulletin(const char* text);
    void OnHouseholdUpdate(int32_t index, qv_base::QvMemPacket* packet);
    void OnGuildData(qv_base::QvMemPacket* packet);
    void OnUserDataChange(qv_base::QvMemPacket* packet);
    void OnLeaderChange(const int64_t* userId);
    void OnUserVavudiChanged(const int64_t* userId, bool online);
    void OnUserTitleChanged(const int64_t* userId, const char* title);
    void OnUserOfficialChanged(const int64_t* userId, uint8_t rank);
    void OnUserLevelChanged(const int64_t* userId, uint8_t level);
    void OnUserAreaChanged(const int64_t* userId, const char* area);
    void OnUserContributeChanged(const int64_t* userId, int32_t contribution);
    void OnTerrData(const int64_t* guildId, qv_base::QvMemPacket* packet);
    void OnTerrContributeShow(int32_t);
    void OnTerrEnter(const int64_t* guildId);
    void OnTerrLeave();
    void OnBankData(qv_base::QvMemPacket* packet, int32_t npcId);
    void OnBankItemUpdate(uint8_t bag, uint8_t row, uint8_t column, qv_base::QvMemPacket* packet);
    void OnBankItemExchange(uint8_t bag, uint8_t row, uint8_t column, uint8_t bag2, uint8_t row2, uint8_t column2);
    void OnBankItemRemoved(uint8_t bag, uint8_t row, uint8_t column);
    void OnBankItemAdded(uint8_t bag, uint8_t row, uint8_t column, qv_base::QvMemPacket* packet);
    void OnBankMoneyUpdated(int32_t money);
    void OnBankHistoryData(qv_base::QvMemPacket* packet);
    void OnRankData(qv_base::QvMemPacket* packet);

    // ---- local events ----
    void OnEnterWorld(void*) {}
    void OnPopmenuAddItem(void* target);
    void OnPopmenuAddOfflineItem(void* target);
    // A parked invitation's button: the inviter, then the guild name, then the box.
    void OnRemindRequestGuild(aide::CArgList& args);

    // ---- popup entries' handlers ----
    void OnPopmeu_Leave(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmeu_MemberInfo(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmeu_RemoveMember(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmeu_SetToLeader(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);

    // ---- requests and boxes ----
    void ShowInviteBox(const std::string& inviter, const std::string& guildName);
    // Queues the invitation as a reminder (one per inviter and guild); false
    // when the world has no reminder queue, so the box shows at once.
    bool QueueInviteReminder(const std::string& inviter, const std::string& guildName);
    void ShowRemoveMemberConfirm(const std::string& name);
    // The contribution box's OK: decimal digits of gold; 0, empty or not a
    // number sends nothing. True when a request left.
    bool ContributeFromText(const std::string& text);
    // A bulletin request, at most one in BULLETIN_INTERVAL_MS; the first one
    // after start always goes. False (nothing sent) inside the interval.
    static constexpr int64_t BULLETIN_INTERVAL_MS = 10 * 60 * 1000;
    bool SendBulletin(const std::string& text, int64_t nowMs);
    bool SendBulletin(const std::string& text) { return SendBulletin(text, m_llClockMs); }
    bool CanSendBulletin() const {
        return !m_bBulletinSent || m_llClockMs - m_llLastBulletinMs >= BULLETIN_INTERVAL_MS;
    }
    // Milliseconds of the system's ticks since its start.
    int64_t GetClockMs() const { return m_llClockMs; }
    template <class... A>
    bool Send(const qv_base::QvEventDef* event, const A&... args) {
        return SendRemoteEvent(0, event, args...);
    }

    // The message texts: system (flags 18) and error (17) lines on channel 7.
    static void SystemMessage(const std::string& text);
    static void ErrorMessage(const std::string& text);
    // The key's text formatted with up to three texts.
    // The message text of a key, or the key itself where the language file has none.
    static std::string Text(const char* key);
    static std::string Format(const char* key, const char* a = nullptr, const char* b = nullptr,
                              const char* c = nullptr);

private:
    void ReleaseListeners();
    // The player leaves his guild: the record goes, his fields are cleared.
    void ClearPlayerGuild(int64_t guildId);
    // Reads a bank position of three bytes; false, logged, outside the bank.
    bool BankSlot(CGuildBank* bank, uint8_t bag, uint8_t row, uint8_t column, const char* event) const;

    CNetSysEventClient m_Sender;
    std::unique_ptr<CGuildWindows> m_pWindows;
    CParseChain m_ParseChain;
    IGuildViews m_NoViews;
    IGuildViews* m_pViews = &m_NoViews;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    bool m_bBulletinSent = false;   // no bulletin yet in this run
    int64_t m_llLastBulletinMs = 0;
    int64_t m_llClockMs = 0;
    // Invitations parked as reminders (inviter, guild name), oldest first;
    // at most the queue's cap, as the queue itself drops its oldest.
    std::deque<std::pair<std::string, std::string>> m_PendingInvites;   // the ticks' sum: 64 bits, so it never wraps
};

// The world's "guild" system as the client's, looked up by name on first use
// and kept until that system is destroyed; null when the current world has
// none. (GetGuildSystem answers the shared system.)
CGsGuildClt* GetGuildClientSystem();
// The same lookup in a given world (not cached).
CGsGuildClt* GetGuildClientSystem(CGameWorld* world);
