#pragma once
// CGSGodClt: the client side of the god system. So far the least the world
// needs to make it by name and start it on the client's script manager; the
// god window come with the client of the system. Main thread only.
#include "gs_god.h"

class CGSGodClt : public CGSGod {
    QV_OBJECT_DECLARE(CGSGodClt)

public:
    // The shared part's configuration, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
