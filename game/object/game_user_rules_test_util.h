#pragma once
// Tests' stand-in for the user's rules: every question answered "none" (no
// row, no war, no relation, no team or guild, no pet), each overridable, so
// a test fake names only what it answers. Production rules derive from
// IUserRules itself and answer every question. Tests only.
#include "game_user.h"

class CUserRulesFake : public IUserRules {
public:
    bool GetDeadPunish(int32_t, int32_t, float[3]) override { return false; }
    bool GetForce(int16_t, uint32_t*, std::string*) override { return false; }
    bool IsPrivileged(int32_t) override { return false; }
    bool IsNoncombatantPet(const CGameCreature*) override { return false; }
    bool IsInWarTimeArea(const CGameCreature*) override { return false; }
    int32_t QueryWarSystem(const CGameCreature*) override { return 0; }
    bool IsMurderer(int64_t) override { return false; }
    int32_t CheckDungeonEnemy(int32_t, int32_t) override { return 0; }
    bool GetDungeonReviveCell(const CGameUser*, int32_t*, int32_t*) override { return false; }
    bool IsTeamMember(const CGameUser*, const CGameCreature*) override { return false; }
    bool IsGuildMember(const CGameUser*, const std::string&) override { return false; }
    void DetachUser(CGameCreature*, CGameUser*) override {}
    void SyncSwitch(int32_t) override {}
    bool CanBeTalkedTo(const CGameCreature*) override { return true; }
    bool IsInTalkRange(const CGameCreature*, const CGameUser*) override { return true; }
    bool IsFighting(const CGameCreature*) override { return false; }
    void PetFollow(CGameCreature*) override {}
    std::optional<int32_t> SetPetRecordFighting(CGameUser*, CGameCreature*, bool) override { return std::nullopt; }
    void UpdatePet(CGameUser*, int32_t, int32_t) override {}
    int32_t GetPetSkillTarget(CGameCreature*, int32_t) override { return -1; }
    bool CanPetUseSkill(CGameCreature*, int32_t, CGameCreature*, int32_t) override { return false; }
    void ReleasePetSkill(CGameCreature*, int32_t) override {}
    void SetPetPendingSkill(CGameCreature*, int32_t, CGameCreature*) override {}
    int32_t FlipPetSkillAuto(CGameUser*, CGameCreature*, int32_t) override { return AUTO_NO_DATA; }
    bool ConsumeItemOfType(CGameUser*, int32_t) override { return false; }
    CGameCreature* CreateNoncombatPet(CGameUser*, const SNoncombatPetSpec&) override { return nullptr; }
    void ForgetNoncombatPet(CGameUser*, CGameCreature*) override {}
    bool FindGuildMember(CGameUser*, int64_t, SUserGuildInfo*) override { return false; }
};
