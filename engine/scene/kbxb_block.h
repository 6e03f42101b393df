#pragma once
// Blocks of the logical scene: KbxBlock, one loaded block with its 256 x 256
// walk-cell flag bytes, and KbxBlockMap, the grid record that names a block's
// files and holds the block while it is in memory. A record's 121-byte form
// lives inside the scene file. Main thread only.
#include "kbxb_scene_types.h"

#include <cstddef>
#include <cstdint>

namespace qv_base {
class QvArchive;
}

class KbxScene;
class KbxBlockMap;
class KbxBlockDoc;

class KbxBlock {
public:
    KbxBlock();
    KbxBlock(const KbxBlock&) = delete;
    KbxBlock& operator=(const KbxBlock&) = delete;
    // Expects Detach first (reported when missing).
    virtual ~KbxBlock();

    // No block of this system keeps a modified state: both answer false.
    virtual bool IsModified() { return false; }
    virtual bool SetModified(bool /*modified*/) { return false; }
    virtual bool QueryHook2() { return false; }
    virtual bool IsLoaded() { return m_bBaseLoaded != 0; }
    // A document bound to this block; the caller deletes it.
    virtual KbxBlockDoc* CreateBlockDoc();
    virtual bool OnAttach() { return true; }
    virtual void OnDetach() {}
    virtual void Prepare(int32_t /*flag*/) { m_bPrepared = 1; }
    virtual void InitEmpty() {
        m_bBaseLoaded = 1;
        m_bPrepared = 0;
    }
    virtual void Build(bool /*full*/, bool /*edges*/) {}

    // Stores scene and record, then OnAttach; on success the scene's
    // block-attached hook sees the block. Answers the OnAttach result.
    bool Attach(KbxScene* scene, KbxBlockMap* blockMap);
    void Detach();
    // A new block without files at block coordinates (blockX, blockY).
    bool CreateEmpty(int32_t flag, int32_t blockX, int32_t blockY);
    // Places the block at block coordinates counted from the world origin.
    void SetPosition(int32_t blockX, int32_t blockY);

    // Cell (x, y) of the block, 0..255 each (the caller keeps them in range).
    uint8_t* GetCell(int32_t x, int32_t y) { return &m_aCells[y * KBX_CELLS_PER_BLOCK + x]; }
    uint8_t* GetCells() { return m_aCells; }
    const uint8_t* GetCells() const { return m_aCells; }

    KbxScene* GetScene() const { return m_pScene; }
    KbxBlockMap* GetBlockMap() const { return m_pBlockMap; }
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginY() const { return m_fOriginY; }
    int32_t GetBlockX() const { return m_iBlockX; }
    int32_t GetBlockY() const { return m_iBlockY; }
    int32_t GetTileX() const { return m_iTileX; }
    int32_t GetTileY() const { return m_iTileY; }

    uint8_t m_bPrepared = 0;
    uint8_t m_bBaseLoaded = 0;
    uint8_t m_bTerrainLoaded = 0;
    uint8_t m_bDetailLoaded = 0;
    uint8_t m_bExtraLoaded = 0;

private:
    uint8_t m_aCells[KBX_BLOCK_CELL_COUNT] = {};
    KbxScene* m_pScene = nullptr;
    KbxBlockMap* m_pBlockMap = nullptr;
    float m_fOriginX = 0.0f;
    float m_fOriginY = 0.0f;
    int32_t m_iBlockX = 0;
    int32_t m_iBlockY = 0;
    int32_t m_iTileX = 0;
    int32_t m_iTileY = 0;
};

// The serialised record: file name, name, four reserved texts, id.
constexpr int32_t KBX_BLOCK_NAME_SIZE = 20;
constexpr int32_t KBX_BLOCK_MAP_RESERVED = 4 * KBX_BLOCK_NAME_SIZE;
constexpr int32_t KBX_BLOCK_MAP_RECORD_SIZE = 2 * KBX_BLOCK_NAME_SIZE + KBX_BLOCK_MAP_RESERVED + 1;
static_assert(KBX_BLOCK_MAP_RECORD_SIZE == 121);

class KbxBlockMap {
public:
    KbxBlockMap();
    ~KbxBlockMap();   // unloads the block
    KbxBlockMap(const KbxBlockMap&) = delete;
    KbxBlockMap& operator=(const KbxBlockMap&) = delete;

    // Both keep at most 19 characters.
    void SetName(const char* text);
    void SetFileName(const char* text);
    const char* GetName() const { return m_szName; }
    const char* GetFileName() const { return m_szFileName; }
    bool IsLoaded() const;
    // The 121-byte form, in the archive's direction. False when the archive failed.
    bool Serialize(qv_base::QvArchive* archive);
    // Reads the selected parts of the block's files (parts read before are
    // skipped); creates the block first when there is none. False for a record
    // without id, a file name that leaves the scene's folder, or a failed read.
    [[nodiscard]] bool LoadBlockMap(bool loadBase, bool loadTerrain, bool loadExtra, bool loadDetail);
    [[nodiscard]] bool SaveBlockMap();
    void UnloadBlock();
    // The block's path without extension: the scene's directory and the file
    // name. False (logged) when the name is unsafe or too long.
    bool GetBlockPath(char* out, size_t size) const;

    KbxScene* m_pScene = nullptr;
    KbxBlock* m_pBlock = nullptr;
    uint32_t m_dwLastLoadTime = 0;
    uint8_t m_byId = 0;
    int32_t m_iX = 0;
    int32_t m_iY = 0;

private:
    friend class KbxScene;
    char m_szName[KBX_BLOCK_NAME_SIZE];
    char m_szFileName[KBX_BLOCK_NAME_SIZE] = {};
};
