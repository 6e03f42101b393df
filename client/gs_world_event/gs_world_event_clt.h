#pragma once
// CGSWorldEventClt: the client side of the world event system. So far the
// least the world needs to make it by name and start it on the client's script
// manager; the world events come with the client of the system. Main thread
// only.
#include "gs_world_event.h"

class CGSWorldEventClt : public CGSWorldEvent {
    QV_OBJECT_DECLARE(CGSWorldEventClt)

public:
    // The shared part's configuration, through the client's script manager.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
