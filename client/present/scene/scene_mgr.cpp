/*
 * Loads scenes, their regions and the regions' NPC placements into nested maps, then answers
 * lookups from them. Init runs the chain: each scene row builds its region map, and each region
 * row reads a common and a locale npc.csv. Failures weigh less the deeper they occur: a bad scene
 * row ends the whole build, a bad region row loses that region, and an NPC row with an unknown
 * type or model is skipped. Lookups that miss return an empty value or null.
 */
#include "scene_mgr.h"

#include "present_log.h"
#include "qv_log.h"
#include "qv_table.h"
#include "res_language.h"
#include "res_loader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

void PresentError(const char* format, const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, text);
}

// Positions the table's title on the first line holding `title`; false when none does.
bool FindTitle(qv_base::QvCsv& table, const char* title) {
    const int32_t line = table.FindLine(title);
    if (line < 0) return false;
    // Rows above the title are thereby ignored, since the loops in this code start at m_iTitleLine
    // + 1.
    table.m_iTitleLine = line;
    return true;
}

// The file's name without folders and extension.
std::string BaseName(const std::string& file) {
    const size_t slash = file.find_last_of("/\\");
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    // Searched only after the folders are cut, so a dot in a folder name does no harm:
    // "scene/city10/city10.scn" gives "city10".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

// Compares without regard to case. The length test keeps b[i] in range, and the casts are needed
// because tolower is undefined for negative char values.
bool SameText(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool CSceneMgr::Init() { return Init(GetCommonDir(), GetLocalDir()); }

// Call Uninit before initialising a filled manager again: the map is not cleared here, so an id
// already present counts as a duplicate and fails the build. After a failure the scenes stored so
// far remain.
bool CSceneMgr::Init(const std::string& commonDir, const std::string& localeDir, SSceneResLookup lookup) {
    m_strCommonDir = commonDir;
    m_strLocaleDir = localeDir;
    m_Lookup = std::move(lookup);
    // Each lookup is defaulted separately, so a caller may replace just one of them.
    if (!m_Lookup.npc) m_Lookup.npc = [](int32_t id) { return GetNpcRes(id); };
    if (!m_Lookup.model) m_Lookup.model = [](int32_t id) { return GetModelRes(id); };
    const bool ok = _BuildSceneInfoMap();
    // PRESENT_CHECK yields its condition as the result and logs the quoted text when that is
    // false.
    return PRESENT_CHECK(ok, "nRetCode", "CSceneMgr::Init");
}

bool CSceneMgr::Uninit() {
    m_mapSceneInfo.clear();
    return true;
}

bool CSceneMgr::_BuildSceneInfoMap() {
    static const char* const op = "CSceneMgr::_BuildSceneInfoMap";
    qv_base::QvCsv table;
    if (!table.Load((m_strCommonDir + "table/scenes.csv").c_str())) return false;
    if (!FindTitle(table, "ID")) return false;
    for (int32_t line = table.m_iTitleLine + 1; line < table.GetLineCount(); ++line) {
        SSceneInfo info;
        info.nId = std::atoi(table.GetCellByName(line, "ID"));
        info.Name = table.GetCellByName(line, "Name");
        info.File = table.GetCellByName(line, "File");
        info.Directory = table.GetCellByName(line, "Directory");
        info.RegionTable = table.GetCellByName(line, "RegionTable");
        // The regions are built before the scene is stored, so a scene whose region table fails
        // never enters the map.
        if (!PRESENT_CHECK(_BuildRegionInfoMap(info), "nRetCode", op)) return false;
        // Copied out first, so the key does not depend on an object that is being moved from.
        const int32_t id = info.nId;
        if (!PRESENT_CHECK(m_mapSceneInfo.emplace(id, std::move(info)).second, "pairRet.second", op)) return false;
    }
    return true;
}

bool CSceneMgr::_BuildRegionInfoMap(SSceneInfo& sceneInfo) {
    sceneInfo.pmapRegionInfo = std::make_shared<RegionInfoMap>();
    const std::string path = m_strCommonDir + sceneInfo.RegionTable;
    qv_base::QvCsv table;
    if (!table.Load(path.c_str(), &GetMessageText, "table")) {
        PresentError("Can not find the region file %s.\r\n", path.c_str());
        // Both failure paths drop the new map again, so a filled pmapRegionInfo means the table
        // was read.
        sceneInfo.pmapRegionInfo.reset();
        return false;
    }
    if (!FindTitle(table, "ID")) {
        sceneInfo.pmapRegionInfo.reset();
        return false;
    }
    // A bad row loses only its region.
    for (int32_t line = table.m_iTitleLine + 1; line < table.GetLineCount(); ++line)
        (void)_AddRegionInfo(sceneInfo, &table, line);
    return true;
}

bool CSceneMgr::_AddRegionInfo(SSceneInfo& sceneInfo, void* tablePtr, int32_t line) {
    static const char* const op = "CSceneMgr::_AddRegionInfo";
    // The parameter is a void pointer in the declaration, so the caller must pass a qv_base::QvCsv
    // whose title line is already set.
    auto& table = *static_cast<qv_base::QvCsv*>(tablePtr);
    if (!PRESENT_CHECK(sceneInfo.pmapRegionInfo != nullptr, "pSceneInfo->pmapRegionInfo", op)) return false;
    auto region = std::make_unique<SRegionInfo>();
    region->nId = std::atoi(table.GetCellByName(line, "ID"));
    // atoi gives 0 for text that is not a number, so such rows are refused together with a literal
    // 0.
    if (!PRESENT_CHECK(region->nId != 0, "pRegionInfo->nId", op)) return false;
    region->Name = table.GetCellByName(line, "Name");
    // Scene and region folders are simply joined: "scene/city1/" and "market/" lead to
    // "scene/city1/market/npc.csv" under both root directories.
    const std::string folder = sceneInfo.Directory + table.GetCellByName(line, "Directory");
    // The common file has to be read before the locale's: _AddNpcInfo keeps the first placement of
    // a type, so the locale can add types but not move common ones.
    if (!PRESENT_CHECK(_AddNpcInfo(region.get(), (m_strCommonDir + folder + "npc.csv").c_str()), "nRetCode", op))
        return false;
    if (!PRESENT_CHECK(_AddNpcInfo(region.get(), (m_strLocaleDir + folder + "npc.csv").c_str()), "nRetCode", op))
        return false;
    const int32_t id = region->nId;
    return PRESENT_CHECK(sceneInfo.pmapRegionInfo->emplace(id, std::move(region)).second, "pairRet.second", op);
}

bool CSceneMgr::_AddNpcInfo(SRegionInfo* regionInfo, const char* fileName) {
    static const char* const op = "CSceneMgr::_AddNpcInfo";
    if (!PRESENT_CHECK(regionInfo != nullptr, "pRegionInfo", op)) return false;
    if (!PRESENT_CHECK(fileName != nullptr, "pcszFileName", op)) return false;
    qv_base::QvCsv table;
    if (!table.Load(fileName)) return true;   // a region may have no NPCs
    // Unlike a missing file, one without a "typeid" title fails, and the caller then drops the
    // whole region.
    if (!FindTitle(table, "typeid")) return false;
    for (int32_t line = table.m_iTitleLine + 1; line < table.GetLineCount(); ++line) {
        SNpc* npc = m_Lookup.npc(std::atoi(table.GetCellByName(line, "typeid")));
        if (npc == nullptr) continue;
        SModel* model = m_Lookup.model(npc->modelId);
        if (model == nullptr) continue;
        scene_mgr::SNpcInfo info;
        info.pNpc = npc;
        info.pModel = model;
        info.nPosX = std::atoi(table.GetCellByName(line, "posx"));
        info.nPosY = std::atoi(table.GetCellByName(line, "posy"));
        // Only the low byte is kept, so 258 becomes 2 and -1 becomes 255.
        info.byDir = uint8_t(std::atoi(table.GetCellByName(line, "dir")));
        regionInfo->mapNpcInfo.emplace(int32_t(npc->id), info);   // the first placement of a type stays
    }
    return true;
}

SSceneInfo CSceneMgr::GetSceneInfo(int32_t sceneId) const {
    auto it = m_mapSceneInfo.find(sceneId);
    // The copy shares the region map, so its regions stay alive even after Uninit.
    return it == m_mapSceneInfo.end() ? SSceneInfo{} : it->second;
}

SSceneInfo CSceneMgr::FindSceneByBlockSetName(const char* name) const {
    // The whole name must match: a part of another scene's file ("city1" in
    // "city10.scn") would give that scene's regions.
    if (name == nullptr || *name == 0) return {};
    for (const auto& [id, info] : m_mapSceneInfo) {
        if (SameText(BaseName(info.File), name) || SameText(info.File, name)) return info;
    }
    return {};
}

// The region returned belongs to the scene's map; do not keep the pointer past Uninit.
const SRegionInfo* CSceneMgr::GetRegionInfo(int32_t sceneId, int32_t regionId) const {
    static const char* const op = "CSceneMgr::GetRegionInfo";
    auto scene = m_mapSceneInfo.find(sceneId);
    if (!PRESENT_CHECK(scene != m_mapSceneInfo.end(), "SceneInfo.nId", op)) return nullptr;
    const RegionInfoMap* regions = scene->second.pmapRegionInfo.get();
    // With no map the iterator is only a placeholder; the next test checks `regions` first, so it
    // is never compared.
    auto it = regions ? regions->find(regionId) : RegionInfoMap::const_iterator{};
    if (regions == nullptr || it == regions->end()) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("Can not find the region %d in the scene %d.\r\n", regionId, sceneId);
        return nullptr;
    }
    return it->second.get();
}

// A miss gives an info with null pNpc and pModel, which callers have to test before use.
scene_mgr::SNpcInfo CSceneMgr::GetNpcInfo(int32_t sceneId, int32_t regionId, int32_t npcTypeId) const {
    static const char* const op = "CSceneMgr::GetNpcInfo";
    const SRegionInfo* region = GetRegionInfo(sceneId, regionId);
    if (!PRESENT_CHECK(region != nullptr, "pRegionInfo", op)) return {};
    auto it = region->mapNpcInfo.find(npcTypeId);
    if (!PRESENT_CHECK(it != region->mapNpcInfo.end(), "it != pRegionInfo->mapNpcInfo.end()", op)) return {};
    return it->second;
}
