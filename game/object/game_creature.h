#pragma once
// CGameCreature: everything that stands in a scene and can fight, die and be
// seen (users and NPCs derive from it). It owns its attribute records (current
// and last sent), its item, equipment and skill containers, and keeps its
// position, facing, scale, model, battle and death state, boss and underlings,
// enemies and special-state counters. Changes are announced as local events on
// the engine broadcast. Its packet forms (full, sync, attribute change) read
// and write through the same routines; a read that fails leaves the creature
// as it was. Main thread only.
#include "creature_attr.h"
#include "cre_pair.h"
#include "game_object.h"
#include "qvm_vertex.h"

#include <memory>
#include <string>
#include <vector>

class CAction;
class CAIObject;
class CObjectAction;
class CObjectAi;
class CItemContainer;
class CItemInstance;
class CCreatureEquipments;
class CCreatureItemOwner;
class CSkillContainer;
class CGameCreature;
struct SSpecialEvent;
class CGameScene;
class CInteractive;
struct SCreatureFormAside;

// Optional behaviour hook of a creature.
class ICreatureHook {
public:
    virtual ~ICreatureHook() = default;
    virtual void Tick(CGameCreature* creature) = 0;
    virtual void OnTimer(CGameCreature* creature, int32_t timerId) = 0;
    virtual bool CanMove(CGameCreature* creature) = 0;
    virtual bool CanAttack(CGameCreature* creature) = 0;
    virtual bool CanRangeAttack(CGameCreature* creature) = 0;
};
// The client's name for the hook: its operator, called at the end of every
// tick and asked before the creature acts.
using ICreatureOperator = ICreatureHook;

// Path recording of a creature (the client's operator samples its walk):
// off when the creature is made; the time of the last record in seconds
// since 1970 and the position recorded then.
struct SPathRecordState {
    bool m_bRecording = false;
    uint32_t m_dwLastRecordTime = 0;
    float m_fLastX = 0.0f;
    float m_fLastY = 0.0f;
    float m_fLastZ = 0.0f;
};

// What the "battle" game system offers the damage rules: the end of a duel.
class IDuelJudge {
public:
    virtual ~IDuelJudge() = default;
    virtual void EndDuel(int32_t kind, CGameCreature* winner, CGameCreature* loser) = 0;
};

struct SHateEntry;   // the NPC's hate entry (game/gs_npc)

struct SEnemyEntry {
    int32_t m_nId = 0;
    bool m_bUser = false;
    int32_t m_nHate = 0;
};

// The model row a creature shows (model id and radius), as the resource
// tables provide it.
struct SCreatureModel {
    int32_t m_nId = 0;
    float m_fRadius = 0.0f;
};
using CreatureModelLookup = const SCreatureModel* (*)(int32_t modelId);
// Installed by the resource loader; null finds no model.
void SetCreatureModelLookup(CreatureModelLookup lookup);

class CGameCreature : public CGameObject {
    QV_OBJECT_DECLARE(CGameCreature)

public:
    static constexpr int32_t TIMER_REGEN = 102;
    // The item container's timers 101 and 102, kept by the creature under its own ids.
    static constexpr int32_t TIMER_ITEM_PRACTICE = 301;
    static constexpr int32_t TIMER_ITEM_COMPOSE = 302;
    static constexpr int32_t MONEY_MAX = 2000000000;
    // Full-form flag value that selects every block.
    static constexpr int32_t FULL_ALL = 255;
    enum : int32_t { SYNC_STATE = 1, SYNC_EQUIP = 2, SYNC_EFFECTS = 4, SYNC_MODEL = 8 };

    CGameCreature();
    ~CGameCreature() override;

    void OnTimer(int32_t timerId) override;
    void OnDestroy() override;
    void SerializeFull(qv_base::QvMemPacket* packet, int32_t flags) override;
    using CGameObject::Serialize;

    virtual void Tick(int32_t ms);
    virtual void SerializeSync(qv_base::QvMemPacket* packet, int32_t flags);
    // The change bit, then the attribute diff; answers the change bit.
    virtual bool SerializeAttrChange(qv_base::QvMemPacket* packet);
    virtual void OnEnterWorld();
    virtual void OnPostEnterWorld();
    virtual void OnLeaveWorld(int32_t reason);
    virtual void OnDie(CGameCreature* killer, int32_t kind);
    virtual void Revive(CGameCreature* by, int32_t kind);
    virtual bool CanRevive() const;
    virtual void OnAttack(CGameCreature* target);
    virtual void OnBeAttacked(CGameCreature* attacker);
    virtual void FireDie(CGameCreature* killer, int8_t kind);
    virtual void FireRevive(CGameCreature* by, int8_t kind);
    virtual void OnKill(CGameCreature* victim);
    virtual void OnRecvDamage(CGameCreature* attacker, int32_t damage);
    virtual void OnRecvHp(CGameCreature* source, int32_t amount, float rate);
    virtual void OnEnterBattle();
    virtual void OnLeaveBattle();
    virtual void OnPkModeChanged();
    virtual void OnLevelUp();
    virtual void OnGodLevelUp();
    virtual bool IsUser() const { return false; }
    virtual bool IsUserPet() const { return false; }
    virtual bool IsNpc() const { return false; }
    virtual int32_t GetCreatureType() const { return 0; }
    virtual CGameCreature* GetMaster() const { return nullptr; }
    virtual int32_t GetMasterId() const { return 0; }
    virtual bool CanLevelUp(int32_t) const { return false; }
    virtual void AddExp(int32_t exp, bool raw);
    virtual bool CanGodLevelUp(int32_t) const { return false; }
    virtual void AddGodExp(int32_t exp, bool raw);
    virtual bool IsSelectable() const { return true; }
    virtual void OnEnterScene(CGameScene* scene);
    // A user first leaves its enemies' lists and empties its own.
    virtual void OnLeaveScene(CGameScene* scene);
    virtual void OnMove();
    virtual void OnActionBegin(CAction* action);
    virtual void OnActionEnd(CAction* action);
    virtual void OnFindPathFailed(int32_t, int32_t, int32_t, int32_t) {}
    virtual bool CanTalkWith(CGameCreature*) const { return false; }
    virtual int32_t GetInteractiveFlags(int32_t) const { return 1; }
    virtual int32_t GetRelation(int32_t) const { return 1; }
    virtual void SetCombatPet(CGameCreature*) {}
    virtual void SetNoncombatPet(CGameCreature*) {}
    virtual void SetCombatPetId(int32_t) {}
    virtual void SetNoncombatPetId(int32_t) {}
    virtual void RecallNoncombatPet(int32_t) {}
    virtual CGameCreature* GetCombatPet() const { return nullptr; }
    virtual CGameCreature* GetNoncombatPet() const { return nullptr; }
    virtual int32_t GetCombatPetId() const { return 0; }
    virtual int32_t GetNoncombatPetId() const { return 0; }
    virtual void SetUserPet(bool) {}
    virtual void SetPetMode(int32_t) {}
    virtual int32_t GetPetMode() const { return 0; }
    virtual void SetMaster(CGameCreature*, int32_t) {}
    virtual const char* GetMasterName() const { return nullptr; }
    // The AI state machine of an NPC; null for other creatures.
    virtual CAIObject* GetAI() const { return nullptr; }
    virtual void ReleaseAI() {}
    virtual void SetAI(const char*, CGameCreature*) {}
    virtual void SetTarget(CGameCreature*) {}
    virtual CGameCreature* GetTarget() const { return nullptr; }
    virtual int32_t GetTargetId() const { return 0; }
    virtual void SetNpcId(int32_t) {}
    virtual int32_t GetNpcId() const { return 0; }
    virtual void AddHate(CGameCreature*, int32_t, int32_t) {}
    virtual void RemoveFromHateList(CGameCreature*) {}
    virtual void ClearHate() {}
    // The hate entry this creature keeps for other; null for creatures without hate.
    virtual const SHateEntry* FindHate(const CGameCreature*) const { return nullptr; }
    // Whether the creature's AI is in the named state ("Duel", "Return",
    // "Combat"); creatures without an AI are in none.
    virtual bool IsAiInState(const char*) const { return false; }
    // A refusal of every damage (an NPC whose AI, or whose boss's AI,
    // returns home, or an NPC of an unhittable kind).
    virtual bool RefusesDamage() const { return false; }
    // The rebirth row's "SpecialEvent" item of that name (an NPC's), or null.
    virtual const SSpecialEvent* FindSpecialEvent(const char*) const { return nullptr; }
    virtual void OnBeCaptured(CGameCreature*) {}
    virtual bool IsOpened() const { return false; }
    // A corpse's drop list (NPCs that died): whether there is one, and whether
    // it names the player as an owner and still holds drops.
    virtual bool HasDropList() const { return false; }
    virtual bool IsLootOwner(const CGameCreature* /*user*/) const { return false; }
    virtual void Interact(int32_t) {}
    // Pairs: a combat reason towards other (the bond of an underling and its
    // boss), and its removal; see cre_pair.h.
    virtual void AddPair(CGameCreature* other, bool notify);
    virtual void RemovePair(CGameCreature* other, bool notify);

    // Scene entry: only from no scene; the action becomes "clear", the
    // position and the enter position are stored, then the scene adds it.
    void EnterScene(CGameScene* scene, float x, float y, float z);
    void LeaveScene();
    // False without a scene; else moves (z unchanged), updates the grid, OnMove.
    bool SetPosition(float x, float y);
    // The distance in the plane from the creature to (x, y).
    float GetDistanceTo(float x, float y) const;
    // The position the server last reported for the creature (message 110).
    void SetServerPos(float x, float y) {
        m_fServerX = x;
        m_fServerY = y;
    }
    float GetServerX() const { return m_fServerX; }
    float GetServerY() const { return m_fServerY; }
    SPathRecordState& GetPathRecord() { return m_PathRecord; }
    const SPathRecordState& GetPathRecord() const { return m_PathRecord; }
    CGameScene* GetScene() const { return m_scene; }
    int32_t GetCellX() const { return m_nCellX; }
    int32_t GetCellY() const { return m_nCellY; }
    CObjectAction* GetObjectAction() const { return m_pObjectAction.get(); }
    CObjectAi* GetAi() const { return m_pAi.get(); }
    // Object ids of the creatures bound to this one (they follow its walks).
    std::vector<int32_t>& GetBound() { return m_Bound; }
    int32_t GetRideItemId() const { return m_nRideItemId; }
    // What a ride item in use sets (Ride and Unride keep them).
    void SetRideItem(int32_t pos, int32_t itemId, int8_t level) {
        m_nRideItemPos = pos;
        m_nRideItemId = itemId;
        m_cRideItemLevel = level;
    }

    // Creature pairs (who knows and who sees whom).
    bool IncPair(CGameCreature* other, int32_t kind, bool notify);
    bool DecPair(CGameCreature* other, int32_t kind, bool notify);
    void IncPairWithOwners(CGameCreature* other, int32_t kind, bool notify);
    bool DecPairWithOwners(CGameCreature* other, int32_t kind, bool notify);
    // The creatures this one sees, in a shared array reused by the next call.
    CGameCreature** GetSeenCreatures(int32_t& count, bool withSelf, bool usersOnly);
    CrePair* FindPair(const CGameCreature* other) const;
    int32_t GetPairCount() const;
    int32_t GetViewUsers() const { return m_nViewUsers; }
    const CrePairLink& GetPairList() const { return headView; }

    SCreatureAttr& GetAttr() { return m_Attr; }
    // Where GetAttr lies from the creature's address: the same in every
    // creature, so a reader holding the creature finds the record without a load.
    static int32_t AttrOffset();
    const SCreatureAttr& GetAttr() const { return m_Attr; }
    const SCreatureAttr& GetLastSentAttr() const { return m_LastSentAttr; }
    // The current record becomes the last-sent copy (a change told by other means).
    void CommitLastSentAttr() { m_LastSentAttr = m_Attr; }
    const qv_base::QvVector3& GetPos() const { return m_vPos; }
    void SetPos(const qv_base::QvVector3& pos) { m_vPos = pos; }
    const qv_base::QvVector3& GetDir() const { return m_vDir; }
    void SetDir(const qv_base::QvVector3& dir) { m_vDir = dir; }
    void FaceTo(float x, float y);
    float GetMoveSpeed() const;
    float GetScale() const { return m_fScale; }
    // Stores the scale as it travels (the one-byte form); notify raises "Cre Scale Changed".
    void SetScale(float scale, bool notify);
    int32_t GetModelId() const { return m_pModel ? m_pModel->m_nId : 0; }
    float GetModelRadius() const;
    // True when the model row exists; raises "Cre Model Changed" when a model was set before.
    bool SetModel(int32_t modelId);
    // The dialogue entries, made on first use when create is set (owned here).
    CInteractive* GetInteractive(bool create);
    uint8_t NextSequence();
    void NotifyShowAttribChanged(int8_t code);
    void NotifyRareShowAttribChanged(int32_t code);
    // A position as whole-unit offsets from the enter position, and back.
    void ToEnterOffset(float x, float y, int16_t& dx, int16_t& dy) const;
    void FromEnterOffset(int16_t dx, int16_t dy, float& x, float& y) const;
    void SetEnterPos(const qv_base::QvVector3& pos) { m_vEnterPos = pos; }
    // The position the server last confirmed (where the creature entered).
    const qv_base::QvVector3& GetEnterPos() const { return m_vEnterPos; }
    void IncActivity() { ++m_nActivity; }
    void DecActivity() { m_nActivity = m_nActivity > 0 ? m_nActivity - 1 : 0; }
    int32_t GetActivity() const { return m_nActivity; }
    bool IsInEctype() const { return m_nDungeonId != 0; }
    // The war system's questions about this creature (through the user
    // rules the game systems install): in a war area during war time, and
    // the NPC AI's target question.
    bool IsInWarTimeArea() const;
    int32_t QueryWarSystem() const;
    // Shows a system text to this creature's player: the chat system's send
    // operation on channel 7 with flags 17, no sender.
    void ChatSystemMessage(const char* text) const;
    bool IsRide() const { return m_nRideItemPos != 0; }
    bool IsRiding() const { return m_nRideItemId != 0; }
    // The weapon in equipment slot 0 (none while the equipment holds no items).
    CItemInstance* GetMainWeapon() const { return nullptr; }
    int32_t GetMainWeaponLevel() const { return 0; }
    int32_t GetAttackLevel() const { return GetMainWeapon() ? GetMainWeaponLevel() : m_Attr.Level; }
    int32_t GetWeaponType() const;
    // Combat rolls; dodge and parry answer 0 (none), 1, 2 or 3.
    static bool CriticalRoll(float bonus, int32_t damageType, CGameCreature* attacker, CGameCreature* target);
    static int32_t DodgeRoll(int32_t level, bool skip, int32_t reserved, CGameCreature* creature);
    static int32_t ParryRoll(int32_t level, bool skip, int32_t reserved, CGameCreature* creature);
    CGameCreature* GetDuelTarget() const { return m_pDuelTarget; }
    // Starts (or with null ends) a duel; the centre is the midpoint of both positions.
    void SetDuelTarget(CGameCreature* opponent);
    // The invitation to a duel waiting for an answer (null when none) and the
    // duel's second value; the battle system clears both when a duel begins.
    CGameCreature* GetDuelInviter() const { return m_pDuelInviter; }
    void SetDuelInviter(CGameCreature* inviter) { m_pDuelInviter = inviter; }
    int32_t GetDuelValue() const { return m_nDuelValue; }
    void SetDuelValue(int32_t value) { m_nDuelValue = value; }
    const qv_base::QvVector3& GetDuelCentre() const { return m_vDuelCentre; }
    void SetDuelCentre(const qv_base::QvVector3& centre) { m_vDuelCentre = centre; }
    bool IsInBattle() const { return m_bInBattle; }
    bool IsDead() const { return m_bDead; }
    int32_t GetDieTime() const { return m_nDieTime; }
    int32_t GetCanReviveTime() const { return m_nCanReviveTime; }
    bool IsDiePk() const { return m_bDiePk; }
    bool IsDieMur() const { return m_bDieMur; }
    bool IsDieDungeon() const { return m_bDieDungeon; }
    // The death fields as a stored record holds them (no events).
    void RestoreDeathState(bool dead, int32_t dieTime, int32_t canReviveTime, bool diePk, bool dieMur,
                           bool dieDungeon) {
        m_bDead = dead;
        m_nDieTime = dieTime;
        m_nCanReviveTime = canReviveTime;
        m_bDiePk = diePk;
        m_bDieMur = dieMur;
        m_bDieDungeon = dieDungeon;
    }
    int32_t GetElapsed() const { return m_nElapsed; }

    uint32_t GetMoney() const { return uint32_t(m_Attr.Money); }
    void SetMoney(uint32_t money) { m_Attr.Money = int32_t(money); }
    // 1..2000000000 only; the total is capped and the event carries what was added.
    bool AddMoney(uint32_t amount, int32_t source, int32_t reason);
    int32_t SubMoney(int32_t amount, int32_t reason, int32_t detail);
    int32_t SubExp(int32_t amount);
    int32_t SubNimbus(int32_t amount);
    void AddNimbus(int32_t amount, bool raw);
    void RecvHp(int32_t amount, CGameCreature* source, float rate, bool notify);
    int32_t RecvDamage(int32_t damage, int32_t reserved, CGameCreature* attacker, int32_t kind, bool notify);
    void AddDmgShield(int32_t amount);
    int32_t GetDmgShield() const { return m_nDmgShield; }
    int32_t ComputeDamageTaken(int32_t damage, int32_t damageType, CGameCreature* attacker, int32_t attackerLevel);
    void TransferMp(CGameCreature* from, int32_t amount, float rate);

    bool CanMove();
    bool CanAttack();
    bool CanRangeAttack();
    int32_t GetSpecialState();
    void SetSpecialState(int32_t bits);
    // The whole mask as the server sends it (bits 1 move, 2 attack, 4 range
    // attack, 8 be attacked): a move in progress that the creature may no
    // longer make (the move bit clear, or the hook refusing) becomes a clear
    // action, so the creature stops where it stands.
    void SetSpecialStates(int32_t flags);
    void AddMovable(bool add, bool notify);
    void AddAttackable(bool add, bool notify);
    void AddRangeAttackable(bool add, bool notify);
    void AddBeAttackable(bool add, bool notify);
    int32_t GetMovableCounter() const { return m_nMovable; }
    int32_t GetAttackableCounter() const { return m_nAttackable; }
    void SetStallState(bool open);
    bool IsStall() const { return m_bStall; }
    void SetStallSlogan(const std::string& slogan);
    const std::string& GetStallSlogan() const { return m_strStallSlogan; }
    void SetPkMode(int8_t mode);
    int8_t GetPkMode() const { return m_cPkMode; }

    // The boss link and the boss's underling list are kept together: SetBoss
    // and the packet forms update both, and a boss that goes clears the links
    // of the underlings it lists, so no creature keeps a boss that is gone.
    CGameCreature* GetBoss() const { return m_pBoss; }
    int32_t GetBossId() const { return m_nBossId; }
    const std::string& GetBossName() const { return m_strBossName; }
    void SetBoss(CGameCreature* boss, bool notify);
    void AddUnderling(CGameCreature* underling);
    void RemoveUnderling(CGameCreature* underling);
    void ClearUnderlings();
    const std::vector<int32_t>& GetUnderlings() const { return m_Underlings; }
    void AddEnemy(CGameCreature* other, int32_t hate);
    void RemoveEnemy(CGameCreature* other);
    void ClearEnemies();
    const std::vector<SEnemyEntry>& GetEnemies() const { return m_Enemies; }
    CGameCreature* GetTopEnemy() const;
    CGameCreature* GetOwnerCreature();
    void SetBinder(int32_t binderId);
    int32_t GetBinderId() const { return m_nBinderId; }
    // Object ids of the creatures bound to this one; the wire forms replace them.
    const std::vector<int32_t>& GetBound() const { return m_Bound; }
    void SetBound(std::vector<int32_t> bound) { m_Bound = std::move(bound); }

    int32_t GetDungeonId() const { return m_nDungeonId; }
    void SetDungeon(int32_t dungeonId, uint8_t camp) {
        m_nDungeonId = dungeonId;
        m_cDungeonCamp = camp;
    }
    uint8_t GetDungeonCamp() const { return m_cDungeonCamp; }
    const std::string& GetHome() const { return m_strHome; }
    void SetHome(std::string home) { m_strHome = std::move(home); }
    void SetRates(double exp, double nimbus, double money) {
        m_dExpRate = exp;
        m_dNimbusRate = nimbus;
        m_dMoneyRate = money;
    }
    void SetForbidReviveTime(int32_t seconds) { m_nForbidReviveTime = seconds; }
    int32_t GetForbidReviveTime() const { return m_nForbidReviveTime; }
    // Settings the expression functions change directly.
    void AddCanReviveTime(int32_t seconds) { m_nCanReviveTime += seconds; }
    int32_t GetKillBind() const { return m_nKillBind; }
    void SetKillBind(int32_t bind) { m_nKillBind = bind; }
    int32_t GetKillReplaceModel() const { return m_nKillReplaceModel; }
    void SetKillReplaceModel(int32_t model) { m_nKillReplaceModel = model; }
    // The scale without clamping and without notification.
    void AddScaleRaw(float delta) { m_fScale += delta; }
    // The counters without a notification.
    void AddVisible(bool add) { ChangeCounter(m_nVisible, add, false); }
    void AddRidable(bool add) { ChangeCounter(m_nRidable, add, false); }
    // Lowered while an item use runs (or, on the client, a request is pending).
    void AddItemUsable(bool add) { ChangeCounter(m_nItemUsable, add, false); }
    bool CanOperateItem() const { return m_nItemUsable > 0; }
    int32_t GetItemUsableCounter() const { return m_nItemUsable; }
    // The use lock (no item may be used while set) and the cooldowns-enabled
    // flag (on by default; off, item and skill cooldowns are not checked).
    bool IsUseLocked() const { return m_bUseLocked; }
    void SetUseLocked(bool locked) { m_bUseLocked = locked; }
    bool IsCooldownEnabled() const { return m_bCooldownEnabled; }
    void SetCooldownEnabled(bool on) { m_bCooldownEnabled = on; }
    bool CanRide() const { return m_nRidable > 0; }
    int32_t GetVisibleCounter() const { return m_nVisible; }
    int32_t GetRidableCounter() const { return m_nRidable; }
    int32_t GetRangeAttackableCounter() const { return m_nRangeAttackable; }
    int32_t GetBeAttackableCounter() const { return m_nBeAttackable; }
    double GetExpRate() const { return m_dExpRate; }
    double GetNimbusRate() const { return m_dNimbusRate; }
    double GetMoneyRate() const { return m_dMoneyRate; }
    void AddExpRate(double delta) { m_dExpRate += delta; }
    void AddNimbusRate(double delta) { m_dNimbusRate += delta; }
    void AddMoneyRate(double delta) { m_dMoneyRate += delta; }
    // Mounts the ride item at that bag position: its class's parameter names
    // a rider effect that the skill container adds; the attack counter loses
    // 1 while riding. Refused while riding, in battle, or without such an
    // item and effect (a non-rider effect is logged).
    bool Ride(int32_t itemPos);
    // Breaks the ride item's effect and gives the attack counter back; refused
    // when not riding, when the ride item left its position or when its effect is gone.
    bool Unride();
    // The ride speed of a ride item class at a level, in percent: its speed
    // number plus 10 per level.
    static int32_t GetRideSpeed(uint8_t level, int32_t itemId);
    int8_t GetRideItemLevel() const { return m_cRideItemLevel; }
    int32_t GetRideItemPos() const { return m_nRideItemPos; }
    void SetHook(ICreatureHook* hook) { m_pHook = hook; }
    ICreatureHook* GetHook() const { return m_pHook; }
    CItemContainer* GetItems() const { return m_pItems.get(); }
    CCreatureEquipments* GetEquipments() const { return m_pEquipments.get(); }
    // Off: the equipment raises no change events (while a record is read);
    // NotifyWornEquipment then raises "equipment_item_equiped" once per worn slot.
    void SetEquipmentNotify(bool on);
    bool GetEquipmentNotify() const { return m_bEquipNotify; }
    void NotifyWornEquipment(int32_t reason);
    CSkillContainer* GetSkills() const { return m_pSkills.get(); }
    // The creature as its items' owner (the container and equipment ask it).
    CCreatureItemOwner* GetItemOwner() const { return m_pItemOwner.get(); }
    // Makes the containers a creature owns, bound to the world's "item" and
    // "skill" systems and to the creature as their owner (done on creation;
    // readers make missing ones).
    void CreateContainers();
    void DropContainers();

protected:
    // The forms in layers: each class that adds a part to the full and sync
    // forms writes it, or reads it aside, in SerializeFormPart after its
    // base's part (false when the packet failed), and takes what it read in
    // ApplyFormPart after its base has, or frees what it holds aside in
    // DropFormPart when the form failed. A read applies the creature's part and
    // then every layer's only when all of them have read whole, so damage in
    // any part leaves the object as it was. The aside records are reused by
    // every read (nothing is allocated per packet); a layer's part may read a
    // nested creature form (a user's full form carries its combat pet's).
    enum class EForm : uint8_t { Full, Sync };
    virtual bool SerializeFormPart(qv_base::QvMemPacket*, EForm, int32_t) { return true; }
    virtual void ApplyFormPart(EForm, int32_t) {}
    virtual void DropFormPart(EForm, int32_t) {}

    void RaiseSpecialStateChanged();
    // Empties the enemy list (an NPC's hate) without telling the enemies.
    void DropEnemyEntries() { m_Enemies.clear(); }

private:
    friend class CGameScene;
    friend struct CrePairOps;
    friend class CrePairPool;

    void SerializeState(qv_base::QvMemPacket* packet, SCreatureAttr& attr, qv_base::QvVector3& pos,
                        qv_base::QvVector3& dir, uint8_t& flags);
    void SerializeBoss(qv_base::QvMemPacket* packet, int32_t& bossId, std::string& bossName);
    // The creature's own part of the two forms, both ways (reading into aside).
    void SerializeFullPart(qv_base::QvMemPacket* packet, int32_t flags, SCreatureFormAside& aside);
    void SerializeSyncPart(qv_base::QvMemPacket* packet, int32_t flags, SCreatureFormAside& aside);
    // Reads the whole form, the layers' parts included, and applies it only whole.
    void ReadForm(qv_base::QvMemPacket* packet, EForm form, int32_t flags);
    void ApplyFullPart(int32_t flags, SCreatureFormAside& aside);
    void ApplySyncPart(int32_t flags, SCreatureFormAside& aside);
    void ApplyBoss(int32_t bossId, const std::string& bossName);
    // False, logged, when boss is this creature or serves it through its chain.
    bool CanServe(const CGameCreature* boss) const;
    // Stores the link and keeps the old and new bosses' underling lists in step.
    void LinkBoss(CGameCreature* boss);
    void EndDuelWith(CGameCreature* opponent, CGameCreature* loser);
    void ChangeCounter(int32_t& counter, bool add, bool notify);
    CGameCreature* FindInWorld(int32_t id) const;

    SCreatureAttr m_LastSentAttr;
    const SCreatureModel* m_pModel = nullptr;
    qv_base::QvVector3 m_vPos{0, 0, 0};
    qv_base::QvVector3 m_vEnterPos{0, 0, 0};
    qv_base::QvVector3 m_vDir{1, 1, 0};
    float m_fScale = 1.0f;
    SCreatureAttr m_Attr;
    // Declared before the containers: they ask it until they are gone.
    std::unique_ptr<CCreatureItemOwner> m_pItemOwner;
    std::unique_ptr<CItemContainer> m_pItems;
    std::unique_ptr<CCreatureEquipments> m_pEquipments;
    bool m_bEquipNotify = true;
    std::unique_ptr<CSkillContainer> m_pSkills;
    int8_t m_cPkMode = 0;
    std::vector<SEnemyEntry> m_Enemies;
    bool m_bInBattle = false;
    int32_t m_nElapsed = 0;
    std::vector<int32_t> m_Underlings;
    CGameCreature* m_pDuelTarget = nullptr;
    qv_base::QvVector3 m_vDuelCentre{0, 0, 0};
    CGameCreature* m_pDuelInviter = nullptr;
    int32_t m_nDuelValue = 0;
    int32_t m_nRideItemPos = 0;
    int32_t m_nRideItemId = 0;
    int8_t m_cRideItemLevel = 0;
    std::unique_ptr<CObjectAction> m_pObjectAction;
    std::unique_ptr<CObjectAi> m_pAi;
    std::unique_ptr<CInteractive> m_pInteractive;
    CGameScene* m_scene = nullptr;
    int32_t m_nCellX = -1;
    int32_t m_nCellY = -1;
    CGameCreature* m_pCellNext = nullptr;
    CGameCreature* m_pCellPrev = nullptr;
    CrePairLink headView;
    int32_t m_nViewUsers = 0;
    int32_t m_nActivity = 0;
    CGameCreature* m_pBoss = nullptr;
    int32_t m_nBossId = 0;
    std::string m_strBossName;
    int32_t m_nDungeonId = 0;
    uint8_t m_cDungeonCamp = 255;
    int32_t m_nMovable = 1;
    int32_t m_nVisible = 1;
    int32_t m_nAttackable = 1;
    int32_t m_nBeAttackable = 1;
    int32_t m_nItemUsable = 1;
    bool m_bUseLocked = false;
    bool m_bCooldownEnabled = true;
    int32_t m_nRangeAttackable = 1;
    int32_t m_nRidable = 1;
    bool m_bDead = false;
    int32_t m_nDieTime = 0;
    int32_t m_nCanReviveTime = 0;
    int32_t m_nDeathWord = 0;
    bool m_bDiePk = false;
    bool m_bDieMur = false;
    bool m_bDieDungeon = false;
    ICreatureHook* m_pHook = nullptr;
    float m_fServerX = 0.0f;
    float m_fServerY = 0.0f;
    SPathRecordState m_PathRecord;
    float m_fMpRegenAcc = 0.0f;
    uint8_t m_cSequence = 0;
    int32_t m_nDmgShield = 0;
    std::string m_strHome;
    double m_dExpRate = 1.0;
    double m_dNimbusRate = 1.0;
    double m_dMoneyRate = 1.0;
    bool m_bStall = false;
    std::string m_strStallSlogan;
    int32_t m_nForbidReviveTime = 0;
    int32_t m_nKillBind = 0;
    int32_t m_nKillReplaceModel = 0;
    int32_t m_nBinderId = 0;
    std::vector<int32_t> m_Bound;
};

// The hit chance of an attack by the creatures' levels and kinds.
float GetLevelHitChance(int32_t attackLevel, CGameCreature* attacker, CGameCreature* target);
