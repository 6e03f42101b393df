#pragma once
// Dungeon classes: one row of "table/dungeon.csv" per kind of dungeon, with
// its limits, the cells where its factions enter, return and revive, its
// entry conditions with their refusal texts, and the class script that runs
// it (bound to the dungeon script functions). The table owns its rows, a row
// owns its conditions and its script. Main thread only.
#include "qvm_vertex.h"
#include "res_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvExpr;
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base

class CGsDungeon;

class CDungeonClass {
public:
    CDungeonClass() { Reset(false); }
    virtual ~CDungeonClass();
    CDungeonClass(const CDungeonClass&) = delete;
    CDungeonClass& operator=(const CDungeonClass&) = delete;

    // Back to a fresh row's values; with release the conditions and the
    // script are given back first. The error texts and the return and revive
    // positions stay (Clear empties them as well).
    void Reset(bool release);
    // Everything a row read fills, released and emptied, so that a repeated
    // ID is read again into a clean row.
    void Clear();
    // The refusal text of a condition; empty outside the list.
    std::string GetEnterError(int32_t index) const;

    int32_t m_nId = 0;   // the ID cut to 16 bits
    std::string m_strName;
    bool m_bOpen = false;
    bool m_bShow = false;
    int32_t m_nType = 0;
    // 0 for a dungeon against the environment; only then do the factions
    // revive at the revive positions.
    int32_t m_nPvType = 0;
    int32_t m_nMaxCount = 0;
    int32_t m_nJoinLimit = 0;
    std::string m_strScriptFile;
    int32_t m_nSceneId = 0;
    std::vector<qv_base::QvVector3> m_listEnterPos1;
    std::vector<int32_t> m_listEnterDir1;
    std::vector<qv_base::QvVector3> m_listEnterPos2;
    std::vector<int32_t> m_listEnterDir2;
    qv_base::QvVector3 m_vActorReturnPos{0, 0, 0};
    // x and y are walk cells of the dungeon's scene.
    qv_base::QvVector3 m_vActorRevivePos1{0, 0, 0};
    qv_base::QvVector3 m_vActorRevivePos2{0, 0, 0};
    int32_t m_nCreatureCountLimit[2] = {0, 0};
    // Compiled, owned; never null entries.
    std::vector<qv_base::QvExpr*> m_listEnterConditions;
    std::vector<std::string> m_listEnterErrors;
    // Loaded through the script manager, owned; null when none.
    qv_base::QvLuaScript* m_pScript = nullptr;
    // The manager that loaded the script (it unloads it).
    qv_base::QvScriptMgr* m_pScriptMgr = nullptr;

private:
    void ReleaseConditions();
    void ReleaseScript();
};

class CGameResTableDungeon : public CGameResTable<CDungeonClass> {
public:
    // The manager class scripts are loaded with; without one a row that names
    // a script fails.
    // The owner binds the script functions to each class script (the
    // installed dungeon system when null).
    explicit CGameResTableDungeon(qv_base::QvScriptMgr* scripts = nullptr, CGsDungeon* owner = nullptr)
        : m_pScripts(scripts), m_pOwner(owner) {}
    bool LoadLine(CResLine& line, CDungeonClass* row, bool reload) override;
    // The folder the data-relative script paths of the rows start from (with
    // a separator at the end; empty: the working folder, the game's data).
    void SetScriptRoot(std::string root) { m_strScriptRoot = std::move(root); }
    // A row made by the program (a test, a tool) under its ID; false when the
    // ID is taken (the row is dropped).
    bool AddRow(std::unique_ptr<CDungeonClass> row) {
        const int32_t id = row ? row->m_nId : 0;
        return InsertRow(id, std::move(row));
    }
    // Only the final check: a faction-1 entry and a direction per entry.
    static bool IsValidRow(const CDungeonClass& row);

private:
    qv_base::QvScriptMgr* m_pScripts;
    CGsDungeon* m_pOwner;
    std::string m_strScriptRoot;
};

// "x y d;x y d..." into points (x, y, 0) and directions; false on an entry
// that is not three numbers (the entries before it stay).
bool ParseDungeonEnterPositions(const std::string& text, std::vector<qv_base::QvVector3>& points,
                                std::vector<int32_t>& directions);
// Whether a path from a data file stays inside the data folder: not
// absolute, no drive, no ".." component.
bool IsDungeonDataPath(const std::string& path);
// Pieces between separators: a separator at the very end adds no piece, two
// adjacent ones add an empty piece.
std::vector<std::string> SplitDungeonCell(const std::string& text, char separator);
