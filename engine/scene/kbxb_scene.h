#pragma once
// The logical scene and the scene manager service. KbxScene is a grid of
// 5120-unit blocks, each with 256 x 256 walk-cell flag bytes; it answers the
// coordinate conversions, cell queries and line tests that game logic and path
// finding use, and embeds the grid path finder. KbxSceneMgr is the engine
// service "Kestrilon" that creates, tracks and deletes scenes and owns the
// module's logger "Scene". Positions convert to cells by truncation toward
// zero. Nothing here draws; the renderable scene derives from KbxScene.
// Main thread only.
#include "kbxb_block.h"
#include "kbxb_path_find.h"
#include "kbxb_scene_types.h"
#include "qv_engine.h"
#include "qv_object.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv_base {
class QvLog;
}

class KbxSceneMgr;
class KbxSceneDoc;

// The scene module's logger; null before KbxSceneMgr::Init and after Shutdown.
qv_base::QvLog* KbxSceneLog();
// Error and warning lines on the scene logger (nothing without one).
[[gnu::format(printf, 1, 2)]] void KbxSceneError(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void KbxSceneWarn(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void KbxSceneInfo(const char* format, ...);

// Intrusive link of a scene in its manager's list; a lone link points to itself.
struct KbxSceneLink {
    KbxSceneLink* m_pHead = this;
    KbxSceneLink* m_pNext = this;
    KbxSceneLink* m_pPrev = this;
    KbxScene* m_pOwner = nullptr;

    bool IsLinked() const { return m_pNext != this; }
    // Unlinks this link, then inserts it before `before` in that link's list.
    void InsertBefore(KbxSceneLink* before);
    void Unlink();
};

class KbxScene : public qv_base::QvObject {
    QV_OBJECT_DECLARE(KbxScene)

public:
    KbxScene();
    // Expects Release first (reported when missing).
    ~KbxScene() override;

    [[nodiscard]] virtual bool Create(int32_t kind);
    virtual void OnBlockAttached(KbxBlock* /*block*/) {}
    virtual void Clear(KbxBlock* /*block*/) {}
    [[nodiscard]] virtual bool Init() { return true; }
    virtual void Shutdown() {}
    // A new document that reads and writes this scene's file; the caller
    // deletes it after one load or save.
    virtual KbxSceneDoc* CreateSceneDoc();
    // A new block attached to this scene and the record; null when attaching fails.
    virtual KbxBlock* CreateBlock(KbxBlockMap* record);
    virtual void Hook() {}
    virtual void OnSceneLoaded() {}

    [[nodiscard]] bool Attach(KbxSceneMgr* manager);
    void Release();
    [[nodiscard]] bool LoadScene(const char* fileName, bool loadBase, bool loadDetail);
    [[nodiscard]] bool SaveScene(const char* fileName);

    // Builds the grid of block-map records (what the scene file reader does).
    // False, logged, for a grid side outside 1..1024 or an origin outside the grid.
    [[nodiscard]] bool AllocBlockMaps(int32_t width, int32_t height, int32_t originX, int32_t originY);
    // Directory, block-set name (lower-cased title of at most 8 characters)
    // and file name; blocks are renamed when the set name changes. A title
    // longer than 8 characters, or a file name over 19, is refused with a log
    // line and changes nothing.
    bool SetFileName(const char* path);
    const char* GetFileName() const { return m_szFileName; }
    const char* GetBlockSetName() const { return m_szBlockSetName; }
    const std::string& GetDirectory() const { return m_strDirectory; }

    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    int32_t GetOriginX() const { return m_iOriginX; }
    int32_t GetOriginY() const { return m_iOriginY; }
    KbxSceneMgr* GetManager() const { return m_pManager; }
    KbxPathFind& GetPathFind() { return m_pathFind; }
    KbxSceneLink& GetLink() { return m_link; }

    // Block grid.
    KbxBlockMap* GetBlockMap(int32_t x, int32_t y) const;
    KbxBlockMap* GetBlockMapByIndex(int32_t column, int32_t row) const;
    KbxBlock* GetBlockByIndex(int32_t column, int32_t row) const;
    KbxBlock* GetBlockByCoord(int32_t x, int32_t y) const;
    KbxBlock* GetBlock(int32_t tileX, int32_t tileY, int32_t* column = nullptr, int32_t* row = nullptr) const;
    KbxBlock* GetBlockAtWorld(float x, float y) const;
    KbxBlock* GetBlockAtWorld(const qv_base::QvVector3& at) const { return GetBlockAtWorld(at.x, at.y); }
    KbxBlock* GetBlockAndCell(float x, float y, int32_t* cellX, int32_t* cellY) const;
    KbxBlock* GetBlockAndTile(float x, float y, int32_t* tileX, int32_t* tileY) const;
    KbxBlock* GetBlockAndTile(const qv_base::QvVector3& at, int32_t* tileX, int32_t* tileY) const {
        return GetBlockAndTile(at.x, at.y, tileX, tileY);
    }
    KbxBlockMap* FindBlockMapById(uint8_t id) const;
    KbxBlockMap* FindBlockMapByUid(uint32_t uid) const { return FindBlockMapById(uint8_t(uid >> 24)); }
    uint8_t NewBlockMapId() const;

    // Walk cells.
    uint8_t* GetCell(int32_t x, int32_t y) const;
    uint8_t* GetCellSafe(int32_t x, int32_t y) const;
    uint8_t* GetCellAt(float x, float y) const;
    uint8_t* GetCellAtSafe(float x, float y) const;
    int32_t IsWalkable(int32_t x, int32_t y, uint8_t mask) const;
    int32_t IsWalkableAt(float x, float y, uint8_t mask) const;
    // The AI's name for the same walk test: 0 on a blocked cell, 1 elsewhere
    // (also outside the grid), despite what the name suggests.
    int32_t IsBlockedAt(float x, float y, uint8_t mask) const { return IsWalkableAt(x, y, mask); }
    bool IsLinePassable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t mask, bool exemptEnd) const;
    bool IsCellOutside(int32_t x, int32_t y) const;

    // Conversions (per axis, truncating toward zero; results saturate at the
    // int range for absurd positions).
    void WorldToCell(float x, float y, int32_t* cellX, int32_t* cellY) const;
    void CellToWorld(int32_t cellX, int32_t cellY, float* x, float* y) const;
    void WorldToTile(float x, float y, int32_t* tileX, int32_t* tileY) const;
    void TileToWorld(int32_t tileX, int32_t tileY, float* x, float* y) const;
    void WorldToBlock(float x, float y, int32_t* column, int32_t* row) const;
    bool WorldToMapCell(float x, float y, int32_t* mapX, int32_t* mapY) const;
    void WorldToGrid(float* x, float* y) const;
    void GridToWorld(float* x, float* y) const;
    void TileToGridTile(int32_t* x, int32_t* y) const;
    void GridTileToTile(int32_t* x, int32_t* y) const;
    void CellToGridCell(int32_t* x, int32_t* y) const;
    void GridCellToCell(int32_t* x, int32_t* y) const;

    uint32_t m_dwVersion = 0;
    int32_t m_iBlockCount = 0;
    // The scene name the logical scene's file carries.
    KbxSceneFileInfo m_fileInfo;

private:
    bool IsBlockLoaded(const KbxBlockMap* record) const;

    KbxPathFind m_pathFind;
    KbxSceneLink m_link;
    char m_szBlockSetName[20] = {};
    KbxSceneMgr* m_pManager = nullptr;
    std::unique_ptr<KbxBlockMap[]> m_pBlockMaps;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iOriginX = 0;
    int32_t m_iOriginY = 0;
    std::string m_strDirectory;
    char m_szFileName[20] = {};
};

class KbxSceneMgr : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(KbxSceneMgr)

public:
    KbxSceneMgr();
    // Empties the list of live scenes without deleting them.
    ~KbxSceneMgr() override;

    const char* GetName() const override { return "Kestrilon"; }
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;   // the ini is not read
    // Reports the scenes still alive, then drops the module's logger.
    void Shutdown() override;
    void Update(int32_t /*elapsedMs*/) override {}
    bool NeedUpdate() override { return true; }
    virtual KbxScene* NewScene();

    KbxScene* CreateScene(int32_t kind);
    KbxScene* LoadScene(const char* fileName, bool loadBase, bool loadDetail);
    void DeleteScene(KbxScene* scene);
    // Links a scene made elsewhere into the live list and attaches it; false
    // (the scene unlinked and released, not deleted) when Init fails.
    [[nodiscard]] bool AdoptScene(KbxScene* scene);
    int32_t GetSceneCount() const;
    KbxScene* GetFirstScene() const;

private:
    KbxScene* Finish(KbxScene* scene, bool made);
    KbxSceneLink m_list;
};
