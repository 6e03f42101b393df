#pragma once
// The shared part of the school system ("school"): teachers and students. Its
// settings and the teacher-point conversion table from "config/school.lua",
// the teacher and request pages the server sends (wire forms, 256 lines at
// most) and the three NPC entries ("rtl", "graduate", "tptc"). The client
// subclass adds requests, reminders and windows. Main thread only.
#include "game_system.h"
#include "gs_config.h"
#include "interactive.h"
#include "qv_script_value.h"

#include <cstdint>
#include <utility>

namespace qv_base {
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
}  // namespace qv_base

constexpr int32_t SCHOOL_PAGE_LINES = 256;
constexpr int32_t SCHOOL_NAME_SIZE = 32;

struct SSchoolLine {
    int64_t llId = 0;
    char szName[SCHOOL_NAME_SIZE] = {};
    int32_t nLevel = 0;
    int32_t nParty = 0;
    int32_t nState = 0;   // 0, 1 or 2
    int32_t nValue = 0;
    int32_t nFirstTime = 0;
    int32_t nOnline = 0;
    int32_t nSecondTime = 0;
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SSchoolPage {
    int64_t llId = 0;
    char szName[SCHOOL_NAME_SIZE] = {};
    int32_t nLevel = 0;
    int32_t nParty = 0;
    int32_t nTotalReportGrade = 0;
    int32_t nTeacherPoint = 0;
    int32_t nLineCount = 0;   // 0..256 once read
    SSchoolLine lines[SCHOOL_PAGE_LINES];
    // Sends the lines it holds (the count it sends). Reading keeps the lines
    // read before a failure, and the count says how many.
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SReqTeacherPageLine {
    int64_t llId = 0;
    char szName[SCHOOL_NAME_SIZE] = {};
    int32_t nLevel = 0;
    int32_t nParty = 0;
    int32_t nValue = 0;
    int32_t nTime = 0;
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SReqTeacherPage {
    int32_t nLineCount = 0;
    SReqTeacherPageLine lines[SCHOOL_PAGE_LINES];
    int Serialize(qv_base::QvMemPacket* packet);
};

class CGSSchool : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGSSchool)

public:
    static constexpr const char* LOG_NAME = "gs_school";
    static constexpr const char* CONFIG_FILE = "config/school.lua";

    CGSSchool();
    ~CGSSchool() override;
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_Source.pScriptMgr = scripts; }
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }

    // Loads the script and reads the settings; false when it does not load.
    bool _LoadCfg();
    // (credit id, credit per teacher point) of an NPC type; (0, 0) with a log
    // line for a type the table lacks, 0 for a field missing or not a number.
    std::pair<int32_t, int32_t> GetTeacherPointToCredit(int32_t npcType) const;

    int32_t GetOpenFlag() const { return m_nOpenFlag; }
    int32_t GetMinStduentReqLev() const { return m_nMinStduentReqLev; }
    int32_t GetMaxStduentReqLev() const { return m_nMaxStduentReqLev; }
    int32_t GetMinTeacherLev() const { return m_nMinTeacherLev; }
    int32_t GetMaxUngraduateStduentCnt() const { return m_nMaxUngraduateStduentCnt; }
    float GetTeacherAwardExpRate() const { return m_fTeacherAwardExpRate; }
    float GetTeacherAwardNimbusRate() const { return m_fTeacherAwardNimbusRate; }
    float GetStudentAwardExpRate() const { return m_fStudentAwardExpRate; }
    float GetStudentAwardNimbusRate() const { return m_fStudentAwardNimbusRate; }
    int32_t GetGraduateLev() const { return m_nGraduateLev; }
    int32_t GetAlertReportTimeInterval() const { return m_nAlertReportTimeInterval; }
    float GetSchoolExpPunishRate() const { return m_fSchoolExpPunishRate; }
    int32_t GetUserForbidTimeDuration() const { return m_nUserForbidTimeDuration; }
    const qv_base::QvScriptValue::Table& GetTeacherPointTable() const { return m_TeacherPointToCredit; }
    bool IsScriptLoaded() const { return m_pScript != nullptr; }

private:
    qv_base::QvScriptValue::Table m_TeacherPointToCredit;
    int32_t m_nOpenFlag = 1;
    int32_t m_nMinStduentReqLev = 5;
    int32_t m_nMaxStduentReqLev = 20;
    int32_t m_nMinTeacherLev = 30;
    int32_t m_nMaxUngraduateStduentCnt = 5;
    float m_fTeacherAwardExpRate = 0.02f;
    float m_fTeacherAwardNimbusRate = 0.02f;
    float m_fStudentAwardExpRate = 0.05f;
    float m_fStudentAwardNimbusRate = 0.05f;
    int32_t m_nGraduateLev = 30;
    int32_t m_nAlertReportTimeInterval = 604800;   // 7 days in seconds
    float m_fSchoolExpPunishRate = 0.05f;
    int32_t m_nUserForbidTimeDuration = 86400;     // 1 day in seconds
    qv_base::QvLuaScript* m_pScript = nullptr;     // the script manager's; unloaded by Shutdown
    gs_config::SConfigSource m_Source;
};

// "rtl": the list of characters asking for a teacher.
class CRequestTeacherListEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "rtl";
    CRequestTeacherListEntry() : CEntry("", true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// "graduate": a student graduates.
class CGraduateEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "graduate";
    CGraduateEntry() : CEntry("", true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// "tptc": teacher points into credit.
class CTeacherPointToCredit final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "tptc";
    CTeacherPointToCredit() : CEntry("", true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// Files "rtl", "graduate" and "tptc" in the NPC entry registry.
void RegisterSchoolEntries();
