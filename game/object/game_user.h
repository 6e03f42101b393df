#pragma once
// CGameUser: a player character of the shared game logic. It adds to the
// creature what only players have: database and account identity, privilege,
// bank money, guild membership, pets, force credits, bans, per-system data
// slots, war and school state and the shortcut bar. Its database record is a
// dictionary (user_record.cpp). The account password it holds after loading
// never reaches a log or a packet and is wiped once the account check is done
// (ClearPassword) and on destruction. Main thread only.
#include "game_creature.h"
#include "qv_dict.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CGuild;
struct SGuildMember;

// The account record a user belongs to.
struct SAccount {
    int64_t m_nAccountId = 0;
    int32_t m_nBirthTime = 0;   // calendar seconds
    // Adult by the server time `now`: full years above 18 and below 100.
    bool IsAdultAt(int32_t now) const;
    bool IsAdult() const;
};

// Holds one user record (a server keeps one per character it saves).
class CGameSaver {
public:
    virtual ~CGameSaver() = default;
    qv_base::QvDict* GetRecord() { return m_pRecord.get(); }

private:
    std::unique_ptr<qv_base::QvDict> m_pRecord = std::make_unique<qv_base::QvDict>();
};

// An NPC that a task or an NPC script attached to a user.
struct SLinkedNpc {
    int32_t m_nObjectId = 0;
    int32_t m_nNpcId = 0;
};

struct SUserCredit {
    int16_t m_nForceId = 0;
    int32_t m_nCredit = 0;
};

// The record's check value over the bytes before it: CRC-32 of the bytes
// XOR the first two little-endian words of the MD5 digest of no bytes.
uint32_t UserRecordCheckValue(const void* bytes, int32_t length);

class CGameUser : public CGameCreature {
    QV_OBJECT_DECLARE(CGameUser)

public:
    static constexpr int32_t SHORTCUT_SIZE = 1024;
    static constexpr int32_t PASSWORD_SIZE = 36;
    static constexpr int32_t PASSWORD_MAX = 32;
    static constexpr int32_t BANK_MONEY_MAX = 2000000000;
    // At most this many names are written when a destroyed user is still chained.
    static constexpr int32_t CHAIN_LOG_MAX = 16;

    CGameUser();
    ~CGameUser() override;

    void OnDestroy() override;
    bool Load(qv_base::QvDict* record) override;
    bool Save(qv_base::QvDict* record) override;
    void Tick(int32_t ms) override;
    // The creature's sync form, then the user's part; a user part that
    // cannot be read leaves the user's own fields as they were.
    void SerializeSync(qv_base::QvMemPacket* packet, int32_t flags) override;
    bool IsUser() const override { return true; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return 1; }
    bool CanLevelUp(int32_t) const override { return true; }
    bool CanGodLevelUp(int32_t) const override { return true; }
    // Pets by id (from the record and the wire) and, once the pet exists in
    // the world, by object; setting an id forgets an object of another id.
    void SetCombatPetId(int32_t id) override;
    void SetNoncombatPetId(int32_t id) override;
    int32_t GetCombatPetId() const override { return m_nCombatPetId; }
    int32_t GetNoncombatPetId() const override { return m_nNoncombatPetId; }
    void SetCombatPet(CGameCreature* pet) override;
    void SetNoncombatPet(CGameCreature* pet) override;
    CGameCreature* GetCombatPet() const override { return m_pCombatPet; }
    CGameCreature* GetNoncombatPet() const override { return m_pNoncombatPet; }

    // The record's "credit" value in the inner dictionary.
    bool SaveCredit(qv_base::QvDict* inner);
    bool LoadCredit(qv_base::QvDict* inner);
    // Both directions: i32 count, then per credit i16 force id and i32 credit.
    void SerializeCredit(qv_base::QvMemPacket* packet);
    uint32_t GetCredit(int16_t forceId) const;
    // Adds to the credit with a force, making the entry when there is none.
    void AddCredit(int16_t forceId, int32_t amount);
    float GetSmallPetExpRate() const { return m_fSmallPetExpRate; }
    void AddSmallPetExpRate(float delta) { m_fSmallPetExpRate += delta; }
    // The guild and the user's member record in it (set by the guild system).
    CGuild* GetGuild() const { return m_pGuild; }
    SGuildMember* GetGuildMember() const { return m_pGuildMember; }
    void SetGuild(CGuild* guild, SGuildMember* member) {
        m_pGuild = guild;
        m_pGuildMember = member;
    }
    const std::vector<SUserCredit>& GetCredits() const { return m_Credits; }
    void SetCredits(std::vector<SUserCredit> credits) { m_Credits = std::move(credits); }

    // Names of users that count as hostile to this one.
    bool IsEnemyName(const std::string& name) const { return m_EnemyNames.count(name) != 0; }
    void AddEnemyName(const std::string& name) { m_EnemyNames.insert(name); }
    // Appends the entry unless one with the same object id is there.
    void AddLinkedNpc(const SLinkedNpc& npc);
    const SLinkedNpc* FindLinkedNpc(int32_t npcObjectId) const;
    // 0 without an account or for an adult one; else 0 below the first
    // healthy-play threshold (minutes), 1 from it, 2 from the second.
    int32_t GetHealthyState() const;
    static void SetHealthyThresholds(int32_t first, int32_t second) {
        s_nHealthyFirst = first;
        s_nHealthySecond = second;
    }

    int64_t GetDbId() const { return m_nDbId; }
    void SetDbId(int64_t id) { m_nDbId = id; }
    int64_t GetAccountId() const { return m_nAccountId; }
    void SetAccountId(int64_t id) { m_nAccountId = id; }
    int32_t GetPrivLevel() const { return m_nPrivLevel; }
    void SetPrivLevel(int32_t level) { m_nPrivLevel = level; }
    // Renames the character; the record then carries the new name outside.
    void Rename(std::string name);
    bool IsNameChanged() const { return m_bNameChanged; }

    // Bans on moving and speaking for the given seconds from now. A move ban
    // never shortens a longer one; it holds movement through the movable
    // counter until it ends (Tick) or is cleared.
    bool SetMoveBan(int32_t seconds);
    bool ClearMoveBan();
    bool SetSpeakBan(int32_t seconds);
    bool ClearSpeakBan();
    int32_t GetMoveBanEnd() const { return m_nMoveBanEnd; }
    int32_t GetSpeakBanEnd() const { return m_nSpeakBanEnd; }
    bool IsGmShow() const { return m_bGmShow; }
    void SetGmShow(bool show) { m_bGmShow = show; }
    bool IsLocked() const { return m_bLocked; }
    int32_t GetLockedTime() const { return m_nLockedTime; }
    void SetLock(bool locked, int32_t until) {
        m_bLocked = locked;
        m_nLockedTime = until;
    }

    uint32_t GetBankMoney() const { return m_nBankMoney; }
    // Values above the bank's maximum are ignored.
    void SetBankMoney(uint32_t money);
    int32_t GetUltraBag0() const { return m_nUltraBag0; }
    void SetUltraBag0(int32_t value) { m_nUltraBag0 = value; }
    int32_t GetUltraBank(int32_t i) const { return i >= 0 && i < 6 ? m_nUltraBank[i] : 0; }
    void SetUltraBank(int32_t i, int32_t value) {
        if (i >= 0 && i < 6) m_nUltraBank[i] = value;
    }

    int64_t GetGuildId() const { return m_nGuildId; }
    void SetGuildId(int64_t id) { m_nGuildId = id; }
    int32_t GetGuildContrib() const { return m_nGuildContrib; }
    void SetGuildContrib(int32_t value) { m_nGuildContrib = value; }
    int64_t GetGuildTerr() const { return m_nGuildTerr; }
    void SetGuildTerr(int64_t id) { m_nGuildTerr = id; }
    int64_t GetDungeonTeam() const { return m_nDungeonTeam; }
    void SetDungeonTeam(int64_t id) { m_nDungeonTeam = id; }
    int32_t GetDScorePvp() const { return m_nDScorePvp; }
    int32_t GetDScorePve() const { return m_nDScorePve; }
    void SetDScores(int32_t pvp, int32_t pve) {
        m_nDScorePvp = pvp;
        m_nDScorePve = pve;
    }
    const std::map<int32_t, int32_t>& GetDecCounts() const { return m_DecCount; }
    void SetDecCount(int32_t key, int32_t value) { m_DecCount[key] = value; }
    int32_t GetDecDay() const { return m_nDecDay; }
    void SetDecDay(int32_t day) { m_nDecDay = day; }
    int16_t GetMurder() const { return m_nMurder; }
    void SetMurder(int16_t value, int32_t day) {
        m_nMurder = value;
        m_nMurderDay = day;
    }
    int32_t GetMurderDay() const { return m_nMurderDay; }
    int32_t GetHealthy() const { return m_nHealthy; }
    void SetHealthy(int32_t minutes) { m_nHealthy = minutes; }
    const std::string& GetArea() const { return m_strArea; }
    void SetArea(std::string area) { m_strArea = std::move(area); }

    // The per-system data slot of a game system's index (every index the
    // world hands out has one); null when none was stored.
    void* GetSystemData(int32_t index) const;
    // False (logged, nothing stored) for a negative index.
    bool SetSystemData(int32_t index, void* data);

    // The shortcut buffer; its first two bytes count the bytes used.
    const uint8_t* GetShortcut() const { return m_Shortcut.data(); }
    // False (unchanged) unless 1 to 1023 bytes.
    bool SetShortcut(const void* data, int32_t length);

    // The password read from the record; wiped by ClearPassword.
    bool CheckPassword(const char* text) const;
    void ClearPassword();
    bool HasPassword() const { return m_szPassword[0] != 0; }
    int32_t GetPasswordTick() const { return m_nPasswordTick; }
    bool IsDeleted() const { return m_bDeleted; }
    int32_t GetDeleteTime() const { return m_nDeleteTime; }

    int32_t GetLastLevUpTime() const { return m_nLastLevUpTime; }
    void SetLastLevUpTime(int32_t t) { m_nLastLevUpTime = t; }
    int32_t GetLastUpdateTime() const { return m_nLastUpdateTime; }
    // Total online seconds: now minus the online base.
    int32_t GetOnlineTime() const;

    bool IsWarReborn() const { return m_bWarReborn; }
    void SetWarReborn(bool value) { m_bWarReborn = value; }
    bool IsLastInWar() const { return m_bIsLastInWar; }
    void SetLastInWar(bool value) { m_bIsLastInWar = value; }
    int32_t GetTeacherPoint() const { return m_nTeacherPoint; }
    void SetTeacherPoint(int32_t value) { m_nTeacherPoint = value; }
    int32_t GetSchoolForbidTime() const { return m_nSchoolForbidTime; }
    void SetSchoolForbidTime(int32_t t) { m_nSchoolForbidTime = t; }
    int32_t GetActorId() const { return m_nActorId; }
    const std::string& GetGuildName() const { return m_strGuildName; }
    const std::string& GetGuildTitle() const { return m_strGuildTitle; }
    uint8_t GetGuildRank() const { return m_cGuildRank; }
    void SetGuildMember(std::string name, std::string title, uint8_t rank, bool leader) {
        m_strGuildName = std::move(name);
        m_strGuildTitle = std::move(title);
        m_cGuildRank = rank;
        m_bGuildLeader = leader;
    }
    bool IsGuildLeader() const { return m_bGuildLeader; }
    int32_t GetInteractTarget() const { return m_nInteractTarget; }
    void SetInteractTarget(int32_t id) { m_nInteractTarget = id; }
    int32_t GetWarFlag() const { return m_nWarFlag; }
    int32_t GetWarCamp() const { return m_nWarCamp; }
    void SetWar(int32_t flag, int32_t camp) {
        m_nWarFlag = flag;
        m_nWarCamp = camp;
    }
    uint8_t GetShowState() const { return m_cShowState; }
    void SetShowState(uint8_t state) { m_cShowState = state & 0x0F; }
    bool GetShowFlag() const { return m_bShowFlag; }
    void SetShowFlag(bool flag) { m_bShowFlag = flag; }
    uint8_t GetGodState() const { return m_cGodState; }
    // States outside 0-4 are ignored; else stored and announced.
    void SetGodState(int32_t state);
    const std::shared_ptr<SAccount>& GetAccount() const { return m_Account; }
    void SetAccount(std::shared_ptr<SAccount> account) { m_Account = std::move(account); }

    // The user chain: users linked for a server-side walk.
    void LinkAfter(CGameUser* prev);
    void Unlink();
    CGameUser* GetChainEnd();
    // Clears both links of every user of this user's chain.
    void BreakChain();
    CGameUser* GetChainNext() const { return m_pChainNext; }
    CGameUser* GetChainPrev() const { return m_pChainPrev; }

    // Healthy play as the game configuration sets it (section "game").
    static void SetHealthyPlay(bool on, int32_t mode) {
        s_bHealthyPlay = on;
        s_nHealthyMode = mode;
    }

private:
    static inline bool s_bHealthyPlay = false;
    static inline int32_t s_nHealthyMode = 0;
    static inline int32_t s_nHealthyFirst = 180;
    static inline int32_t s_nHealthySecond = 300;
    std::vector<SLinkedNpc> m_LinkedNpcs;

    int64_t m_nDbId = 0;
    int32_t m_nActorId = 0;
    int64_t m_nAccountId = 0;
    std::shared_ptr<SAccount> m_Account;
    int32_t m_nPrivLevel = 0;
    int32_t m_nMoveBanEnd = 0;
    int32_t m_nSpeakBanEnd = 0;
    bool m_bGmShow = true;
    uint8_t m_cShowState = 0;
    bool m_bLocked = false;
    int32_t m_nLockedTime = 0;
    uint32_t m_nBankMoney = 0;
    int32_t m_nUltraBag0 = 0;
    int32_t m_nUltraBank[6] = {};
    int32_t m_nCombatPetId = 0;
    int32_t m_nNoncombatPetId = 0;
    CGameCreature* m_pCombatPet = nullptr;
    CGameCreature* m_pNoncombatPet = nullptr;
    float m_fSmallPetExpRate = 1.0f;
    CGuild* m_pGuild = nullptr;
    SGuildMember* m_pGuildMember = nullptr;
    int64_t m_nGuildId = 0;
    std::string m_strGuildName;
    std::string m_strGuildTitle;
    uint8_t m_cGuildRank = 0;
    int32_t m_nGuildContrib = 0;
    int64_t m_nGuildTerr = 0;
    int64_t m_nDungeonTeam = 0;
    int32_t m_nDScorePvp = 0;
    int32_t m_nDScorePve = 0;
    std::map<int32_t, int32_t> m_DecCount;
    int32_t m_nDecDay = 0;
    bool m_bShowFlag = false;
    int16_t m_nMurder = 0;
    int32_t m_nMurderDay = 0;
    int16_t m_nMapWord = 0;
    int32_t m_nUserDungeon = 0;
    qv_base::QvVector3 m_vRebornPos{0, 0, 0};
    int32_t m_nHealthy = 0;
    std::unordered_set<std::string> m_EnemyNames;
    int32_t m_nPkProtect = 0;
    std::vector<SUserCredit> m_Credits;
    std::vector<void*> m_pSystemData;
    int32_t m_nInteractTarget = 0;
    char m_szPassword[PASSWORD_SIZE] = {};
    bool m_bPasswordFlag = false;
    int32_t m_nPasswordTick = 0;
    bool m_bDeleted = false;
    bool m_bNameChanged = false;
    int32_t m_nDeleteTime = 0;
    int32_t m_nLastLevUpTime = 0;
    int32_t m_nVavudiBase = 0;
    CGameUser* m_pChainNext = nullptr;
    CGameUser* m_pChainPrev = nullptr;
    int32_t m_nLastUpdateTime = 0;
    std::string m_strArea;
    std::array<uint8_t, SHORTCUT_SIZE> m_Shortcut{};
    int32_t m_nWarFlag = 0;
    int32_t m_nWarCamp = 0;
    bool m_bGuildLeader = false;
    bool m_bIsLastInWar = false;
    bool m_bWarReborn = false;
    int32_t m_nTeacherPoint = 0;
    int32_t m_nSchoolForbidTime = 0;
    uint8_t m_cGodState = 0;
};
