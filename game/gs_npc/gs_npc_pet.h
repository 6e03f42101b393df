#pragma once
// A player's pets as the pet system keeps them: up to three pet records and
// the puppet (the small pet) in the per-player data of the "pet" system, held
// in the player's system-data slot of that system, with their network forms;
// and the shared pet system CGameSystemPet with the checks both sides ask
// (taming, feeding, summoning, pet items) and the hooks the client's and the
// server's pet systems fill in. At most one pet is carried at a time.
// Main thread only.
#include "creature_attr.h"
#include "game_system.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace qv_base {
class QvMemPacket;
}
class CGameCreature;
class CGameNpc;
class CGameUser;
class CItemInstance;

// What "s2c_update_pet_data" tells of a pet that a scripted server names: its
// mode byte (1 fighting, 0 passive), its kind (the pet slot: 1 to 3 the pets,
// 4 the puppet), enjoyment (0..100) and closeness (0..10000). It travels as
// the pet's NPC information (SNpcInfo) with everything else 0.
struct SNpcPetData {
    uint8_t m_cMode = 1;
    int32_t m_nKind = 0;
    int32_t m_nEnjoy = 0;
    int32_t m_nClose = 0;
    bool operator==(const SNpcPetData&) const = default;
};

// A pet NPC's full information before its skills, in this order,
// little-endian: byte pet flag, 32-bit pet slot, 32-bit pet mode, 32-bit
// master id, master name (string), byte enjoy rate, 16-bit close rate, 32-bit
// current HP, 32-bit energy, 32-bit experience, the triples of maximum HP,
// maximum energy, the four primary attributes, damage and armour (each 32-bit
// base, 32-bit addition, 16-bit rate), 32-bit puppet level limit, 32-bit free
// points, the four lent points, the ten pet values, byte rename count.
struct SNpcInfo {
    static constexpr int32_t LENT_POINTS = 4;
    static constexpr int32_t PET_VALUES = 10;
    uint8_t m_cPetFlag = 0;
    int32_t m_nSlot = 0;
    int32_t m_nMode = 1;
    int32_t m_nMasterId = 0;
    std::string m_strMasterName;
    uint8_t m_cEnjoy = 0;
    int16_t m_wClose = 0;
    int32_t m_nHp = 0;
    int32_t m_nEnergy = 0;
    uint32_t m_dwExp = 0;
    SAttrValue m_MaxHp, m_MaxEnergy, m_Str, m_Dex, m_Wis, m_Con, m_Dps, m_Armor;
    int32_t m_nPuppetLevelLimit = 10;
    int32_t m_nFreePoints = 0;
    std::array<int32_t, LENT_POINTS> m_anLentPoints{};
    std::array<int32_t, PET_VALUES> m_anPetValues{};
    uint8_t m_cRenameCount = 0;
    bool operator==(const SNpcInfo&) const = default;
};
// Both ways by the packet's mode. Reading refuses (false, the packet's error
// set, the record unchanged) what is cut short and values that cannot be
// right: a mode other than 0 or 1, an enjoy rate over 100, a close rate
// outside 0..10000.
bool NpcSerializeInfo(qv_base::QvMemPacket* packet, SNpcInfo* info);

constexpr int32_t MAX_PET_NUM = 3;
constexpr int32_t PET_SKILL_NUM = 5;
// The pet slot of the puppet NPC (its record's slot id is its own id).
constexpr int32_t PET_SLOT_PUPPET = 4;
// The longest pet name a record takes from a packet, in bytes; a pet is
// named by its master, so a longer one is a damaged or hostile packet.
constexpr size_t PET_NAME_MAX_BYTES = 32;
// Enjoy and close rates of pets and their records.
constexpr int32_t PET_ENJOY_MAX = 100;
constexpr int32_t PET_CLOSE_MAX = 10000;
// What a newly tamed pet starts with.
constexpr int32_t PET_NEW_ENJOY = 50;
constexpr int32_t PET_NEW_ENERGY = 100;

struct SPetSkill {
    int32_t m_nSkillId = 0;
    uint8_t m_byFlag = 0;   // 1: the pet uses the skill by itself (auto)
    int32_t m_nLevel = 0;

    // 32-bit id, byte flag, 32-bit level, both ways by the packet's mode.
    bool Serialize(qv_base::QvMemPacket* packet);
};

struct SPetRecord {
    int32_t m_nSlotId = 0;   // 1 to 3 for the pets, the puppet's own id; 0 empty
    uint64_t m_nPetId = 0;
    int32_t m_nNpcId = 0;
    uint8_t m_byState = 0;   // 1 carried
    uint8_t m_byReserved = 0;
    uint8_t m_bySummonable = 0;
    uint8_t m_byMode = 0;    // pet mode: 1 fighting, 0 passive
    int32_t m_nEnjoyRate = 0;
    int16_t m_wCloseRate = 0;
    SPetSkill m_aSkills[PET_SKILL_NUM];
    SCreatureAttr m_attr;

    // The skill entry of that skill id, or null.
    SPetSkill* FindSkill(int32_t skillId);
    // The record's network form, both ways: 32-bit slot id, 64-bit pet id,
    // 32-bit NPC kind, the bytes state, reserved, summonable and mode, 32-bit
    // enjoy rate, 16-bit close rate; of the attribute set the name (string),
    // 16-bit level, 32-bit experience, 32-bit HP, 32-bit energy, the
    // maximum-HP and maximum-energy triples; then the five skills. Reading
    // takes the record only whole: a cut-short form or a name over
    // PET_NAME_MAX_BYTES is refused (logged, the packet's error set, the
    // record unchanged); the rates are held to 0..100 and 0..10000.
    bool Serialize(qv_base::QvMemPacket* packet);
    // The three partial forms of command 202, both ways, each taken only
    // whole as Serialize does. Form 0, the attributes: 32-bit slot id, name,
    // 16-bit level, 32-bit experience, HP, energy, the maximum-HP and
    // maximum-energy triples. Form 1, the state: the full form's fields
    // before the name, then the five skills. Form 2, the brief: the state's
    // fields up to the enjoy rate, name, level, HP, energy, the two triples,
    // then the five skills as id and auto flag only; it leaves the close
    // rate, the experience and the skills' levels as they were.
    bool SerializeAttr(qv_base::QvMemPacket* packet);
    bool SerializeState(qv_base::QvMemPacket* packet);
    bool SerializeBrief(qv_base::QvMemPacket* packet);
    // Form 0, 1 or 2 of the above; false for another form.
    bool SerializeForm(qv_base::QvMemPacket* packet, int32_t form);
};

struct SUserPetData {
    SPetRecord m_Pets[MAX_PET_NUM];
    SPetRecord m_Puppet;

    // Empties pet record id (1 to 3): slot id, NPC kind and the reserved
    // byte. Another id is logged and refused (ids come from packets).
    bool ClearPet(int32_t id);
    int32_t GetPetCount() const;
    // Pet records with a slot id that are not carried.
    int32_t GetUncarriedPetCount() const;
    // The first pet record with a slot id that is carried, or null.
    SPetRecord* GetCurrPet();
    // The puppet record when it has a slot id, or null.
    SPetRecord* GetPuppet();
    void ClearPuppet() { m_Puppet.m_nSlotId = 0; }
    // Copies the record in as the puppet; null when a puppet is present.
    SPetRecord* SetPuppet(const SPetRecord& record);
    // The pet record of that slot id (1 to 3), or null.
    SPetRecord* FindPet(int32_t slotId);
    // The record of that slot id becomes the only carried one; null when no
    // record has it.
    SPetRecord* SetCurrPet(int32_t slotId);
    void UncarryCurrPet();

    // A newly tamed pet of the NPC in the first empty record (its position
    // as slot id), carried, with enjoy 50, close 0, energy and its maximum's
    // base 100 and the first five of the row's "PetSkills"; null when the
    // three records are taken or there is no NPC.
    SPetRecord* AddPetFromNpc(CGameNpc* npc);
    // The pet NPC's state back into its record (the slot's, or the puppet's):
    // attribute set, enjoy and close rates, and its skills that the row's
    // "PetSkills" lists, in order, at most five, with their levels. False
    // (nothing changed) when the NPC stands for no record here.
    bool SavePetFromNpc(CGameNpc* npc);

    // For each pet record with a slot id: the 32-bit slot id and the record.
    bool WritePets(qv_base::QvMemPacket* packet);
    // Empties the three slot ids, then reads (slot id, record) pairs until the
    // packet's end. A slot id outside 1..3, a fourth record, a record whose
    // own slot id is not the one before it, or a record that cannot be read
    // whole refuses the list (logged, the packet's error set) and leaves the
    // three records as they were before the call.
    bool ReadPets(qv_base::QvMemPacket* packet);
    // The puppet's 32-bit slot id and record, or a 32-bit 0 without a puppet.
    bool WritePuppet(qv_base::QvMemPacket* packet);
    // Empties the puppet's slot id, reads the 32-bit value and, when it is not
    // 0, the record (whose slot id is the puppet's own id, so it is not
    // checked). A refused record leaves the puppet as it was.
    bool ReadPuppet(qv_base::QvMemPacket* packet);
};

// The shared pet system "pet". Registered by name but abstract for the class
// registry (the client and the server make their own). It owns each user's
// pet data and keeps it in the user's system-data slot of its index; the
// owner releases a user's data before the user goes, and the system outlives
// the users it holds data for. The checks answer as both sides need them; the
// hooks do nothing here and are called for the subclasses' benefit.
class CGameSystemPet : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemPet)

public:
    static constexpr const char* SYSTEM_NAME = "pet";

    CGameSystemPet();
    ~CGameSystemPet() override;

    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Whether the user may tame the NPC. False without a message when npc is
    // no NPC, user no player, or the user's party not 4; otherwise the first
    // failing rule sends its message to the user and answers false: no row,
    // "TameType" 0 or a "title" ("msg_pet_cannot_tame_nottame"); the user
    // below the NPC's level ("msg_pet_cannot_tame_levlower"); no pet data or
    // three pets ("msg_pet_num_enough_error"); a pet carried
    // ("msg_pet_tame_exists_error").
    virtual bool CanTame(CGameCreature* npc, CGameCreature* user);
    // 0 may feed; 1 not a feedable pet (no user's pet, or the puppet); 2 not
    // a food (type 70); 3 the pet's "Foods" lacks the food's value; 4
    // something missing, or not the user's pet out.
    virtual int32_t CanFeed(CGameCreature* user, CGameCreature* pet, int32_t foodClassId);
    // The user's carried pet exists, is summonable and no combat pet is out.
    virtual bool CanSummonCombatPet(CGameUser* user);
    // False for an item of type 50 whose summon key is the non-combat pet's
    // out, and for one of type 51 whose id is the puppet's out as combat pet
    // (or without a puppet record then); true otherwise.
    virtual bool CanUsePetItem(CGameUser* user, const CItemInstance* item);
    // Called by the combat pet when its enjoy rate stayed 0 too long.
    virtual void OnPetEnjoyZero(CGameCreature* /*master*/, int32_t /*reason*/) {}
    // The puppet's enjoy count-down moved.
    virtual void OnPuppetUpdate(CGameNpc* /*pet*/) {}
    // Timer 206 of a master's combat pet.
    virtual void OnCombatPetTimer(CGameNpc* /*pet*/) {}

    // False when the item holds the creature's summoned pet: an item of type
    // 50 while its non-combat pet is out, of type 51 while its combat pet is
    // out while one of its pet records is in state 4 (summoned); true otherwise.
    virtual bool IsItemFree(const CGameCreature* creature, const CItemInstance* item) const;
    virtual int32_t CanReleasePet(CGameUser*) { return 0; }
    virtual int32_t CanRecallPet(CGameUser*) { return 0; }
    virtual bool CanPetLevelUp(CGameUser*) { return true; }
    virtual bool CanAddSmallPetEffect(CGameUser*, int32_t) { return true; }
    virtual bool CanForgetSkill(CGameUser*) { return true; }
    virtual void PetLevelUp(CGameUser*) {}
    virtual void ForgetSkill(CGameUser*) {}
    virtual void AddSmallPetEffect(CGameUser*, int32_t) {}
    // Told after the user changed a pet record (record id, value), e.g. its
    // fighting mode.
    virtual void UpdatePet(CGameUser*, int32_t, int32_t) {}
    // Told after the auto flag of one of the carried pet's skills changed.
    virtual void OnPetSkillAutoChanged(CGameUser*, int32_t) {}
    // Forgets a recalled non-combat pet.
    virtual void ForgetNoncombatPet(CGameUser*, CGameCreature*) {}

    // The index of the users' system-data slot that holds their pet data.
    int32_t GetDataIndex() const { return m_nDataIndex; }
    void SetDataIndex(int32_t index) { m_nDataIndex = index; }
    // The user's pet data (from its slot), or null.
    SUserPetData* GetUserPetData(const CGameUser* user) const;
    // Makes empty pet data for the user (or answers what it has) and stores
    // it in the user's slot; the system keeps it until ReleaseUserPetData.
    SUserPetData* CreateUserPetData(CGameUser* user);
    void ReleaseUserPetData(CGameUser* user);

private:
    int32_t m_nDataIndex = 0;
    std::unordered_map<const CGameUser*, std::unique_ptr<SUserPetData>> m_UserData;
};

class CGameWorld;
// The pet system in use (borrowed): the one installed, else the world's "pet"
// system, looked up once and kept (until it goes); null when there is none.
CGameSystemPet* GetPetSystem(CGameWorld* world = nullptr);
// Installs the pet system (null forgets it, and the looked-up one).
void SetPetSystem(CGameSystemPet* system);
