// The scene graph's viewer: block streaming around it, model loading ahead
// of view, the lighting from the weather, and the viewer's block.
#include "kbx_block_graph.h"
#include "kbx_scene_graph.h"
#include "kbx_weather.h"
#include "qv_base.h"
#include "qv_file.h"
#include "qvg_device.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Each channel is cut, not rounded, to 0..255 and goes in red, green, blue order below the alpha:
// {1.0, 0.5, 0.0} with alpha 255 gives 255, 127 and 0, so 0xFFFF7F00.
uint32_t PackColor(const float color[3], uint32_t alpha) {
    uint32_t packed = alpha << 24;
    for (int32_t i = 0; i < 3; ++i) {
        const float c = std::trunc(color[i] * 255.0f);
        // A NaN passes through std::clamp unchanged and its conversion to an integer is undefined,
        // so it is caught first and becomes 0.
        const int32_t v = c != c ? 0 : int32_t(std::clamp(c, 0.0f, 255.0f));
        packed |= uint32_t(v) << (16 - 8 * i);
    }
    return packed;
}

}  // namespace

// Streaming and the warm-up both load through here, so a block gets the same load flags either
// way.
bool KbxSceneGraph::LoadBlockForView(KbxBlockMap* record) { return record->LoadBlockMap(true, true, true, true); }

// Returns true only when the record ends up loaded; false covers both a failed load and a record
// still waiting for its next try. The caller checks beforehand that the record is not loaded yet.
bool KbxSceneGraph::TryLoad(KbxBlockMap* record) {
    auto failed = m_mapLoadFailures.find(record);
    // The wait is counted in SetViewPosition calls, not in time.
    if (failed != m_mapLoadFailures.end() && m_qwViewCalls < failed->second.m_qwNextTry) return false;
    KbxSceneInfo("LoadBlock %d %d\n", record->m_iX, record->m_iY);
    if (LoadBlockForView(record) && record->IsLoaded()) {
        // Success forgets the failure, so a later one starts again from the shortest wait. The
        // prefetch mark goes too, so that the files can be queued again once the block has been
        // dropped.
        m_mapLoadFailures.erase(record);
        m_mapPrefetched.erase(record);
        return true;
    }
    // What was read of a block that failed is not kept half-loaded.
    if (record->m_pBlock != nullptr) record->UnloadBlock();
    // A block that cannot be read is not tried again every frame: the wait
    // doubles with every failure, and the failure is logged once.
    if (failed == m_mapLoadFailures.end()) {
        KbxSceneError("KbxSceneGraph: block %d %d could not be loaded; retrying later\n", record->m_iX, record->m_iY);
        failed = m_mapLoadFailures.emplace(record, LoadFailure{}).first;
        failed->second.m_dwWait = LOAD_RETRY_FRAMES;
    } else {
        // The wait stops growing at 64 times the first one, which is reached after six doublings.
        failed->second.m_dwWait = std::min(failed->second.m_dwWait * 2, LOAD_RETRY_FRAMES * 64);
    }
    // With a wait of 8 set during call 100, calls 101 to 107 return early and call 108 tries
    // again.
    failed->second.m_qwNextTry = m_qwViewCalls + failed->second.m_dwWait;
    return false;
}

// Runs the whole streaming step for one viewer position. The order matters: near blocks are loaded
// before the prefetch so that they are not queued, and dropping uses the prefetch square worked
// out just before it.
void KbxSceneGraph::SetViewPosition(const qv_base::QvVector3& p) {
    ++m_qwViewCalls;
    m_vViewer = p;
    const int32_t width = GetWidth(), height = GetHeight();
    if (width <= 0 || height <= 0) return;
    // Gives the blocks within d of the viewer as an inclusive range clamped to the grid. A viewer
    // outside the grid still gets the nearest edge: with a width of 4, columns -3 to -1 become 0
    // to 0.
    auto rectangle = [&](float d, int32_t* c0, int32_t* r0, int32_t* c1, int32_t* r1) {
        WorldToBlock(p.x - d, p.y - d, c0, r0);
        WorldToBlock(p.x + d, p.y + d, c1, r1);
        *c0 = std::clamp(*c0, 0, width - 1), *c1 = std::clamp(*c1, 0, width - 1);
        *r0 = std::clamp(*r0, 0, height - 1), *r1 = std::clamp(*r1, 0, height - 1);
    };

    // Load square.
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    rectangle(m_fLoadDistance, &c0, &r0, &c1, &r1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            KbxBlockMap* record = GetBlockMapByIndex(c, r);
            // The load happens here, within the call. Its result can be ignored because TryLoad
            // itself keeps the retry state; records with id 0 are passed over, as in the prefetch
            // and the warm-up.
            if (record != nullptr && record->m_byId != 0 && !record->IsLoaded()) (void)TryLoad(record);
        }

    // Prefetch square: each block's two files are queued once (until it loads
    // or leaves the scene).
    int32_t pc0 = 0, pr0 = 0, pc1 = 0, pr1 = 0;
    rectangle(m_fPrefetchDistance, &pc0, &pr0, &pc1, &pr1);
    qv_base::QvBase* base = qv_base::QvBase::GetInstance();
    qv_base::QvFile* files = base != nullptr ? base->GetFileSystem() : nullptr;
    for (int32_t r = pr0; r <= pr1; ++r)
        for (int32_t c = pc0; c <= pc1; ++c) {
            KbxBlockMap* record = GetBlockMapByIndex(c, r);
            if (record == nullptr || record->m_byId == 0 || record->IsLoaded()) continue;
            // emplace succeeds only for a record without a mark, which is what limits the queueing
            // to once.
            if (!m_mapPrefetched.emplace(record, true).second) continue;
            char path[260];
            // Four bytes are held back for the extension added below.
            if (!record->GetBlockPath(path, sizeof(path) - 4)) continue;
            const size_t length = std::strlen(path);
            for (const char* extension : {".blb", ".blc"}) {
                // Both extensions are written at the same offset, so the second replaces the
                // first.
                std::snprintf(path + length, sizeof(path) - length, "%s", extension);
                KbxSceneInfo("Prefetch %s\n", path);
                if (files != nullptr) files->Preload(path);
            }
        }

    // Marks of records that left the square go: coming back queues them again.
    for (auto it = m_mapPrefetched.begin(); it != m_mapPrefetched.end();) {
        const KbxBlockMap* record = it->first;
        const bool inside = record->m_iX >= pc0 && record->m_iX <= pc1 && record->m_iY >= pr0 && record->m_iY <= pr1;
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = inside ? std::next(it) : m_mapPrefetched.erase(it);
    }

    // Dropping: loaded blocks outside the prefetch square, newest first; the
    // first m_iBlocksKept stay.
    // Equal load times: the one met later in grid order counts as newer.
    // The order is kept in a member so that a frame allocates nothing.
    m_vecDropOrder.clear();
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            if (c >= pc0 && c <= pc1 && r >= pr0 && r <= pr1) continue;
            KbxBlockMap* record = GetBlockMapByIndex(c, r);
            // Modified blocks are never dropped here, and they do not use up one of the
            // m_iBlocksKept places either.
            if (record == nullptr || !record->IsLoaded() || record->m_pBlock->IsModified()) continue;
            // The grid index r * width + c is different for each block, so the sort has no ties
            // and its result is the same every time.
            m_vecDropOrder.emplace_back(record, r * width + c);
        }
    std::sort(m_vecDropOrder.begin(), m_vecDropOrder.end(), [](const auto& a, const auto& b) {
        if (a.first->m_dwLastLoadTime != b.first->m_dwLastLoadTime)
            return a.first->m_dwLastLoadTime > b.first->m_dwLastLoadTime;
        return a.second > b.second;
    });
    int32_t kept = 0;
    for (const auto& dropped : m_vecDropOrder) {
        KbxBlockMap* record = dropped.first;
        // With m_iBlocksKept at 2 and five candidates, the two loaded last stay and the other
        // three are unloaded.
        if (kept++ < m_iBlocksKept) continue;
        KbxSceneInfo("ClearBlock %d %d\n", record->m_iX, record->m_iY);
        record->UnloadBlock();
    }

    // Library models within the model distance start loading.
    const float md = m_fModelDistance;
    // The clamp comes before the conversion because a double outside the int32_t range has no
    // defined integer value.
    const auto cellOf = [](double v) { return int32_t(std::clamp(std::trunc(v / KBX_MAP_CELL_SIZE), -1.0e9, 1.0e9)); };
    const int32_t x0 = cellOf(double(GetOriginX()) * KBX_BLOCK_SIZE + p.x - md);
    const int32_t y0 = cellOf(double(GetOriginY()) * KBX_BLOCK_SIZE + p.y - md);
    const int32_t x1 = cellOf(double(GetOriginX()) * KBX_BLOCK_SIZE + p.x + md);
    const int32_t y1 = cellOf(double(GetOriginY()) * KBX_BLOCK_SIZE + p.y + md);
    // Starting at 0 or above keeps the division by cells per block a true block index, and the
    // loops end at the grid's edge even when the model distance reaches beyond it.
    for (int32_t y = std::max(y0, 0); y <= y1 && y / KBX_MAP_CELLS_PER_BLOCK < height; ++y)
        for (int32_t x = std::max(x0, 0); x <= x1 && x / KBX_MAP_CELLS_PER_BLOCK < width; ++x) {
            KbxMapCell* cell = GetMapCell(x, y, false);
            if (cell == nullptr) continue;
            for (KbxObject* object : cell->m_vecObjects) {
                if (object == nullptr || object->IsLoaded() || object->m_iKind != KBX_KIND_ACTOR || !object->m_bIsModel)
                    continue;
                if (LoadModel(*object)) continue;
                KbxBlockMap* record = GetBlockMapByIndex(x / KBX_MAP_CELLS_PER_BLOCK, y / KBX_MAP_CELLS_PER_BLOCK);
                // The object stays in the cell, since removing it would disturb the list being
                // walked; only its block is noted in m_setPurge.
                if (auto* block = dynamic_cast<KbxBlockGraph*>(record->m_pBlock)) m_setPurge.insert(block);
            }
        }

    // Placed before the returns below, so the lighting follows the viewer even outside the grid or
    // while the block stays the same.
    UpdateEnvironment(p);

    // The viewer's block.
    int32_t column = 0, row = 0;
    WorldToBlock(p.x, p.y, &column, &row);
    // Outside the grid the last block remains the viewer's block, so coming back into it reports
    // no change.
    if (column < 0 || row < 0 || column >= width || row >= height) return;
    if (column == m_iViewerColumn && row == m_iViewerRow) return;
    KbxBlockMap* record = GetBlockMapByIndex(column, row);
    // The previous block is read afresh from its record, because the dropping above may just have
    // unloaded it.
    KbxBlockGraph* previous = m_pViewerRecord != nullptr ? dynamic_cast<KbxBlockGraph*>(m_pViewerRecord->m_pBlock) : nullptr;
    m_iViewerColumn = column;
    m_iViewerRow = row;
    m_pViewerRecord = record;
    // The members already describe the new block when this is called. Either argument is null when
    // its record holds no KbxBlockGraph.
    OnViewerBlockChanged(dynamic_cast<KbxBlockGraph*>(record->m_pBlock), previous);
}

void KbxSceneGraph::SetViewCell(int32_t cellX, int32_t cellY) {
    float x = 0.0f, y = 0.0f, h = 0.0f;
    CellToWorld(cellX, cellY, &x, &y);
    KbxBlockGraph* block = GraphAt(x, y);
    // The height comes from the block as it is before SetViewPosition streams anything; without a
    // block or a walk height it is 0.
    if (block == nullptr || !block->GetWalkHeight(x, y, &h)) h = 0.0f;
    SetViewPosition(qv_base::QvVector3(x, y, h));
}

void KbxSceneGraph::SetViewTile(int32_t tileX, int32_t tileY) {
    float x = 0.0f, y = 0.0f, h = 0.0f;
    TileToWorld(tileX, tileY, &x, &y);
    KbxBlockGraph* block = GraphAt(x, y);
    // Unlike SetViewCell, this takes the ground height and not the walk height.
    if (block == nullptr || !block->GetGroundHeight(x, y, &h)) h = 0.0f;
    SetViewPosition(qv_base::QvVector3(x, y, h));
}

// Draws the blocks around the viewer once each from above and returns how many were drawn. Viewer,
// device camera and the set of loaded blocks are put back afterwards.
int32_t KbxSceneGraph::WarmUpDrawing(qv_graph::QvgDevice* device) {
    if (device == nullptr || m_pDrawer == nullptr || GetWidth() <= 0 || GetHeight() <= 0) return 0;
    // Straight down with this field of view, the block fits the view from
    // its own width above the ground.
    constexpr float FOV_Y = 1.6f;
    // Taken as a full angle in radians, 1.6 sees 2 * tan(0.8), about 2.06 times the height, so a
    // block seen from its own width above fits with room to spare.
    constexpr float HEIGHT = float(KBX_BLOCK_SIZE);
    const qv_base::QvVector3 viewer = m_vViewer;
    qv_base::QvCamera* const deviceCamera = device->GetCamera();
    // Around the viewer's block (the grid's corner before the viewer is set).
    int32_t centreColumn = 0, centreRow = 0;
    WorldToBlock(viewer.x, viewer.y, &centreColumn, &centreRow);
    centreColumn = std::clamp(centreColumn, 0, GetWidth() - 1);
    centreRow = std::clamp(centreRow, 0, GetHeight() - 1);
    int32_t drawn = 0;
    // A radius of 1 covers up to 9 blocks, or 4 when the centre is a corner of a larger grid.
    for (int32_t row = std::max(0, centreRow - WARM_UP_RADIUS); row <= std::min(GetHeight() - 1, centreRow + WARM_UP_RADIUS); ++row)
        for (int32_t column = std::max(0, centreColumn - WARM_UP_RADIUS);
             column <= std::min(GetWidth() - 1, centreColumn + WARM_UP_RADIUS); ++column) {
            KbxBlockMap* record = GetBlockMapByIndex(column, row);
            if (record == nullptr || record->m_byId == 0) continue;
            // Remembered so that only blocks loaded by this loop are unloaded at its end; those
            // streamed in earlier stay.
            const bool loaded = record->IsLoaded();
            // This goes around TryLoad, so a failure here neither waits for nor sets a retry time.
            if (!loaded && !(LoadBlockForView(record) && record->IsLoaded())) {
                if (record->m_pBlock != nullptr) record->UnloadBlock();
                continue;
            }
            auto* block = dynamic_cast<KbxBlockGraph*>(record->m_pBlock);
            if (block != nullptr) {
                const float x = block->GetOriginX() + 0.5f * float(KBX_BLOCK_SIZE);
                const float y = block->GetOriginY() + 0.5f * float(KBX_BLOCK_SIZE);
                float ground = 0.0f;
                if (!block->GetGroundHeight(x, y, &ground)) ground = 0.0f;
                m_vViewer = qv_base::QvVector3(x, y, ground);
                qv_base::QvCamera camera;
                // The view runs straight down z, so the up vector has to lie in the ground plane;
                // one along z would leave the camera's roll undefined.
                camera.LookAt(qv_base::QvVector3(x, y, ground + HEIGHT), m_vViewer, qv_base::QvVector3(0, 1, 0));
                camera.SetProjection(FOV_Y, 1.0f, 10.0f, 4.0f * HEIGHT);
                camera.UpdateFrustum();
                device->SetCamera(&camera);
                if (device->BeginScene()) {
                    (void)device->Clear(false, true, true, 0xFF000000, 1.0f, 0);
                    (void)Render(&camera, device, 2);
                    (void)Render(&camera, device, 1);
                    (void)device->EndScene();
                    ++drawn;
                }
                ResetFrame();
            }
            if (!loaded) record->UnloadBlock();
        }
    // The device was given the address of a camera local to the loop, so the earlier one must be
    // set again before returning.
    device->SetCamera(deviceCamera);
    m_vViewer = viewer;
    KbxSceneInfo("WarmUpDrawing %d blocks\n", drawn);
    return drawn;
}

// Fills m_lighting either from the weather at p or from the fixed values in env, then passes the
// fog on to the device and the sky.
void KbxSceneGraph::UpdateEnvironment(const qv_base::QvVector3& p) {
    uint32_t fogColor = 0;
    float fogStart = 0.0f, fogEnd = 0.0f;
    if (m_bWeatherBlend) {
        const KbxWeatherGroup& e = GetEnvironmentAt(p.x, p.y);
        m_lighting.m_dwTerrainAmbient = PackColor(e.m_aEnv, 255);
        m_lighting.m_dwObjectAmbient = PackColor(e.m_aEnvObj, 255);
        std::copy(e.m_aSun, e.m_aSun + 3, m_lighting.m_aTerrainSun);
        std::copy(e.m_aSunObj, e.m_aSunObj + 3, m_lighting.m_aObjectSun);
        // The fog colour is packed with alpha 0, while the ambient colours above use 255.
        fogColor = PackColor(e.m_aFog, 0);
        fogStart = e.m_fFogNear;
        fogEnd = e.m_fFogFar;
    } else {
        m_lighting.m_dwTerrainAmbient = env.m_dwTerrainAmbient;
        m_lighting.m_dwObjectAmbient = env.m_dwObjectAmbient;
        std::copy(env.m_aTerrainSun, env.m_aTerrainSun + 3, m_lighting.m_aTerrainSun);
        std::copy(env.m_aObjectSun, env.m_aObjectSun + 3, m_lighting.m_aObjectSun);
        fogColor = env.m_dwFogColor;
        fogStart = env.m_fFogStart;
        fogEnd = env.m_fFogEnd;
    }
    // With fog off, ambient and sun are already updated, but the fog values in m_lighting, the
    // device and the drawer keep what they had.
    if (!m_bFog) return;
    m_lighting.m_dwFogColor = fogColor;
    m_lighting.m_fFogStart = fogStart;
    m_lighting.m_fFogEnd = fogEnd;
    if (m_pDevice != nullptr) m_pDevice->SetFog(fogColor, fogStart, fogEnd);
    if (m_pDrawer != nullptr) m_pDrawer->SetSkyFogColor(fogColor);
}
