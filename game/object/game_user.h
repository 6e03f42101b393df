#pragma once
// CGameUser: a player's creature. This holds the part the expression
// functions read and change (bank money, credits with the forces, god state,
// the small-pet experience rate, pets, guild membership); the user's identity,
// record, wire forms and requests join it here. Main thread only.
#include "game_creature.h"

#include <cstdint>
#include <vector>

class CGuild;
struct SGuildMember;

class CGameUser : public CGameCreature {
public:
    static constexpr int32_t BANK_MONEY_MAX = 2000000000;

    bool IsUser() const override { return true; }
    bool CanLevelUp(int32_t) const override { return true; }
    bool CanGodLevelUp(int32_t) const override { return true; }
    CGameCreature* GetCombatPet() const override { return m_pCombatPet; }
    CGameCreature* GetNoncombatPet() const override { return m_pNoncombatPet; }
    int32_t GetCombatPetId() const override { return m_pCombatPet ? m_pCombatPet->GetId() : 0; }
    int32_t GetNoncombatPetId() const override { return m_pNoncombatPet ? m_pNoncombatPet->GetId() : 0; }
    void SetCombatPet(CGameCreature* pet) override { m_pCombatPet = pet; }
    void SetNoncombatPet(CGameCreature* pet) override { m_pNoncombatPet = pet; }

    int32_t GetBankMoney() const { return m_nBankMoney; }
    // Values above 2,000,000,000 are ignored.
    void SetBankMoney(int32_t money) {
        if (money <= BANK_MONEY_MAX) m_nBankMoney = money;
    }
    // The credit with a force (its 16-bit id), 0 without one.
    int32_t GetCredit(int16_t force) const;
    void AddCredit(int16_t force, int32_t amount);
    // Stores 0-4; larger values are ignored.
    void SetGodState(int32_t state) {
        if (state >= 0 && state <= 4) m_nGodState = state;
    }
    int32_t GetGodState() const { return m_nGodState; }
    float GetSmallPetExpRate() const { return m_fSmallPetExpRate; }
    void AddSmallPetExpRate(float delta) { m_fSmallPetExpRate += delta; }
    // The guild and the user's member record in it (set by the guild system).
    CGuild* GetGuild() const { return m_pGuild; }
    SGuildMember* GetGuildMember() const { return m_pGuildMember; }
    void SetGuild(CGuild* guild, SGuildMember* member) {
        m_pGuild = guild;
        m_pGuildMember = member;
    }

private:
    struct SCredit {
        int16_t m_sForce = 0;
        int32_t m_nValue = 0;
    };
    int32_t m_nBankMoney = 0;
    std::vector<SCredit> m_Credits;
    int32_t m_nGodState = 0;
    float m_fSmallPetExpRate = 1.0f;
    CGameCreature* m_pCombatPet = nullptr;
    CGameCreature* m_pNoncombatPet = nullptr;
    CGuild* m_pGuild = nullptr;
    SGuildMember* m_pGuildMember = nullptr;
};
