#pragma once
// The shared world-event system: it loads "config/world_event/world_event.lua"
// and reads its open flag; the behaviour is the client subclass's. Main thread
// only.
#include "game_system.h"
#include "gs_config.h"

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

class CGSWorldEvent : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGSWorldEvent)

public:
    static constexpr const char* LOG_NAME = "gs_worldevent";
    static constexpr const char* CONFIG_FILE = "config/world_event/world_event.lua";

    CGSWorldEvent();
    ~CGSWorldEvent() override;
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    // Unloads the held script, once.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_Source.pScriptMgr = scripts; }
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }
    int32_t GetOpenFlag() const { return m_nOpenFlag; }
    bool IsScriptLoaded() const { return m_pScript != nullptr; }

private:
    int32_t m_nOpenFlag = 1;
    qv_base::QvLuaScript* m_pScript = nullptr;   // the script manager's
    gs_config::SConfigSource m_Source;
};
