#pragma once
// CGSInsultClt: the client side of the insult system. So far the least the
// world needs to make it by name and start it on the client's script manager;
// the insults come with the client of the system. Main thread only.
#include "gs_insult.h"

class CGSInsultClt : public CGSInsult {
    QV_OBJECT_DECLARE(CGSInsultClt)

public:
    // The shared part's configuration, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
