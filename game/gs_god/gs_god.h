#pragma once
// The shared god system ("god"): the god path of high-level characters. It
// loads "config/god.lua", keeps four settings and the set of god skills, and
// answers the god window's questions (title, model, hint, gains) by calling
// the script's functions; the script may ask the experience table through
// "GetLevelExp" and "GetLevelNimbus". One instance is reached process-wide
// (the last one made, until it is destroyed). The client class derives from
// it. Main thread only.
#include "game_system.h"
#include "gs_config.h"

#include <cstdint>
#include <set>
#include <string>

namespace qv_base {
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

class CGSGod : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGSGod)

public:
    static constexpr const char* LOG_NAME = "gs_god";
    static constexpr const char* CONFIG_FILE = "config/god.lua";

    CGSGod();
    ~CGSGod() override;
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_Source.pScriptMgr = scripts; }
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }

    int32_t GetOpenFlag() const { return m_nOpenFlag; }
    int32_t GodSysNeedMinLevel() const { return m_nGodSysNeedMinLevel; }
    int32_t GodPowerRecoverPerMinute() const { return m_nGodPowerRecoverPerMinute; }
    int32_t PractiseConsumeGodPowerPerHour() const { return m_nPractiseConsumeGodPowerPerHour; }
    const std::set<int32_t>& GetGodSkills() const { return m_GodSkills; }
    bool IsScriptLoaded() const { return m_pScript != nullptr; }

    // The settings and skills of the process-wide god system; 0 or false
    // while there is none.
    static CGSGod* GetInstance();
    static int32_t GetGodSysNeedMinLevel();
    static int32_t GetGodPowerRecoverPerMinute();
    static int32_t GetPractiseConsumeGodPowerPerHour();
    static bool IsGodSkill(int32_t skillId);

    // The script's answers; without a loaded script, or when the call fails,
    // the empty text or 0.
    std::string GetGodTitle(int32_t godLevel);   // looked up as a message key
    std::string GetGodModel(int32_t godLevel);   // as the script gives it
    std::string GetGodHint(int32_t godLevel, int32_t godState);   // looked up as a message key
    int32_t GetGodExpInc(int32_t level, int32_t godLevel);
    int32_t GetGodNimbusInc(int32_t level, int32_t godLevel);
    int32_t GetZiXuanGuoExpIncPerHour(int32_t level, int32_t godLevel);
    int32_t GetZiXuanGuoNimbusIncPerHour(int32_t level, int32_t godLevel);
    int32_t GetZiXuanGuoExpandPerHour(int32_t level, int32_t godLevel);
    int32_t GetYuanLingJingHunNimbusIncPerHour(int32_t level, int32_t godLevel);
    int32_t GetYuanLingJingHunExpandPerHour(int32_t level, int32_t godLevel);

private:
    std::string CallText(const char* function, const char* signature, int32_t a, int32_t b);
    int32_t CallInt(const char* function, int32_t level, int32_t godLevel);

    int32_t m_nOpenFlag = 1;
    int32_t m_nGodSysNeedMinLevel = 10;
    int32_t m_nGodPowerRecoverPerMinute = 1;
    int32_t m_nPractiseConsumeGodPowerPerHour = 20;
    qv_base::QvLuaScript* m_pScript = nullptr;   // the script manager's; unloaded by Shutdown
    std::set<int32_t> m_GodSkills;
    gs_config::SConfigSource m_Source;
};

// The functions the god script may call: the "exp" and "next_nimbus" columns
// of the experience row of a level; 0 for a level the table lacks.
double GodScriptGetLevelExp(int level);
double GodScriptGetLevelNimbus(int level);
