/*
 * Manages the life of a scene block and of the grid record that owns it. LoadBlockMap builds the
 * path from the scene's directory and the record's file name, has the scene create a block if
 * there is none, places it, and leaves the reading to a short-lived document; saving takes the
 * same route with an existing block. UnloadBlock detaches the block before deleting it, and the
 * record's destructor relies on that. The record itself is stored in a fixed-size form through
 * KbxArchiveIo.
 */
#include "kbxb_block.h"

#include "kbxb_archive_io.h"
#include "kbxb_block_doc.h"
#include "kbxb_scene.h"
#include "qv_archive.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_mem_packet_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// "Unnamed", the name of a new record.
constexpr char DEFAULT_BLOCK_NAME[] = "\xCE\xB4\xC3\xFC\xC3\xFB";

// Clears the whole buffer first, so the result is terminated and no stale bytes reach the stored
// record. Null gives an empty name, and a text of 25 bytes keeps its first 19. The text must not
// lie inside the buffer, as it would be wiped before being copied.
void CopyName(char* out, const char* text) {
    std::memset(out, 0, KBX_BLOCK_NAME_SIZE);
    if (text == nullptr) return;
    const size_t length = std::min<size_t>(std::strlen(text), KBX_BLOCK_NAME_SIZE - 1);
    std::memcpy(out, text, length);
}

}  // namespace

KbxBlock::KbxBlock() = default;

KbxBlock::~KbxBlock() {
    // Detach comes first; a destructor cannot raise the assertion exception.
    if (m_pScene != nullptr) KbxSceneError("KbxBlock::~KbxBlock: block deleted while attached\n");
}

KbxBlockDoc* KbxBlock::CreateBlockDoc() { return new KbxBlockDoc(this); }

bool KbxBlock::Attach(KbxScene* scene, KbxBlockMap* blockMap) {
    // Both pointers are set before OnAttach so that an override can use them. They stay set when
    // it answers false.
    m_pScene = scene;
    m_pBlockMap = blockMap;
    const bool attached = OnAttach();
    if (attached && scene != nullptr) scene->OnBlockAttached(this);
    return attached;
}

void KbxBlock::Detach() {
    if (m_pScene == nullptr) return;
    // The scene's Clear and OnDetach run while the pointers are still valid. Once m_pScene is
    // null, a second Detach does nothing.
    m_pScene->Clear(this);
    OnDetach();
    m_pScene = nullptr;
    m_pBlockMap = nullptr;
}

void KbxBlock::SetPosition(int32_t blockX, int32_t blockY) {
    m_iBlockX = blockX;
    m_iBlockY = blockY;
    m_iTileX = blockX * KBX_TILES_PER_BLOCK;
    m_iTileY = blockY * KBX_TILES_PER_BLOCK;
    // Converting before multiplying forms the product in floating point, so it cannot overflow an
    // int32.
    m_fOriginX = float(blockX) * float(KBX_BLOCK_SIZE);
    m_fOriginY = float(blockY) * float(KBX_BLOCK_SIZE);
}

bool KbxBlock::CreateEmpty(int32_t flag, int32_t blockX, int32_t blockY) {
    SetPosition(blockX, blockY);
    // InitEmpty resets m_bPrepared and Prepare sets it, so the reverse order would leave the block
    // unprepared.
    InitEmpty();
    Prepare(flag);
    Build(true, true);
    // The answer is that of SetModified, which is false in the base class even though the block
    // has been set up.
    return SetModified(true);
}

KbxBlockMap::KbxBlockMap() {
    CopyName(m_szName, DEFAULT_BLOCK_NAME);
}

KbxBlockMap::~KbxBlockMap() { UnloadBlock(); }

void KbxBlockMap::SetName(const char* text) { CopyName(m_szName, text); }

void KbxBlockMap::SetFileName(const char* text) { CopyName(m_szFileName, text); }

bool KbxBlockMap::IsLoaded() const { return m_pBlock != nullptr && m_pBlock->IsLoaded(); }

bool KbxBlockMap::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    char reserved[KBX_BLOCK_MAP_RESERVED] = {};
    if (archive->IsStoring()) {
        io.Bytes(m_szFileName, KBX_BLOCK_NAME_SIZE);
        io.Bytes(m_szName, KBX_BLOCK_NAME_SIZE);
        io.Bytes(reserved, KBX_BLOCK_MAP_RESERVED);
        io(m_byId);
        return io.Ok();
    }
    // Reads into locals first, so a short archive leaves the record as it was. The reserved bytes
    // are read only to move past them.
    char fileName[KBX_BLOCK_NAME_SIZE] = {};
    char name[KBX_BLOCK_NAME_SIZE] = {};
    uint8_t id = 0;
    io.Bytes(fileName, KBX_BLOCK_NAME_SIZE);
    io.Bytes(name, KBX_BLOCK_NAME_SIZE);
    io.Bytes(reserved, KBX_BLOCK_MAP_RESERVED);
    io(id);
    if (!io.Ok()) return false;
    // A stored name may fill all 20 bytes without a terminator, and CopyName measures it with
    // strlen.
    fileName[KBX_BLOCK_NAME_SIZE - 1] = 0;
    name[KBX_BLOCK_NAME_SIZE - 1] = 0;
    CopyName(m_szFileName, fileName);
    CopyName(m_szName, name);
    m_byId = id;
    return true;
}

bool KbxBlockMap::GetBlockPath(char* out, size_t size) const {
    if (!qv_base::qvIsSafeRelativePath(m_szFileName) || m_szFileName[0] == 0) {
        KbxSceneError("KbxBlockMap: block file name [%s] leaves the scene's folder\n", m_szFileName);
        return false;
    }
    const char* dir = m_pScene != nullptr ? m_pScene->GetDirectory().c_str() : "";
    const int written = std::snprintf(out, size, "%s%s", dir, m_szFileName);
    // snprintf answers the length it needed, so a value equal to the size already means a cut
    // path: 260 bytes hold at most 259 characters.
    if (written < 0 || size_t(written) >= size) {
        KbxSceneError("KbxBlockMap: block path [%s%s] is too long\n", dir, m_szFileName);
        return false;
    }
    return true;
}

bool KbxBlockMap::LoadBlockMap(bool loadBase, bool loadTerrain, bool loadExtra, bool loadDetail) {
    if (m_byId == 0) return false;
    // Stamped before anything can fail, so it marks the last attempt, not the last success.
    m_dwLastLoadTime = uint32_t(std::time(nullptr));
    char path[260];
    if (!GetBlockPath(path, sizeof(path))) return false;
    if (m_pBlock == nullptr) {
        if (m_pScene == nullptr) return false;
        m_pBlock = m_pScene->CreateBlock(this);
        if (m_pBlock == nullptr) return false;
        // The record's grid position is turned into one counted from the world origin: x = 12 with
        // a scene origin of 10 gives block 2.
        m_pBlock->SetPosition(m_iX - m_pScene->GetOriginX(), m_iY - m_pScene->GetOriginY());
    }
    KbxBlockDoc* doc = m_pBlock->CreateBlockDoc();
    if (doc == nullptr) return false;
    const bool ok = doc->LoadBlockFile(path, loadBase, loadTerrain, loadExtra, loadDetail);
    // A failed read keeps the block, so a later call reuses it instead of creating another.
    if (!ok) KbxSceneError("KbxBlockMap::LoadBlockMap: Load map block [%s] error!\n", path);
    delete doc;
    return ok;
}

bool KbxBlockMap::SaveBlockMap() {
    // Unlike loading, saving never creates a block.
    if (m_byId == 0 || m_pBlock == nullptr) return false;
    char path[260];
    if (!GetBlockPath(path, sizeof(path))) return false;
    KbxBlockDoc* doc = m_pBlock->CreateBlockDoc();
    if (doc == nullptr) return false;
    const bool ok = doc->SaveBlockFile(path);
    if (!ok) KbxSceneError("KbxBlockMap::SaveBlockMap: Save map block [%s] error!\n", path);
    delete doc;
    return ok;
}

void KbxBlockMap::UnloadBlock() {
    if (m_pBlock == nullptr) return;
    // The destructor reports a block that is still attached, so Detach must come first. Clearing
    // the pointer makes a repeated call harmless.
    m_pBlock->Detach();
    delete m_pBlock;
    m_pBlock = nullptr;
}
