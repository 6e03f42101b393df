/*
 * Loads a scene's PK rectangles from its table into the inherited area grid and turns a position
 * into a PK value. Init clears the old grid, reads the rows, then creates, fills and builds the
 * new grid. The grid is filled with pointers to the table's rows, which FindArea gives back, so
 * the table has to live as long as the grid. Both lookups first test m_bLoaded.
 */
#include "pk_area_mgr.h"

#include "game_user.h"
#include "gs_war.h"
#include "kbxb_scene.h"
#include "res_language.h"

#include <algorithm>

bool CPkAreaMgr::s_bPkEnable = true;

bool CPkAreaMgr::CPkAreaTable::LoadLine(CResLine& line, SPkArea* row, bool) {
    row->ID = line.Int("ID");
    row->PkAttrib = line.Int("PkAttrib");
    const std::vector<SGameAreaRect> rects = ParseAreaRects(line.Cell("Area"));
    row->rects.insert(row->rects.end(), rects.begin(), rects.end());
    return true;
}

CPkAreaMgr::~CPkAreaMgr() { Shutdown(); }

bool CPkAreaMgr::Init(const KbxScene* scene, const std::string& commonDir) {
    // Empties the grid before m_pTable is replaced below, since its areas point into the old
    // table's rows.
    Shutdown();
    if (scene == nullptr) return false;
    m_pTable = std::make_unique<CPkAreaTable>();
    const std::string file = commonDir + "table/area_pk_" + scene->GetBlockSetName() + ".csv";
    if (!m_pTable->LoadResTable(file.c_str(), false, &GetMessageText, "table")) return false;
    if (!Create("PkArea", scene)) return false;
    m_bLoaded = true;
    // Sorted by ID, so the grid is filled in the same order whatever order the row map has.
    std::vector<const SPkArea*> rows;
    for (const auto& [id, row] : m_pTable->GetRows()) rows.push_back(row.get());
    std::sort(rows.begin(), rows.end(), [](const SPkArea* a, const SPkArea* b) { return a->ID < b->ID; });
    for (const SPkArea* row : rows) AddRects(row, row->rects);
    BuildGrid();
    return true;
}

void CPkAreaMgr::Shutdown() {
    ReleaseGrid();
    m_bLoaded = false;
}

void CPkAreaMgr::UpdatePkAttrib(CGameCreature* creature, float x, float y) const {
    if (!m_bLoaded || creature == nullptr || !creature->IsUser()) return;
    auto* user = static_cast<CGameUser*>(creature);
    CGameSystemWar* war = GetWarSystem();
    const bool warArea = war != nullptr && war->IsInWarTimeArea(user);
    // War areas lift only the switched-off setting; the dungeon and territory test below still
    // applies to them.
    if (!s_bPkEnable && !user->IsInEctype() && !warArea) {
        user->SetPkAttrib(1);
        return;
    }
    if (user->IsInEctype() || user->GetGuildTerr() != 0) {
        user->SetPkAttrib(1);
        return;
    }
    const auto* area = static_cast<const SPkArea*>(FindArea(x, y));
    user->SetPkAttrib(area != nullptr ? area->PkAttrib : 0);
}

int32_t CPkAreaMgr::GetAreaPkAttrib(float x, float y) const {
    if (!m_bLoaded) return 0;
    const auto* area = static_cast<const SPkArea*>(FindArea(x, y));
    return area != nullptr ? area->PkAttrib : 0;
}
