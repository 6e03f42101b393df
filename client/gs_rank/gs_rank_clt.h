#pragma once
// CGSRankClt: the client side of the rank system. So far the least the world
// needs to make it by name and start it; the rankings' requests and window
// come with the client of the system. Main thread only.
#include "gs_rank.h"

class CGSRankClt : public CGSRank {
    QV_OBJECT_DECLARE(CGSRankClt)

public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
