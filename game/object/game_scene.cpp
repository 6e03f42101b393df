/*
 * Tracks the creatures of one map by id, NPC type and grid cell, and answers area questions from
 * those records. LoadScene or AttachSceneData supplies the scene data, from which BuildGrid sizes
 * the cell array; until then the array is empty, PosToCell fails and a new creature counts as
 * outside. AddCreature, UpdateCreatureGrid and RemoveCreature keep the cell lists in step with
 * positions, and QueryGrid and the neighbourhood methods walk those lists. OnDestroy has to run
 * before the destructor when the engine made the data.
 */
#include "game_scene.h"

#include "game_creature.h"
#include "game_event.h"
#include "game_world.h"
#include "kbxb_scene.h"
#include "qv_base.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QV_EVENT_MAP_NONE(CGameScene);
QV_OBJECT_IMPLEMENT(CGameScene, CGameObject, 1003);

namespace {
// Raised after the cell lists and the creature's cell fields are up to date, so a handler reads
// the new cell from the creature and the old one from the arguments.
CGameEvent g_evGridChanged{g_evcre_grid_changed};

void LogError(const char* text, const char* arg) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(text, arg);
}

// The first matching kind decides. A creature that is neither NPC, user nor user pet passes
// whatever the flags are, even 0.
bool Accepts(const CGameCreature* creature, int32_t flags) {
    if (flags == CGameScene::QUERY_ALL) return true;
    if (creature->IsNpc()) return (flags & CGameScene::QUERY_NPC) != 0;
    if (creature->IsUser()) return (flags & CGameScene::QUERY_USER) != 0;
    if (creature->IsUserPet()) return (flags & CGameScene::QUERY_PET) != 0;
    return true;
}
}  // namespace

CGameScene::CGameScene() = default;

CGameScene::~CGameScene() {
    // Data made by the engine goes back to it in OnDestroy; attached data is not ours.
    QV_ASSERT(m_pSceneData == nullptr || !m_bOwnsSceneData);
}

bool CGameScene::OnCreate(int32_t p1, int32_t p2) {
    CGameObject::OnCreate(p1, p2);
    // An engine set beforehand through SetSceneEngine is kept. Otherwise an engine of this name
    // but another type becomes null in the cast and fails like a missing one.
    if (!m_pSceneEngine) {
        qv_base::QvBase* base = qv_base::QvBase::GetInstance();
        m_pSceneEngine = base ? dynamic_cast<KbxSceneMgr*>(base->FindEngine("Kestrilon")) : nullptr;
    }
    if (!m_pSceneEngine) {
        LogError("%s\n", "\xC3\xBB\xD3\xD0\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xA1\xBE\xB0\xD2\xFD\xC7\xE6");
        return false;
    }
    return true;
}

void CGameScene::OnDestroy() {
    m_npcs.clear();
    // Works on a copy because a creature that leaves is erased from m_creatures, which would break
    // a loop over the map itself.
    std::vector<CGameCreature*> creatures;
    creatures.reserve(m_creatures.size());
    for (const auto& [id, creature] : m_creatures) creatures.push_back(creature);
    CGameWorld* world = GetWorld();
    for (CGameCreature* creature : creatures) {
        if (world && world->FindObject(creature->GetId()) == creature) {
            world->DestroyObject(creature, true);
        } else {
            creature->LeaveScene();
        }
    }
    if (m_pSceneData && m_bOwnsSceneData) {
        QV_ASSERT(m_pSceneEngine != nullptr);
        m_pSceneEngine->DeleteScene(m_pSceneData);
    }
    m_pSceneData = nullptr;
    m_bOwnsSceneData = false;
}

// Serves both writing and reading, as the packet decides the direction. The order, id before name,
// is the data format.
void CGameScene::SerializeFull(qv_base::QvMemPacket* packet, int32_t) {
    packet->Serialize(m_nSceneId);
    packet->SerializeString(m_strSceneName);
}

bool CGameScene::LoadScene(const char* fileName, int32_t a, int32_t b) {
    QV_ASSERT(m_pSceneEngine != nullptr);
    QV_ASSERT(fileName != nullptr);
    QV_ASSERT(m_pSceneData == nullptr);
    KbxScene* data = m_pSceneEngine->LoadScene(fileName, a != 0, b != 0);
    if (!data) {
        LogError("\xB2\xBB\xC4\xDC\xB4\xF2\xBF\xAA\xB3\xA1\xBE\xB0\xCE\xC4\xBC\xFE[%s]\n", fileName);
        return false;
    }
    m_pSceneData = data;
    m_bOwnsSceneData = true;
    m_strSceneName = fileName;
    BuildGrid();
    return true;
}

void CGameScene::AttachSceneData(KbxScene* data) {
    QV_ASSERT(m_pSceneData == nullptr);
    m_pSceneData = data;
    m_bOwnsSceneData = false;
    BuildGrid();
}

// Bounds are world units measured from the origin block: 3 blocks with origin 1 run from -5120 to
// 10240. 15360 / 300 gives 51, and one more cell takes the remainder and the upper edge, so the
// width is 52. The list heads are reset without relinking creatures, so the grid has to be built
// before creatures are linked.
void CGameScene::BuildGrid() {
    const int32_t blocksX = m_pSceneData ? m_pSceneData->GetWidth() : 0;
    const int32_t blocksY = m_pSceneData ? m_pSceneData->GetHeight() : 0;
    const int32_t originX = m_pSceneData ? m_pSceneData->GetOriginX() : 0;
    const int32_t originY = m_pSceneData ? m_pSceneData->GetOriginY() : 0;
    m_nMinX = -originX * BLOCK_SIZE;
    m_nMaxX = (blocksX - originX) * BLOCK_SIZE;
    m_nMinY = -originY * BLOCK_SIZE;
    m_nMaxY = (blocksY - originY) * BLOCK_SIZE;
    m_nGridWidth = (m_nMaxX - m_nMinX) / CELL_SIZE + 1;
    m_nGridHeight = (m_nMaxY - m_nMinY) / CELL_SIZE + 1;
    m_cells.assign(size_t(m_nGridWidth) * size_t(m_nGridHeight), nullptr);
}

bool CGameScene::PosToCell(float x, float y, int32_t* cellX, int32_t* cellY) const {
    if (m_cells.empty() || !std::isfinite(x) || !std::isfinite(y)) return false;
    // Truncation of positions far outside the int range is kept inside it.
    const float fx = std::clamp(x, -2.0e9f, 2.0e9f), fy = std::clamp(y, -2.0e9f, 2.0e9f);
    // The conversion drops the fraction toward zero, so with a minimum of 0 a position of -0.5
    // still counts as inside.
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    if (ix < m_nMinX || ix > m_nMaxX || iy < m_nMinY || iy > m_nMaxY) return false;
    *cellX = (ix - m_nMinX) / CELL_SIZE;
    *cellY = (iy - m_nMinY) / CELL_SIZE;
    return true;
}

// New entries become the head, so a walk meets the latest linked first. The creature must be in no
// list and the cell inside the grid; neither is checked here.
void CGameScene::Link(CGameCreature* creature, int32_t cellX, int32_t cellY) {
    CGameCreature*& head = CellHead(cellX, cellY);
    creature->m_pCellPrev = nullptr;
    creature->m_pCellNext = head;
    if (head) head->m_pCellPrev = creature;
    head = creature;
    creature->m_nCellX = cellX;
    creature->m_nCellY = cellY;
}

// A negative cell means the creature is in no list. The cell fields stay as they were, so the
// caller must follow with Link or set m_nCellX to OUTSIDE_CELL.
void CGameScene::Unlink(CGameCreature* creature) {
    if (creature->m_nCellX < 0 || creature->m_nCellY < 0) return;
    if (creature->m_pCellPrev) {
        creature->m_pCellPrev->m_pCellNext = creature->m_pCellNext;
    } else if (InGrid(creature->m_nCellX, creature->m_nCellY) &&
               CellHead(creature->m_nCellX, creature->m_nCellY) == creature) {
        CellHead(creature->m_nCellX, creature->m_nCellY) = creature->m_pCellNext;
    }
    if (creature->m_pCellNext) creature->m_pCellNext->m_pCellPrev = creature->m_pCellPrev;
    creature->m_pCellNext = creature->m_pCellPrev = nullptr;
}

void CGameScene::AddCreature(CGameCreature* creature) {
    // A second NPC of the same type takes over the entry, so lookups by type find the newest.
    if (creature->IsNpc()) m_npcs[creature->GetNpcId()] = creature->GetId();
    m_creatures[creature->GetId()] = creature;
    const qv_base::QvVector3& pos = creature->GetPos();
    int32_t cellX = 0, cellY = 0;
    creature->m_pCellNext = creature->m_pCellPrev = nullptr;
    if (PosToCell(pos.x, pos.y, &cellX, &cellY)) {
        Link(creature, cellX, cellY);
    } else {
        // Marks x alone; m_nCellY keeps its former value, so a test for being outside has to look
        // at x.
        creature->m_nCellX = OUTSIDE_CELL;
    }
    g_evGridChanged.Raise(creature, int32_t(GRID_ENTER), int32_t(OUTSIDE_CELL), int32_t(OUTSIDE_CELL));
}

void CGameScene::RemoveCreature(CGameCreature* creature) {
    if (creature->IsNpc()) {
        // Only the entry that names this NPC goes: a newer NPC of the type keeps its entry.
        auto found = m_npcs.find(creature->GetNpcId());
        if (found != m_npcs.end() && found->second == creature->GetId()) m_npcs.erase(found);
    }
    m_creatures.erase(creature->GetId());
    const int32_t oldX = creature->m_nCellX, oldY = creature->m_nCellY;
    Unlink(creature);
    creature->m_nCellX = OUTSIDE_CELL;
    g_evGridChanged.Raise(creature, int32_t(GRID_LEAVE), oldX, oldY);
}

// Coming in from outside is announced as GRID_MOVE with old x -10, since GRID_ENTER belongs to
// AddCreature. Stepping out raises GRID_LEAVE, yet the creature stays in m_creatures.
void CGameScene::UpdateCreatureGrid(CGameCreature* creature) {
    const qv_base::QvVector3& pos = creature->GetPos();
    const int32_t oldX = creature->m_nCellX, oldY = creature->m_nCellY;
    int32_t cellX = 0, cellY = 0;
    if (PosToCell(pos.x, pos.y, &cellX, &cellY)) {
        if (cellX == oldX && cellY == oldY) return;
        Unlink(creature);
        Link(creature, cellX, cellY);
        g_evGridChanged.Raise(creature, int32_t(GRID_MOVE), oldX, oldY);
        return;
    }
    if (oldX == OUTSIDE_CELL) return;   // still outside: nothing changed
    Unlink(creature);
    creature->m_nCellX = OUTSIDE_CELL;
    g_evGridChanged.Raise(creature, int32_t(GRID_LEAVE), oldX, oldY);
}

CGameCreature* CGameScene::FindCreature(int32_t objectId) const {
    auto found = m_creatures.find(objectId);
    return found == m_creatures.end() ? nullptr : found->second;
}

// The map holds an object id, not a pointer, and each call resolves it anew, through the world if
// there is one and else through m_creatures.
CGameCreature* CGameScene::FindNpcByTypeId(int32_t npcId) const {
    auto found = m_npcs.find(npcId);
    if (found == m_npcs.end()) return nullptr;
    CGameWorld* world = GetWorld();
    CGameCreature* creature = world ? world->FindCreature(found->second) : FindCreature(found->second);
    return creature && creature->IsNpc() ? creature : nullptr;
}

// The radius is exclusive: at radius 100 a distance of 100 fails and 99 passes. Doubles hold the
// squares, which would overflow 32-bit integers from a distance of 46341 on.
void CGameScene::QueryCell(int32_t cellX, int32_t cellY, int32_t x, int32_t y, int64_t radius2, int32_t max,
                           int32_t flags) {
    for (CGameCreature* c = CellHead(cellX, cellY); c && m_nQueryCount < max; c = c->m_pCellNext) {
        const qv_base::QvVector3& pos = c->GetPos();
        const double dx = double(pos.x) - x, dy = double(pos.y) - y;
        if (dx * dx + dy * dy >= double(radius2)) continue;
        if (Accepts(c, flags)) m_aQueryResults[m_nQueryCount++] = c;
    }
}

// Rings are searched from the centre outward, but results are not sorted by distance. A centre
// outside the grid finds nothing, even if the circle reaches in. RemoveCreature does not clear the
// results, so use them before creatures leave.
int32_t CGameScene::QueryGrid(int32_t x, int32_t y, int32_t radius, int32_t max, int32_t flags) {
    m_nQueryCount = 0;
    max = std::min(max, MAX_QUERY);
    int32_t cx = 0, cy = 0;
    if (max <= 0 || !PosToCell(float(x), float(y), &cx, &cy)) return 0;
    const int64_t radius2 = int64_t(radius) * radius;
    QueryCell(cx, cy, x, y, radius2, max, flags);
    // A radius beyond the grid visits no more cells than the grid has.
    const int32_t rings = std::min<int64_t>(std::max(0, radius) / CELL_SIZE + 1,
                                            std::max(m_nGridWidth, m_nGridHeight));
    // The extra ring covers a centre close to its cell's edge: radius 299 searches ring 1, radius
    // 300 rings 1 and 2.
    for (int32_t i = 1; i <= rings && m_nQueryCount < max; ++i) {
        // The two rows include the corners and the columns below leave them out, so no cell is
        // visited twice. Ring 1 around (10, 10) is columns 9 to 11 of rows 9 and 11, then row 10
        // of columns 9 and 11.
        for (int32_t row : {cy - i, cy + i}) {
            if (row < 0 || row >= m_nGridHeight) continue;
            for (int32_t col = std::max(0, cx - i); col <= std::min(m_nGridWidth - 1, cx + i); ++col)
                QueryCell(col, row, x, y, radius2, max, flags);
        }
        for (int32_t col : {cx - i, cx + i}) {
            if (col < 0 || col >= m_nGridWidth) continue;
            for (int32_t row = std::max(0, cy - i + 1); row <= std::min(m_nGridHeight - 1, cy + i - 1); ++row)
                QueryCell(col, row, x, y, radius2, max, flags);
        }
    }
    return m_nQueryCount;
}

// Looks at the first count results, so an excluded creature among them uses up a place: count 5
// then returns 4. The room in out must be count pointers.
int32_t CGameScene::GetCreaturesAround(int32_t x, int32_t y, CGameCreature** out, int32_t count, int32_t radius,
                                       CGameCreature* exclude, int32_t flags) {
    const int32_t found = QueryGrid(x, y, radius, MAX_QUERY, flags);
    int32_t copied = 0;
    for (int32_t i = 0; i < std::min(count, found); ++i) {
        if (m_aQueryResults[i] != exclude) out[copied++] = m_aQueryResults[i];
    }
    return copied;
}

int32_t CGameScene::GetCreaturesNear(int32_t x, int32_t y, CGameCreature** out, int32_t count,
                                     CGameCreature* exclude, int32_t flags) {
    return GetCreaturesAround(x, y, out, count, CELL_SIZE, exclude, flags);
}

// Appends to out without clearing it, at most 50 per call.
void CGameScene::ListCreaturesAround(int32_t x, int32_t y, std::vector<CGameCreature*>& out, int32_t radius,
                                     CGameCreature* exclude, int32_t flags) {
    const int32_t found = QueryGrid(x, y, radius, MAX_QUERY, flags);
    for (int32_t i = 0; i < found; ++i) {
        if (m_aQueryResults[i] != exclude) out.push_back(m_aQueryResults[i]);
    }
}

// Takes the 3 x 3 cells around the given one without testing distance or kind, and leaves the
// query results alone. A return equal to count may mean that more were there.
int32_t CGameScene::GatherNeighbourhood(int32_t cellX, int32_t cellY, CGameCreature** out, int32_t count,
                                        CGameCreature* exclude) const {
    int32_t n = 0;
    for (int32_t row = cellY - 1; row <= cellY + 1; ++row) {
        for (int32_t col = cellX - 1; col <= cellX + 1; ++col) {
            if (!InGrid(col, row)) continue;
            for (CGameCreature* c = CellHead(col, row); c; c = c->m_pCellNext) {
                if (n >= count) return n;
                if (c != exclude) out[n++] = c;
            }
        }
    }
    return n;
}

// Without the sign tests a creature outside, at cell x -10, could pass as the neighbour of another
// outside position.
bool CGameScene::IsInNeighbourhood(int32_t cellX, int32_t cellY, const CGameCreature* creature) const {
    return creature && creature->m_nCellX >= 0 && creature->m_nCellY >= 0 &&
           std::abs(creature->m_nCellX - cellX) <= 1 && std::abs(creature->m_nCellY - cellY) <= 1;
}

// Walks the 3 x 3 cells around the first cell and skips those that also surround the other. For a
// step from column 5 to 6 along a row, entering yields column 7 and leaving column 4. When the
// other x is -10, no grid column is within 1 of it, so nothing is skipped, whatever y was left
// over.
int32_t CGameScene::Collect(int32_t fromX, int32_t fromY, int32_t otherX, int32_t otherY, CGameCreature** out,
                            int32_t count, CGameCreature* exclude) const {
    int32_t n = 0;
    for (int32_t row = fromY - 1; row <= fromY + 1; ++row) {
        for (int32_t col = fromX - 1; col <= fromX + 1; ++col) {
            if (!InGrid(col, row)) continue;
            if (std::abs(col - otherX) <= 1 && std::abs(row - otherY) <= 1) continue;
            for (CGameCreature* c = CellHead(col, row); c; c = c->m_pCellNext) {
                if (n >= count) return n;
                if (c != exclude) out[n++] = c;
            }
        }
    }
    return n;
}

int32_t CGameScene::CollectEntering(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY, CGameCreature** out,
                                    int32_t count, CGameCreature* exclude) const {
    return Collect(newX, newY, oldX, oldY, out, count, exclude);
}

int32_t CGameScene::CollectLeaving(int32_t newX, int32_t newY, int32_t oldX, int32_t oldY, CGameCreature** out,
                                   int32_t count, CGameCreature* exclude) const {
    return Collect(oldX, oldY, newX, newY, out, count, exclude);
}

// These are walk cells of the scene data, not the 300-unit cells of the creature grid, so
// coordinates from PosToCell do not fit here.
uint8_t* CGameScene::Cell(int32_t cellX, int32_t cellY) const {
    return m_pSceneData ? m_pSceneData->GetCell(cellX, cellY) : nullptr;
}

uint8_t* CGameScene::CellAt(float x, float y) const { return m_pSceneData ? m_pSceneData->GetCellAt(x, y) : nullptr; }

// True means that the cell exists, not that its value changed.
bool CGameScene::SetFlag(uint8_t* cell, uint8_t bit, bool on) {
    if (!cell) return false;
    *cell = on ? uint8_t(*cell | bit) : uint8_t(*cell & ~bit);
    return true;
}
