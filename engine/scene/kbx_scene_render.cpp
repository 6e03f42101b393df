/*
 * Draws one frame of a scene from the lists already gathered in KbxSceneFrame, in two passes
 * picked by flag bits. The pass of bit 2 draws the sky, the objects and the ground with its
 * shadows; the pass of bit 1 then lays the blended things over it: objects again, water and the
 * debugging overlay of cells. Ground, shadows and water are written quad by quad into shared
 * scratch arrays and drawn in batches no larger than the device's quad limit, except that ground
 * blocks on a device with streams are drawn from kept buffers. Device state carries over from step
 * to step, so each step sets the light, material sources and vertex format it depends on and puts
 * back what it changed for itself alone.
 */
#include "kbx_scene_render.h"

#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "kbx_sky.h"
#include "kbx_terrain_buffers.h"
#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using qv_base::QvMatrix16;
using qv_base::QvVector3;
using namespace qv_graph;

namespace {

QvMatrix16 Identity() {
    QvMatrix16 m;
    m.SetIdentity();
    return m;
}

QvgMaterial MaterialOf(const KbxMaterialRecord& record) {
    QvgMaterial material;
    material.dwDiffuse = record.m_dwDiffuse;
    material.dwAmbient = record.m_dwAmbient;
    material.dwSpecular = record.m_dwSpecular;
    material.dwEmissive = record.m_dwEmissive;
    material.fPower = record.m_fPower;
    return material;
}

// The order of the arguments is emissive, ambient, diffuse. They are plain integers, so a swapped
// pair compiles and shows only as wrong lighting. The specular source is not touched here;
// RenderTerrain sets it separately.
void MaterialSources(QvgDevice* device, int32_t emissive, int32_t ambient, int32_t diffuse) {
    device->SetRenderState(QVGRS_EMISSIVEMATERIALSOURCE, uint32_t(emissive));
    device->SetRenderState(QVGRS_AMBIENTMATERIALSOURCE, uint32_t(ambient));
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, uint32_t(diffuse));
}

// Gives the byte buffer room for four vertices a quad and views it as the wanted vertex type. The
// pointer holds only until the buffer is next resized, and old bytes may remain in it, so a caller
// fills every vertex it draws and finishes with one format before asking for another.
template <class Vertex>
Vertex* VertexArray(std::vector<uint8_t>& bytes, int32_t quads) {
    bytes.resize(size_t(quads) * 4 * sizeof(Vertex));
    return reinterpret_cast<Vertex*>(bytes.data());
}

// The whole vertex array is handed over, but only a range of the indices is drawn. Indices count
// from the first vertex of the batch, so several ranges can share one array. A quad has 6 indices:
// an indexCount of 12 is two quads, or four triangles.
void DrawQuads(QvgDevice* device, const void* vertices, int32_t quads, const uint16_t* indices, int32_t firstIndex,
               int32_t indexCount) {
    device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices, quads * 4, indices + firstIndex, indexCount,
                               indexCount / 3);
}

// The stream managers of a device that has them (the Direct3D 8 device).
qv_graph_dx8::QvgDeviceStreams* DeviceStreamsOf(QvgDevice* device) {
    // The cast gives null for any other kind of device, and RenderTerrain then streams the whole
    // ground.
    auto* d3d = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(device);
    return d3d != nullptr ? d3d->GetDeviceStreams() : nullptr;
}

// Both kinds of water use these two names: BuildWaterState loads them itself, and the simple water
// hands them to each definition before preparing it.
constexpr const char* WATER_TEXTURE = "water/watertex01.bmp";
constexpr const char* WATER_SKY = "water/sky001.bmp";

}  // namespace

KbxScenePasses::KbxScenePasses() = default;
KbxScenePasses::~KbxScenePasses() = default;

// Objects and ground share one light slot and differ in sun colour and ambient, so this must be
// called again whenever drawing moves from one to the other. It works on a copy, which keeps the
// colours in m_settings.m_sun as they were.
void KbxScenePasses::SetSunLight(QvgDevice* device, bool objects) {
    QvgLight sun = m_settings.m_sun;
    const float* colour = objects ? m_settings.m_aObjectSun : m_settings.m_aTerrainSun;
    sun.fDiffuseR = colour[0];
    sun.fDiffuseG = colour[1];
    sun.fDiffuseB = colour[2];
    // The copy goes to the device as a single light, without whatever the settings' light was
    // linked to.
    sun.pNext = nullptr;
    device->SetLight(m_settings.m_iLightIndex, &sun);
    device->EnableLighting(true);
    device->SetRenderState(QVGRS_AMBIENT, objects ? m_settings.m_dwObjectAmbient : m_settings.m_dwTerrainAmbient);
}

// With both bits set the pass of bit 2 runs first, since the blended pass needs the ground and the
// solid objects already in the picture. The result is true even without a device, when nothing is
// drawn.
bool KbxScenePasses::RenderPass(qv_base::QvCamera* camera, QvgDevice* device, KbxSceneFrame& frame, uint32_t flags,
                                KbxEnvSky* sky) {
    if (!device) return true;
    if (flags & 2) {
        if (m_settings.m_bSky && sky) sky->Render(camera, device, flags);
        RenderObjects(camera, device, frame, 2);
        RenderTerrain(device, frame);
    }
    if (flags & 1) {
        RenderObjects(camera, device, frame, 1);
        RenderWater(device, frame);
        // Drawn last so that the overlay lies on top of water and objects. Cells with a bit of the
        // mask are red, the others light green, raised by 0.5 and about half opaque.
        if (m_settings.m_bAttributes)
            RenderCellAttributes(device, frame, m_settings.m_dwAttributeMask, 0xFF88FF88, 0xFFFF0000, 0.5f, 0.5f);
    }
    return true;
}

// Both passes walk the same list but in opposite directions, and each object is told the pass so
// that it can choose what to draw. Wireframe fill is set around the whole method and taken back at
// the end.
void KbxScenePasses::RenderObjects(qv_base::QvCamera* camera, QvgDevice* device, KbxSceneFrame& frame,
                                   uint32_t pass) {
    if (!device) return;
    if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_WIREFRAME);
    const std::vector<KbxRenderEntry>& entries = frame.m_renderList.Entries();   // farthest first
    const auto draw = [&](const KbxRenderEntry& entry) {
        auto* object = dynamic_cast<KbxObjSerial*>(entry.m_pObject);
        if (!object) return;
        // The flag belongs to the list entry but is read from the model, so it has to be copied
        // over just before Render. An object that is not a model has no such flag.
        if (auto* model = dynamic_cast<KbxObjModel*>(object)) model->m_bDrawFar = entry.m_bDrawFar;
        // No object of this system fills the light slots: the light after the sun's goes off.
        if (m_settings.m_bObjectLights) device->SetLight(m_settings.m_iLightIndex + 1, nullptr);
        object->Render(camera, device, pass);
    };
    if (pass == 2) {
        if (!entries.empty()) {
            MaterialSources(device, MATERIAL, COLOR2, COLOR1);
            SetSunLight(device, true);
            // The list starts with the farthest, so walking it backwards draws the nearest first;
            // what lies behind can then fail the depth test instead of being painted over.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) draw(*it);
        }
        // The batches are filled apart from the render list and may exist when it is empty, so
        // this branch sets up its own light rather than count on the branch above.
        if (m_settings.m_bPlantBatch && !frame.m_vecPlantBatches.empty()) {
            SetSunLight(device, true);
            device->SetLight(m_settings.m_iLightIndex + 1, nullptr);
            device->EnableLighting(true);
            device->SetRenderState(QVGRS_AMBIENT, m_settings.m_dwObjectAmbient);
            // Plants take their emissive part from the first vertex colour, while ambient and
            // diffuse come from the material, which the next line makes white so that it adds no
            // tint.
            MaterialSources(device, COLOR1, MATERIAL, MATERIAL);
            device->SetMaterialColor(1.0f, 1.0f, 1.0f, 1.0f);
            // The higher alpha reference is meant for the batch alone; the value 1 is put back
            // after it for the draws that follow.
            device->SetRenderState(QVGRS_ALPHAREF, 128);
            KbxObjModel::RenderBatch(camera, device, frame.m_vecPlantBatches);
            device->SetRenderState(QVGRS_ALPHAREF, 1);
        }
    } else if (!entries.empty()) {
        MaterialSources(device, MATERIAL, COLOR2, COLOR1);
        SetSunLight(device, true);
        // Farthest first, because a blended surface has to be mixed with what is already drawn
        // behind it.
        for (const KbxRenderEntry& entry : entries) draw(entry);
    }
    if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_SOLID);
}

// Gathers the quads of all layers and keeps each once, since a quad may stand in the lists of
// several layers. The result is ordered by address, not by layer or place. When scratch is given
// its contents are lost, and the two vectors may trade their storage, so no pointer into either
// survives the call.
void KbxScenePasses::CollectTerrainQuads(const KbxSceneFrame& frame, std::vector<const KbxTerrainQuad*>& out,
                                         std::vector<const KbxTerrainQuad*>* scratch) {
    out.clear();
    for (const KbxTerrainLayerList* list : frame.m_vecLayerChain)
        if (list) out.insert(out.end(), list->m_vecQuads.begin(), list->m_vecQuads.end());
    // Below this size the comparison sort is used, as each radix pass has to clear and sum a table
    // of 257 counters however short the list is.
    constexpr size_t RADIX_FROM = 256;
    if (scratch == nullptr || out.size() < RADIX_FROM) {
        std::sort(out.begin(), out.end());
    } else {
        // The same order as the comparison sort (the addresses ascending), by
        // their offsets from the lowest, a byte a pass, as many passes as the
        // span of the frame's quads needs: the shadows ask for it every frame.
        uintptr_t low = UINTPTR_MAX, high = 0;
        for (const KbxTerrainQuad* quad : out) {
            low = std::min(low, reinterpret_cast<uintptr_t>(quad));
            high = std::max(high, reinterpret_cast<uintptr_t>(quad));
        }
        scratch->resize(out.size());
        std::vector<const KbxTerrainQuad*>* from = &out;
        std::vector<const KbxTerrainQuad*>* to = scratch;
        // Passes go on while some offset still has bits above shift. A span of 0x12345 takes
        // three, at shifts 0, 8 and 16, because shifting by 24 leaves 0. A list holding one quad
        // repeated has span 0 and takes none.
        for (uint32_t shift = 0; shift < 64 && ((high - low) >> shift) != 0; shift += 8) {
            size_t start[257] = {};
            // Counts go one place up, so that the running sum leaves in start[b] the first
            // position for byte b. With two offsets of byte 0 and three of byte 1 the sums give
            // start[0] = 0, start[1] = 2 and start[2] = 5.
            for (const KbxTerrainQuad* quad : *from) ++start[((reinterpret_cast<uintptr_t>(quad) - low) >> shift & 0xFF) + 1];
            for (size_t b = 1; b < 257; ++b) start[b] += start[b - 1];
            // Quads are placed in the order they are read, so equal bytes keep the order of the
            // earlier passes. Sorting from the lowest byte up works only because of that.
            for (const KbxTerrainQuad* quad : *from)
                (*to)[start[(reinterpret_cast<uintptr_t>(quad) - low) >> shift & 0xFF]++] = quad;
            std::swap(from, to);
        }
        // After an odd number of passes the sorted list lies in scratch, and exchanging the
        // vectors brings it into out without a copy.
        if (from != &out) out.swap(*scratch);
    }
    // std::unique drops only neighbours that are equal, which is why the list had to be sorted
    // first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Returns the number of batches drawn, a block drawn from its kept buffers counting as one. The
// normals at the end depend on their own setting and are drawn even when the terrain itself is
// switched off.
int32_t KbxScenePasses::RenderTerrain(QvgDevice* device, const KbxSceneFrame& frame) {
    int32_t batches = 0;
    int32_t quadCount = 0;
    for (const KbxTerrainLayerList* list : frame.m_vecLayerChain)
        if (list) quadCount += int32_t(list->m_vecQuads.size());
    if (device && m_settings.m_bTerrain && quadCount > 0) {
        const QvMatrix16 identity = Identity();
        device->SetTransform(QVGTS_WORLD, &identity);
        device->SetVertexFormat(KBX_FVF_TERRAIN);
        device->SetRenderState(QVGRS_SPECULARMATERIALSOURCE, MATERIAL);
        MaterialSources(device, COLOR2, MATERIAL, COLOR1);
        device->SetTextureAddress(QVGTADDRESS_WRAP);
        SetSunLight(device, false);
        device->SetLight(m_settings.m_iLightIndex + 1, nullptr);
        if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_WIREFRAME);

        // A block's lists (they follow each other in the chain) are drawn from
        // the block's kept buffers; the default layer, and a block whose
        // buffers cannot be kept, from the frame's vertices as before.
        qv_graph_dx8::QvgDeviceStreams* streams = DeviceStreamsOf(device);
        const std::vector<KbxTerrainLayerList*>& chain = frame.m_vecLayerChain;
        m_vecBlockLists.clear();
        // Without streams the whole chain goes through the batches at once, so parts of different
        // blocks can share a batch. The loop below then does not run, its condition asking for
        // streams.
        if (!streams) {
            m_vecBlockLists.assign(chain.begin(), chain.end());
            batches = DrawStreamedTerrain(device, m_vecBlockLists);
        }
        for (size_t i = 0; streams && i < chain.size();) {
            // Finds the run of neighbouring lists with the same block. A chain of no block, A, A,
            // B splits into the runs 0 to 1, 1 to 3 and 3 to 4, ends excluded. A null entry or a
            // list without a block forms a run of its own.
            size_t end = i + 1;
            KbxBlockGraph* block = chain[i] ? chain[i]->m_pBlock : nullptr;
            while (end < chain.size() && chain[end] && block && chain[end]->m_pBlock == block) ++end;
            m_vecBlockLists.assign(chain.begin() + ptrdiff_t(i), chain.begin() + ptrdiff_t(end));
            // DrawKeptTerrain reads its lists from m_vecBlockLists, so the run must be stored
            // there first. When it gives up it has drawn nothing, and the same run can be streamed
            // without doubling any quad.
            if (block && streams && DrawKeptTerrain(device, *streams, block->GetTerrainBuffers()))
                ++batches;
            else
                batches += DrawStreamedTerrain(device, m_vecBlockLists);
            i = end;
        }
        if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_SOLID);
        // Shadows are laid over finished ground, so they come after all blocks. They are left out
        // of wireframe, where the ground has no filled surface to darken.
        if (m_settings.m_bShadow && !m_settings.m_bWireframe) RenderTerrainShadows(device, frame);
    }
    if (device && m_settings.m_iTerrainNormals != 0) RenderTerrainNormals(device, frame, 0xFFFF0000, 10.0f);
    return batches;
}

// Sets the texture state and material of one layer list, runs the caller's draw and ends the state
// again. The caller supplies only the draw call, so kept and streamed ground get the same look. A
// list without a texture is drawn with whatever state the device has.
template <class Draw>
void KbxScenePasses::DrawTerrainPart(QvgDevice* device, const KbxTerrainLayerList& list, const Draw& draw) {
    const KbxGroundTexture* texture = list.m_pTexture;
    QvgRenderState* state = nullptr;
    if (texture) {
        if (!texture->m_draw.m_bPrepared) texture->Prepare(device, false);
        state = &texture->m_draw.m_renderState;
        device->SetShader(state);
        const QvgMaterial material = MaterialOf(texture->m_material);
        device->SetMaterial(&material);
    }
    // The pixel shader is used only with a state of exactly two stages. Shader and specular are
    // switched off again after the draw, so that the next part, which may have another stage
    // count, starts without them.
    if (m_settings.m_dwPixelShader != 0 && state && state->iStageCount == 2) {
        device->SetRenderState(QVGRS_SPECULARENABLE, 1);
        device->SetPixelShader(m_settings.m_dwPixelShader);
        draw();
        device->SetPixelShader(0);
        device->SetRenderState(QVGRS_SPECULARENABLE, 0);
    } else {
        draw();
    }
    if (state) device->EndShader(state);
}

// Draws the run in m_vecBlockLists from the block's own buffers. The scratch arrays are passed on
// to Prepare, so their earlier contents must not be needed. Each failure returns before the first
// draw, which lets RenderTerrain fall back to streaming.
bool KbxScenePasses::DrawKeptTerrain(QvgDevice* device, qv_graph_dx8::QvgDeviceStreams& streams,
                                     KbxTerrainBuffers& buffers) {
    if (!buffers.Prepare(streams, m_vecBlockLists, KbxBatchQuadLimit(*device), m_vecVertices, m_vecIndices))
        return false;
    if (!device->SetStream(0, buffers.GetVertexId()) || !device->SetIndices(buffers.GetIndexId())) return false;
    for (const KbxTerrainBuffers::Part& part : buffers.GetParts()) {
        if (part.m_pList->m_pTexture) part.m_pList->m_pTexture->m_draw.m_iFrameMark = 0;
        DrawTerrainPart(device, *part.m_pList, [&] {
            device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, buffers.GetVertexCount(), part.m_iFirstIndex,
                                         part.m_iIndexCount / 3);
        });
    }
    return true;
}

// Returns the number of batches. With a limit of 1000 and lists of 600 and 700 quads, the first
// batch has two parts, indices 0 to 3599 and 3600 to 5999, and the second batch draws the last 300
// quads of the second list as one part.
int32_t KbxScenePasses::DrawStreamedTerrain(QvgDevice* device, std::span<const KbxTerrainLayerList* const> chain) {
    // The cursor walks the chain of layer lists across batches; each list
    // met in a batch draws its part of it with its own state.
    int32_t remaining = 0;
    for (const KbxTerrainLayerList* list : chain)
        if (list) remaining += int32_t(list->m_vecQuads.size());
    const int32_t limit = KbxBatchQuadLimit(*device);
    size_t listAt = 0, quadAt = 0;
    int32_t batches = 0;
    std::vector<TerrainPart>& parts = m_vecTerrainParts;
    while (remaining > 0) {
        const int32_t n = std::min(remaining, limit);
        KbxTerrainDrawVertex* vertices = VertexArray<KbxTerrainDrawVertex>(m_vecVertices, n);
        m_vecIndices.resize(size_t(n) * 6);
        parts.clear();
        int32_t written = 0;
        while (written < n && listAt < chain.size()) {
            const KbxTerrainLayerList* list = chain[listAt];
            // Null, empty and finished lists are stepped over without using up room in the batch.
            if (!list || quadAt >= list->m_vecQuads.size()) {
                ++listAt;
                quadAt = 0;
                continue;
            }
            // The parts are cleared for every batch, so a list that runs over from the batch
            // before opens a new part whose range starts at index 0.
            if (parts.empty() || parts.back().list != list) {
                parts.push_back({list, written * 6, 0});
                if (list->m_pTexture) list->m_pTexture->m_draw.m_iFrameMark = 0;
            }
            KbxWriteTerrainQuad(vertices + written * 4, *list->m_vecQuads[quadAt++], list->m_iLayer);
            KbxWriteQuadIndices(m_vecIndices.data() + written * 6, written, 1);
            parts.back().indexCount += 6;
            ++written;
        }
        // Drawing starts only when the batch is complete, since all its parts point into the same
        // vertex and index arrays.
        for (const TerrainPart& part : parts)
            DrawTerrainPart(device, *part.list, [&] {
                DrawQuads(device, vertices, written, m_vecIndices.data(), part.firstIndex, part.indexCount);
            });
        remaining -= written;
        ++batches;
        // A round that wrote nothing leaves remaining unchanged, and without this exit the loop
        // would not end.
        if (written == 0) break;
    }
    return batches;
}

// Draws each used slot's shadow texture over the ground quads of its block. It sets neither the
// world transform nor the sun, but relies on the identity matrix and terrain light RenderTerrain
// has just set.
void KbxScenePasses::RenderTerrainShadows(QvgDevice* device, const KbxSceneFrame& frame) {
    if (!device || m_settings.m_bWireframe || !m_shadows.IsCreated()) return;
    std::vector<const KbxTerrainQuad*>& all = m_vecShadowQuads;
    CollectTerrainQuads(frame, all, &m_vecSlotQuads);   // the slots' list is free until the loop below
    // Address mode, fog colour and depth writes are noted before the slots' states are applied and
    // put back at the end, so the caller finds them as they were.
    const int32_t savedAddress = device->GetTextureAddress();
    // With wrapping, a shadow at one edge of the texture would show again at the opposite side.
    device->SetTextureAddress(QVGTADDRESS_CLAMP);
    device->SetVertexFormat(KBX_FVF_SHADOW);
    const uint32_t fogColor = device->m_dwFogColor;
    device->SetLight(m_settings.m_iLightIndex + 1, nullptr);
    device->EnableLighting(true);
    const bool depthWrites = device->GetRenderState(QVGRS_ZWRITEENABLE) != 0;
    // The shadows lie on ground whose depth is already written, so they need not write it again.
    if (depthWrites) device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    MaterialSources(device, MATERIAL, COLOR2, COLOR1);

    const int32_t limit = KbxBatchQuadLimit(*device);
    std::vector<const KbxTerrainQuad*>& quads = m_vecSlotQuads;
    for (int32_t s = 0; s < KbxShadowTextureCache::SLOT_COUNT; ++s) {
        KbxShadowTextureCache::Slot& slot = m_shadows.GetSlot(s);
        // A slot whose texture could not be made would draw opaque: skipped.
        if (!slot.m_bUsed || slot.m_iTexture == 0) continue;
        // Quads with no shadow within the filter's reach are left out: the
        // texture is transparent over them.
        quads.clear();
        if (slot.m_vecShadeCells.empty()) continue;
        // MayShade is asked in coordinates relative to the block: with an origin of 1000, a quad
        // from 1040 to 1080 is tested as 40 to 80. A slot without a block uses the origin 0.
        const float originX = slot.m_pBlock ? slot.m_pBlock->GetOriginX() : 0.0f;
        const float originY = slot.m_pBlock ? slot.m_pBlock->GetOriginY() : 0.0f;
        for (const KbxTerrainQuad* quad : all) {
            if (quad->m_pBlock != slot.m_pBlock) continue;
            // The bounds are taken over all four corners, so the test does not depend on the order
            // in which a quad stores them.
            float x0 = quad->m_apCorner[0]->m_aPos[0], x1 = x0;
            float y0 = quad->m_apCorner[0]->m_aPos[1], y1 = y0;
            for (const KbxTerrainVertex* corner : quad->m_apCorner) {
                x0 = std::min(x0, corner->m_aPos[0]);
                x1 = std::max(x1, corner->m_aPos[0]);
                y0 = std::min(y0, corner->m_aPos[1]);
                y1 = std::max(y1, corner->m_aPos[1]);
            }
            if (slot.MayShade(x0 - originX, y0 - originY, x1 - originX, y1 - originY)) quads.push_back(quad);
        }
        // Goes through the quads in steps of the limit: 2500 quads with a limit of 1000 make draws
        // of 1000, 1000 and 500. The limit must be above zero for the loop to move on.
        for (size_t first = 0; first < quads.size(); first += size_t(limit)) {
            const int32_t n = int32_t(std::min(quads.size() - first, size_t(limit)));
            KbxShadowDrawVertex* vertices = VertexArray<KbxShadowDrawVertex>(m_vecVertices, n);
            m_vecIndices.resize(size_t(n) * 6);
            for (int32_t i = 0; i < n; ++i) KbxWriteShadowQuad(vertices + i * 4, *quads[first + size_t(i)]);
            KbxWriteQuadIndices(m_vecIndices.data(), 0, n);
            // A texture the device cannot put on the stage would draw opaque too:
            // the slot's quads are left out.
            const bool applied = device->SetShader(&slot.m_renderState);
            if (applied) DrawQuads(device, vertices, n, m_vecIndices.data(), 0, n * 6);
            device->EndShader(&slot.m_renderState);
            // Leaves only this slot; the next one is still tried, and the state saved above is
            // still put back.
            if (!applied) break;
        }
    }
    if (depthWrites) device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
    device->SetFogColor(fogColor);
    device->SetTextureAddress(savedAddress);
}

// Draws one line for each quad, from its first corner along that corner's normal. A normal of (0,
// 0, 1) at height 50 with a length of 10 ends at height 60.
void KbxScenePasses::RenderTerrainNormals(QvgDevice* device, const KbxSceneFrame& frame, uint32_t color,
                                          float length) {
    if (!device) return;
    std::vector<const KbxTerrainQuad*> quads;
    CollectTerrainQuads(frame, quads);
    QvgRenderState defaults;
    device->SetShader(&defaults);
    for (const KbxTerrainQuad* quad : quads) {
        const KbxTerrainVertex& v = *quad->m_apCorner[0];
        const QvVector3 from(v.m_aPos[0], v.m_aPos[1], v.m_aPos[2]);
        const QvVector3 to(from.x + v.m_aNormal[0] * length, from.y + v.m_aNormal[1] * length,
                           from.z + v.m_aNormal[2] * length);
        device->DrawLine(from, to, &color);
    }
    device->EndShader(&defaults);
}

// Fills the one three-stage state shared by all shader water. The flag is set at the start, so
// textures that could not be created are not tried again each frame, but only after
// ReleaseDeviceObjects has cleared it.
void KbxScenePasses::BuildWaterState(QvgDevice* device) {
    m_bWaterStateBuilt = true;
    QvgRenderState& state = m_waterState;
    state = QvgRenderState{};
    state.bTwoSided = true;
    state.bAlphaBlend = true;
    state.iSrcBlend = QVGBLEND_SRCALPHA;
    state.iDestBlend = QVGBLEND_INVSRCALPHA;
    state.iStageCount = 3;

    QvgTextureStage& water = state.aStages[0];
    water.iTexture = device->CreateTexture(WATER_TEXTURE, 0, true, 0, 0, true);
    water.iColorOp = QVGTOP_MODULATE;
    water.iColorArg1 = QVGTA_TEXTURE;
    water.iColorArg2 = QVGTA_DIFFUSE;
    // Alpha comes from the vertex alone, and the two later stages pass it on unchanged. The
    // depth-dependent vertex alpha thus decides the blend, whatever alpha the textures hold.
    water.iAlphaOp = QVGTOP_SELECTARG1;
    water.iAlphaArg1 = QVGTA_DIFFUSE;

    QvgTextureStage& bump = state.aStages[1];
    // Without a file check in the settings both names count as absent, and the dynamic texture is
    // used. The check takes the full path, CreateTexture the bare name.
    const auto exists = [this](const char* name) { return m_settings.m_fileExists && m_settings.m_fileExists(name); };
    if (exists("scene/ortex/waterbmp01.tga")) {
        bump.iTexture = device->CreateTexture("waterbmp01.tga", 0, true, 0, 0, true);
        // This flag goes to KbxWriteWaterQuad with every quad, so it has to match the texture
        // chosen here.
        m_bPlainBump = true;
    } else if (exists("scene/ortex/waterbmp01.r.tga")) {
        bump.iTexture = device->CreateTexture("waterbmp01.r.tga", 0, true, 0, 0, true);
        m_bPlainBump = false;
    } else {
        bump.iTexture = device->CreateDynamicTexture(256, 256, true);
        m_bPlainBump = true;
    }
    // A bump stage does not colour the surface itself: it shifts the texture coordinates of the
    // stage after it, here the sky reflection, which therefore has to stay stage 2.
    bump.iColorOp = QVGTOP_BUMPENVMAP;
    bump.iColorArg1 = QVGTA_TEXTURE;
    bump.iColorArg2 = QVGTA_CURRENT;
    bump.iAlphaOp = QVGTOP_SELECTARG1;
    bump.iAlphaArg1 = QVGTA_CURRENT;
    bump.bBumpMap = true;
    bump.matrix.SetIdentity();   // the device reads the bump matrix from rows 1..3
    bump.matrix.Set(1, 1, 1.0f);
    bump.matrix.Set(1, 2, 0.0f);
    bump.matrix.Set(2, 1, 0.0f);
    bump.matrix.Set(2, 2, 1.0f);
    bump.matrix.Set(3, 1, 0.5f);
    bump.matrix.Set(3, 2, 0.0f);

    QvgTextureStage& sky = state.aStages[2];
    sky.iTexture = device->CreateTexture(WATER_SKY, 0, true, 0, 0, true);
    sky.iTexCoordIndex = KBX_TEXCOORD_REFLECTION;
    sky.iColorOp = QVGTOP_ADD;
    sky.iColorArg1 = QVGTA_TEXTURE;
    sky.iColorArg2 = QVGTA_CURRENT;
    sky.iAlphaOp = QVGTOP_SELECTARG1;
    sky.iAlphaArg1 = QVGTA_CURRENT;
}

// Draws the water either with the shared three-stage state or, in the simple form, with a state
// for each definition. It returns before touching the device when no list has both a definition
// and quads. Depth writes are switched on at the end whatever they were before.
void KbxScenePasses::RenderWater(QvgDevice* device, const KbxSceneFrame& frame) {
    if (!device || !m_settings.m_bWater) return;
    bool any = false;
    for (const KbxWaterQuadList& list : frame.m_vecWater) any = any || (list.m_pWater && !list.m_vecQuads.empty());
    if (!any) return;

    const QvMatrix16 identity = Identity();
    device->SetTransform(QVGTS_WORLD, &identity);
    device->SetRenderState(QVGRS_EMISSIVEMATERIALSOURCE, COLOR1);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, COLOR1);
    SetSunLight(device, false);
    device->SetLight(m_settings.m_iLightIndex + 1, nullptr);
    device->SetMaterialColor(1.0f, 1.0f, 1.0f, 1.0f);
    // Water is see-through, so it must not write depth, or things drawn later below its surface
    // would be hidden.
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_WIREFRAME);
    const int32_t limit = KbxBatchQuadLimit(*device);

    if (m_settings.m_bShaderWater) {
        device->SetTextureAddress(QVGTADDRESS_WRAP);
        if (!m_bWaterStateBuilt) BuildWaterState(device);
        device->SetVertexFormat(KBX_FVF_WATER);
        device->SetShader(&m_waterState);
        // The clock is read once for the frame, so corners shared by neighbouring quads get the
        // same time and the surface does not tear. Without a clock function the time stays 0.
        const KbxWaterClock clock = KbxWaterClock::At(m_settings.m_clock ? m_settings.m_clock() : 0u);
        std::vector<const KbxTerrainQuad*>& quads = m_vecWetQuads;
        for (const KbxWaterQuadList& list : frame.m_vecWater) {
            if (!list.m_pWater) continue;
            const float opacity = float(list.m_pWater->m_byAlpha) / 255.0f;
            // The blend takes the vertex alpha, which is 0 at a corner where
            // the ground is at or above the water: a quad whose four corners
            // are all dry leaves every pixel under it as it was.
            quads.clear();
            for (const KbxTerrainQuad* quad : list.m_vecQuads) {
                bool wet = false;
                // The depth at a corner is the water height less the ground height, and the search
                // stops at the first wet one. With water at 10 and ground at 12, 11, 10 and 9 the
                // depths are -2, -1, 0 and 1, so only the last corner can keep the quad.
                for (int32_t k = 0; k < 4 && !wet; ++k)
                    wet = KbxWaterAlpha(opacity, quad->m_afHeight[k] - quad->m_apCorner[k]->m_aPos[2]) != 0;
                if (wet) quads.push_back(quad);
            }
            for (size_t first = 0; first < quads.size(); first += size_t(limit)) {
                const int32_t n = int32_t(std::min(quads.size() - first, size_t(limit)));
                KbxWaterDrawVertex* vertices = VertexArray<KbxWaterDrawVertex>(m_vecVertices, n);
                m_vecIndices.resize(size_t(n) * 6);
                for (int32_t i = 0; i < n; ++i)
                    KbxWriteWaterQuad(vertices + i * 4, *quads[first + size_t(i)], opacity, m_bPlainBump, clock);
                KbxWriteQuadIndices(m_vecIndices.data(), 0, n);
                DrawQuads(device, vertices, n, m_vecIndices.data(), 0, n * 6);
            }
            list.m_pWater->m_draw.m_iFrameMark = 0;
        }
        device->EndShader(&m_waterState);
    } else {
        device->SetVertexFormat(KBX_FVF_SIMPLE_WATER);
        for (const KbxWaterQuadList& list : frame.m_vecWater) {
            KbxWaterDef* def = list.m_pWater;
            if (!def || list.m_vecQuads.empty()) continue;
            // The names must be in place before Prepare, and both are set only while the
            // definition is unprepared.
            if (!def->m_draw.m_bPrepared) {
                def->m_strTexture = WATER_TEXTURE;
                def->m_strReflection = WATER_SKY;
                def->Prepare(device, false);
            }
            QvgRenderState& state = def->m_draw.m_renderState;
            // The state is prepared once but the matrix moves on, so it is copied in before every
            // SetShader.
            state.aStages[0].matrix = KbxStageMatrix(def->m_aStageMatrix);   // the scroll of this frame
            device->SetShader(&state);
            for (size_t first = 0; first < list.m_vecQuads.size(); first += size_t(limit)) {
                const int32_t n = int32_t(std::min(list.m_vecQuads.size() - first, size_t(limit)));
                KbxSimpleWaterVertex* vertices = VertexArray<KbxSimpleWaterVertex>(m_vecVertices, n);
                m_vecIndices.resize(size_t(n) * 6);
                for (int32_t i = 0; i < n; ++i)
                    KbxWriteSimpleWaterQuad(vertices + i * 4, *list.m_vecQuads[first + size_t(i)], def->m_byAlpha);
                KbxWriteQuadIndices(m_vecIndices.data(), 0, n);
                DrawQuads(device, vertices, n, m_vecIndices.data(), 0, n * 6);
                def->m_draw.m_iFrameMark = 0;
            }
            device->EndShader(&state);
        }
    }
    if (m_settings.m_bWireframe) device->SetRenderState(QVGRS_FILLMODE, FILL_SOLID);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
}

// Gives point n of a 3 by 3 grid over a tile, row by row: 0, 2, 6 and 8 are the corners, 4 is the
// centre and the rest are middles of edges. For a bad index, a tile outside the block or a null
// out it returns false and writes nothing.
bool KbxScenePasses::GetTileSamplePoint(const KbxBlockGraph& block, int32_t n, int32_t tileX, int32_t tileY,
                                        QvVector3* out) {
    if (!out || n < 0 || n > 8 || tileX < 0 || tileY < 0 || tileX >= KBX_TILES_PER_BLOCK ||
        tileY >= KBX_TILES_PER_BLOCK)
        return false;
    const KbxTile& tile = *block.GetTile(tileX, tileY);
    // The height is the corner's walking height, not the z of its drawn position, so the points
    // can lie off the visible ground.
    const auto corner = [&tile](int32_t k) {
        const KbxTerrainVertex& v = *tile.m_apCorner[k];
        return QvVector3(v.m_aPos[0], v.m_aPos[1], v.m_fWalkZ);
    };
    const auto middle = [&corner](int32_t a, int32_t b) {
        const QvVector3 p = corner(a), q = corner(b);
        return QvVector3((p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2);
    };
    switch (n) {
        case 0: *out = corner(0); break;
        case 1: *out = middle(0, 1); break;
        case 2: *out = corner(1); break;
        case 3: *out = middle(0, 2); break;
        // The centre is the middle of the diagonal between corners 1 and 2, not the mean of all
        // four. With walking heights 0, 10, 20 and 100 it is 15, not 32.5.
        case 4: *out = middle(1, 2); break;
        case 5: *out = middle(1, 3); break;
        case 6: *out = corner(2); break;
        case 7: *out = middle(2, 3); break;
        default: *out = corner(3); break;
    }
    return true;
}

// Paints every walking cell of the visible map cells in one of two colours, first as a blended
// fill and then as wire lines from the same vertices. Lighting is left off afterwards; SetSunLight
// turns it on again for the steps that need it.
void KbxScenePasses::RenderCellAttributes(QvgDevice* device, const KbxSceneFrame& frame, uint32_t mask,
                                          uint32_t color, uint32_t markedColor, float lift, float alpha) {
    if (!device || frame.m_vecCells.empty()) return;
    QvgRenderState blended;
    blended.bAlphaBlend = true;
    blended.iSrcBlend = QVGBLEND_SRCALPHA;
    blended.iDestBlend = QVGBLEND_INVSRCALPHA;
    // The opacity goes into the top byte: 0.5 gives 127, so the factor is 0x7FFFFFFF. The clamp
    // keeps the value within one byte. The stage takes alpha from here, so the alpha of the two
    // colours has no effect on the fill.
    blended.dwTextureFactor = (uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24) | 0x00FFFFFFu;
    blended.iStageCount = 1;
    blended.aStages[0].iColorOp = QVGTOP_SELECTARG1;
    blended.aStages[0].iColorArg1 = QVGTA_DIFFUSE;
    blended.aStages[0].iAlphaOp = QVGTOP_SELECTARG1;
    blended.aStages[0].iAlphaArg1 = QVGTA_TFACTOR;
    QvgRenderState plain;

    const QvMatrix16 identity = Identity();
    device->SetTransform(QVGTS_WORLD, &identity);
    device->EnableLighting(false);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    device->SetVertexFormat(KBX_FVF_OVERLAY);

    // Six entries for each quarter of a tile, as two triangles over the grid of
    // GetTileSamplePoint. Quarter 0 uses points 0, 1, 3 and 1, 4, 3. The quarters run along x
    // first, which must agree with how w is split below.
    static constexpr int32_t ORDER[24] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7};
    constexpr int32_t TILES = KBX_TILES_PER_BLOCK / KBX_MAP_CELLS_PER_BLOCK;   // tiles per map-cell side
    // Each map cell fills the array completely, so it is sized once and reused without clearing.
    std::vector<KbxOverlayVertex> vertices(size_t(TILES * TILES * 24));
    for (const KbxVisibleCell& cell : frame.m_vecCells) {
        if (!cell.m_pBlock) continue;
        KbxOverlayVertex* out = vertices.data();
        for (int32_t ty = 0; ty < TILES; ++ty) {
            for (int32_t tx = 0; tx < TILES; ++tx) {
                const int32_t tileX = cell.m_iTileX + tx, tileY = cell.m_iTileY + ty;
                QvVector3 points[9];
                for (int32_t n = 0; n < 9; ++n) GetTileSamplePoint(*cell.m_pBlock, n, tileX, tileY, &points[n]);
                for (int32_t w = 0; w < 4; ++w) {
                    // A tile has two walking cells a side; bit 0 of w picks the column and bit 1
                    // the row. Tile 3 with w = 3 reads column 7. The minimum holds the index at
                    // the last cell of the block.
                    const int32_t walkX = std::min(tileX * 2 + (w & 1), KBX_CELLS_PER_BLOCK - 1);
                    const int32_t walkY = std::min(tileY * 2 + (w >> 1), KBX_CELLS_PER_BLOCK - 1);
                    const uint8_t flags = *cell.m_pBlock->GetCell(walkX, walkY);
                    // One common bit is enough to mark a cell, and a mask of 0 marks none.
                    const uint32_t c = (flags & mask) != 0 ? markedColor : color;
                    for (int32_t k = 0; k < 6; ++k) {
                        const QvVector3& p = points[ORDER[w * 6 + k]];
                        *out++ = {p.x, p.y, p.z + lift, c};
                    }
                }
            }
        }
        const int32_t count = int32_t(vertices.size());
        device->SetShader(&blended);
        device->DrawPrimitive(QVGPT_TRIANGLELIST, vertices.data(), count, count / 3);
        device->EndShader(&blended);
        device->SetRenderState(QVGRS_FILLMODE, FILL_WIREFRAME);
        device->SetShader(&plain);
        device->DrawPrimitive(QVGPT_TRIANGLELIST, vertices.data(), count, count / 3);
        device->EndShader(&plain);
        // Solid fill must return within the loop, or the fill of the next map cell would come out
        // as lines.
        device->SetRenderState(QVGRS_FILLMODE, FILL_SOLID);
    }
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
}

// Takes the points in pairs as separate lines, not as one connected path, and cycles through red,
// blue and green. Five points give two lines, 0 to 1 in red and 2 to 3 in blue; the odd last point
// is not drawn.
void KbxScenePasses::RenderDebugPath(QvgDevice* device, const std::vector<QvVector3>& points) {
    if (!device || points.size() < 2) return;
    static constexpr uint32_t COLORS[3] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
    QvgRenderState defaults;
    device->SetShader(&defaults);
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    // With lighting on, the lines would be shaded instead of showing their plain colours. The
    // earlier value is put back before the state is ended.
    device->SetRenderState(QVGRS_LIGHTING, 0);
    for (size_t i = 0; i + 1 < points.size(); i += 2) device->DrawLine(points[i], points[i + 1], &COLORS[(i / 2) % 3]);
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->EndShader(&defaults);
}

// Lets go of the water state and the shadow textures. The flag is cleared even without a device,
// so the next shader water drawn builds its state anew.
void KbxScenePasses::ReleaseDeviceObjects(QvgDevice* device) {
    if (m_bWaterStateBuilt && device) device->ReleaseShader(&m_waterState);
    m_bWaterStateBuilt = false;
    m_shadows.ReleaseTextures(device);
}
