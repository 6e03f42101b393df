#pragma once
// CSceneMgr: what the presentation knows of every scene of the game, read once
// at start-up: "table/scenes.csv", the region table of each scene and the one
// or two "npc.csv" of each region (the common one first, then the locale's),
// whose placements point at the rows of the NPC and model tables. Those rows
// belong to the resource tables, which must outlive the manager's content.
// Read-only after Init; Uninit empties it. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct SNpc;
struct SModel;

// The game's NPC module has a global SNpcInfo of its own (a pet's state) and
// both are linked into the client: this one lives in a namespace so the two
// never share a mangled name (one definition rule).
namespace scene_mgr {
struct SNpcInfo {
    SNpc* pNpc = nullptr;
    SModel* pModel = nullptr;
    int32_t nPosX = 0;
    int32_t nPosY = 0;
    uint8_t byDir = 0;
};
}  // namespace scene_mgr

struct SRegionInfo {
    int32_t nId = 0;
    std::string Name;
    std::map<int32_t, scene_mgr::SNpcInfo> mapNpcInfo;   // by NPC type id; the first placement of a type
};

using RegionInfoMap = std::map<int32_t, std::unique_ptr<SRegionInfo>>;

struct SSceneInfo {
    int32_t nId = 0;
    std::string Name;
    std::string File;
    std::string Directory;
    std::string RegionTable;
    // The scene's regions; shared by the copies GetSceneInfo hands out, owned
    // with the manager's entry. Null only while being built.
    std::shared_ptr<RegionInfoMap> pmapRegionInfo;
};

// Where the manager finds the rows an "npc.csv" names (the resource tables by
// default; tests give their own).
struct SSceneResLookup {
    std::function<SNpc*(int32_t)> npc;
    std::function<SModel*(int32_t)> model;
};

class CSceneMgr {
public:
    CSceneMgr() = default;
    CSceneMgr(const CSceneMgr&) = delete;
    CSceneMgr& operator=(const CSceneMgr&) = delete;

    // From the resource tables' common and locale directories.
    [[nodiscard]] bool Init();
    // Directories end with a separator; file names are appended as they are.
    [[nodiscard]] bool Init(const std::string& commonDir, const std::string& localeDir,
                            SSceneResLookup lookup = {});
    bool Uninit();

    // An empty info (nId 0) when no scene has the id.
    SSceneInfo GetSceneInfo(int32_t sceneId) const;
    // The first scene, by ascending id, whose file's base name (without
    // folder and extension) is the block-set name, or whose whole file is.
    SSceneInfo FindSceneByBlockSetName(const char* name) const;
    const SRegionInfo* GetRegionInfo(int32_t sceneId, int32_t regionId) const;
    scene_mgr::SNpcInfo GetNpcInfo(int32_t sceneId, int32_t regionId, int32_t npcTypeId) const;
    size_t GetSceneCount() const { return m_mapSceneInfo.size(); }

private:
    bool _BuildSceneInfoMap();
    bool _BuildRegionInfoMap(SSceneInfo& sceneInfo);
    bool _AddRegionInfo(SSceneInfo& sceneInfo, void* table, int32_t line);
    bool _AddNpcInfo(SRegionInfo* regionInfo, const char* fileName);

    std::map<int32_t, SSceneInfo> m_mapSceneInfo;
    std::string m_strCommonDir;
    std::string m_strLocaleDir;
    SSceneResLookup m_Lookup;
};
