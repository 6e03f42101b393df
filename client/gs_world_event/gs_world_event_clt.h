#pragma once
// CGSWorldEventClt: the client side of the world event system. It keeps the
// shared part (the open flag of "config/world_event/world_event.lua", loaded
// through the client's script manager) and, as every client game system, a
// remote sender bound to the system; it handles no server events, sends no
// requests and has no window. Main thread only.
#include "gs_world_event.h"
#include "net_remote_event.h"

class CGSWorldEventClt : public CGSWorldEvent {
    QV_OBJECT_DECLARE(CGSWorldEventClt)

public:
    CGSWorldEventClt();
    ~CGSWorldEventClt() override;

    // The shared part's configuration, through the client's script manager;
    // a failure is logged on the system's log.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The process-wide world event client (the last made, until it goes), or null.
    static CGSWorldEventClt* GetClient();

private:
    CNetSysEventClient m_Sender;
};
