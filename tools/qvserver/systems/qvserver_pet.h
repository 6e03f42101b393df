#pragma once
// The scripted server's pets: the scenario's pet_tame(user, npc) makes a
// tameable monster the user's pet (the shared taming check first; the
// monster leaves the world and becomes a record), pet_feed(user, item class)
// feeds the summoned pet (the shared feeding check; enjoy and close rise),
// pet_summon(user) brings the carried pet out as a combat pet beside the
// user (an NPC with its pet block, seen by every view) and pet_dismiss(user)
// takes it back into its record; user_level(user, level) sets a user's
// level on the server (taming asks for one) and user_party(user) answers its
// school (only school 4 tames). After each the user's client gets the pet
// list ("s2c_update_pet") and the puppet ("s2c_update_puppet"); a summoned
// pet's owner also gets the pet data of the sync system. Main thread only;
// private to tools/qvserver.
#include "qv_event_def.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CGameNpc;
class CGameUser;
namespace qv_base {
class QvLuaScript;
class QvMemPacket;
}  // namespace qv_base

// The pet system's id in the client's world: its place in the game-system
// list the server and client share (data/client_game.ini).
constexpr uint8_t QVS_PET_SYSTEM_ID = 8;
// The pet system's server commands the scenario sends.
constexpr uint16_t QVS_PET_UPDATE_LIST = 201;     // "s2c_update_pet"
constexpr uint16_t QVS_PET_UPDATE_PUPPET = 205;   // "s2c_update_puppet"
constexpr uint16_t QVS_PET_UPDATE_ONE = 202;      // "s2c_update_pet_one"
// A fighting pet's pace: one blow this often, from at most this far.
constexpr uint32_t QVS_PET_BLOW_MS = 1000;
constexpr float QVS_PET_REACH = 120.0f;

// What a user's combat pet was told by its master's pet bar: the creature
// it attacks (0 none: it follows), its mode (1 fighting, 0 passive) and the
// skill it is to use next on that target (0 none).
struct SQvPetOrders {
    int32_t m_nTarget = 0;
    int32_t m_nMode = 1;
    int32_t m_nSkill = 0;
    bool operator==(const SQvPetOrders&) const = default;
};

// What the pets need of the world.
class IQvPetHost {
public:
    virtual ~IQvPetHost() = default;
    // The user of that object id who is in the world, or null.
    virtual CGameUser* FindUser(int32_t userId) = 0;
    // The scenario's creature of that id, or null.
    virtual CGameNpc* FindNpc(int32_t id) = 0;
    // An NPC of the class row at (x, y) in every view (the pets' spawn hook
    // runs before the views learn of it); 0 when it cannot be made.
    virtual int32_t SpawnClass(int32_t classId, float x, float y) = 0;
    virtual bool Remove(int32_t id) = 0;
    // A game-system command to the user's client: the writer fills the payload.
    virtual bool SendCommand(int32_t userId, uint8_t systemId, uint16_t command,
                             const std::function<bool(qv_base::QvMemPacket*)>& write) = 0;
    virtual void Warn(const char* text) = 0;
    // The world's fight rules: the creature's melee blow on the target (its
    // action to every view, the damage of its class row, the target's death
    // at 0 HP); false when either is gone.
    virtual bool Strike(int32_t id, int32_t targetId, int32_t skillId) = 0;
    // The creature walks to (x, y) on the world's paths; false when it cannot.
    virtual bool Walk(int32_t id, float x, float y) = 0;
    virtual bool IsWalking(int32_t id) = 0;
    // Whether the world holds the creature dead (a corpse) or not at all:
    // the world's own mark, which a creature's HP alone does not show.
    virtual bool IsDead(int32_t id) = 0;
};

class CQvPets {
public:
    explicit CQvPets(IQvPetHost& host);
    ~CQvPets();
    CQvPets(const CQvPets&) = delete;
    CQvPets& operator=(const CQvPets&) = delete;

    // Binds pet_tame, pet_grant, pet_feed, pet_summon and pet_dismiss to the scenario.
    void Register(qv_base::QvLuaScript* scenario);

    // pet_tame: the new record's slot id, 0 when refused.
    int32_t Tame(int32_t userId, int32_t npcId);
    // pet_grant: as pet_tame without the taming rules (a scenario's gift of
    // a pet, whatever the user's school or level); 0 when the user has no
    // room or the creature is no wild one.
    int32_t Grant(int32_t userId, int32_t npcId);
    // pet_feed: the shared check's answer (0 fed).
    int32_t Feed(int32_t userId, int32_t itemClassId);
    // pet_summon: the combat pet's object id, 0 when refused.
    int32_t Summon(int32_t userId);
    bool Dismiss(int32_t userId);
    // user_level: the user's level on the server.
    bool SetUserLevel(int32_t userId, int32_t level);
    // user_party: the user's school, -1 for no such user.
    int32_t GetUserParty(int32_t userId);

    // The pet bar's requests "QV_PetCommand" (0 attack the creature, 1
    // follow), "QV_PetState" (the mode, also into the carried record, whose
    // state form goes back as command 202) and "QV_PetUseSKill" (a skill of
    // the carried record on a creature, or on the pet for target 0). False
    // for another event; a request without a combat pet, for a creature that
    // is not a living NPC of the scenario (no player: pets do not duel) or a
    // skill the pet lacks changes nothing and is warned about.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // The pet system's requests of the storage and combat pet windows:
    // "QV_C2S_SavePet" stores the carried pet (taken back first when it is
    // out), "QV_C2S_CarryPet" carries a stored one while none is carried,
    // "QV_C2S_FreePet" and "QV_C2S_FreeCurrentPet" free a pet (its record
    // emptied), "QV_C2S_RenamePet" renames the carried pet (1 to 10 bytes).
    // Each answers with the pet list; a request that cannot be met changes
    // nothing and is warned about. False for another event.
    bool ReceiveStorage(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words);
    // The world's tick: a summoned pet in fighting mode with a target walks
    // up to it and strikes it every QVS_PET_BLOW_MS by the world's fight
    // rules (a skill it was told to use goes with the next blow); each blow
    // brings it closer to its master, a kill gives it experience (its record
    // and the master's pet list follow). A target that died or left is
    // dropped: the pet follows again.
    void Tick(uint32_t now);
    // From the world's damage: a user's blow on a creature gives its combat
    // pet that target when the pet fights and has none.
    void OnStruck(int32_t attackerId, int32_t targetId);
    // The orders of the user's combat pet; defaults without one.
    SQvPetOrders GetOrders(int32_t userId) const;

    // From the world: an NPC about to be shown (a summoned pet takes its
    // record here); a user left (its pet goes, its data is dropped).
    void OnSpawn(CGameNpc* npc);
    void OnUserLeft(int32_t userId);

private:
    class CServerPets;
    CGameNpc* CombatPetOf(CGameUser* user);
    int32_t Adopt(int32_t userId, int32_t npcId, bool taming, const char* what);
    bool SendPets(int32_t userId);
    bool SendPetIds(int32_t userId, CGameNpc* combat);

    IQvPetHost& m_host;
    std::unique_ptr<CServerPets> m_pSystem;
    int32_t m_nPendingUser = 0;   // the user whose pet SpawnClass is making
    uint64_t m_nNextPetId = 1;
    std::map<int32_t, SQvPetOrders> m_Orders;   // by the pet's object id
    std::map<int32_t, uint32_t> m_NextBlow;     // by the pet's object id: its next blow's time
    std::vector<int32_t> m_vecTickPets;         // the tick's pets (kept: no allocation per tick)
};
