#pragma once
// CGsBankClt: the client side of the game system "bank", created by name from
// the world's "game system" list. The warehouse itself travels with the user
// (CItemBank in the user's full form); the windows and the password requests
// join this class when the bank windows are built. Main thread only.
#include "gs_bank.h"

class CGsBankClt final : public CGsBank {
    QV_OBJECT_DECLARE(CGsBankClt)

public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
