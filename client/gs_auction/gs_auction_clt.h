#pragma once
// CGameSystemAuction_Clt: the client side of the game system "auction",
// created by name from the world's "game system" list: the shared sale rules
// and records. The auction windows, the browse results and the list updates
// join this class when the auction windows are built. Main thread only.
#include "gs_auction.h"

class CGameSystemAuction_Clt final : public CGameSystemAuction {
    QV_OBJECT_DECLARE(CGameSystemAuction_Clt)

public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
