#pragma once
// CGsBattle: the "battle" game system's shared part. Duels between two
// creatures end through it; the creature's damage rules call EndDuel when a
// duel is decided. Each side derives its own system; this one is not created
// by name. Main thread only.
#include "game_creature.h"
#include "game_system.h"

class CGsBattle : public CGameSystemImp, public IDuelJudge {
    QV_OBJECT_DECLARE(CGsBattle)

public:
    static constexpr const char* SYSTEM_NAME = "battle";

    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Ends the running duel between winner and loser (kind 1: decided by a hit).
    void EndDuel(int32_t kind, CGameCreature* winner, CGameCreature* loser) override;
};

