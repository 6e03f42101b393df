/*
 * Puts the rectangles of a region table on the area grid and keeps NPC resources loaded for the
 * regions entered last. Init reads the table, fills the grid and looks up the scene id that the
 * precache needs; if a step fails, the manager stays inactive. MoveTo finds the region under a
 * position and passes a newly entered one to _OnMoveToNewRegion, which either moves its cache to
 * the end of the list or loads it through _AddRegionCache.
 */
#include "region_mgr.h"

#include "kbxb_scene.h"
#include "present_actor.h"
#include "present_area_host.h"
#include "present_log.h"
#include "qv_log.h"
#include "res_language.h"
#include "res_model.h"
#include "scene_mgr.h"

#include <algorithm>
#include <cstdio>

bool CRegionMgr::CRegionTable::LoadLine(CResLine& line, SRegion* row, bool) {
    row->ID = line.Int("ID");
    row->Name = line.Text("Name");
    const std::vector<SGameAreaRect> rects = ParseAreaRects(line.Cell("area"));
    row->rects.insert(row->rects.end(), rects.begin(), rects.end());
    // The cell is read in groups of three with a 0 added, so "1 2 3" becomes the point {1, 2, 3,
    // 0}.
    for (const auto& p : SplitAreaCell(line.Cell("pos"), 3)) row->points.push_back({p[0], p[1], p[2], 0});
    return true;
}

CRegionMgr::CRegionMgr(const CSceneMgr& scenes, IPresentActorSystem& actors, IPresentAreaHost& host)
    : m_Scenes(scenes), m_Actors(actors), m_Host(host) {}

CRegionMgr::~CRegionMgr() { Uninit(); }

bool CRegionMgr::Init(const KbxScene* scene, const std::string& commonDir) {
    static const char* const op = "CRegionMgr::Init";
    // Dropping the old state first lets Init be called again for another scene. It also means that
    // a failed Init leaves nothing of the previous scene.
    Uninit();
    m_bInactiveLogged = false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    const char* blockSet = scene->GetBlockSetName();
    if (!PRESENT_CHECK(blockSet != nullptr && *blockSet != 0, "pcszBlockSetName", op)) return false;
    char name[128];
    const int length = snprintf(name, sizeof(name), "reborn_%s", blockSet);
    // snprintf returns the length the whole name would need, so a result of 128 or more means it
    // was cut. "reborn_" takes 7 characters, which leaves 120 for the block set.
    if (!PRESENT_CHECK(length > 0 && size_t(length) < sizeof(name), "nRetCode != -1", op)) return false;
    if (!PRESENT_CHECK(Create(name, scene), "nRetCode", op)) return false;
    // This destroys the rows of the previous table. The grid and the two region pointers refer to
    // such rows, so Uninit must have dropped them before this point.
    m_pRegionTable = std::make_unique<CRegionTable>();
    const std::string file = commonDir + "table/" + name + ".csv";
    if (!PRESENT_CHECK(m_pRegionTable->LoadResTable(file.c_str(), false, &GetMessageText, "table"), "nRetCode", op)) {
        ReleaseGrid();
        return false;
    }
    std::vector<const SRegion*> rows;
    for (const auto& [id, row] : m_pRegionTable->GetRows()) rows.push_back(row.get());
    // Sorting by id keeps the order of the AddRects calls independent of how the table stores its
    // rows.
    std::sort(rows.begin(), rows.end(), [](const SRegion* a, const SRegion* b) { return a->ID < b->ID; });
    for (const SRegion* row : rows) AddRects(row, row->rects);
    BuildGrid();
    m_nSceneId = m_Scenes.FindSceneByBlockSetName(blockSet).nId;
    // Id 0 means that the scene manager has no scene for this block set. Regions could not be
    // cached without it, so the start fails and the finished grid is released again.
    if (!PRESENT_CHECK(m_nSceneId != 0, "m_nSceneId", op)) {
        ReleaseGrid();
        return false;
    }
    m_nActiveFlag = 1;
    return true;
}

void CRegionMgr::Uninit() {
    // The grid goes whether or not the manager became active, so a scene
    // without a region table unloads cleanly.
    m_nActiveFlag = 0;
    while (!m_lstRegionCache.empty()) _DelRegionCache(m_lstRegionCache.begin());
    ReleaseGrid();
    // With both pointers null, the first region entered after the next Init counts as new.
    m_pCurRegion = m_pLastRegion = nullptr;
}

void CRegionMgr::MoveTo(float x, float y) {
    static const char* const op = "CRegionMgr::MoveTo";
    if (m_nActiveFlag == 0) {
        // Once per scene, not on every 30th tick of it.
        if (!m_bInactiveLogged) PresentProcessError("m_nActiveFlag", __LINE__, op);
        m_bInactiveLogged = true;
        return;
    }
    // The grid hands back the row pointer given to AddRects, or null where no region lies.
    const auto* region = static_cast<const SRegion*>(FindArea(x, y));
    if (region == m_pCurRegion) return;
    m_pCurRegion = region;
    if (region == nullptr || region == m_pLastRegion) return;
    // This is set before caching, so a region that fails to load is not tried again until another
    // one has been entered. It also survives spots without a region: going from region 1 to none
    // and back leaves the cache alone.
    m_pLastRegion = region;
    (void)PRESENT_CHECK(_OnMoveToNewRegion(region), "nRetCode", op);
}

bool CRegionMgr::_OnMoveToNewRegion(const SRegion* region) {
    auto it = std::find_if(m_lstRegionCache.begin(), m_lstRegionCache.end(),
                           [&](const SRegionCache& c) { return c.nRegionId == region->ID; });
    if (it != m_lstRegionCache.end()) {
        // The front of the list is the next to go and the end is the newest. Splicing moves the
        // node without touching its handles: entering 2 with 2, 3, 4 cached gives 3, 4, 2.
        m_lstRegionCache.splice(m_lstRegionCache.end(), m_lstRegionCache, it);
        return true;
    }
    // The oldest cache is released before the new one is loaded, so no more than three are held at
    // once. It is gone even if the load then fails.
    if (m_lstRegionCache.size() >= MAX_REGION_CACHE) _DelRegionCache(m_lstRegionCache.begin());
    return PRESENT_CHECK(_AddRegionCache(region->ID), "nRetCode", "CRegionMgr::_OnMoveToNewRegion");
}

bool CRegionMgr::_AddRegionCache(int32_t regionId) {
    static const char* const op = "CRegionMgr::_AddRegionCache";
    const uint32_t start = m_Host.NowMs();
    if (!PRESENT_CHECK(regionId != 0, "nRegionId", op)) return false;
    const SRegionInfo* info = m_Scenes.GetRegionInfo(m_nSceneId, regionId);
    if (!PRESENT_CHECK(info != nullptr, "pRegionInfo", op)) return false;
    // The checks above come before the first load, so a false return leaves no handle behind.
    SRegionCache cache;
    cache.nRegionId = regionId;
    cache.entries.reserve(info->mapNpcInfo.size());
    auto load = [&](int32_t kind, const std::string& name) -> uint32_t {
        return name.empty() ? 0 : m_Actors.LoadByName(kind, name.c_str());
    };
    for (const auto& [type, npc] : info->mapNpcInfo) {
        const SModel* model = npc.pModel;
        if (model == nullptr) continue;
        // Entries share nothing: two NPCs with the same model each load it, and each entry
        // releases its own handles later.
        SCacheEntry entry;
        entry.dwAct = load(IPresentActorSystem::DATA_ACTOR, model->act);
        entry.dwSkin = load(IPresentActorSystem::DATA_SKIN, model->replaceSkin);
        entry.dwMat = load(IPresentActorSystem::DATA_MATERIAL, model->replaceMat);
        entry.dwDeadModel = load(IPresentActorSystem::DATA_ACTOR, model->deadModel);
        entry.dwHeadIcon = model->headIcon.empty() ? 0 : m_Host.LoadHeadIcon(model->headIcon.c_str());
        cache.entries.push_back(entry);
    }
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("One precache costs %d milliseconds.\r\n", int32_t(m_Host.NowMs() - start));
    m_lstRegionCache.push_back(std::move(cache));
    return true;
}

// Gives back the nonzero handles, then erases the node. The iterator is invalid afterwards, so
// Uninit calls begin() afresh on each pass.
void CRegionMgr::_DelRegionCache(std::list<SRegionCache>::iterator cache) {
    for (const SCacheEntry& entry : cache->entries) {
        for (uint32_t handle : {entry.dwAct, entry.dwSkin, entry.dwMat, entry.dwDeadModel})
            if (handle != 0) m_Actors.ReleaseData(handle);
        if (entry.dwHeadIcon != 0) m_Host.ReleaseHeadIcon(entry.dwHeadIcon);
    }
    m_lstRegionCache.erase(cache);
}

std::vector<int32_t> CRegionMgr::GetCachedRegionIds() const {
    std::vector<int32_t> ids;
    for (const SRegionCache& c : m_lstRegionCache) ids.push_back(c.nRegionId);
    return ids;
}
