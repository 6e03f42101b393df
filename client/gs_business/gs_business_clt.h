#pragma once
// CGameSystemBusinessClt: the client side of the game system "business",
// created by name from the world's "game system" list: the shared shop and
// point-shop tables and their restocking. The shop windows and requests join
// this class when the shop windows are built. Main thread only.
#include "gs_business.h"

class CGameSystemBusinessClt final : public CGameSystemBusiness {
    QV_OBJECT_DECLARE(CGameSystemBusinessClt)

public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
