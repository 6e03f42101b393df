#pragma once
// CGSStallClt: the client side of the stall system. So far the least the world
// needs to make it by name and start it on the client's script manager; the
// stall's requests, windows and reminders come with the client of the system.
// Main thread only.
#include "gs_stall.h"

class CGSStallClt : public CGSStall {
    QV_OBJECT_DECLARE(CGSStallClt)

public:
    // The shared part's configuration, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
