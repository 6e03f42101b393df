/*
 * Builds the inherence trees from three CSV tables and answers which skill a level grants.
 * LoadTables works top down: series rows fill the school lists, inherence rows are copied into
 * their series, and level rows fill slots already made in those copies. Only then is the index
 * built, because it holds raw pointers into the nested vectors; adding to or reordering the lists
 * afterwards would leave it dangling. A successful load ends by publishing the object in a
 * file-wide pointer, through which the skill container's lookup reaches GetLevelSkill.
 */
#include "gs_inherence.h"

#include "game_csv_table.h"
#include "game_world.h"
#include "gs_skill_container.h"
#include "qv_log.h"
#include "res_loader.h"

#include <cerrno>
#include <cstdlib>

QV_EVENT_MAP_NONE(CGameSystemInherence);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemInherence, CGameSystemImp, 0);

namespace {

// Set by the latest successful LoadTables, or by GetInherenceSystem when it finds the system in a
// world.
CGameSystemInherence* g_pInherence = nullptr;

// Takes a zero-based line and logs it one higher; returns false so that a caller can log and fail
// in one statement.
bool TableError(const std::string& file, int32_t line, const char* what) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("inherence table %s line %d: %s\n", file.c_str(), line + 1, what);
    return false;
}

// A free function because the skill container is handed a plain function pointer; the index entry
// is dropped, and without a system the answer is 0.
int32_t LookupLevelSkill(int32_t inherenceId, int32_t level) {
    SInherenceIndex index;
    return g_pInherence ? g_pInherence->GetLevelSkill(inherenceId, level, index) : 0;
}

// An empty directory leaves the name relative instead of turning it into a path from the root.
std::string Join(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}

// "12;3" -> 12 and 3; false for a cell with fewer than two numbers.
bool SplitNeed(const char* cell, int32_t& id, int32_t& level) {
    id = level = 0;
    // An empty cell means no requirement: it succeeds with both values 0.
    if (!*cell) return true;
    int32_t numbers[2] = {};
    int32_t count = 0;
    const char* p = cell;
    // For "12;3" the first pass stores 12 and steps over the semicolon, the second stores 3.
    // Reading stops after two numbers, so "12;3;x" is accepted and its tail ignored.
    while (*p && count < 2) {
        char* end = nullptr;
        // strtol reports overflow through errno and never resets it, so an old value would reject
        // a good number.
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
        numbers[count++] = int32_t(v);
        p = end;
        while (*p == ' ') ++p;
        // After a number only spaces, one semicolon or the end may follow: "12 3" fails here.
        if (*p == ';') ++p;
        else if (*p) return false;
    }
    if (count < 2) return false;
    id = numbers[0];
    level = numbers[1];
    return true;
}

}  // namespace

CGameSystemInherence::CGameSystemInherence() = default;

CGameSystemInherence::~CGameSystemInherence() {
    // A later load may have made another object current; destroying an older one must not unhook
    // it.
    if (g_pInherence == this) {
        g_pInherence = nullptr;
        CSkillContainer::SetInherenceSkillLookup(nullptr);
    }
}

bool CGameSystemInherence::Init(qv_base::QvIni*) { return LoadTables(GetCommonResDir()); }

// On failure the index stays empty, so GetLevelSkill answers 0 for any id.
bool CGameSystemInherence::LoadTables(const std::string& directory) {
    m_Series.assign(INHERENCE_SCHOOLS, {});
    m_Index.clear();
    {
        CGameCsvTable table;
        const std::string file = Join(directory, "table/inherence_series.csv");
        if (!table.Load(file, "ID", "table")) return TableError(file, 0, "cannot be loaded");
        for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
            const int32_t party = table.GetInt(line, "BelowParty");
            if (party < 0 || party >= INHERENCE_SCHOOLS) return TableError(file, line, "BelowParty outside 0..5");
            SInherenceSeries series;
            series.m_nId = table.GetInt(line, "ID");
            series.m_strName = table.GetCell(line, "Name");
            series.m_nDisplayLine = table.GetInt(line, "DisplayLine");
            series.m_strIcon = table.GetCell(line, "Icon");
            series.m_strReadme = table.GetCell(line, "Readme");
            m_Series[size_t(party)].push_back(std::move(series));
        }
    }
    {
        CGameCsvTable table;
        const std::string file = Join(directory, "table/inherence.csv");
        if (!table.Load(file, "ID", "table")) return TableError(file, 0, "cannot be loaded");
        for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
            const int32_t maxLevel = table.GetInt(line, "MaxLevel");
            if (maxLevel < 0) return TableError(file, line, "negative MaxLevel");
            SInherence inherence;
            inherence.m_nId = table.GetInt(line, "ID");
            inherence.m_strName = table.GetCell(line, "Name");
            inherence.m_nDisplayColumn = table.GetInt(line, "DisplayColumn");
            // Makes a default slot for each level up front, so a level without a row still exists
            // and has skill 0.
            inherence.m_Levels.assign(size_t(maxLevel), {});
            const int32_t seriesId = table.GetInt(line, "BelowSeriesID");
            // Attached to every series of that id, in every school; none: dropped.
            for (std::vector<SInherenceSeries>& school : m_Series)
                for (SInherenceSeries& series : school)
                    if (series.m_nId == seriesId) series.m_Inherences.push_back(inherence);
        }
    }
    {
        CGameCsvTable table;
        const std::string file = Join(directory, "table/inherence_level.csv");
        if (!table.Load(file, "ID", "")) return TableError(file, 0, "cannot be loaded");
        for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
            SInherenceLevel level;
            level.m_nLevel = table.GetInt(line, "Level");
            level.m_nNeedSeriesPoint = table.GetInt(line, "NeedSeriesPoint");
            level.m_nSkillId = table.GetInt(line, "SkillID");
            const int32_t inherenceId = table.GetInt(line, "InherenceID");
            if (!SplitNeed(table.GetCell(line, "NeedInherence"), level.m_nNeedInherenceId, level.m_nNeedInherenceLevel))
                return TableError(file, line, "NeedInherence needs two numbers");
            // Each series owns its copy of the inherence, so the level is written to all copies. A
            // row naming an unknown inherence matches none and is passed over.
            for (std::vector<SInherenceSeries>& school : m_Series)
                for (SInherenceSeries& series : school)
                    for (SInherence& inherence : series.m_Inherences) {
                        if (inherence.m_nId != inherenceId) continue;
                        // The unsigned cast checks both ends at once: level 0 becomes 4294967295,
                        // and level 4 of 3 becomes 3, which is not below the size.
                        if (uint32_t(level.m_nLevel - 1) >= inherence.m_Levels.size())
                            return TableError(file, line, "Level outside its inherence's 1..MaxLevel");
                        inherence.m_Levels[size_t(level.m_nLevel - 1)] = level;
                    }
        }
    }
    // Schools are visited in ascending order and assignment overwrites, so an id present in
    // schools 0 and 3 is indexed under 3.
    for (int32_t school = 0; school < INHERENCE_SCHOOLS; ++school)
        for (SInherenceSeries& series : m_Series[size_t(school)])
            for (SInherence& inherence : series.m_Inherences)
                m_Index[inherence.m_nId] = {school, &series, &inherence};
    g_pInherence = this;
    CSkillContainer::SetInherenceSkillLookup(&LookupLevelSkill);
    return true;
}

int32_t CGameSystemInherence::GetLevelSkill(int32_t inherenceId, int32_t level, SInherenceIndex& out) const {
    const auto it = m_Index.find(inherenceId);
    if (it == m_Index.end()) return 0;
    const std::vector<SInherenceLevel>& levels = it->second.m_pInherence->m_Levels;
    if (uint32_t(level - 1) >= levels.size()) return 0;
    // Filled even if the level's skill is 0, which lets a caller who passed an empty entry tell a
    // level without a row from one out of range.
    out = it->second;
    return levels[size_t(level - 1)].m_nSkillId;
}

CGameSystemInherence* GetInherenceSystem(CGameWorld* world) {
    // The world is searched only while nothing is cached; after that the argument has no effect.
    if (!g_pInherence && world)
        g_pInherence = dynamic_cast<CGameSystemInherence*>(world->GetGameSystem(CGameSystemInherence::SYSTEM_NAME));
    return g_pInherence;
}
