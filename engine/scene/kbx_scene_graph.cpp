/*
 * Answers questions about the whole scene by finding the block concerned and handing the question
 * on in block-local terms. GraphAt finds it from a world position, GraphOfTile from a scene tile
 * and GetMapCell from a grid map cell; a null from any of them becomes the query's empty answer.
 * RayTrack and GatherGeometry walk the block grid themselves, while PickRay searches the visible
 * blocks in m_frame and so depends on a culling or SetVisibleBlocks before it. The queries share
 * the pick pass number, the pick-node pool and the link fields inside the light entries, so one
 * query's marks or light list do not survive the next.
 */
#include "kbx_scene_graph.h"

#include "kbx_block_graph.h"
#include "kbx_model.h"
#include "kbx_weather.h"
#include "qv_sound.h"
#include "qvm_matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using qv_base::QvVector3;

// Channels 0, 1 and 2 land at bits 16, 8 and 0 under an opaque top byte. {1.0, 0.5, 0.0} gives
// 255, 127 (127.5 cut) and 0, thus 0xFFFF7F00.
uint32_t Pack(const float color[3]) {
    uint32_t packed = 0xFF000000;
    for (int32_t i = 0; i < 3; ++i) {
        const float c = std::trunc(color[i] * 255.0f);
        // The clamp comes before the cast because converting a float outside the unsigned range is
        // undefined; 2.0 gives 510 and is cut to 255.
        packed |= uint32_t(std::clamp(c, 0.0f, 255.0f)) << (16 - 8 * i);
    }
    return packed;
}

// Compares as double before casting, so a huge value becomes last instead of overflowing the int.
// last must be 0 or more; both callers deal with an empty grid first.
int32_t ClampIndex(double value, int32_t last) {
    // Written as a negation so that NaN gives 0 as well as negative values.
    if (!(value >= 0.0)) return 0;
    return value >= double(last) ? last : int32_t(value);
}

}  // namespace

KbxSceneGraph::KbxSceneGraph() {
    m_sunLight.m_iType = 2;
    m_sunLight.m_aDiffuse[0] = m_sunLight.m_aDiffuse[1] = m_sunLight.m_aDiffuse[2] = 1.0f;
    // A valid unit vector has to be in place before UpdateLightDirection runs, since that keeps
    // the old direction when its result has no length.
    m_sunLight.m_aDirection[2] = -1.0f;
    m_sunEntry.m_pLight = &m_sunLight;
    UpdateLightDirection();
}

void KbxSceneGraph::UpdateLightDirection() {
    constexpr float DEGREE = 3.14159265358979f / 180.0f;
    qv_base::QvMatrix16 m;
    m.SetIdentity();
    // Rotations do not commute: the calls go Z, Y, X to build the product the header states, and
    // another order would turn the sun elsewhere once more than one angle is set.
    m.RotateZ(env.m_aSunAngles[2] * DEGREE);
    m.RotateY(env.m_aSunAngles[1] * DEGREE);
    m.RotateX(env.m_aSunAngles[0] * DEGREE);
    QvVector3 row;
    m.GetRow(2, row);
    const float length = std::sqrt(row.Dot(row));
    // Also true for a NaN length; the last good direction then stays and nothing is divided by
    // zero.
    if (!(length > 0.0f)) return;
    m_sunLight.m_aDirection[0] = row.x / length;
    m_sunLight.m_aDirection[1] = row.y / length;
    m_sunLight.m_aDirection[2] = row.z / length;
}

void KbxSceneGraph::UpdateListener(const QvVector3& p) {
    qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance();
    if (sound == nullptr) return;
    sound->SetListenerPosition(p.x, p.y, p.z);
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    WorldToMapCell(p.x - 300.0f, p.y - 300.0f, &x0, &y0);
    WorldToMapCell(p.x + 300.0f, p.y + 300.0f, &x1, &y1);
    // Cut to the last cell of the grid. In an empty grid this gives -1, so the loops below do not
    // run.
    x1 = std::min(x1, GetWidth() * KBX_MAP_CELLS_PER_BLOCK - 1);
    y1 = std::min(y1, GetHeight() * KBX_MAP_CELLS_PER_BLOCK - 1);
    for (int32_t y = std::max(y0, 0); y <= y1; ++y) {
        for (int32_t x = std::max(x0, 0); x <= x1; ++x) {
            // Looks without loading, so moving the listener cannot pull a block in.
            KbxMapCell* cell = GetMapCell(x, y, false);
            if (cell == nullptr) continue;
            for (KbxObject* object : cell->m_vecObjects)
                if (object != nullptr && object->m_iKind == KBX_KIND_AUDIO)
                    if (auto* audio = dynamic_cast<KbxObjAudio*>(object)) audio->Update();
        }
    }
}

KbxWeatherGroup* KbxSceneGraph::GetWeatherGroupsAt(float x, float y) const {
    KbxBlockGraph* block = GraphAt(x, y);
    return block != nullptr ? KbxWeather::GetGroupsAt(block->GetWeatherAreas(), x, y) : nullptr;
}

const KbxWeatherGroup& KbxSceneGraph::GetEnvironmentAt(float x, float y) {
    // The group list is null where no block or group is found, and Blend is handed that null, so
    // it has to accept it.
    return env.m_weather.Blend(env.m_dwTerrainAmbient, env.m_aTerrainSun, env.m_dwObjectAmbient, env.m_aObjectSun,
                               env.m_dwFogColor, env.m_fFogStart, env.m_fFogEnd, GetWeatherGroupsAt(x, y));
}

KbxSceneDoc* KbxSceneGraph::CreateSceneDoc() { return new KbxSceneDocGraph(this, &env); }

KbxBlock* KbxSceneGraph::CreateBlock(KbxBlockMap* record) {
    auto* block = new KbxBlockGraph(&env);
    // Detach runs before the delete even though Attach failed, so that a link made before the
    // failure is not left pointing at freed memory.
    if (!block->Attach(this, record)) {
        block->Detach();
        delete block;
        return nullptr;
    }
    return block;
}

// Advancing the number makes all stamps of earlier queries stale at once, with nothing to clear.
// The addition is done unsigned because INT32_MAX + 1 would overflow as a signed sum.
int32_t KbxSceneGraph::NextPickPass() {
    // Wraps through the negatives; -1 goes on to 1, never 0.
    m_iPickPass = m_iPickPass == -1 ? 1 : int32_t(uint32_t(m_iPickPass) + 1u);
    return m_iPickPass;
}

// A missing block passes through the cast as null. Unlike GraphOfTile this does not test
// m_bTerrainLoaded itself.
KbxBlockGraph* KbxSceneGraph::GraphAt(float x, float y) const {
    return dynamic_cast<KbxBlockGraph*>(GetBlockAtWorld(x, y));
}

KbxBlockGraph* KbxSceneGraph::GraphOfTile(int32_t tx, int32_t ty, int32_t* localX, int32_t* localY) const {
    // Scene tile to grid tile, in 64 bits so that a large origin or tile cannot overflow. With
    // origin 2 and 128 tiles per block, tile -130 becomes 126: block 0, local tile 126.
    const int64_t gx = int64_t(tx) + int64_t(GetOriginX()) * KBX_TILES_PER_BLOCK;
    const int64_t gy = int64_t(ty) + int64_t(GetOriginY()) * KBX_TILES_PER_BLOCK;
    // Negatives must go before the division, which truncates towards zero: -1 / 128 is 0 and would
    // pass for the first block.
    if (gx < 0 || gy < 0) return nullptr;
    if (gx / KBX_TILES_PER_BLOCK >= GetWidth() || gy / KBX_TILES_PER_BLOCK >= GetHeight()) return nullptr;
    KbxBlockMap* record = GetBlockMapByIndex(int32_t(gx / KBX_TILES_PER_BLOCK), int32_t(gy / KBX_TILES_PER_BLOCK));
    auto* block = record != nullptr ? dynamic_cast<KbxBlockGraph*>(record->m_pBlock) : nullptr;
    // A block takes part once its terrain is in (also while it is being built).
    if (block == nullptr || !block->m_bTerrainLoaded) return nullptr;
    *localX = int32_t(gx % KBX_TILES_PER_BLOCK);
    *localY = int32_t(gy % KBX_TILES_PER_BLOCK);
    return block;
}

KbxTile* KbxSceneGraph::GetTile(int32_t tx, int32_t ty) const {
    int32_t lx = 0, ly = 0;
    KbxBlockGraph* block = GraphOfTile(tx, ty, &lx, &ly);
    return block != nullptr ? block->GetTile(lx, ly) : nullptr;
}

uint8_t* KbxSceneGraph::GetVertexBytes(int32_t tx, int32_t ty) const {
    int32_t lx = 0, ly = 0;
    KbxBlockGraph* block = GraphOfTile(tx, ty, &lx, &ly);
    return block != nullptr ? block->GetHeightPair(lx, ly) : nullptr;
}

// The 0 for a missing block can also be a stored height; a caller that must tell them apart asks
// GetVertexBytes for null.
uint8_t KbxSceneGraph::GetVertexByte(int32_t tx, int32_t ty, bool first) const {
    const uint8_t* pair = GetVertexBytes(tx, ty);
    return pair == nullptr ? 0 : pair[first ? 0 : 1];
}

// The flags come in the order second, first: (true, false) changes only the walk height. The bytes
// are written straight into the block, and nothing derived from them, such as normals, is renewed
// here.
uint8_t* KbxSceneGraph::SetVertexByte(int32_t tx, int32_t ty, bool second, bool first, uint8_t value) {
    uint8_t* pair = GetVertexBytes(tx, ty);
    if (pair == nullptr) return nullptr;
    if (second) pair[1] = value;
    if (first) pair[0] = value;
    return pair;
}

void KbxSceneGraph::SmoothTileNormal(int32_t tx, int32_t ty) {
    // The four tiles that meet at the corner, each looked up on its own because they can lie in
    // different blocks: for tile (128, 5) the two on the left come from the neighbouring block.
    // Those without loaded terrain are passed as null.
    KbxSmoothTileNormal(GetTile(tx - 1, ty - 1), GetTile(tx, ty - 1), GetTile(tx - 1, ty), GetTile(tx, ty));
}

int32_t KbxSceneGraph::LightTerrainVertex(int32_t tx, int32_t ty, KbxLightEntry* lights) {
    int32_t lx = 0, ly = 0;
    KbxBlockGraph* block = GraphOfTile(tx, ty, &lx, &ly);
    if (block == nullptr) return 0;
    block->LightVertex(lx, ly, lights);
    return 1;
}

// The list is threaded through the entries the lights themselves hold, so it allocates nothing,
// but the next call relinks the same entries. Use a list up before asking for another, and do not
// keep it past the life of its lights.
KbxLightEntry* KbxSceneGraph::GetLightsNear(const QvVector3& position, float radius, float extra, uint32_t flags,
                                            KbxLightEntry* entry) {
    KbxLightEntry* head = nullptr;
    KbxLightEntry* tail = nullptr;
    auto append = [&](KbxLightEntry* e) {
        e->m_pNext = nullptr;
        // Distance 0 keeps these at the head: the sorted insertion below walks past entries at an
        // equal or smaller distance.
        e->m_fDistance2 = 0.0f;
        (tail != nullptr ? tail->m_pNext : head) = e;
        tail = e;
    };
    if (flags & 4) append(&m_sunEntry);
    // The sun's entry comes in through flag 4 only; appending it a second time would make it its
    // own successor.
    if (entry != nullptr && entry != &m_sunEntry) append(entry);
    if ((flags & 1) == 0) return head;
    int32_t mx = 0, my = 0;
    WorldToMapCell(position.x, position.y, &mx, &my);
    // The radius in whole map cells, cut down and held to 64 before the cast: 2.5 cells give 2. A
    // zero, negative or NaN radius gives 0, which searches just the cell of the position.
    const int32_t g = radius > 0.0f ? int32_t(std::min(radius / float(KBX_MAP_CELL_SIZE), 64.0f)) : 0;
    // The rectangle cut to the grid (positions far off saturate).
    const int64_t lastX = int64_t(GetWidth()) * KBX_MAP_CELLS_PER_BLOCK - 1;
    const int64_t lastY = int64_t(GetHeight()) * KBX_MAP_CELLS_PER_BLOCK - 1;
    // Added in 64 bits because mx may already sit at the end of the int range. A position off the
    // grid can leave x0 above x1, and the loop is then empty.
    const int32_t x0 = int32_t(std::max<int64_t>(int64_t(mx) - g, 0)), x1 = int32_t(std::min<int64_t>(int64_t(mx) + g, lastX));
    const int32_t y0 = int32_t(std::max<int64_t>(int64_t(my) - g, 0)), y1 = int32_t(std::min<int64_t>(int64_t(my) + g, lastY));
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            KbxMapCell* cell = GetMapCell(x, y, false);
            if (cell == nullptr) continue;
            for (KbxObject* object : cell->m_vecObjects) {
                if (object == nullptr || object->m_iKind != KBX_KIND_LIGHT) continue;
                auto* light = dynamic_cast<KbxObjLight*>(object);
                if (light == nullptr) continue;
                KbxLightEntry* e = &light->m_entry;
                // A light linked twice would close the list into a ring.
                bool listed = false;
                for (KbxLightEntry* it = head; it != nullptr && !listed; it = it->m_pNext) listed = it == e;
                if (listed) continue;
                const float* p = light->m_light.m_aPosition;
                const float dx = p[0] - position.x, dy = p[1] - position.y, dz = p[2] - position.z;
                e->m_fDistance2 = dx * dx + dy * dy + dz * dz;
                const float reach = extra + light->m_light.m_fRange;
                // Compares squares to save a root: with extra 2 and range 10 a light 12 away still
                // counts, as 144 >= 144. The negation drops a light whose distance is NaN.
                if (!(reach * reach >= e->m_fDistance2)) continue;
                // Insertion sort through the address of the link, so that putting a light in front
                // of the whole list needs no special case. Lights at equal distance keep the order
                // they were found in. tail is not kept up, as nothing is appended after this
                // point.
                KbxLightEntry** at = &head;
                while (*at != nullptr && (*at)->m_fDistance2 <= e->m_fDistance2) at = &(*at)->m_pNext;
                e->m_pNext = *at;
                *at = e;
            }
        }
    }
    return head;
}

// The answer points into the block's own storage, so it goes stale when the block is dropped.
KbxMapCell* KbxSceneGraph::GetMapCell(int32_t mx, int32_t my, bool load) {
    if (mx < 0 || my < 0 || mx / KBX_MAP_CELLS_PER_BLOCK >= GetWidth() || my / KBX_MAP_CELLS_PER_BLOCK >= GetHeight())
        return nullptr;
    KbxBlockMap* record = GetBlockMapByIndex(mx / KBX_MAP_CELLS_PER_BLOCK, my / KBX_MAP_CELLS_PER_BLOCK);
    // A record without a block answers null even with load set, since loading here needs the block
    // object to exist.
    if (record == nullptr || record->m_pBlock == nullptr) return nullptr;
    if (!record->IsLoaded()) {
        if (!load) return nullptr;
        if (!record->LoadBlockMap(true, true, true, true)) {
            // "Cannot load the scene block"
            KbxSceneError("KbxSceneGraph::GetMapCell: \xB2\xBB\xC4\xDC\xD4\xD8\xC8\xEB\xB3\xA1\xBE\xB0\xBF\xE9\n");
            return nullptr;
        }
    }
    auto* block = dynamic_cast<KbxBlockGraph*>(record->m_pBlock);
    return block != nullptr ? &block->GetMapCell(mx % KBX_MAP_CELLS_PER_BLOCK, my % KBX_MAP_CELLS_PER_BLOCK) : nullptr;
}

// The frame's lists are cleared of the object first, even when it has no uid or its record turns
// out unknown, so a return of 0 or 1 does not mean that nothing happened to the lists. A null
// object answers 1.
int32_t KbxSceneGraph::DetachObject(KbxObject* object) {
    // No list of the frame may keep an object that leaves its cells.
    if (object != nullptr) RemoveObject(object);
    if (object == nullptr || object->m_dwUid == 0) return 1;
    const uint32_t uid = object->m_dwUid;
    KbxBlockMap* record = FindBlockMapByUid(uid);
    auto* placed = dynamic_cast<KbxObjSerial*>(object);
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    if (record == nullptr || placed == nullptr || !placed->GetCellRect(&x0, &y0, &x1, &y1)) return 0;
    // A rectangle is at most a block wide in practice; a damaged one is cut to the grid.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, GetWidth() * KBX_MAP_CELLS_PER_BLOCK - 1), y1 = std::min(y1, GetHeight() * KBX_MAP_CELLS_PER_BLOCK - 1);
    // Links are matched by uid and not by address, so another instance carrying the same uid
    // matches as well.
    auto holds = [uid](const KbxObject* o) { return o != nullptr && o->m_dwUid == uid; };
    int32_t count = 0;
    // The first pass only counts, and loads blocks of the rectangle where needed, so that the
    // second pass finds their cells present and need not load anything while it erases.
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            KbxMapCell* cell = GetMapCell(x, y, true);
            if (cell != nullptr && std::any_of(cell->m_vecObjects.begin(), cell->m_vecObjects.end(), holds)) ++count;
        }
    }
    // The block pointer is looked at again because the pass above may have loaded blocks.
    if (count == 0 || record->m_pBlock == nullptr) return 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            KbxMapCell* cell = GetMapCell(x, y, false);
            if (cell == nullptr) continue;
            auto it = std::find_if(cell->m_vecObjects.begin(), cell->m_vecObjects.end(), holds);
            // Erasing ends the work on this cell, so the iterator it invalidates is not used
            // again. The other links keep their order.
            if (it != cell->m_vecObjects.end()) cell->m_vecObjects.erase(it);
        }
    }
    return count;
}

KbxMapCell* KbxSceneGraph::GetMapCellAt(float x, float y) {
    int32_t mx = 0, my = 0;
    WorldToMapCell(x, y, &mx, &my);
    return GetMapCell(mx, my, false);
}

bool KbxSceneGraph::GetGroundHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY,
                                    bool includeModels) {
    // height is read as well as written: its value on entry is where the search for models below
    // starts.
    return GetWalkHeight(QvVector3(x, y, *height), height, tileX, tileY, includeModels);
}

bool KbxSceneGraph::GetWalkHeight(const QvVector3& position, float* height, int32_t* tileX, int32_t* tileY,
                                  bool includeModels) {
    KbxBlockGraph* block = GraphAt(position.x, position.y);
    float h = 0.0f;
    if (block == nullptr || !block->GetWalkHeight(position.x, position.y, &h)) return false;
    float model = 0.0f;
    // A start below 1 counts as not given, and the ray then begins at 2040.
    const QvVector3 start(position.x, position.y, position.z < 1.0f ? 2040.0f : position.z);
    // The model wins only when it is higher: over a walk surface at 10, a part at 14 gives 14 and
    // one at 8 leaves 10. The outputs are not touched until the terrain has answered, so a false
    // leaves them as they were.
    if (includeModels && block->GetModelWalkHeight(start, &model, nullptr) && model > h) h = model;
    *height = h;
    WorldToTile(position.x, position.y, tileX, tileY);
    return true;
}

bool KbxSceneGraph::GetWalkHeightAtCell(int32_t cellX, int32_t cellY, QvVector3* point) {
    // x and y of the point are overwritten even when the answer is false; z changes only on
    // success.
    CellToWorld(cellX, cellY, &point->x, &point->y);
    int32_t tx = 0, ty = 0;
    float h = point->z;
    if (!GetWalkHeight(*point, &h, &tx, &ty, false)) return false;
    point->z = h;
    return true;
}

// Asks for the terrain surface, where GetWalkHeight asks for the walk surface. The z of the
// position plays no part.
bool KbxSceneGraph::GetTerrainHeightAt(const QvVector3& position, float* height, int32_t* tileX, int32_t* tileY) {
    KbxBlockGraph* block = GraphAt(position.x, position.y);
    float h = 0.0f;
    if (block == nullptr || !block->GetGroundHeight(position.x, position.y, &h)) return false;
    *height = h;
    WorldToTile(position.x, position.y, tileX, tileY);
    return true;
}

bool KbxSceneGraph::GetTerrainHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY) {
    return GetTerrainHeightAt(QvVector3(x, y, 0.0f), height, tileX, tileY);
}

bool KbxSceneGraph::GetTerrainHeightAtTile(int32_t tileX, int32_t tileY, QvVector3* point) {
    // As with GetWalkHeightAtCell, x and y are set even when no height is found.
    TileToWorld(tileX, tileY, &point->x, &point->y);
    int32_t tx = 0, ty = 0;
    return GetTerrainHeightAt(QvVector3(point->x, point->y, 0.0f), &point->z, &tx, &ty);
}

bool KbxSceneGraph::GetTerrainHeightAndNormal(float x, float y, float* height, QvVector3* normal) {
    KbxBlockGraph* block = GraphAt(x, y);
    return block != nullptr && block->GetGroundHeightAndNormal(x, y, height, normal);
}

bool KbxSceneGraph::GetWalkHeightAndNormal(float x, float y, float* height, QvVector3* normal,
                                           bool includeModels) {
    KbxBlockGraph* block = GraphAt(x, y);
    // Has to be taken before the terrain query, which overwrites *height, or the model ray would
    // start from the surface and not from the caller's height.
    const QvVector3 start(x, y, *height < 1.0f ? 2040.0f : *height);
    if (block == nullptr || !block->GetWalkHeightAndNormal(x, y, height, normal)) return false;
    float model = 0.0f;
    QvVector3 modelNormal;
    if (includeModels && block->GetModelWalkHeight(start, &model, &modelNormal) && model > *height) {
        *height = model;
        // The normal must come from the same surface as the height, so it is replaced only when
        // the model has won.
        if (normal != nullptr) *normal = modelNormal;
    }
    return true;
}

void KbxSceneGraph::GetTileColor(float x, float y, float color[3]) {
    color[0] = color[1] = color[2] = 0.0f;
    if (KbxBlockGraph* block = GraphAt(x, y)) block->GetTileColor(x, y, color);
}

void KbxSceneGraph::GetWalkTileColor(float x, float y, float color[3]) {
    color[0] = color[1] = color[2] = 0.0f;
    if (KbxBlockGraph* block = GraphAt(x, y)) block->GetWalkTileColor(x, y, color);
}

uint32_t KbxSceneGraph::GetTileColorPacked(float x, float y) {
    float color[3];
    // Without a block this fills in zeros, so the packed answer is 0xFF000000, opaque black, and
    // not 0.
    GetTileColor(x, y, color);
    return Pack(color);
}

uint32_t KbxSceneGraph::GetWalkTileColorPacked(float x, float y) {
    float color[3];
    GetWalkTileColor(x, y, color);
    return Pack(color);
}

KbxPickNode* KbxSceneGraph::AllocPickNode() {
    if (m_pFreePick == nullptr) {
        constexpr int32_t CHUNK = 20;
        // The vector owns the chunks through pointers, so its growth does not move nodes already
        // handed out.
        m_vecPickChunks.push_back(std::make_unique<KbxPickNode[]>(CHUNK));
        KbxPickNode* chunk = m_vecPickChunks.back().get();
        for (int32_t i = 0; i < CHUNK; ++i) {
            // Each new node goes in front of the free list, so a chunk is handed out from its last
            // node to its first.
            chunk[i].m_pNext = m_pFreePick;
            m_pFreePick = &chunk[i];
        }
    }
    KbxPickNode* node = m_pFreePick;
    m_pFreePick = node->m_pNext;
    node->m_pObject = nullptr;
    // A node from the free list still carries its link there; left in place, it would tie the
    // caller's list to the pool.
    node->m_pNext = nullptr;
    return node;
}

// Takes only nodes from AllocPickNode, and each once: freeing a node that is already free would
// close the free list into a ring.
void KbxSceneGraph::FreePickNode(KbxPickNode* node) {
    if (node == nullptr) return;
    node->m_pObject = nullptr;
    node->m_pNext = m_pFreePick;
    m_pFreePick = node;
}

void KbxSceneGraph::FreePickList(KbxPickNode* head) {
    while (head != nullptr) {
        // Read before the node is freed, because FreePickNode reuses m_pNext for the free list.
        KbxPickNode* next = head->m_pNext;
        FreePickNode(head);
        head = next;
    }
}

int32_t KbxSceneGraph::PickRay(const QvVector3& origin, const QvVector3& direction, float* distance, int32_t* x,
                               int32_t* y, uint32_t flags, KbxPickNode** list, KbxObject** object) {
    if (flags & KbxBlockGraph::QUERY_OBJECTS) NextPickPass();
    *distance = 1e10f;
    int32_t result = 0;
    for (KbxBlockGraph* block : m_frame.m_vecBlocks) {
        float d = 0.0f;
        int32_t lx = 0, ly = 0;
        KbxObject* hit = nullptr;
        // Every visible block is asked, with no early end, so the caller's list also gathers hits
        // from blocks that do not hold the nearest one.
        const int32_t code = block->PickRay(origin, direction, &d, &lx, &ly, flags, list, &hit);
        // Strictly nearer, so on a tie the block seen first keeps the hit; a NaN distance is
        // dropped.
        if (code == 0 || !(d < *distance)) continue;
        *distance = d;
        result = code;
        // A nearer ground hit clears the object that a farther block had reported.
        if (object != nullptr) *object = code == 1 ? hit : nullptr;
        // An object hit leaves x and y alone, and they may still hold an earlier, farther ground
        // hit. Read them only when the result is not 1.
        if (code == 1) continue;
        const int32_t per = (flags & KbxBlockGraph::QUERY_TERRAIN) ? KBX_TILES_PER_BLOCK : KBX_CELLS_PER_BLOCK;
        // Local to scene coordinates: cell 5 of block 2 is 2 * 256 + 5 = 517 for walk cells, and
        // tile 5 is 261.
        if (x != nullptr) *x = lx + block->GetBlockX() * per;
        if (y != nullptr) *y = ly + block->GetBlockY() * per;
    }
    return result;
}

int32_t KbxSceneGraph::PickSegment(const QvVector3& from, const QvVector3& to, float* distance, int32_t* x,
                                   int32_t* y, uint32_t flags) {
    const QvVector3 d = to - from;
    const float length2 = d.Dot(d);
    // Without a length there is no direction to normalise; NaN ends here too.
    if (!(length2 > 0.0f)) return 0;
    const int32_t code = PickRay(from, d * (1.0f / std::sqrt(length2)), distance, x, y, flags);
    // The direction has length 1, so *distance is in world units and can be held against the
    // segment. For a segment of length 10 a hit at 10 gives 100 > 100, which is false, and the
    // answer is 0 although *distance, x and y have been written.
    return code != 0 && length2 > *distance * *distance ? code : 0;
}

float KbxSceneGraph::RayTrack(const QvVector3& from, const QvVector3& to, uint32_t flags, float* distance) {
    if (flags & 0x62) NextPickPass();
    if (GetWidth() <= 0 || GetHeight() <= 0) return 1.0f;
    // Grid coordinates in blocks, clipped to the grid.
    const double size = KBX_BLOCK_SIZE;
    // Positions count in blocks from the grid corner, and t runs from 0 at from to 1 at to. With
    // origin 2, a point 1.5 blocks below world zero lies at 0.5.
    const double ax = (double(from.x) + double(GetOriginX()) * size) / size;
    const double ay = (double(from.y) + double(GetOriginY()) * size) / size;
    const double dx = (double(to.x) - from.x) / size, dy = (double(to.y) - from.y) / size;
    double t0 = 0.0, t1 = 1.0;
    // Narrows t0..t1 to the stretch where this axis lies inside 0..limit. Starting at -1 and
    // moving 4 in a grid 2 wide gives 0.25 to 0.75. False when nothing is left.
    auto clip = [&](double p, double d, double limit) {
        // No movement on this axis: the division would fail, and the fixed position alone decides.
        if (d == 0.0) return p >= 0.0 && p <= limit;
        double lo = (0.0 - p) / d, hi = (limit - p) / d;
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        return t0 <= t1;
    };
    if (!clip(ax, dx, GetWidth()) || !clip(ay, dy, GetHeight())) return 1.0f;
    // The walk starts in the block where the segment enters the grid. A point exactly on the far
    // edge gives an index equal to the width, which is pulled back to the last column.
    int32_t column = ClampIndex(std::floor(ax + dx * t0), GetWidth() - 1);
    int32_t row = ClampIndex(std::floor(ay + dy * t0), GetHeight() - 1);
    const int32_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    // The t at which the next column border is crossed; deltaX is the t from one border to the
    // next. From 0.5 with dx 2 the borders come at 0.25, 0.75 and 1.25. An axis without movement
    // gets infinity and so is never stepped.
    double nextX = dx == 0.0 ? inf : ((dx > 0 ? column + 1 : column) - ax) / dx;
    double nextY = dy == 0.0 ? inf : ((dy > 0 ? row + 1 : row) - ay) / dy;
    const double deltaX = dx == 0.0 ? inf : std::abs(1.0 / dx), deltaY = dy == 0.0 ? inf : std::abs(1.0 / dy);
    float factor = 1.0f;
    // A straight line crosses fewer borders than this, so the limit is only a backstop against an
    // endless walk.
    for (int32_t steps = 0; steps < GetWidth() + GetHeight() + 2; ++steps) {
        if (auto* block = dynamic_cast<KbxBlockGraph*>(GetBlockByIndex(column, row))) {
            float d = 0.0f;
            const float f = block->RayTrack(from, to, flags, &d);
            // The factors are not multiplied; the lowest one counts. distance belongs to the block
            // that gave it and stays unwritten when no block lowers the factor below 1.
            if (f < factor) {
                factor = f;
                if (distance != nullptr) *distance = d;
            }
            if (factor <= 0.0f) return 0.0f;
        }
        if (nextX <= nextY) {
            // The next border lies past the end of the clipped segment, so the block just asked
            // was the last one.
            if (nextX > t1) break;
            column += stepX;
            nextX += deltaX;
        } else {
            if (nextY > t1) break;
            row += stepY;
            nextY += deltaY;
        }
        if (column < 0 || column >= GetWidth() || row < 0 || row >= GetHeight()) break;
    }
    return factor;
}

bool KbxSceneGraph::GatherGeometry(const float centre[3], const float half[3], float* vertices,
                                   int32_t* vertexCount, uint16_t* indices, int32_t* indexCount, float lift) {
    NextPickPass();
    // The counts come in as capacities and go out as amounts written, so the capacities are saved
    // first.
    const int32_t vcap = *vertexCount, icap = *indexCount;
    int32_t v = 0, i = 0;
    const double size = KBX_BLOCK_SIZE;
    const double gx0 = double(centre[0]) - half[0] + GetOriginX() * size;
    const double gy0 = double(centre[1]) - half[1] + GetOriginY() * size;
    const double gx1 = double(centre[0]) + half[0] + GetOriginX() * size;
    const double gy1 = double(centre[1]) + half[1] + GetOriginY() * size;
    // Starting out full skips the loops for an empty grid, or for a rectangle that ends before the
    // grid or has a NaN end; the counts then come out as 0.
    bool full = GetWidth() <= 0 || GetHeight() <= 0 || !(gx1 >= 0.0) || !(gy1 >= 0.0);
    const int32_t c0 = full ? 0 : ClampIndex(gx0 / size, GetWidth() - 1);
    const int32_t c1 = full ? -1 : ClampIndex(gx1 / size, GetWidth() - 1);
    const int32_t r0 = full ? 0 : ClampIndex(gy0 / size, GetHeight() - 1);
    const int32_t r1 = full ? -1 : ClampIndex(gy1 / size, GetHeight() - 1);
    // Grid tiles of the corners (truncated; the clip below keeps them in each block).
    const double t0x = std::floor(gx0 / KBX_TILE_SIZE), t0y = std::floor(gy0 / KBX_TILE_SIZE);
    const double t1x = std::floor(gx1 / KBX_TILE_SIZE), t1y = std::floor(gy1 / KBX_TILE_SIZE);
    for (int32_t row = r0; row <= r1 && !full; ++row) {
        for (int32_t column = c0; column <= c1 && !full; ++column) {
            auto* block = dynamic_cast<KbxBlockGraph*>(GetBlockByIndex(column, row));
            if (block == nullptr) continue;
            const double bx = double(column) * KBX_TILES_PER_BLOCK, by = double(row) * KBX_TILES_PER_BLOCK;
            // Cuts the rectangle to this block: tiles 120 to 135 of the grid become 120 to 127 in
            // block 0 and 0 to 7 in block 1. Where nothing is shared, x0 ends up above x1.
            const int32_t x0 = int32_t(std::max(t0x - bx, 0.0)), x1 = int32_t(std::min(t1x - bx, 127.0));
            const int32_t y0 = int32_t(std::max(t0y - by, 0.0)), y1 = int32_t(std::min(t1y - by, 127.0));
            for (int32_t ty = y0; ty <= y1 && !full; ++ty) {
                for (int32_t tx = x0; tx <= x1; ++tx) {
                    // Indices are 16-bit: no vertex past 65535.
                    if (v + 4 > vcap || i + 6 > icap || v + 4 > 65536) {
                        // Room is tested for a whole tile, so none is half written: a capacity of
                        // 10 vertices takes two tiles and stops at 8.
                        full = true;
                        break;
                    }
                    const KbxTile* tile = block->GetTile(tx, ty);
                    if (vertices != nullptr) {
                        // Each tile writes its own four corners, without sharing them with its
                        // neighbours, so the indices follow from v alone.
                        for (int32_t k = 0; k < 4; ++k) {
                            const KbxTerrainVertex& corner = *tile->m_apCorner[k];
                            float* out = vertices + size_t(v + k) * 3;
                            out[0] = corner.m_aPos[0];
                            out[1] = corner.m_aPos[1];
                            out[2] = corner.m_fWalkZ + lift;
                        }
                    }
                    if (indices != nullptr) {
                        // Two triangles that share the edge between corners 1 and 2. The second
                        // tile, with v at 4, gets 4, 5, 6 and 5, 7, 6.
                        const int32_t order[6] = {0, 1, 2, 1, 3, 2};
                        for (int32_t k = 0; k < 6; ++k) indices[i + k] = uint16_t(v + order[k]);
                    }
                    v += 4;
                    i += 6;
                }
            }
            // The walkable parts of the models in the map cells of the rectangle.
            const int32_t cx = column * KBX_MAP_CELLS_PER_BLOCK, cy = row * KBX_MAP_CELLS_PER_BLOCK;
            // Clamped before the cast to int, with -1 left to stand for anything before the grid.
            // Less cx and cy the corners are local to the block but may lie outside it on either
            // side, so the callee must cut them.
            const auto cell = [](double g) { return std::clamp(std::floor(g / KBX_MAP_CELL_SIZE), -1.0, 1e6); };
            if (!full && !KbxGatherModelGeometry(*block, int32_t(cell(gx0)) - cx, int32_t(cell(gy0)) - cy,
                                                 int32_t(cell(gx1)) - cx, int32_t(cell(gy1)) - cy, vertices, &v,
                                                 vcap, indices, &i, icap, lift))
                full = true;
        }
    }
    *vertexCount = v;
    *indexCount = i;
    // True even when a capacity ended the gather early; the answer itself does not tell a complete
    // result from a cut one.
    return true;
}
