#pragma once
// CGameUserRules: what the user asks of the shared game systems, answered by
// the installed systems themselves: the war system's creature questions, the
// dungeon system's relation rule and its revive cells, and the pet system's
// records and update operation. Without a system its questions get the base
// answers (no war, no relation, no revive cell, no pet record). The owner of
// the systems installs one with SetUserRules. Main thread only.
#include "game_user.h"

class CGameUserRules final : public IUserRules {
public:
    bool IsInWarTimeArea(const CGameCreature* creature) override;
    int32_t QueryWarSystem(const CGameCreature* creature) override;
    // Whether the bounty system lists a contract on that user (false without one).
    bool IsMurderer(int64_t dbId) override;
    int32_t CheckDungeonEnemy(int32_t userId, int32_t otherId) override;
    bool GetDungeonReviveCell(const CGameUser* user, int32_t* cellX, int32_t* cellY) override;
    std::optional<int32_t> SetPetRecordFighting(CGameUser* user, CGameCreature* pet, bool fighting) override;
    void UpdatePet(CGameUser* user, int32_t recordId, int32_t value) override;
    int32_t FlipPetSkillAuto(CGameUser* user, CGameCreature* pet, int32_t skillId) override;
    void ForgetNoncombatPet(CGameUser* user, CGameCreature* pet) override;

private:
    bool m_bLoggedNoDungeons = false;   // every relation query inside a dungeon asks: logged once
};
