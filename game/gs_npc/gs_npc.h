#pragma once
// NPCs and pets as the shared game logic sees them: CGameNpc (class 1006:
// NPC type id, master, AI object, hate, the NPC's damage refusals, capture
// check, and for a player's pet its pet fields, experience, rates and
// timers; the pet records and the pet system are in gs_npc_pet.h). The NPC
// owns its AI object. Main thread only.
#include "game_creature.h"
#include "gs_npc_drop.h"
#include "gs_npc_pet.h"
#include "npc_ai.h"

#include <cstdint>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CGameUser;
struct SNpcRebirth;
class CItemInstance;
struct SNpcFormAside;

// The NPC type whose creatures take no damage.
constexpr int32_t NPC_TYPE_NO_DAMAGE = 8;

// One creature the NPC hates, and how much.
struct SHateEntry {
    int32_t m_nId = 0;      // the creature's object id
    int32_t m_nHate = 0;
};

// One ally the NPC's AI would heal, and its value.
struct SHealEntry {
    int32_t m_nId = 0;
    float m_fValue = 0.0f;
};

// An NPC the rebirth row relates to this one: its kind and, once found, its object.
struct SRelatedNpc {
    int32_t m_nNpcId = 0;
    int32_t m_nObjectId = 0;
};

// The interaction mask of an NPC for a player (GetInteractiveFlags).
enum : int32_t {
    NPC_INTERACT_ATTACK = 0x1,
    NPC_INTERACT_LOOT = 0x2,
    NPC_INTERACT_OPEN = 0x4,
    NPC_INTERACT_PICK = 0x8,
    NPC_INTERACT_TALK = 0x10,
    NPC_INTERACT_SHOP = 0x20,
    NPC_INTERACT_TASK = 0x40,
    NPC_INTERACT_PET = 0x80,
    NPC_INTERACT_BANK = 0x100,
    NPC_INTERACT_AUCTION = 0x200,
    NPC_INTERACT_AUCTION_GET = 0x400,
    NPC_INTERACT_MAIL = 0x800,
    NPC_INTERACT_WAR_FLAG = 0x1000,
    NPC_INTERACT_WAR = 0x2000,
    NPC_INTERACT_NONE = 0x10000000,
};

// The pet fields of an NPC that stands for a player's pet (its level,
// experience, HP, energy and triples live in the attribute set). Second
// counts are the engine clock's seconds as unsigned words, so differences
// hold past 2038.
struct SNpcPetFields {
    static constexpr int32_t LENT_POINTS = 4;
    static constexpr int32_t PET_VALUES = 10;
    int32_t m_nPetSlot = 0;            // 1 to 3 the pets, 4 the puppet, 0 the non-combat pet
    std::string m_strMasterName;       // as last received
    uint8_t m_byEnjoyRate = 0;         // 0..100
    int16_t m_wCloseRate = 0;          // 0..10000
    uint32_t m_nLastEnjoyTime = 0;     // last enjoy decrease (the puppet's count-down stamp too)
    uint32_t m_nEnjoyZeroSince = 0;    // first seen at enjoy 0; 0 none
    int32_t m_nSummonKey = 0;          // the summoning item's key (non-combat pet)
    uint32_t m_nLastPuppetExpTime = 0; // the puppet's last time-based experience
    int32_t m_nFreePoints = 0;         // attribute points not lent to the master
    std::array<int32_t, LENT_POINTS> m_anMasterBonus{};   // lent to Str, Dex, Wis, Con
    int32_t m_nPuppetMaxLevel = 10;
    std::array<int32_t, PET_VALUES> m_anPetValues{};     // the server's; carried, not read
    int32_t m_nPuppetEnjoyLeft = 0;    // seconds to the puppet's next enjoy decrease
    uint32_t m_nPuppetNextEnjoyTime = 0;
    uint8_t m_byRenameCount = 0;       // how often the pet was renamed
    bool operator==(const SNpcPetFields&) const = default;
};

// The pet timers: regeneration, the combat pet's mood, the puppet, the
// combat pet's hook.
enum : int32_t {
    TIMER_PET_REGEN = 201,
    TIMER_PET_MOOD = 202,
    TIMER_PET_PUPPET = 205,
    TIMER_PET_COMBAT = 206,
};

class CGameNpc : public CGameCreature {
    QV_OBJECT_DECLARE(CGameNpc)

public:
    CGameNpc();
    ~CGameNpc() override;

    bool IsNpc() const override { return true; }


    // The corpse's drop list, or null.
    CNpcDropList* GetDropList() const { return m_pDropList.get(); }
    void SetDropList(std::unique_ptr<CNpcDropList> list) { m_pDropList = std::move(list); }
    bool HasDropList() const override { return m_pDropList != nullptr; }
    // The player may loot: an owner of the drop list, with drops left.
    bool IsLootOwner(const CGameCreature* user) const override;
    // Reads the drop list record, and with items the drops behind it
    // (CNpcDropList::SerializeWithItems); a list is created when missing.
    // False, the old list kept as it was, when it cannot be read whole.
    bool ReadDropList(qv_base::QvMemPacket* packet, bool withItems = false);
    // The pet's full information (the pet data of "s2c_update_pet_data"), both
    // ways by the packet's mode: SNpcInfo, then byte 1 and the skill
    // container's network form, or byte 0 when the NPC has none. Reading takes
    // the information only whole; a master id of 0, or one that names no
    // player, leaves the master as it was; a skill byte other than 1 leaves
    // the skills as they were, else they are read into the container (made
    // when missing). True when the packet reports no error.
    bool WriteNpcInfo(qv_base::QvMemPacket* packet);
    SNpcInfo GetNpcInfo() const;
    SNpcPetData GetPetData() const;
    const SNpcPetFields& GetPetFields() const { return m_pet; }
    SNpcPetFields& PetFields() { return m_pet; }
    // The two values and the flag the server shows of an NPC (the boss or
    // master part of a rare-attribute change); nothing here reads them.
    uint32_t GetNpcValue(int32_t index) const { return index == 0 ? m_dwNpcValue[0] : index == 1 ? m_dwNpcValue[1] : 0; }
    uint8_t GetNpcFlag() const { return m_cNpcFlag; }
    void SetNpcValue(int32_t index, uint32_t value) {
        if (index == 0 || index == 1) m_dwNpcValue[index] = value;
    }
    void SetNpcFlag(uint8_t flag) { m_cNpcFlag = flag; }
    bool IsInteractLocked() const { return m_bInteractLocked; }
    void SetInteractLocked(bool on) { m_bInteractLocked = on; }
    int32_t GetDuelOpponentId() const { return m_nDuelOpponentId; }
    // The opponent of a scripted duel (0 none); a change raises the rare attribute change 64.
    void SetDuelOpponentId(int32_t id) {
        m_nDuelOpponentId = id;
        NotifyRareShowAttribChanged(64);
    }
    // 2, or 3 for a user's pet.
    int32_t GetCreatureType() const override { return IsUserPet() ? 3 : 2; }
    // Marked as a player's pet (by its maker or a packet), or mastered by a player.
    bool IsUserPet() const override { return m_bIsUserPet || (m_pMaster != nullptr && m_pMaster->IsUser()); }
    int32_t GetNpcId() const override { return m_nNpcId; }
    void SetNpcId(int32_t id) override { m_nNpcId = id; }
    bool InitFromClass(int32_t npcId, int32_t) {
        m_nNpcId = npcId;
        return InitFromClass();
    }
    // Sets the NPC up from its class row (logged and false without one):
    // name and attributes, model, the row's "DefaultAttack" and
    // "Skills" as unsaved skill sources, its "EffectResist" as the effect
    // resistance, then a dialogue entry per "Func" keyword in file order
    // (made through the entry registry; false, logged, at a keyword nobody
    // registered, the entries before it kept), then the attack flag ("AttackFlag"
    // 0 or 1, anything else 0xFFFF), the rebirth row's life time, an empty
    // related list, and the born time.
    bool InitFromClass();
    CGameCreature* GetMaster() const override { return m_pMaster; }
    int32_t GetMasterId() const override { return m_pMaster ? m_pMaster->GetId() : 0; }
    void SetMaster(CGameCreature* master, int32_t) override { m_pMaster = master; }
    // The hate list, highest hate first (equal values in the order they came).
    // AddHate: kinds 0, 1 and 2 add the value plus the attacker's ultra hate
    // (when the value is not 0), other kinds only enter the attacker; a value
    // of 0 for a known attacker changes nothing. A user's pet brings its
    // master in with 0, an underling of a user its boss. The target follows
    // the head of the list.
    void AddHate(CGameCreature* other, int32_t hate, int32_t kind) override;
    void RemoveFromHateList(CGameCreature* other) override;
    void ClearHate() override;
    const SHateEntry* FindHate(const CGameCreature* other) const override;
    const std::vector<SHateEntry>& GetHateList() const { return m_lstHate; }
    // The first living creature of the scene at the head of the hate list;
    // heads that are dead or gone are erased on the way.
    CGameCreature* GetTopHateCreature();

    // The heal list, lowest value first. A creature without an entry enters
    // with 0, whatever the value; the next call stores the value.
    void SetHealValue(CGameCreature* other, float value);
    void RemoveHealEntry(CGameCreature* other);
    void ClearHealList() { m_lstHeal.clear(); }
    const SHealEntry* FindHealEntry(const CGameCreature* other) const;
    const std::vector<SHealEntry>& GetHealList() const { return m_lstHeal; }
    // The first living, hurt creature of the scene on the heal list; others
    // met at the head are erased.
    CGameCreature* GetHealTarget();

    // The target by object id (0 none); GetTarget finds it in the scene and
    // forgets a dead one.
    void SetTarget(CGameCreature* target) override { m_nTargetId = target ? target->GetId() : 0; }
    CGameCreature* GetTarget() const override;
    int32_t GetTargetId() const override { return m_nTargetId; }

    // With a master: "underling" makes the NPC the master's underling,
    // "combatant_pet" a user master's combat pet; other types with a master
    // (and the NPC as its own master) are logged and change nothing. Without
    // a master an underling leaves its boss. An AI of the same type stays.
    void SetAI(const char* aiType, CGameCreature* master) override;
    CAIObject* GetAI() const override { return m_pAI.get(); }
    // A user master's NPC becomes its combat pet: the effects each put on the
    // other go, both leave each other's enmity, "QV_NpcDisapper" is raised
    // and the NPC takes the combat pet AI in fighting mode.
    void BecomeCombatPet(CGameCreature* master);
    // Caught: by a user also "QV_NpcDisapper", the script's "OnBeCaptured"
    // and the end of both sides' enmity; then the catcher's underling.
    void OnBeCaptured(CGameCreature* catcher) override;
    // Drops the AI object and clears the hate.
    void ReleaseAI() override;
    bool IsAiInState(const char* state) const override;
    // While its AI or its boss's AI is in "Return", or for an NPC row of type 8.
    bool RefusesDamage() const override;

    // 0 friendly, 1 hostile, 2 friendly (scripts and packets only), 0xFFFF
    // no relation to players. A change raises the rare attribute change 64.
    int32_t GetAttackFlag() const { return m_nAttackFlag; }
    void SetAttackFlag(int32_t flag);
    // Asked before damage: the opposite of RefusesDamage.
    bool CanBeDamaged() const { return !RefusesDamage(); }

    // The row's "Select" bit 2.
    bool IsSelectable() const override;
    // Not in battle nor locked, with a "Func" entry or a "DefTalk", and a
    // relation to the user other than 0 or 1.
    bool CanTalkWith(CGameCreature* user) const override;
    // Within 150 units in the plane.
    bool IsInTalkRange(const CGameCreature* other) const;
    static constexpr float TALK_RANGE = 150.0f;
    // 0 none, 1 hostile, 2 friendly, 3 neutral.
    int32_t GetRelation(int32_t creatureId) const override;
    // The interaction mask for the player (NPC_INTERACT_*).
    int32_t GetInteractiveFlags(int32_t userId) const override;
    // Whether the row's "Func" lists the keyword.
    bool HasFuncKeyword(const char* name) const;
    // The grid cell lies farther than range cells from the NPC's cell.
    bool IsOutOfGridRange(int32_t cellX, int32_t cellY, int32_t range) const;

    // The AI's return home: hate, AI commands and enemies dropped, the
    // once-flags of the fight cleared, and outside dungeons HP and MP filled
    // and running effects broken; then the NPC leaves battle.
    void ResetOnReturn();

    // The players holding this NPC captured for a task.
    void AddCaptor(int32_t userId);
    // Drops the player; the last one gone makes the NPC disappear.
    void ReleaseCaptor(int32_t userId);
    void ClearCapture();
    const std::vector<int32_t>& GetCaptors() const { return m_lstCaptors; }
    int32_t GetCaptureTask() const { return m_nCaptureTaskId; }
    void SetCaptureTask(int32_t taskId) { m_nCaptureTaskId = taskId; }

    // The life cycle, and the corpse: a corpse whose drop list is the NPC's
    // own goes after its body duration, or 3 seconds after death once
    // emptied; doors and flags that die go at once; a living NPC goes when
    // its life time is over. Times are the engine clock's seconds.
    void Tick(int32_t ms) override;
    // Ordinary and pick-up NPCs get a drop list for their corpse first.
    void OnDie(CGameCreature* killer, int32_t kind) override;
    // The creature's revival, then the corpse's drop list goes.
    void Revive(CGameCreature* by, int32_t kind) override;
    void OnDestroy() override;
    void OnEnterBattle() override;
    // The creature's creation; with a kind (p1 not 0) the NPC's set-up from it.
    bool OnCreate(int32_t p1, int32_t p2) override;
    int32_t GetBornTime() const { return m_nBornTime; }
    int32_t GetLifeCycle() const { return m_nLifeCycle; }
    void SetLifeCycle(int32_t seconds) { m_nLifeCycle = seconds; }
    // The life time counted anew from born (engine seconds).
    void SetBornTimeAndLifeCycle(int32_t born, int32_t seconds) {
        m_nBornTime = born;
        m_nLifeCycle = seconds;
    }
    // The NPCs that hear of this one's callbacks: kind and object id, each
    // object once, in the order they came.
    const std::vector<SRelatedNpc>& GetRelatedNpcs() const { return m_lstRelated; }
    // The rebirth row's "SpecialEvent" item of exactly that name, or null
    // (also without a row).
    const SSpecialEvent* FindSpecialEvent(const char* name) const override;
    // The AI script's callback `name` for this NPC, when the AI manager runs,
    // the NPC has a rebirth row and is no player's pet, and the row
    // subscribes to it (any item at all for "OnDead"): the NPC's own call,
    // then "<name>_toRelated" for each related NPC where the callback has
    // one. other is an object id (the attacker's for "OnRecvDamage"). A
    // script error is logged with the callback and the NPC and the rest of
    // the calls go on. The installed NPC rules hear of every callback first.
    void CallAIScript(const char* name, int32_t other, int32_t value = 0, int32_t extra = 0);
    bool IsFirstAttackFired() const { return m_bFirstAttackFired; }
    bool IsHpLowerFired(int32_t index) const { return index >= 0 && index < 8 && m_abHpLowerFired[index]; }
    // "OnOpen" and "OnClose" run once per NPC: false when it ran before.
    bool CallOpenScriptOnce();
    bool CallCloseScriptOnce();
    // a relates b and, while neither is a player or a player's pet, b
    // relates a: each where its AI, its rebirth row and a "RelatedNpc" list
    // allow, an object already listed ending the walk.
    static void AddRelated(CGameNpc* a, CGameCreature* b);
    // The creature of the NPC's scene with that id, unless a player or a pet.
    void AddRelatedById(int32_t objectId);
    // The list anew from the live NPCs with an AI within three view ranges
    // whose kinds the row's "RelatedNpc" names (kept when none is near).
    void BuildRelatedList();
    // The NPC leaves the list.
    void RemoveRelated(CGameCreature* creature);

    // The pet mode: 1 fighting (the initial mode), 0 passive.
    void SetPetMode(int32_t mode) override { m_nPetMode = mode; }
    int32_t GetPetMode() const override { return m_nPetMode; }
    // The pet slot (1 to 3 the pets, 4 the puppet, 0 the non-combat pet).
    int32_t GetPetKind() const { return m_pet.m_nPetSlot; }
    void SetPetKind(int32_t kind) { m_pet.m_nPetSlot = kind; }
    void SetUserPet(bool on) override { m_bIsUserPet = on; }
    int32_t GetEnjoy() const { return m_pet.m_byEnjoyRate; }
    // Kept within 0..100, with no event (a mirror's or a script's value).
    void AddEnjoy(int32_t amount);
    int32_t GetClose() const { return m_pet.m_wCloseRate; }
    // Kept within 0..10000, with no event.
    void AddClose(int32_t amount);
    // False without a user, for a dead NPC, a pet, one captured already or
    // whose boss is a user. Else the first of the row's "RelatedTask" tasks
    // that captures this kind and that the user holds decides: true while it
    // cannot be finished, unless the user already holds a captured NPC.
    bool CanBeCaptured(CGameCreature* catcher) const;

    // Pets only (logged otherwise): experience bound to the master's level
    // by "exp.csv"; a level gained raises "QV_UpdateUserPet" for the master,
    // else "QV_UpdateUserPetExp".
    void AddExp(int32_t exp, bool raw) override;
    // The puppet's experience: exp x the master's small-pet rate, rounded,
    // by "small_pet.csv", bound to the master's level and the puppet's limit.
    void AddSmallPetExp(int32_t exp);
    // A positive delta raises to at most 100 (nothing at 100 already),
    // another lowers to at least 0; then "QV_UpdateUserPetEnjoyRate". Not for
    // the puppet nor non-pets (logged).
    void AddEnjoyRate(int32_t delta);
    // The same for the close rate (0..10000), then "QV_UpdateUserPetClose".
    void AddCloseRate(int32_t delta);
    // The pet's maximum HP, damage and armour bases from "table/pet.csv"'s
    // row of the NPC row's "TameType" (a failed formula logs and gives 0).
    void RecomputeAttr();
    // Free points 10 x level - 100 above level 10; points lent to the
    // master are taken back from it when a level loss leaves too few.
    void RecomputePetPoints();
    void OnPetLevelUp();
    // Pets: RecomputeAttr and "Cre LevelUp"; other NPCs nothing.
    void OnLevelUp() override;
    // The pet from its record: slot, mode, attribute set, rates, modifiers
    // reset, attributes recomputed, HP regeneration, skills rebuilt. False
    // for no record.
    bool InitPetFromRecord(const SPetRecord* record);
    void ResetPetModifiers();
    // The skill container (made when missing) holds the row's
    // "DefaultAttack" and "PetSkills" alone.
    bool RebuildPetSkills();
    // The damage, armour or first damage-kind triple differs from the
    // last-sent copy: the copy takes the whole set, and the answer is true.
    bool PetAttrChanged();
    // The creature's timers, then the pet timers (201, 202, 205, 206).
    void OnTimer(int32_t timerId) override;
    // The pet timers alone (what OnTimer adds).
    void OnPetTimer(int32_t timerId);

protected:
    // The NPC's part of the full and sync forms, after the creature's: its
    // 32-bit table id; dead: byte 1, byte 1 and the drop list record when it
    // has one (else byte 0); alive: byte 0, the 32-bit attack flag and the
    // interaction lock byte; then the pet block (byte 0 for an NPC that is no
    // player's pet) and the 32-bit duel opponent id. Read aside, and taken in
    // (a missing drop list made) only with the rest of the form.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;

private:
    int32_t m_nNpcId = 0;
    CGameCreature* m_pMaster = nullptr;
    std::unique_ptr<CAIObject> m_pAI;
    int32_t m_nAttackFlag = 0xFFFF;
    std::vector<SHateEntry> m_lstHate;
    std::vector<SHealEntry> m_lstHeal;
    mutable int32_t m_nTargetId = 0;   // a dead target is forgotten when asked for
    std::vector<SRelatedNpc> m_lstRelated;
    bool m_abHpLowerFired[8] = {};
    bool m_bFirstAttackFired = false;
    bool m_bOpenFired = false;
    bool m_bCloseFired = false;
    int32_t m_nBornTime = 0;
    int32_t m_nLifeCycle = 0;
    int32_t m_nCaptureTaskId = 0;
    std::vector<int32_t> m_lstCaptors;
    bool m_bIsUserPet = false;
    int32_t m_nPetMode = 1;
    bool m_bInteractLocked = false;
    uint32_t m_dwNpcValue[2] = {0, 0};
    uint8_t m_cNpcFlag = 0;
    int32_t m_nDuelOpponentId = 0;
    SNpcPetFields m_pet;
    std::unique_ptr<CNpcDropList> m_pDropList;

    int32_t RelationOf(int32_t creatureId, int32_t depth) const;
    // Makes the AI object of the type unless the NPC has one of that type.
    void MakeAI(const std::string& type, CGameCreature* master);
    // Raises "QV_NpcDisapper" and has the world destroy the NPC at the tick's end.
    void Disappear();
    // Puts the entry at index where the list's order wants it after its value changed.
    void PlaceHate(size_t index);
    void PlaceHeal(size_t index);
    // The pet block of the full (full) or the sync form.
    bool SerializePetBlock(qv_base::QvMemPacket* packet, bool full, SNpcFormAside& aside);
    // "OnBeCaptured"'s bookkeeping: the first of the row's capture tasks of
    // this kind that the user (in the NPC's scene) holds records the capture
    // on both sides and makes the NPC friendly.
    void RecordCapture(int32_t userId);
    // Timer 202's and 205's enjoy-zero handling; puppet: the master recalls it.
    void CheckEnjoyZero(bool puppet);
};

// The NPC's own class and every kind of it a packet may create (door, pick-up
// NPC, planted flag, the two city-war flags), in class-id order. A program
// that links the NPC links their registrations through this list.
std::span<const qv_base::QvClassType* const> GetNpcKindClasses();

// The class an NPC row's "Type" makes: 3 a door (1008), 4 a pick-up NPC
// (1009), 6 a planted flag (1010), 7 a city-war attacker flag (1011), 8 a
// city-war control flag (1012), any other the plain NPC (1006).
int32_t GetNpcClassIdForType(int32_t type);
