#pragma once
// CGameSystemInherence: the shared game system "inherence", the schools'
// trees of learnable passive abilities. Init loads the series, inherence and
// level tables; GetLevelSkill answers which skill a level of an inherence
// grants, and the skill container asks it through its inherence lookup. The
// class is abstract: the client subclass supplies tick, shut-down and the
// system command. Main thread only.
#include "game_system.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGameWorld;

constexpr int32_t INHERENCE_SCHOOLS = 6;

struct SInherenceLevel {
    int32_t m_nLevel = 0;
    int32_t m_nSkillId = 0;             // 0 for a level without a line
    int32_t m_nNeedSeriesPoint = 0;
    int32_t m_nNeedInherenceId = 0;
    int32_t m_nNeedInherenceLevel = 0;
};

struct SInherence {
    int32_t m_nId = 0;
    std::string m_strName;
    int32_t m_nDisplayColumn = 0;
    std::vector<SInherenceLevel> m_Levels;   // element k describes level k + 1
};

struct SInherenceSeries {
    int32_t m_nId = 0;
    std::string m_strName;
    int32_t m_nDisplayLine = 0;
    std::string m_strIcon;
    std::string m_strReadme;
    std::vector<SInherence> m_Inherences;
};

struct SInherenceIndex {
    int32_t m_nSchool = 0;
    SInherenceSeries* m_pSeries = nullptr;
    SInherence* m_pInherence = nullptr;
};

class CGameSystemInherence : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemInherence)

public:
    static constexpr const char* SYSTEM_NAME = "inherence";

    CGameSystemInherence();
    ~CGameSystemInherence() override;

    // Loads the three tables from the common resource directory and becomes
    // the skill container's inherence lookup. False (logged with the file and
    // line) for a table that cannot be loaded, a "BelowParty" outside 0..5, a
    // "NeedInherence" cell with fewer than two numbers, a negative "MaxLevel",
    // or a level outside its inherence's 1..MaxLevel.
    bool Init(qv_base::QvIni* ini) override;
    // Init from another directory (tests and tools).
    bool LoadTables(const std::string& directory);

    // The skill of a level (from 1) of the inherence, filling out with its
    // index entry; 0 (out unchanged) when unknown or the level is outside.
    int32_t GetLevelSkill(int32_t inherenceId, int32_t level, SInherenceIndex& out) const;

    std::vector<std::vector<SInherenceSeries>>& GetSeriesLists() { return m_Series; }
    const std::map<int32_t, SInherenceIndex>& GetIndex() const { return m_Index; }

private:
    std::vector<std::vector<SInherenceSeries>> m_Series;
    std::map<int32_t, SInherenceIndex> m_Index;
};

// The world's "inherence" system, cached once found; null while there is none.
CGameSystemInherence* GetInherenceSystem(CGameWorld* world = nullptr);
