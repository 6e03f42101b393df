/*
 * Implements a scene as a row-major grid of block records and the manager that keeps live scenes
 * in an intrusive ring. Scene coordinates count from the origin block and may be negative; queries
 * add the origin to get grid coordinates, reject what falls outside, then go through the block
 * record to a loaded block and its cell bytes. A scene is linked, attached, then created or
 * loaded, and must be released before it is deleted. The error, warning and info helpers share one
 * logger that exists between the manager's Init and Shutdown.
 */
#include "kbxb_scene.h"

#include "kbx_scene_doc.h"
#include "kbxb_line_walk.h"
#include "qv_base.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

QV_OBJECT_IMPLEMENT(KbxScene, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(KbxScene);
QV_OBJECT_IMPLEMENT(KbxSceneMgr, qv_base::QvEngine, 0);
QV_EVENT_MAP_NONE(KbxSceneMgr);

namespace {

// One logger for the whole module, shared by every manager instance; LogOn drops lines while it is
// null.
qv_base::SmartPtr<qv_base::QvLog> g_sceneLog;

void LogOn(int32_t priority, const char* format, va_list args) {
    qv_base::QvLog* log = g_sceneLog.Get();
    if (log == nullptr) return;
    // Text beyond QV_LOG_TEXT_MAX characters is cut by vsnprintf. The finished text then goes out
    // through "%s", so a percent sign in a file name is not read as a format a second time.
    char text[qv_base::QV_LOG_TEXT_MAX + 1];
    std::vsnprintf(text, sizeof(text), format, args);
    switch (priority) {
    case qv_base::QV_LOG_ERRO: log->Error("%s", text); break;
    case qv_base::QV_LOG_WARN: log->Warn("%s", text); break;
    default: log->Info("%s", text); break;
    }
}

// Truncation toward zero, saturated at the int range (NaN gives 0).
int32_t Trunc(float value) { return qv_base::qvTruncSaturate<int32_t>(value); }
// The coordinate code adds in 64 bits and narrows here, so a sum past the int range sticks at the
// limit instead of wrapping round to a valid-looking index.
int32_t Saturate(int64_t value) { return qv_base::qvSaturate<int32_t>(value); }

}  // namespace

qv_base::QvLog* KbxSceneLog() { return g_sceneLog.Get(); }

void KbxSceneError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogOn(qv_base::QV_LOG_ERRO, format, args);
    va_end(args);
}

void KbxSceneWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogOn(qv_base::QV_LOG_WARN, format, args);
    va_end(args);
}

void KbxSceneInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogOn(qv_base::QV_LOG_INFO, format, args);
    va_end(args);
}

// Inserting before the list head appends at the tail, which keeps scenes in the order they were
// linked. The old predecessor has to be patched before before->m_pPrev is overwritten, or the way
// to it is lost.
void KbxSceneLink::InsertBefore(KbxSceneLink* before) {
    Unlink();
    m_pHead = before->m_pHead;
    m_pNext = before;
    m_pPrev = before->m_pPrev;
    before->m_pPrev->m_pNext = this;
    before->m_pPrev = this;
}

// Ends with the link pointing to itself, so a second call, or a call on a link that was never
// inserted, changes nothing. DeleteScene and the destructor both rely on that.
void KbxSceneLink::Unlink() {
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pHead = m_pNext = m_pPrev = this;
}

KbxScene::KbxScene() { m_link.m_pOwner = this; }

KbxScene::~KbxScene() {
    // Release comes first; a scene deleted without it is reported and cleaned
    // up here, since a destructor cannot raise the assertion exception.
    if (m_pBlockMaps) {
        KbxSceneError("KbxScene::~KbxScene: scene [%s] deleted without Release\n", m_szFileName);
        m_pBlockMaps.reset();
    }
    // Without this a scene deleted directly would leave its neighbours in the manager's ring
    // pointing at freed memory.
    m_link.Unlink();
}

// The logical scene has nothing to build from a kind, so CreateScene yields null unless a derived
// class overrides this.
bool KbxScene::Create(int32_t /*kind*/) { return false; }

KbxBlock* KbxScene::CreateBlock(KbxBlockMap* record) {
    auto* block = new KbxBlock();
    if (!block->Attach(this, record)) {
        // Detach runs before the delete so that whatever a partly done Attach has set up is undone
        // first.
        block->Detach();
        delete block;
        return nullptr;
    }
    return block;
}

bool KbxScene::Attach(KbxSceneMgr* manager) {
    m_pManager = manager;
    // Nodes are allocated just once, so attaching again keeps the existing pool. Both the manager
    // pointer and the path finder are set before Init, where an override may already use them.
    if (!m_pathFind.HasNodes()) m_pathFind.AllocNodes();
    m_pathFind.SetScene(this);
    return Init();
}

void KbxScene::Release() {
    m_pathFind.FreeNodes();
    // The records go before Shutdown runs, so an override of Shutdown finds no grid. Width and
    // height keep their old values, which is why lookups test m_pBlockMaps before they compare
    // against the sides.
    m_pBlockMaps.reset();
    Shutdown();
}

KbxSceneDoc* KbxScene::CreateSceneDoc() { return new KbxSceneDoc(this, &m_fileInfo); }

bool KbxScene::LoadScene(const char* fileName, bool loadBase, bool loadDetail) {
    // The document serves one load or save and is freed on return. An override of CreateSceneDoc
    // may return null, which counts as a failed load.
    const std::unique_ptr<KbxSceneDoc> doc(CreateSceneDoc());
    return doc != nullptr && doc->LoadSceneFile(fileName, loadBase, loadDetail);
}

bool KbxScene::SaveScene(const char* fileName) {
    const std::unique_ptr<KbxSceneDoc> doc(CreateSceneDoc());
    return doc != nullptr && doc->SaveSceneFile(fileName);
}

bool KbxScene::AllocBlockMaps(int32_t width, int32_t height, int32_t originX, int32_t originY) {
    // Both checks come before any member changes, so a refused call leaves an existing grid as it
    // was. The side limit also keeps width times height within int32_t for the loops that scan all
    // records.
    if (width < 1 || height < 1 || width > KBX_MAX_GRID_SIDE || height > KBX_MAX_GRID_SIDE) {
        KbxSceneError("KbxScene::AllocBlockMaps: grid %d x %d outside 1..%d\n", width, height, KBX_MAX_GRID_SIDE);
        return false;
    }
    if (originX < 0 || originY < 0 || originX >= width || originY >= height) {
        KbxSceneError("KbxScene::AllocBlockMaps: origin (%d, %d) outside the %d x %d grid\n", originX, originY,
                      width, height);
        return false;
    }
    // Replaces a previous grid; pointers to its records are invalid from here on.
    m_pBlockMaps.reset(new KbxBlockMap[size_t(width) * size_t(height)]);
    m_iWidth = width;
    m_iHeight = height;
    m_iOriginX = originX;
    m_iOriginY = originY;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            KbxBlockMap& record = m_pBlockMaps[size_t(row) * size_t(width) + size_t(column)];
            record.m_pScene = this;
            // These are grid indices counted from 0, not scene coordinates: with origin 3 the
            // record in column 0 stands for scene x -3.
            record.m_iX = column;
            record.m_iY = row;
        }
    }
    return true;
}

bool KbxScene::SetFileName(const char* path) {
    if (path == nullptr) return false;
    char drive[8] = {};
    char dir[256] = {};
    char title[256] = {};
    char ext[256] = {};
    qv_base::qvSplitPath(path, drive, sizeof(drive), dir, sizeof(dir), title, sizeof(title), ext, sizeof(ext));
    const size_t titleLength = std::strlen(title);
    // The limits are checked before any member is written, which is what makes a refusal leave the
    // scene unchanged.
    if (titleLength > 8) {
        KbxSceneError("KbxScene::SetFileName: title [%s] of [%s] is longer than 8 characters\n", title, path);
        return false;
    }
    char fileName[300];
    std::snprintf(fileName, sizeof(fileName), "%.8s.%.255s", title, ext);
    // 19 characters plus the terminator fill the 20 bytes of m_szFileName.
    if (std::strlen(fileName) > 19) {
        KbxSceneError("KbxScene::SetFileName: file name [%s] is longer than 19 characters\n", fileName);
        return false;
    }
    for (size_t i = 0; i < titleLength; ++i) {
        // Lowers ASCII letters of the title alone; directory and extension keep their case. The
        // file name is then built again from the lowered title.
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = char(title[i] - 'A' + 'a');
    }
    std::snprintf(fileName, sizeof(fileName), "%.8s.%.255s", title, ext);

    char oldSet[20];
    // The old set name is needed below to know how many leading characters of each block name to
    // replace.
    std::memcpy(oldSet, m_szBlockSetName, sizeof(oldSet));
    m_strDirectory = std::string(drive) + dir;
    std::memset(m_szBlockSetName, 0, sizeof(m_szBlockSetName));
    std::memcpy(m_szBlockSetName, title, titleLength);
    std::snprintf(m_szFileName, sizeof(m_szFileName), "%.19s", fileName);

    // A new directory with the same set name leaves the block names alone.
    if (std::strcmp(oldSet, m_szBlockSetName) == 0 || !m_pBlockMaps) return true;
    const size_t oldLength = std::strlen(oldSet);
    for (int32_t i = 0; i < m_iWidth * m_iHeight; ++i) {
        KbxBlockMap& record = m_pBlockMaps[size_t(i)];
        if (record.m_byId == 0) continue;
        const char* suffix = record.m_szName;
        // Cuts the old prefix by its length, no further than the name's end. Going from set "town"
        // to "field", "town_0_0" loses 4 characters and becomes "field_0_0".
        suffix += std::min(oldLength, std::strlen(suffix));
        char renamed[64];
        std::snprintf(renamed, sizeof(renamed), "%s%s", m_szBlockSetName, suffix);
        record.SetName(renamed);
        if (record.m_pBlock != nullptr) (void)record.m_pBlock->SetModified(true);
    }
    return true;
}

bool KbxScene::IsBlockLoaded(const KbxBlockMap* record) const {
    // A record can hold a block whose file failed to load, so a non-null pointer alone is not
    // enough.
    return record != nullptr && record->m_pBlock != nullptr && record->m_pBlock->IsLoaded();
}

KbxBlockMap* KbxScene::GetBlockMapByIndex(int32_t column, int32_t row) const {
    if (!m_pBlockMaps || column < 0 || row < 0 || column >= m_iWidth || row >= m_iHeight) return nullptr;
    // Row-major, the same layout AllocBlockMaps fills.
    return &m_pBlockMaps[size_t(row) * size_t(m_iWidth) + size_t(column)];
}

KbxBlockMap* KbxScene::GetBlockMap(int32_t x, int32_t y) const {
    // With origin 1, scene block -1 is column 0. Saturated sums stay far outside the grid and give
    // null.
    return GetBlockMapByIndex(Saturate(int64_t(x) + m_iOriginX), Saturate(int64_t(y) + m_iOriginY));
}

KbxBlock* KbxScene::GetBlockByIndex(int32_t column, int32_t row) const {
    KbxBlockMap* record = GetBlockMapByIndex(column, row);
    return IsBlockLoaded(record) ? record->m_pBlock : nullptr;
}

KbxBlock* KbxScene::GetBlockByCoord(int32_t x, int32_t y) const {
    KbxBlockMap* record = GetBlockMap(x, y);
    return IsBlockLoaded(record) ? record->m_pBlock : nullptr;
}

KbxBlock* KbxScene::GetBlock(int32_t tileX, int32_t tileY, int32_t* column, int32_t* row) const {
    const int64_t gx = int64_t(tileX) + int64_t(m_iOriginX) * KBX_TILES_PER_BLOCK;
    const int64_t gy = int64_t(tileY) + int64_t(m_iOriginY) * KBX_TILES_PER_BLOCK;
    // Negatives must be refused before dividing, since -1 / 128 truncates to 0 and would pass for
    // the first block.
    if (gx < 0 || gy < 0) return nullptr;
    const int64_t c = gx / KBX_TILES_PER_BLOCK;
    const int64_t r = gy / KBX_TILES_PER_BLOCK;
    if (c >= m_iWidth || r >= m_iHeight) return nullptr;
    KbxBlock* block = GetBlockByIndex(int32_t(c), int32_t(r));
    if (block == nullptr) return nullptr;
    // The outputs are written on success alone; a caller that gets null keeps its old values.
    if (column) *column = int32_t(c);
    if (row) *row = int32_t(r);
    return block;
}

KbxBlock* KbxScene::GetBlockAtWorld(float x, float y) const {
    float gx = x;
    float gy = y;
    WorldToGrid(&gx, &gy);
    // Written as a negated comparison so that NaN is refused too, along with small negatives that
    // Trunc would turn into block 0.
    if (!(gx >= 0.0f) || !(gy >= 0.0f)) return nullptr;
    const int32_t c = Trunc(gx / float(KBX_BLOCK_SIZE));
    const int32_t r = Trunc(gy / float(KBX_BLOCK_SIZE));
    return GetBlockByIndex(c, r);
}

KbxBlock* KbxScene::GetBlockAndCell(float x, float y, int32_t* cellX, int32_t* cellY) const {
    KbxBlock* block = GetBlockAtWorld(x, y);
    // As in GetBlockAndTile, the outputs stay untouched when no loaded block lies there.
    if (block != nullptr) WorldToCell(x, y, cellX, cellY);
    return block;
}

KbxBlock* KbxScene::GetBlockAndTile(float x, float y, int32_t* tileX, int32_t* tileY) const {
    KbxBlock* block = GetBlockAtWorld(x, y);
    if (block != nullptr) WorldToTile(x, y, tileX, tileY);
    return block;
}

KbxBlockMap* KbxScene::FindBlockMapById(uint8_t id) const {
    // Id 0 marks a record without a block, so it must not match the first such record.
    if (id == 0 || !m_pBlockMaps) return nullptr;
    for (int32_t i = 0; i < m_iWidth * m_iHeight; ++i) {
        if (m_pBlockMaps[size_t(i)].m_byId == id) return &m_pBlockMaps[size_t(i)];
    }
    return nullptr;
}

uint8_t KbxScene::NewBlockMapId() const {
    bool used[256] = {};
    if (m_pBlockMaps) {
        // Records without an id mark entry 0, which the search below never looks at. The array has
        // one entry for each value a uint8_t can take.
        for (int32_t i = 0; i < m_iWidth * m_iHeight; ++i) used[m_pBlockMaps[size_t(i)].m_byId] = true;
    }
    for (int32_t id = 1; id <= KBX_MAX_BLOCK_ID; ++id) {
        if (!used[id]) return uint8_t(id);
    }
    // 0 doubles as "no id free", so callers have to check for it before storing the result.
    return 0;
}

uint8_t* KbxScene::GetCell(int32_t x, int32_t y) const {
    const int64_t gx = int64_t(x) + int64_t(m_iOriginX) * KBX_CELLS_PER_BLOCK;
    const int64_t gy = int64_t(y) + int64_t(m_iOriginY) * KBX_CELLS_PER_BLOCK;
    if (gx < 0 || gy < 0) return nullptr;
    const int64_t c = gx / KBX_CELLS_PER_BLOCK;
    const int64_t r = gy / KBX_CELLS_PER_BLOCK;
    if (c >= m_iWidth || r >= m_iHeight) return nullptr;
    KbxBlock* block = GetBlockByIndex(int32_t(c), int32_t(r));
    if (block == nullptr) return nullptr;
    // The quotient picks the block and the remainder the cell in it: with origin 1, scene cell -1
    // is grid cell 255, so block 0 and cell 255.
    return block->GetCell(int32_t(gx % KBX_CELLS_PER_BLOCK), int32_t(gy % KBX_CELLS_PER_BLOCK));
}

uint8_t* KbxScene::GetCellSafe(int32_t x, int32_t y) const {
    // A single byte shared by all scenes and calls. Reading it gives 0, so places without a loaded
    // block look free; a write to it is gone at the next miss.
    static uint8_t zero = 0;
    uint8_t* cell = GetCell(x, y);
    if (cell != nullptr) return cell;
    zero = 0;   // a caller may have written through the shared byte
    return &zero;
}

uint8_t* KbxScene::GetCellAt(float x, float y) const {
    int32_t cx = 0;
    int32_t cy = 0;
    WorldToCell(x, y, &cx, &cy);
    return GetCell(cx, cy);
}

uint8_t* KbxScene::GetCellAtSafe(float x, float y) const {
    int32_t cx = 0;
    int32_t cy = 0;
    WorldToCell(x, y, &cx, &cy);
    return GetCellSafe(cx, cy);
}

int32_t KbxScene::IsWalkable(int32_t x, int32_t y, uint8_t mask) const {
    const uint8_t flags = *GetCellSafe(x, y);
    // The release bit is read from the raw flags, not the masked ones, so it lifts an obstacle
    // even when the mask leaves it out. Flags 0x41 with mask 255 are walkable, 0x01 are not.
    return ((flags & mask) & KBX_CELL_OBSTACLE) != 0 && (flags & KBX_CELL_RELEASE) == 0 ? 0 : 1;
}

int32_t KbxScene::IsWalkableAt(float x, float y, uint8_t mask) const {
    int32_t cx = 0;
    int32_t cy = 0;
    WorldToCell(x, y, &cx, &cy);
    return IsWalkable(cx, cy, mask);
}

bool KbxScene::IsLinePassable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t mask, bool exemptEnd) const {
    // The walker passes startExempt to say whether the start cell may be skipped. Here any masked
    // bit blocks, and the release bit gets no special treatment as it does in IsWalkable.
    auto blocks = [&](int32_t x, int32_t y, bool startExempt) {
        if (startExempt && x == x0 && y == y0) return false;
        if (exemptEnd && x == x1 && y == y1) return false;
        return (*GetCellSafe(x, y) & mask) != 0;
    };
    return kbxWalkLine(x0, y0, x1, y1, blocks);
}

bool KbxScene::IsCellOutside(int32_t x, int32_t y) const {
    const int64_t gx = int64_t(x) + int64_t(m_iOriginX) * KBX_CELLS_PER_BLOCK;
    const int64_t gy = int64_t(y) + int64_t(m_iOriginY) * KBX_CELLS_PER_BLOCK;
    if (gx < 0 || gy < 0) return true;
    if (gx / KBX_CELLS_PER_BLOCK >= m_iWidth || gy / KBX_CELLS_PER_BLOCK >= m_iHeight) return true;
    KbxBlock* block = GetBlockByIndex(int32_t(gx / KBX_CELLS_PER_BLOCK), int32_t(gy / KBX_CELLS_PER_BLOCK));
    if (block == nullptr) return false;
    return block->SetModified(true);
}

void KbxScene::WorldToCell(float x, float y, int32_t* cellX, int32_t* cellY) const {
    const float gx = x + float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    const float gy = y + float(m_iOriginY) * float(KBX_BLOCK_SIZE);
    // Truncating in grid space makes negative scene positions inside the grid round down. With
    // origin 2, x -30 becomes 10210, then cell 510, then 510 - 512 = -2.
    if (cellX) *cellX = Saturate(int64_t(Trunc(gx / float(KBX_CELL_SIZE))) - int64_t(m_iOriginX) * KBX_CELLS_PER_BLOCK);
    if (cellY) *cellY = Saturate(int64_t(Trunc(gy / float(KBX_CELL_SIZE))) - int64_t(m_iOriginY) * KBX_CELLS_PER_BLOCK);
}

void KbxScene::CellToWorld(int32_t cellX, int32_t cellY, float* x, float* y) const {
    // Gives the centre of the cell, hence the 0.5. With origin 2, cell -2 is (510 + 0.5) * 20 -
    // 10240 = -30. The sum is taken in 64 bits so extreme cells do not overflow.
    if (x) *x = (float(int64_t(cellX) + m_iOriginX * KBX_CELLS_PER_BLOCK) + 0.5f) * float(KBX_CELL_SIZE) - float(m_iOriginX * KBX_BLOCK_SIZE);
    if (y) *y = (float(int64_t(cellY) + m_iOriginY * KBX_CELLS_PER_BLOCK) + 0.5f) * float(KBX_CELL_SIZE) - float(m_iOriginY * KBX_BLOCK_SIZE);
}

void KbxScene::WorldToTile(float x, float y, int32_t* tileX, int32_t* tileY) const {
    const float gx = x + float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    const float gy = y + float(m_iOriginY) * float(KBX_BLOCK_SIZE);
    if (tileX) *tileX = Saturate(int64_t(Trunc(gx / float(KBX_TILE_SIZE))) - int64_t(m_iOriginX) * KBX_TILES_PER_BLOCK);
    if (tileY) *tileY = Saturate(int64_t(Trunc(gy / float(KBX_TILE_SIZE))) - int64_t(m_iOriginY) * KBX_TILES_PER_BLOCK);
}

void KbxScene::TileToWorld(int32_t tileX, int32_t tileY, float* x, float* y) const {
    if (x) *x = (float(int64_t(tileX) + m_iOriginX * KBX_TILES_PER_BLOCK) + 0.5f) * float(KBX_TILE_SIZE) - float(m_iOriginX * KBX_BLOCK_SIZE);
    if (y) *y = (float(int64_t(tileY) + m_iOriginY * KBX_TILES_PER_BLOCK) + 0.5f) * float(KBX_TILE_SIZE) - float(m_iOriginY * KBX_BLOCK_SIZE);
}

void KbxScene::WorldToBlock(float x, float y, int32_t* column, int32_t* row) const {
    const float gx = x + float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    const float gy = y + float(m_iOriginY) * float(KBX_BLOCK_SIZE);
    // Clamping makes the result a usable index for far-off positions. The inner max covers a scene
    // without a grid, where an upper bound of -1 would break std::clamp.
    if (column) *column = std::clamp(Trunc(gx / float(KBX_BLOCK_SIZE)), 0, std::max(0, m_iWidth - 1));
    if (row) *row = std::clamp(Trunc(gy / float(KBX_BLOCK_SIZE)), 0, std::max(0, m_iHeight - 1));
}

bool KbxScene::WorldToMapCell(float x, float y, int32_t* mapX, int32_t* mapY) const {
    const float gx = x + float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    const float gy = y + float(m_iOriginY) * float(KBX_BLOCK_SIZE);
    const int32_t mx = Trunc(gx / float(KBX_MAP_CELL_SIZE));
    const int32_t my = Trunc(gy / float(KBX_MAP_CELL_SIZE));
    if (mapX) *mapX = mx;
    if (mapY) *mapY = my;
    // The outputs are written even when this returns false, and no upper bound is checked.
    return mx >= 0 && my >= 0;
}

// Converts in place, so both pointers must be valid, unlike the optional outputs above.
void KbxScene::WorldToGrid(float* x, float* y) const {
    *x += float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    *y += float(m_iOriginY) * float(KBX_BLOCK_SIZE);
}

void KbxScene::GridToWorld(float* x, float* y) const {
    *x -= float(m_iOriginX) * float(KBX_BLOCK_SIZE);
    *y -= float(m_iOriginY) * float(KBX_BLOCK_SIZE);
}

void KbxScene::TileToGridTile(int32_t* x, int32_t* y) const {
    *x = Saturate(int64_t(*x) + int64_t(m_iOriginX) * KBX_TILES_PER_BLOCK);
    *y = Saturate(int64_t(*y) + int64_t(m_iOriginY) * KBX_TILES_PER_BLOCK);
}

void KbxScene::GridTileToTile(int32_t* x, int32_t* y) const {
    *x = Saturate(int64_t(*x) - int64_t(m_iOriginX) * KBX_TILES_PER_BLOCK);
    *y = Saturate(int64_t(*y) - int64_t(m_iOriginY) * KBX_TILES_PER_BLOCK);
}

void KbxScene::CellToGridCell(int32_t* x, int32_t* y) const {
    *x = Saturate(int64_t(*x) + int64_t(m_iOriginX) * KBX_CELLS_PER_BLOCK);
    *y = Saturate(int64_t(*y) + int64_t(m_iOriginY) * KBX_CELLS_PER_BLOCK);
}

void KbxScene::GridCellToCell(int32_t* x, int32_t* y) const {
    *x = Saturate(int64_t(*x) - int64_t(m_iOriginX) * KBX_CELLS_PER_BLOCK);
    *y = Saturate(int64_t(*y) - int64_t(m_iOriginY) * KBX_CELLS_PER_BLOCK);
}

KbxSceneMgr::KbxSceneMgr() { SetName("Kestrilon"); }

KbxSceneMgr::~KbxSceneMgr() {
    while (m_list.IsLinked()) m_list.m_pNext->Unlink();
}

bool KbxSceneMgr::Init(qv_base::QvIni* /*config*/) {
    qv_base::QvLog* root = qv_base::GetLogger();
    // Falls back to the base object's log. With neither present Init still succeeds and the module
    // stays silent.
    if (root == nullptr) root = qv_base::QvBase::Get().GetLog().Get();
    qv_base::SmartPtr<qv_base::QvLog> child;
    if (root != nullptr) child = root->GetChild("Scene");
    g_sceneLog = child;
    return true;
}

void KbxSceneMgr::Shutdown() {
    // The report needs the logger, so it comes before the Reset. The scenes stay linked and can
    // still be deleted afterwards.
    if (m_list.IsLinked() && g_sceneLog) {
        g_sceneLog->Error("\xC9\xD0\xD3\xD0\xD2\xD4\xCF\xC2\xB3\xA1\xBE\xB0\xCE\xB4\xB1\xBB\xC9\xBE\xB3\xFD\xA3\xAC"
                          "\xC7\xEB\xBC\xEC\xB2\xE9\n");
        for (KbxSceneLink* link = m_list.m_pNext; link != &m_list; link = link->m_pNext)
            g_sceneLog->Error("  -> %s\n", link->m_pOwner->GetFileName());
    }
    g_sceneLog.Reset();
}

KbxScene* KbxSceneMgr::NewScene() { return new KbxScene(); }

KbxScene* KbxSceneMgr::Finish(KbxScene* scene, bool made) {
    if (made) return scene;
    // Deletes through DeleteScene so that a half-made scene is unlinked and released like any
    // other.
    DeleteScene(scene);
    return nullptr;
}

bool KbxSceneMgr::AdoptScene(KbxScene* scene) {
    if (scene == nullptr) return false;
    scene->GetLink().InsertBefore(&m_list);
    if (scene->Attach(this)) return true;
    // Undoes the link and the attachment but does not delete, so after a failure the scene still
    // belongs to the caller.
    scene->GetLink().Unlink();
    scene->Release();
    return false;
}

KbxScene* KbxSceneMgr::CreateScene(int32_t kind) {
    KbxScene* scene = NewScene();
    if (scene == nullptr) return nullptr;
    // Linked before Attach, so the scene is already in the live list while its Init runs.
    scene->GetLink().InsertBefore(&m_list);
    const bool made = scene->Attach(this) && scene->Create(kind);
    return Finish(scene, made);
}

KbxScene* KbxSceneMgr::LoadScene(const char* fileName, bool loadBase, bool loadDetail) {
    KbxScene* scene = NewScene();
    if (scene == nullptr) return nullptr;
    scene->GetLink().InsertBefore(&m_list);
    const bool made = scene->Attach(this) && scene->LoadScene(fileName, loadBase, loadDetail);
    return Finish(scene, made);
}

void KbxSceneMgr::DeleteScene(KbxScene* scene) {
    if (scene == nullptr) return;
    scene->GetLink().Unlink();
    // Release calls the virtual Shutdown, which reaches a derived override only while the object
    // is whole; it also has to precede the delete, or the destructor reports the scene.
    scene->Release();
    delete scene;
}

int32_t KbxSceneMgr::GetSceneCount() const {
    int32_t count = 0;
    for (const KbxSceneLink* link = m_list.m_pNext; link != &m_list; link = link->m_pNext) ++count;
    return count;
}

// The list head itself has no owner, so an empty ring must be caught first. The first entry is the
// scene linked longest ago.
KbxScene* KbxSceneMgr::GetFirstScene() const { return m_list.IsLinked() ? m_list.m_pNext->m_pOwner : nullptr; }
