#pragma once
// CGameSystemInherenceClt: the client's "inherence" game system. It exists so
// that the client world has the inherence tables loaded: the skill container
// asks them which skill a level of an inherence grants. It has no commands of
// its own. Main thread only.
#include "gs_inherence.h"
#include "net_remote_event.h"

class CGameSystemInherenceClt final : public CGameSystemInherence {
    QV_OBJECT_DECLARE(CGameSystemInherenceClt)

public:
    CGameSystemInherenceClt();
    ~CGameSystemInherenceClt() override;

    // Loads the tables. A table that cannot be read does not stop the
    // world: it is logged as an error naming the tables (the shared loader
    // names the file and line before), the lookups then answer 0, and Init
    // still answers true.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Whether the last Init loaded the tables.
    bool IsLoaded() const { return m_bLoaded; }

private:
    CNetSysEventClient m_Sender;
    bool m_bLoaded = false;
};
