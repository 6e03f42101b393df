#pragma once
// CGsBattleClt: the client side of the game system "battle", created by name
// from the world's "game system" list: the shared PK settings, duel checks
// and duel pairing. The duel invitation and PK-mode requests and their
// windows join this class when the battle windows are built. Main thread only.
#include "gs_battle.h"

class CGsBattleClt final : public CGsBattle {
    QV_OBJECT_DECLARE(CGsBattleClt)

public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
