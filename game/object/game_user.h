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
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class CGuild;
class CGameUser;
class CItemBank;
struct SUserFormAside;
struct SGuildMember;

// The resource rows the user reads, as the resource loader provides them
// (each null answers "no row").
struct SUserResLookups {
    // The death-punishment row of a PK colour: the (exp, nimbus, money)
    // percentages of the cause (IUserRules::PUNISH_*).
    bool (*deadPunish)(int32_t pkColor, int32_t cause, float rates[3]) = nullptr;
    // The force row: its "credit" maximum and name.
    bool (*force)(int16_t forceId, uint32_t* maxCredit, std::string* name) = nullptr;
    // Whether the privilege row of the level marks its users privileged.
    bool (*privileged)(int32_t privLevel) = nullptr;
    // Whether the NPC's rebirth row names the AI type "noncombatant_pet".
    bool (*noncombatantPet)(int32_t npcId) = nullptr;
    // The actor row of a party and sex: its id and model id.
    bool (*actor)(int32_t party, int32_t sex, int32_t* actorId, int32_t* modelId) = nullptr;
};
// The actor row through the installed lookup: -1 when none is installed, 0
// without a row, 1 found.
int32_t FindUserActor(int32_t party, int32_t sex, int32_t* actorId, int32_t* modelId);

// What a released non-combat pet is made from.
struct SNoncombatPetSpec {
    int32_t m_nCreateParam = 0;
    int32_t m_nLevel = 0;
    uint32_t m_nExp = 0;
    uint8_t m_cEnjoyRate = 0;   // a percentage; above 100 it is not given
    int32_t m_nExpCap = 0;      // at least 10
    int32_t m_nKind = 0;
    int32_t m_nBonus[4] = {};   // added to the master's Str, Dex, Wis and Con
    std::vector<int32_t> m_Effects;   // at most 10
    int32_t m_nLifeTime = 0;    // seconds
    int32_t m_nPetData = 0;
    char m_szName[11] = {};
    uint8_t m_cNameFlag = 0;
};

// The user's member record in a guild, as the guild system answers it.
struct SUserGuildInfo {
    std::string m_strName;    // the guild's name
    std::string m_strTitle;   // the member's title
    uint8_t m_cRank = 0;
    bool m_bLeader = false;   // the guild's leader id is the user's database id
};
void SetUserResLookups(const SUserResLookups& lookups);

// What the user asks of the resource tables and the shared game systems,
// which sit above the object model. Their owner installs an implementation
// (SetUserRules) that answers every question: none has a default, so an
// implementation that leaves one out does not compile. Until one is
// installed the base answers stand: the row questions through the installed
// resource lookups (UserRowDeadPunish and its sisters below) and "none" to
// every system question.
class IUserRules {
public:
    // Causes of a death punishment: the row's triple that applies.
    enum : int32_t { PUNISH_SKILL = 0, PUNISH_AUTO = 1, PUNISH_PK = 2, PUNISH_MURDER = 3 };

    virtual ~IUserRules() = default;
    // The death-punishment row of a PK colour: its (exp, nimbus, money)
    // percentages for the cause; false without a row.
    virtual bool GetDeadPunish(int32_t pkColor, int32_t cause, float rates[3]) = 0;
    // The force row: its "credit" maximum and name; false without a row.
    virtual bool GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) = 0;
    // Whether the privilege row of the level marks its users privileged.
    virtual bool IsPrivileged(int32_t privLevel) = 0;
    // Whether the pet's rebirth row names the AI type "noncombatant_pet".
    virtual bool IsNoncombatantPet(const CGameCreature* pet) = 0;
    // The war system's creature questions: whether the creature stands in a
    // war area during war time, and the NPC AI's target question (0 here).
    virtual bool IsInWarTimeArea(const CGameCreature* creature) = 0;
    virtual int32_t QueryWarSystem(const CGameCreature* creature) = 0;
    // The murder system counts the user (by database id) as a murderer.
    virtual bool IsMurderer(int64_t dbId) = 0;
    // The dungeon system's relation of two creatures in a dungeon (0 none, 1
    // hostile, 2 friendly).
    virtual int32_t CheckDungeonEnemy(int32_t userId, int32_t otherId) = 0;
    // The revive cell of the dungeon the user is in when its class has
    // "PvType" 0 and the user's camp is 1 or 2; false otherwise.
    virtual bool GetDungeonReviveCell(const CGameUser* user, int32_t* cellX, int32_t* cellY) = 0;
    // The other creature is in the user's team.
    virtual bool IsTeamMember(const CGameUser* user, const CGameCreature* other) = 0;
    // A user of that name is a member of the user's guild.
    virtual bool IsGuildMember(const CGameUser* user, const std::string& name) = 0;
    // The NPC takes the user out of its own list of attached users.
    virtual void DetachUser(CGameCreature* npc, CGameUser* user) = 0;
    // The sync system's switch (0 before a batch of changes, 1 after).
    virtual void SyncSwitch(int32_t on) = 0;
    // Talking (NPC subsystem): whether the target may be talked to at all (it
    // has dialogue entries, or its NPC row allows talking), whether the user
    // stands within the NPC's talking range, and whether the NPC's AI is in
    // its fighting state.
    virtual bool CanBeTalkedTo(const CGameCreature* target) = 0;
    virtual bool IsInTalkRange(const CGameCreature* npc, const CGameUser* user) = 0;
    virtual bool IsFighting(const CGameCreature* npc) = 0;
    // The pet's AI goes to its follow state.
    virtual void PetFollow(CGameCreature* pet) = 0;
    // The pet system's record of the user's current pet (its puppet for a
    // pet of kind 4) takes the fighting flag; the record's id, or nothing
    // without a record (then nothing changed).
    virtual std::optional<int32_t> SetPetRecordFighting(CGameUser* user, CGameCreature* pet, bool fighting) = 0;
    // The pet system's update operation after a pet record changed.
    virtual void UpdatePet(CGameUser* user, int32_t recordId, int32_t value) = 0;
    // Pet skills (skill and pet systems). The target kind of the skill class
    // for the pet (0 the pet itself, 1 a creature, 2 a point), -1 when the
    // pet lacks the skill; whether the pet can use it on the target within the
    // range; releasing a self skill at once; storing a skill as the pet's
    // pending command (kind 4).
    enum : int32_t { PET_SKILL_SELF = 0, PET_SKILL_CREATURE = 1, PET_SKILL_POINT = 2 };
    virtual int32_t GetPetSkillTarget(CGameCreature* pet, int32_t skillId) = 0;
    virtual bool CanPetUseSkill(CGameCreature* pet, int32_t skillId, CGameCreature* target, int32_t range) = 0;
    virtual void ReleasePetSkill(CGameCreature* pet, int32_t skillId) = 0;
    virtual void SetPetPendingSkill(CGameCreature* pet, int32_t skillId, CGameCreature* target) = 0;
    // Flips the auto flag of the skill among the five skill entries of the
    // user's current carried pet in the pet system's data and tells the
    // system: 0 done, 1 no pet-system data, 2 no carried pet, 3 the carried
    // pet's data is not this pet's.
    enum : int32_t { AUTO_DONE = 0, AUTO_NO_DATA = 1, AUTO_NO_CARRIED = 2, AUTO_BAD_DATA = 3 };
    virtual int32_t FlipPetSkillAuto(CGameUser* user, CGameCreature* pet, int32_t skillId) = 0;
    // Consumes one item of the type from the user's item bags; false when
    // there is none.
    virtual bool ConsumeItemOfType(CGameUser* user, int32_t itemType) = 0;
    // The NPC subsystem makes the non-combat pet (an NPC of class 1006) and
    // gives it the pet row's NPC fields (name and flag, enjoy rate, pet data, the
    // skill of its row, experience cap, kind, life time and its end, bonuses
    // and effects); null when it cannot.
    virtual CGameCreature* CreateNoncombatPet(CGameUser* user, const SNoncombatPetSpec& spec) = 0;
    // The pet system forgets a recalled non-combat pet.
    virtual void ForgetNoncombatPet(CGameUser* user, CGameCreature* pet) = 0;
    // The guild of that id with a member entry of the user's database id
    // (which the guild system then marks online); false when either is missing.
    virtual bool FindGuildMember(CGameUser* user, int64_t guildId, SUserGuildInfo* out) = 0;
};
// Borrowed; null restores the base answers.
void SetUserRules(IUserRules* rules);
IUserRules& GetUserRules();

// The row answers through the installed resource lookups (false, or not a
// noncombatant pet, without a lookup or a row): what every IUserRules gives
// for the row questions.
bool UserRowDeadPunish(int32_t pkColor, int32_t cause, float rates[3]);
bool UserRowForce(int16_t forceId, uint32_t* maxCredit, std::string* name);
bool UserRowPrivileged(int32_t privLevel);
bool UserRowNoncombatantPet(const CGameCreature* pet);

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
    // The world's maps of users by object id and by database id.
    void OnEnterWorld() override;
    void OnLeaveWorld(int32_t reason) override;
    // The user stays in battle while its combat pet fights.
    void OnLeaveBattle() override;
    void OnDie(CGameCreature* killer, int32_t kind) override;
    // Revives with the death punishment of the user's PK colour and moves the
    // user by the kind (0 to the reborn position, 1 as 3 outside a war, 3 to
    // the scene's reborn point).
    void Revive(CGameCreature* by, int32_t kind) override;
    // 0 no such creature, 1 hostile, 2 friendly.
    int32_t GetRelation(int32_t creatureId) const override;
    // Talks with the target: walks there first when out of range; raises
    // "Cre Interactive" (a bad target gets the bad data report).
    void Interact(int32_t targetId) override;

    // Requests a client addresses to its user object.
    void OnTestRemote(const char* text, qv_base::QvMemPacket* packet);
    void OnInteractive(int32_t targetId);
    void OnUserMoveTo(float x, float y, uint8_t sequence);
    void OnUserPlayPose(uint16_t poseId, bool endless, uint8_t sequence);
    void OnUserSit(uint8_t sequence);
    void OnUserClearAction(uint8_t sequence);
    void OnUserAutoWalk(int32_t startNodeId, float x, float y);
    void OnUserSkillToCre(int32_t skillId, int32_t targetId);
    void OnUserSkillToPos(int32_t skillId, float x, float y);
    void OnUserAcceptRevive();
    // Command 1 recalls the combat pet, 0 sends it at a hostile target.
    void OnPetCommand(int32_t command, int32_t targetId);
    // Mode 1 makes the combat pet fight, 0 makes it stop.
    void OnPetState(int32_t mode);
    // The combat pet uses a skill on itself, a creature or a point.
    void Event_UserPetUseSkill(int32_t skillId, int32_t targetId);
    // A no-death item revives the user (kind 0 an item of type 90, 1 of 109).
    void OnShadowDieResponse(bool use, int32_t kind);
    // The combat pet's skill changes its auto flag.
    void OnPetSkillAutoChanged(int32_t skillId);
    bool IsUser() const override { return true; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return 1; }
    // Below level 99, or privileged by the user's privilege row.
    bool CanLevelUp(int32_t exp) const override;
    // Below god level 100 or privileged; from god level 30, 60 and 100 the
    // god state must be at least 1, 2 and 3.
    bool CanGodLevelUp(int32_t exp) const override;
    // Pets by id (from the record and the wire) and, once the pet exists in
    // the world, by object; setting an id forgets an object of another id.
    void SetCombatPetId(int32_t id) override;
    void SetNoncombatPetId(int32_t id) override;
    int32_t GetCombatPetId() const override { return m_nCombatPetId; }
    int32_t GetNoncombatPetId() const override { return m_nNoncombatPetId; }
    void SetCombatPet(CGameCreature* pet) override;
    void SetNoncombatPet(CGameCreature* pet) override;
    // The pet given by object, else the world's creature of the stored id;
    // only while it is a user's pet whose master is this user.
    // Makes the non-combat pet beside the user; null (logged) when the user
    // has one already or it cannot be made.
    CGameCreature* ReleaseNoncombatPet(const SNoncombatPetSpec& spec);
    // Takes the non-combat pet back (its bonuses with it) and destroys it.
    void RecallNoncombatPet(int32_t reason) override;
    CGameCreature* GetCombatPet() const override { return FindPet(m_nCombatPetId, m_pCombatPet); }
    CGameCreature* GetNoncombatPet() const override { return FindPet(m_nNoncombatPetId, m_pNoncombatPet); }

    // The record's "credit" value in the inner dictionary.
    bool SaveCredit(qv_base::QvDict* inner);
    bool LoadCredit(qv_base::QvDict* inner);
    // Both directions: i32 count, then per credit i16 force id and i32 credit.
    void SerializeCredit(qv_base::QvMemPacket* packet);
    uint32_t GetCredit(int16_t forceId) const;
    // 0 without a force row; else credit / the row's maximum x 10, held to 0..10.
    int32_t GetForceLevel(int16_t forceId) const;
    // Adds to the credit with a force up to the row's maximum (a first credit
    // is stored whole), tells the user in chat and raises "QV_UpdateCredit".
    void AddCredit(int16_t forceId, int32_t amount);

    // Takes the death punishment: percentages of the level's experience
    // (less Misc7), of the nimbus (less Misc8) and of the money; raises
    // "user_dead_punish" with what was taken and the reason.
    void ApplyDeadPunish(float expRate, float nimbusRate, float moneyRate, int8_t reason);
    // Where a revive puts the user; always true, (x, y) left as given when
    // neither the dungeon nor the scene names a place.
    bool GetRebornPos(float* x, float* y, float* dirX, float* dirY);
    const qv_base::QvVector3& GetRebornPosSaved() const { return m_vRebornPos; }
    void SetRebornPos(const qv_base::QvVector3& pos) { m_vRebornPos = pos; }
    int32_t GetPkProtect() const { return m_nPkProtect; }
    void SetPkProtect(int32_t value) { m_nPkProtect = value; }
    // The PK area kind where the user stands (0 none, 1 protected, else the
    // area's value), kept by the client's PK area manager.
    int32_t GetPkAttrib() const { return m_nPkAttrib; }
    void SetPkAttrib(int32_t value) { m_nPkAttrib = value; }
    // The game configuration's red and yellow PK thresholds ("PkRed", "PkYellow").
    static void SetPkThresholds(int32_t red, int32_t yellow) {
        s_nPkRed = red;
        s_nPkYellow = yellow;
    }
    static int32_t GetPkRed() { return s_nPkRed; }
    static int32_t GetPkYellow() { return s_nPkYellow; }
    // 2 at or above the red threshold, 1 at or above the yellow one, else 0.
    int32_t GetPkColor() const;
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
    // The same state under the name the task rules ask it by (2 stops tasks).
    int32_t GetHealthyPlayState() const { return GetHealthyState(); }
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
    // The privilege value "pv" of the entry record and the record's further
    // 32-bit value, which other game systems read.
    uint32_t GetPrivilegeValue() const { return m_dwPrivilegeValue; }
    void SetPrivilegeValue(uint32_t value) { m_dwPrivilegeValue = value; }
    uint32_t GetRecordFurtherValue() const { return m_dwRecordFurther; }
    void SetRecordFurtherValue(uint32_t value) { m_dwRecordFurther = value; }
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

    uint32_t GetBankMoney() const;
    // Values above the bank's maximum are ignored.
    void SetBankMoney(uint32_t money);
    CItemBank* GetBank() const { return m_pBank.get(); }
    int16_t GetMapWord() const { return m_nMapWord; }
    void SetMapWord(int16_t word) { m_nMapWord = word; }
    int32_t GetUserDungeon() const { return m_nUserDungeon; }
    void SetUserDungeon(int32_t word) { m_nUserDungeon = word; }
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
    // Set while a bounty is on this user (the murder client sets and clears it).
    bool GetMurderFlag() const { return m_cMurderFlag != 0; }
    void SetMurderFlag(bool on) { m_cMurderFlag = on ? 1 : 0; }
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
    // The NPCs the user holds captured for tasks: (task id, NPC object id)
    // pairs; a task holds one NPC at most (a second capture replaces it).
    void AddCapture(int32_t taskId, int32_t npcObjectId) {
        for (auto& entry : m_lstCaptures)
            if (entry.first == taskId) {
                entry.second = npcObjectId;
                return;
            }
        m_lstCaptures.emplace_back(taskId, npcObjectId);
    }
    // The NPC object id held for the task, 0 for none.
    int32_t FindCapture(int32_t taskId) const {
        for (const auto& entry : m_lstCaptures)
            if (entry.first == taskId) return entry.second;
        return 0;
    }
    void RemoveNpcTask(int32_t taskId) {
        std::erase_if(m_lstCaptures, [taskId](const auto& entry) { return entry.first == taskId; });
    }
    const std::vector<std::pair<int32_t, int32_t>>& GetCaptures() const { return m_lstCaptures; }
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

protected:
    // The user's part of the full and sync forms, after the creature's (the
    // full one with the bank and, when the user has one, its combat pet's full
    // form, which is read and taken on its own before the user's). Read aside
    // and taken in only with the whole form: damage anywhere in it, the pet's
    // form included, leaves the user and its bank as they were.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;
    void DropFormPart(EForm form, int32_t flags) override;

private:
    static inline bool s_bHealthyPlay = false;
    static inline int32_t s_nHealthyMode = 0;
    static inline int32_t s_nHealthyFirst = 180;
    static inline int32_t s_nHealthySecond = 300;
    static inline int32_t s_nPkRed = 121;
    static inline int32_t s_nPkYellow = 1;
    // Whether a death now may be punished (see Revive).
    bool IsPunishable() const;
    int32_t RelationTo(int32_t creatureId, int32_t depth) const;
    CGameCreature* FindPet(int32_t id, CGameCreature* given) const;
    // The user's part of either form, both ways (reading into aside).
    bool SerializeFullPart(qv_base::QvMemPacket* packet, int32_t flags, SUserFormAside& aside);
    bool SerializeSyncPart(qv_base::QvMemPacket* packet, SUserFormAside& aside);
    std::vector<SLinkedNpc> m_LinkedNpcs;

    int64_t m_nDbId = 0;
    int32_t m_nActorId = 0;
    int64_t m_nAccountId = 0;
    std::shared_ptr<SAccount> m_Account;
    int32_t m_nPrivLevel = 0;
    uint32_t m_dwPrivilegeValue = 0;
    uint32_t m_dwRecordFurther = 0;
    int32_t m_nMoveBanEnd = 0;
    int32_t m_nSpeakBanEnd = 0;
    bool m_bGmShow = true;
    uint8_t m_cShowState = 0;
    bool m_bLocked = false;
    int32_t m_nLockedTime = 0;
    std::unique_ptr<CItemBank> m_pBank;
    int32_t m_nUltraBag0 = 0;
    int32_t m_nUltraBank[6] = {};
    int32_t m_nCombatPetId = 0;
    int32_t m_nNoncombatPetId = 0;
    int32_t m_nNoncombatPetBonus[4] = {};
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
    uint8_t m_cMurderFlag = 0;
    int16_t m_nMapWord = 0;
    int32_t m_nUserDungeon = 0;
    qv_base::QvVector3 m_vRebornPos{0, 0, 0};
    int32_t m_nHealthy = 0;
    std::unordered_set<std::string> m_EnemyNames;
    int32_t m_nPkProtect = 0;
    int32_t m_nPkAttrib = 0;
    std::vector<SUserCredit> m_Credits;
    std::vector<void*> m_pSystemData;
    int32_t m_nInteractTarget = 0;
    std::vector<std::pair<int32_t, int32_t>> m_lstCaptures;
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
