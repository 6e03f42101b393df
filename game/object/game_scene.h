#pragma once
// CGameScene: the game-logic side of one map. It loads the map's logical scene
// through the scene engine "Kestrilon", knows its creatures by object id and
// its NPCs by NPC type id, and keeps a grid of 300-unit cells in which each
// creature is linked (through its own fields) into the list of the cell under
// its position. Area queries visit only the rings of cells their radius
// needs, keep at most 50 results in the scene's own array (overwritten by the
// next query) and allocate nothing. Cell changes are raised as
// "cre grid changed"(creature, kind, old cell x, old cell y): kind 1 entered
// the grid, 2 left it, 3 changed cell. Main thread only.
#include "game_object.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CGameCreature;
class KbxScene;
class KbxSceneMgr;

class CGameScene : public CGameObject {
    QV_OBJECT_DECLARE(CGameScene)

public:
    static constexpr int32_t CELL_SIZE = 300;
    static constexpr int32_t BLOCK_SIZE = 5120;
    static constexpr int32_t MAX_QUERY = 50;
    static constexpr int32_t OUTSIDE_CELL = -10;
    // Walk-cell flag bits: the dynamic block doors set, and the mark near it.
    static constexpr uint8_t CELL_BLOCK = 0x80;
    static constexpr uint8_t CELL_MARK = 0x20;
    // Query flags: users, users' pets, NPCs (either bit), everyone.
    enum : int32_t { QUERY_USER = 1, QUERY_PET = 2, QUERY_NPC = 4 | 8, QUERY_ALL = 15 };
    enum : int32_t { GRID_ENTER = 1, GRID_LEAVE = 2, GRID_MOVE = 3 };

    CGameScene();
    ~CGameScene() override;

    // Finds the scene engine; false (logged) without one.
    bool OnCreate(int32_t p1, int32_t p2) override;
    void OnDestroy() override;
    void SerializeFull(qv_base::QvMemPacket* packet, int32_t flags) override;
    void Serialize(qv_base::QvMemPacket*) override {}
    bool Load(qv_base::QvDict*) override { return true; }
    bool Save(qv_base::QvDict*) override { return true; }

    virtual void RemoveCreature(CGameCreature* creature);
    virtual void AddCreature(CGameCreature* creature);
    virtual void UpdateCreatureGrid(CGameCreature* creature);

    // Loads the scene file through the engine and builds the grid.
    [[nodiscard]] bool LoadScene(const char* fileName, int32_t a, int32_t b);
    // Uses scene data made elsewhere (not owned, never handed to the engine)
    // and builds the grid: what tools and tests that make their own scenes use.
    void AttachSceneData(KbxScene* data);
    KbxScene* GetKbxScenePtr() const { return m_pSceneData; }
    void SetSceneEngine(KbxSceneMgr* engine) { m_pSceneEngine = engine; }

    int32_t GetSceneId() const { return m_nSceneId; }
    void SetSceneId(int32_t id) { m_nSceneId = id; }
    const std::string& GetSceneName() const { return m_strSceneName; }

    CGameCreature* FindCreature(int32_t objectId) const;
    CGameCreature* FindNpcByTypeId(int32_t npcId) const;
    int32_t GetCreatureCount() const { return int32_t(m_creatures.size()); }
    // The creatures standing in the scene, by object id.
    const std::unordered_map<int32_t, CGameCreature*>& GetCreatures() const { return m_creatures; }

    // The grid query; results stay in the scene until the next query.
    int32_t QueryGrid(int32_t x, int32_t y, int32_t radius, int32_t max, int32_t flags);
    CGameCreature* const* GetQueryResults() const { return m_aQueryResults; }
    int32_t GetQueryCount() const { return m_nQueryCount; }
    int32_t GetCreaturesAround(int32_t x, int32_t y, CGameCreature** out, int32_t count, int32_t radius,
                               CGameCreature* exclude, int32_t flags);
    int32_t GetCreaturesNear(int32_t x, int32_t y, CGameCreature** out, int32_t count, CGameCreature* exclude,
                             int32_t flags);
    void ListCreaturesAround(int32_t x, int32_t y, std::vector<CGameCreature*>& out, int32_t radius,
                             CGameCreature* exclude, int32_t flags);
    int32_t GatherNeighbourhood(int32_t cellX, int32_t cellY, CGameCreature** out, int32_t count,
                                CGameCreature* exclude) const;
    bool IsInNeighbourhood(int32_t cellX, int32_t cellY, const CGameCreature* creature) const;
    int32_t CollectEntering(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY, CGameCreature** out,
                            int32_t count, CGameCreature* exclude) const;
    int32_t CollectLeaving(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY, CGameCreature** out,
                           int32_t count, CGameCreature* exclude) const;

    // The grid cell of a world position; false outside the bounds (both ends inside).
    bool PosToCell(float x, float y, int32_t* cellX, int32_t* cellY) const;
    int32_t GetGridWidth() const { return m_nGridWidth; }
    int32_t GetGridHeight() const { return m_nGridHeight; }
    int32_t GetMinX() const { return m_nMinX; }
    int32_t GetMaxX() const { return m_nMaxX; }
    int32_t GetMinY() const { return m_nMinY; }
    int32_t GetMaxY() const { return m_nMaxY; }

    // Walk-cell flags of the scene data; false where there is no walk cell.
    bool SetCellBlock(int32_t cellX, int32_t cellY, bool on) { return SetFlag(Cell(cellX, cellY), CELL_BLOCK, on); }
    bool SetCellBlockAt(float x, float y, bool on) { return SetFlag(CellAt(x, y), CELL_BLOCK, on); }
    bool IsCellBlocked(int32_t cellX, int32_t cellY) const { return TestFlag(Cell(cellX, cellY), CELL_BLOCK); }
    bool IsCellBlockedAt(float x, float y) const { return TestFlag(CellAt(x, y), CELL_BLOCK); }
    bool SetCellMark(int32_t cellX, int32_t cellY, bool on) { return SetFlag(Cell(cellX, cellY), CELL_MARK, on); }
    bool SetCellMarkAt(float x, float y, bool on) { return SetFlag(CellAt(x, y), CELL_MARK, on); }
    bool IsCellMarked(int32_t cellX, int32_t cellY) const { return TestFlag(Cell(cellX, cellY), CELL_MARK); }
    bool IsCellMarkedAt(float x, float y) const { return TestFlag(CellAt(x, y), CELL_MARK); }
    bool TestCellFlags(int32_t cellX, int32_t cellY, int32_t mask) const { return TestFlag(Cell(cellX, cellY), mask); }
    bool TestCellFlagsAt(float x, float y, int32_t mask) const { return TestFlag(CellAt(x, y), mask); }

private:
    void BuildGrid();
    CGameCreature*& CellHead(int32_t cellX, int32_t cellY) { return m_cells[size_t(cellY) * m_nGridWidth + cellX]; }
    CGameCreature* CellHead(int32_t cellX, int32_t cellY) const {
        return m_cells[size_t(cellY) * m_nGridWidth + cellX];
    }
    bool InGrid(int32_t cellX, int32_t cellY) const {
        return cellX >= 0 && cellY >= 0 && cellX < m_nGridWidth && cellY < m_nGridHeight;
    }
    void Link(CGameCreature* creature, int32_t cellX, int32_t cellY);
    void Unlink(CGameCreature* creature);
    void QueryCell(int32_t cellX, int32_t cellY, int32_t x, int32_t y, int64_t radius2, int32_t max, int32_t flags);
    int32_t Collect(int32_t fromX, int32_t fromY, int32_t otherX, int32_t otherY, CGameCreature** out,
                    int32_t count, CGameCreature* exclude) const;
    uint8_t* Cell(int32_t cellX, int32_t cellY) const;
    uint8_t* CellAt(float x, float y) const;
    static bool SetFlag(uint8_t* cell, uint8_t bit, bool on);
    static bool TestFlag(const uint8_t* cell, int32_t mask) { return cell && (*cell & mask) != 0; }

    std::unordered_map<int32_t, CGameCreature*> m_creatures;
    std::unordered_map<int32_t, int32_t> m_npcs;
    int32_t m_nSceneId = 0;
    std::string m_strSceneName;
    KbxSceneMgr* m_pSceneEngine = nullptr;
    KbxScene* m_pSceneData = nullptr;
    bool m_bOwnsSceneData = false;
    CGameCreature* m_aQueryResults[MAX_QUERY] = {};
    int32_t m_nQueryCount = 0;
    std::vector<CGameCreature*> m_cells;
    int32_t m_nMinX = 0;
    int32_t m_nMaxX = 0;
    int32_t m_nMinY = 0;
    int32_t m_nMaxY = 0;
    int32_t m_nGridWidth = 0;
    int32_t m_nGridHeight = 0;
};
