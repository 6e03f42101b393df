#pragma once
// CGameSystemSkill: the world's "skill" game system. It stands for the
// process's skill system (CGsSkill, GetSkillSystem) among the world's game
// systems: its Init reads the skill and effect tables from the resource
// directories (a failure stops the world's start) and installs what the skill
// and item rules ask of the game (the expression engine's skill host and skill
// side). The tables outlive it: the world deletes its creatures, whose skills
// point at the rows, after shutting its systems down. Main thread only.
#include "game_system.h"

class CGameSystemSkill final : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemSkill)

public:
    static constexpr const char* SYSTEM_NAME = "skill";

    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
