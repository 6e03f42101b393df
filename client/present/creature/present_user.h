#pragma once
// CPresentUser: the presentation of a player character. It adds the user's
// head-up display, the hair and head chosen at character creation (from the
// appearance tables), the pose names that depend on the school and the main
// weapon, the fight wait poses with the weapons drawn out, and the half alpha
// of a hidden game master. Main thread only.
#include "present_creature.h"

#include <string>

class CPresentUser : public CPresentCreature {
public:
    CPresentUser() { m_nPresentKind = KIND_USER; }
    ~CPresentUser() override;

    bool Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags = 0) override;
    bool Shutdown(int32_t flags = 0) override;
    bool GetRealPoseName(std::string& name) override;
    bool _OnModelChange() override;

    bool _LoadAppearance();
    bool _SetFightWaitPose(int32_t weaponType, std::string& name);
};
