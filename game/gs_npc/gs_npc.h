#pragma once
// NPCs and pets as the shared game logic sees them: CGameNpc (NPC type id,
// master, pet kind, enjoyment, closeness, capture check, small-pet
// experience) and the pet system's checks and operations. The least the
// expression engine needs; the NPC subsystem completes these in place.
// Main thread only.
#include "game_creature.h"

#include <cstdint>

class CGameUser;

class CGameNpc : public CGameCreature {
public:
    bool IsNpc() const override { return true; }
    bool IsUserPet() const override { return m_pMaster != nullptr && m_pMaster->IsUser(); }
    int32_t GetNpcId() const override { return m_nNpcId; }
    void SetNpcId(int32_t id) override { m_nNpcId = id; }
    CGameCreature* GetMaster() const override { return m_pMaster; }
    int32_t GetMasterId() const override { return m_pMaster ? m_pMaster->GetId() : 0; }
    void SetMaster(CGameCreature* master, int32_t) override { m_pMaster = master; }
    void AddHate(CGameCreature* other, int32_t hate, int32_t) override { AddEnemy(other, hate); }
    void RemoveFromHateList(CGameCreature* other) override { RemoveEnemy(other); }

    int32_t GetPetKind() const { return m_nPetKind; }
    void SetPetKind(int32_t kind) { m_nPetKind = kind; }
    int32_t GetEnjoy() const { return m_nEnjoy; }
    // Kept within 0..100.
    void AddEnjoy(int32_t amount);
    int32_t GetClose() const { return m_nClose; }
    // Kept within 0..10000.
    void AddClose(int32_t amount);
    // False without a catcher, for a dead NPC, a pet, or an NPC whose leader is a user.
    bool CanBeCaptured(CGameCreature* catcher) const;
    void SetCapturable(bool on) { m_bCapturable = on; }
    // Adds amount x the master's small-pet rate (rounded) to the pet's experience.
    void AddSmallPetExp(int32_t amount);
    int32_t GetSmallPetExp() const { return m_nSmallPetExp; }

private:
    int32_t m_nNpcId = 0;
    CGameCreature* m_pMaster = nullptr;
    int32_t m_nPetKind = 0;
    int32_t m_nEnjoy = 0;
    int32_t m_nClose = 0;
    int32_t m_nSmallPetExp = 0;
    bool m_bCapturable = false;
};

// The pet system. On the client the level-up, forget-skill and small-pet
// operations are empty and most checks answer "allowed".
class CGameSystemPet {
public:
    virtual ~CGameSystemPet() = default;
    // False unless the target is an NPC and the user a user of party 4.
    virtual bool CanTame(CGameCreature* npc, CGameCreature* user);
    // 0 fits; 1 not a user's pet (or kind 4); 2 not food (type 70); 3 not on
    // the pet's list; 4 something missing or not the user's pet.
    virtual int32_t CanFeed(CGameCreature* user, CGameCreature* pet, int32_t foodClassId);
    virtual int32_t CanReleasePet(CGameUser*) { return 0; }
    virtual int32_t CanRecallPet(CGameUser*) { return 0; }
    virtual bool CanPetLevelUp(CGameUser*) { return true; }
    virtual bool CanAddSmallPetEffect(CGameUser*, int32_t) { return true; }
    virtual bool CanForgetSkill(CGameUser*) { return true; }
    virtual void PetLevelUp(CGameUser*) {}
    virtual void ForgetSkill(CGameUser*) {}
    virtual void AddSmallPetEffect(CGameUser*, int32_t) {}
};

// The installed pet system (borrowed); null when there is none.
CGameSystemPet* GetPetSystem();
void SetPetSystem(CGameSystemPet* system);
