#pragma once
// CRegionMgr: the regions of the current scene ("table/reborn_" + block set +
// ".csv") on the game-area grid, and the precache of the NPC models of the
// three regions the player entered last: walking into a region loads the
// act, skin, material and death model of every NPC placed there (from the
// scene information) and its head icon; the least recently entered of four
// goes. MoveTo runs every 30th scene tick. An inactive manager (no table, no
// block set, no scene information) says so once. Main thread only.
#include "game_area.h"
#include "res_table.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CSceneMgr;
class IPresentActorSystem;
class IPresentAreaHost;

class CRegionMgr : public CGameArea {
public:
    static constexpr size_t MAX_REGION_CACHE = 3;

    struct SRegion {
        int32_t ID = 0;
        std::string Name;
        std::vector<SGameAreaRect> rects;
        std::vector<std::array<int32_t, 4>> points;   // "pos": x, y, z, 0
    };
    class CRegionTable final : public CGameResTable<SRegion> {
    public:
        bool LoadLine(CResLine& line, SRegion* row, bool overlay) override;
    };

    // What one NPC placement holds loaded: four data handles of the actor
    // system (0 when the name is empty or fails) and the head icon.
    struct SCacheEntry {
        uint32_t dwAct = 0;
        uint32_t dwSkin = 0;
        uint32_t dwMat = 0;
        uint32_t dwDeadModel = 0;
        uint32_t dwHeadIcon = 0;
    };
    struct SRegionCache {
        int32_t nRegionId = 0;
        std::vector<SCacheEntry> entries;
    };

    // All three outlive the manager.
    CRegionMgr(const CSceneMgr& scenes, IPresentActorSystem& actors, IPresentAreaHost& host);
    ~CRegionMgr() override;

    // Loads commonDir + "table/reborn_" + the scene's block set + ".csv".
    [[nodiscard]] bool Init(const KbxScene* scene, const std::string& commonDir);
    void MoveTo(float x, float y);
    // Releases the caches and the grid, active or not.
    void Uninit();

    bool IsActive() const { return m_nActiveFlag != 0; }
    int32_t GetSceneId() const { return m_nSceneId; }
    const SRegion* GetCurRegion() const { return m_pCurRegion; }
    // Region ids of the caches, least recently entered first.
    std::vector<int32_t> GetCachedRegionIds() const;
    const std::list<SRegionCache>& GetCaches() const { return m_lstRegionCache; }

private:
    bool _OnMoveToNewRegion(const SRegion* region);
    bool _AddRegionCache(int32_t regionId);
    void _DelRegionCache(std::list<SRegionCache>::iterator cache);

    const CSceneMgr& m_Scenes;
    IPresentActorSystem& m_Actors;
    IPresentAreaHost& m_Host;
    int32_t m_nActiveFlag = 0;
    int32_t m_nSceneId = 0;
    std::unique_ptr<CRegionTable> m_pRegionTable = std::make_unique<CRegionTable>();
    const SRegion* m_pLastRegion = nullptr;
    const SRegion* m_pCurRegion = nullptr;
    std::list<SRegionCache> m_lstRegionCache;
    bool m_bInactiveLogged = false;
};
