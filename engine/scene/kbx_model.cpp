/*
 * Loads the actors behind scene models on demand, draws the models singly or in batches, and gives
 * idle ones back; it also draws the icon boards of lights and sounds. SetModelId looks up the
 * library entry and calls Load, which creates an actor or, for a shared entry with the plant
 * option on, relies on the actor of the entry's holder. Drawing stamps m_dwLastUse, and the
 * unloading functions compare that stamp with KbxModelNow to choose what may go. Load and Unload
 * keep the loaded flag, the global count and the entry's holder in step, so a model's actor should
 * change hands through them alone.
 */
#include "kbx_model.h"

#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "kbx_object_library.h"
#include "kbx_scene_frame.h"
#include "kbxb_scene.h"
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_mtl_instance.h"
#include "qv_skin_instance.h"
#include "qv_clock.h"
#include "qv_engine_actor.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cmath>
#include <string>

using qv_base::QV_ActorInstance;
using qv_base::QvMatrix16;
using qv_base::QvVector3;
using qv_base::SFrameBox;
using namespace qv_graph;

namespace {

// Raised at the end of a successful Load and lowered in Unload. Models that borrow a holder's
// actor count as well, so this is not the number of actors.
int32_t g_iLoadedModels = 0;
// Reaching the limit does not stop Load; it only makes TrimCache look for an idle model to give
// back.
constexpr uint32_t CACHE_SOFT_LIMIT = 200;
constexpr uint32_t CACHE_IDLE_MS = 20000;
// A file that failed to load is tried again after 1 s, then 2, 4, ... up to a minute.
constexpr uint32_t LOAD_RETRY_MS = 1000;
// Six doublings of 1000 give exactly 64000, where std::min then holds the wait.
constexpr uint32_t LOAD_RETRY_MAX_MS = 64000;

#pragma pack(push, 1)
// Field order and packing must match QVG_VERTEX_DEBUG_TEX, the format set before these vertices
// are drawn: 12 bytes of position, 4 of colour and 8 of texture coordinates make 24.
struct BoardVertex {   // format 25
    float x, y, z;
    uint32_t color;
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(BoardVertex) == 24);

// Two triangles share the diagonal from corner 0 to corner 2 and have the same winding; the
// corners must be listed in order around the quad.
constexpr uint16_t QUAD_INDICES[6] = {0, 2, 1, 0, 3, 2};

// The m_create hook replaces the engine entirely and gets the file name untouched. Set m_create
// and m_release together, or an actor made by one side is handed back to the other.
QV_ActorInstance* CreateActor(const char* file) {
    KbxModelServices& services = KbxGetModelServices();
    if (services.m_create) return services.m_create(file);
    qv_base::QvEngineActor* engine = qv_base::QvEngineActor::GetInstance();
    if (!engine || !file) return nullptr;
    // Library entries name the actor file with its extension, which the
    // engine adds to the name it is given.
    std::string name = file;
    const std::string extension = qv_base::QvEngineActor::GetExtension(qv_base::QvEngineActor::KIND_ACTOR);
    // The strict comparison keeps a name that is nothing but the extension, which would otherwise
    // become empty.
    if (name.size() > extension.size() && qv_base::qvEndsWithNoCase(name, extension))
        name.resize(name.size() - extension.size());
    qv_base::QV_ObjectInst* instance = engine->CreateInstance(qv_base::QvEngineActor::KIND_ACTOR, name.c_str());
    auto* actor = dynamic_cast<QV_ActorInstance*>(instance);
    // An instance of another type is no use to the caller, but it still has to go back to the
    // engine or it would be lost.
    if (!actor && instance) engine->ReleaseInstance(instance);
    return actor;
}

void ReleaseActor(QV_ActorInstance* actor) {
    if (!actor) return;
    KbxModelServices& services = KbxGetModelServices();
    if (services.m_release) {
        services.m_release(actor);
        return;
    }
    if (qv_base::QvEngineActor* engine = qv_base::QvEngineActor::GetInstance()) engine->ReleaseInstance(actor);
}

// Guards the static_cast to KbxObjModel in the loops over loaded objects; an object that fails
// this test must not be cast.
bool IsCachedModel(const KbxObject* object) {
    return object->m_iKind == KBX_KIND_ACTOR && object->m_bIsModel != 0;
}

// The far quad of a model in object space (upright in x, z) or around a world point.
void FarQuad(BoardVertex out[4], const SFrameBox& box, const QvVector3& p, uint32_t color) {
    // m_vSize serves as half the extent: with p.x = 10 and h.x = 3 the quad runs from x = 7 to 13.
    // All four corners share p.y.
    const QvVector3& h = box.m_vSize;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t k = 0; k < 4; ++k)
        out[k] = {p.x + corners[k][0] * h.x, p.y, p.z + corners[k][1] * h.z, color, uv[k][0], uv[k][1]};
}

// Blending is on because the vertex colour carries the opacity in its alpha byte.
void FarRenderState(QvgRenderState& state, int32_t texture) {
    state = QvgRenderState{};
    state.bAlphaBlend = true;
    state.bTwoSided = true;
    state.iStageCount = 1;
    state.aStages[0].iTexture = texture;
}

// Creates the far texture on first need and keeps it in the holder, whose Unload releases it. 0
// stands for no texture, and device must not be null.
int32_t FarTextureOf(KbxObjModel& holder, QvgDevice* device) {
    if (holder.m_iFarTexture == 0 && holder.m_pEntry && holder.m_pEntry->m_bHasFarImage &&
        !holder.m_pEntry->m_strFarImage.empty())
        holder.m_iFarTexture = device->CreateTexture(holder.m_pEntry->m_strFarImage.c_str(), 0, true, 0, 0, true);
    return holder.m_iFarTexture;
}

}  // namespace

KbxModelServices& KbxGetModelServices() {
    // Built on the first call, so code that runs during static initialisation already finds it
    // constructed. Callers share this one object and change it through the reference.
    static KbxModelServices services;
    return services;
}

uint32_t KbxModelNow() {
    const KbxModelServices& services = KbxGetModelServices();
    return services.m_clock ? services.m_clock() : qv_base::qvNowTick;
}

// The letters after the prefix are optional but read in the fixed order h, c, w. "hss_hcw" sets
// all three flags, "hss_cw" the last two, while "hss_ch" sets just m_bCollide because h is no
// longer looked for after c. The terminating zero matches no letter, so a short name ends the
// parse by itself.
KbxModelParts KbxParseModelPartName(const char* name) {
    KbxModelParts parts;
    if (!name || std::strncmp(name, "hss_", 4) != 0) return parts;
    const char* p = name + 4;
    if (*p == 'h') parts.m_bHit = true, ++p;
    if (*p == 'c') parts.m_bCollide = true, ++p;
    if (*p == 'w') parts.m_bWalk = true;
    return parts;
}

// Takes the first frame box of the actor's data as the box at rest. On false *box is left as it
// was.
bool KbxActorRestBox(const QV_ActorInstance* actor, SFrameBox* box) {
    const qv_base::QV_Actor* data = actor ? actor->GetActor() : nullptr;
    if (!data || data->m_vecFrameBoxes.empty()) return false;
    *box = data->m_vecFrameBoxes.front();
    return true;
}

uint32_t KbxFarImageColor(int32_t opacityPercent) {
    if (opacityPercent >= 100) return 0xFFFFFFFF;
    const int32_t percent = std::clamp(opacityPercent, 0, 100);
    // Integer division rounds down: 50 percent gives 50 * 255 / 100 = 127, so the colour is
    // 0x7FFFFFFF.
    return (uint32_t(percent * 255 / 100) << 24) | 0x00FFFFFFu;
}

bool KbxObjModel::SetModelId(uint32_t id, const KbxObjectLibrary* library) {
    m_dwModelId = id;
    m_pEntry = library ? library->Find(id) : nullptr;
    if (m_pEntry) return Load();
    KbxSceneWarn("\xBE\xAF\xB8\xE6: ID\xCE\xAA[%d]\xB5\xC4\xC4\xA3\xD0\xCD\xD5\xD2\xB2\xBB\xB5\xBD\xA3\xAC\xB8\xC3"
                 "\xCE\xEF\xBC\xFE\xBD\xAB\xB1\xBB\xC9\xBE\xB3\xFD.\n",
                 int32_t(id));
    // Deletion is asked for only when the id has no entry or there is no library. A file that
    // fails to load returns false too, but leaves the object in place for a later try.
    m_bPendingDelete = 1;
    return false;
}

// Returns true at once for a loaded model. Otherwise it settles whether the model is a member of a
// shared entry, obtains the actor or does without, takes over the box, places the model and marks
// it loaded last, so a failure on the way leaves the flag and the count untouched.
bool KbxObjModel::Load() {
    if (m_bLoaded) return true;
    m_dwLastUse = KbxModelNow();
    if (!m_pEntry) return false;
    KbxObjectEntry& entry = *m_pEntry;
    KbxObjModel* master = entry.m_pSharedHolder;
    // A member owns no actor and is drawn through RenderBatch. With the plant option off, or
    // before the entry has a holder, a model of a shared entry creates its own.
    const bool member = KbxGetModelServices().m_bPlantOpt && entry.m_bSharedInstance && master && master != this;
    if (member) {
        m_pActor = nullptr;
        m_pPartCollide = m_pPartWalk = m_pPartHit = nullptr;
    } else {
        std::string file = entry.m_strFile;
        if (!file.empty() && (file[0] == '/' || file[0] == '\\')) file.erase(0, 1);
        // Every model of an entry whose file failed shares one back-off, so
        // a missing file is not looked for by each model in every frame.
        const uint32_t now = KbxModelNow();
        // The unsigned difference stays right when the tick wraps. After a failure at 5000 with a
        // wait of 1000, a call at 5999 is refused and one at 6000 tries again.
        if (entry.m_dwLoadRetryMs != 0 && now - entry.m_dwLoadFailedAt < entry.m_dwLoadRetryMs) return false;
        const auto fail = [&](const char* what) {
            entry.m_dwLoadRetryMs =
                entry.m_dwLoadRetryMs == 0 ? LOAD_RETRY_MS : std::min(entry.m_dwLoadRetryMs * 2, LOAD_RETRY_MAX_MS);
            entry.m_dwLoadFailedAt = now;
            KbxSceneError("KbxObjModel::Load: model %u (%s) %s; tried again in %u ms\n", m_dwModelId, file.c_str(),
                          what, entry.m_dwLoadRetryMs);
            return false;
        };
        m_pActor = CreateActor(file.c_str());
        if (!m_pActor) return fail("cannot be loaded");
        // The instance keeps its own copy of the colours.
        if (!m_pActor->Create(KbxGetModelServices().m_pDevice, &m_vecVertexColors)) {
            // m_bLoaded is not set yet, so Unload would not release this actor; it has to go back
            // here.
            ReleaseActor(m_pActor);
            m_pActor = nullptr;
            return fail("has an actor that cannot be created");
        }
        entry.m_dwLoadRetryMs = 0;
        m_pActor->PlayPose("scene", true, 1.0f);
        // The actor stays inactive until UpdateTransform below has given it a placement and a
        // scale.
        m_pActor->SetActive(false);
        // The holder is registered only once its actor exists, since members copy its box and
        // RenderBatch draws from its mesh.
        if (entry.m_bSharedInstance) entry.m_pSharedHolder = this;
        // Parts named "hss_": scanned from the last skin, so the first in order wins.
        m_pPartCollide = m_pPartWalk = m_pPartHit = nullptr;
        const std::vector<qv_base::QV_SkinInstance*>& skins = m_pActor->GetSkins();
        for (auto it = skins.rbegin(); it != skins.rend(); ++it) {
            const qv_base::QV_Skin* skin = *it ? (*it)->GetSkin() : nullptr;
            if (!skin) continue;
            const KbxModelParts parts = KbxParseModelPartName(skin->m_strName.c_str());
            if (parts.m_bHit) m_pPartHit = *it;
            if (parts.m_bCollide) m_pPartCollide = *it;
            if (parts.m_bWalk) m_pPartWalk = *it;
        }
    }
    SFrameBox box;
    if (member) {
        std::copy(std::begin(master->m_aHalfExtents), std::end(master->m_aHalfExtents), m_aHalfExtents);
        std::copy(std::begin(master->m_aCenter), std::end(master->m_aCenter), m_aCenter);
    } else if (KbxActorRestBox(m_pActor, &box)) {
        m_aHalfExtents[0] = box.m_vSize.x, m_aHalfExtents[1] = box.m_vSize.y, m_aHalfExtents[2] = box.m_vSize.z;
        m_aCenter[0] = box.m_vCentre.x, m_aCenter[1] = box.m_vCentre.y, m_aCenter[2] = box.m_vCentre.z;
    }
    UpdateTransform();
    SetLoaded(true);
    ++g_iLoadedModels;
    return true;
}

// May be called on a model that is not loaded; then at most the far texture is released. A member
// has no actor to return, so for it just the count and the flag change.
void KbxObjModel::Unload() {
    if (m_bLoaded) {
        if (m_pActor) {
            ReleaseActor(m_pActor);
            m_pActor = nullptr;
            m_pPartCollide = m_pPartWalk = m_pPartHit = nullptr;
        }
        // Clearing the holder keeps members from reaching a master without an actor. They stay
        // loaded, and RenderBatch makes the first of the group the new master.
        if (m_pEntry && m_pEntry->m_pSharedHolder == this) m_pEntry->m_pSharedHolder = nullptr;
        --g_iLoadedModels;
        SetLoaded(false);
    }
    if (m_iFarTexture != 0) {
        if (QvgDevice* device = KbxGetModelServices().m_pDevice) device->ReleaseTexture(m_iFarTexture);
        m_iFarTexture = 0;
    }
}

void KbxObjModel::UpdateTransform() {
    KbxObjMatrix::UpdateTransform();
    // A member ends here: its own matrix is up to date, and RenderBatch reads that matrix
    // directly.
    if (!m_pActor) return;
    // The placement is the matrix without its scale, which becomes the
    // instance's own (uniform, the length of row 0).
    qv_base::QvMatrix12& placement = m_pActor->GetMatrix();
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 3; ++c) placement.Set(r, c, m_aMatrix[r][c]);
    // The length has to be taken before NormalizeAxes removes it. A row 0 of (0, 2, 0) gives scale
    // 2 and becomes (0, 1, 0); different lengths in rows 1 and 2 would be lost.
    const QvVector3& row0 = placement.Row(0);
    const float scale = std::sqrt(row0.Dot(row0));
    placement.NormalizeAxes();
    m_pActor->SetScale(scale, scale, scale);
    m_pActor->SetActive(true, false);
    m_pActor->UpdateTransform();
}

void KbxObjModel::Render(qv_base::QvCamera* /*camera*/, QvgDevice* device, uint32_t passFlags) {
    // Stamped before the early returns, so a model asked to draw counts as used even when it has
    // no actor of its own.
    m_dwLastUse = KbxModelNow();
    if (!m_pActor || !device) return;
    SFrameBox box;
    if (m_bDrawFar) {
        // The far quad belongs to passes with bit 0 set; other passes draw nothing for it.
        if ((passFlags & 1) == 0) return;
        KbxActorRestBox(m_pActor, &box);
        BoardVertex vertices[4];
        // The quad is built in object space at y = 0, and the world matrix set below moves, turns
        // and scales it.
        FarQuad(vertices, box, QvVector3(box.m_vCentre.x, 0.0f, box.m_vCentre.z), KbxFarImageColor(m_chOpacityPercent));
        QvgRenderState state;
        FarRenderState(state, FarTextureOf(*this, device));
        device->SetShader(&state);
        device->EnableLighting(false);
        const QvMatrix16 world = GetMatrix16();
        device->SetTransform(QVGTS_WORLD, &world);
        device->SetVertexFormat(QVG_VERTEX_DEBUG_TEX);
        if (!device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices, 4, QUAD_INDICES, 6, 2))
            qv_base::qvAssertFailed("DrawIndexPrimitive\xCA\xA7\xB0\xDC", "kbx_obj_actor", 413);
        device->EndShader(&state);
        return;
    }
    KbxModelServices& services = KbxGetModelServices();
    const float alpha = GetAlpha();
    // White in the low 24 bits means no shadow, and the top byte is ignored.
    const bool shaded = (m_dwShade & 0x00FFFFFFu) != 0x00FFFFFFu;
    if (shaded) {
        // The shadow colour under the model darkens the object light and ambient for this draw.
        const float k[3] = {float((m_dwShade >> 16) & 0xFF) / 255.0f, float((m_dwShade >> 8) & 0xFF) / 255.0f,
                            float(m_dwShade & 0xFF) / 255.0f};
        QvgLight light = services.m_objectLight;
        light.fDiffuseR *= k[0], light.fDiffuseG *= k[1], light.fDiffuseB *= k[2];
        light.pNext = nullptr;
        device->SetLight(services.m_iLightIndex, &light);
        const uint32_t a = services.m_dwObjectAmbient;
        // Each channel is scaled on its own and cut to a whole number: an ambient 0x80 under a
        // shade of 0x80 gives 128 * 128 / 255 = 64.25, stored as 0x40. The alpha byte is fixed at
        // 0xFF.
        const uint32_t ambient = 0xFF000000u | (uint32_t(float((a >> 16) & 0xFF) * k[0]) << 16) |
                                 (uint32_t(float((a >> 8) & 0xFF) * k[1]) << 8) | uint32_t(float(a & 0xFF) * k[2]);
        device->SetRenderState(QVGRS_AMBIENT, ambient);
    }
    m_pActor->SetAlpha(alpha);
    if (services.m_render)
        services.m_render(m_pActor, device, passFlags, alpha);
    else
        m_pActor->Render(device, int32_t(passFlags), 1);
    // Light and ambient belong to the device, so without this step the models drawn next would
    // take on this model's shadow.
    if (shaded) {
        QvgLight light = services.m_objectLight;
        light.pNext = nullptr;
        device->SetLight(services.m_iLightIndex, &light);
        device->SetRenderState(QVGRS_AMBIENT, services.m_dwObjectAmbient);
    }
    if (services.m_bBoundBox) {
        device->EnableLighting(false);
        const bool fog = device->m_bFogEnable;
        device->EnableFog(false);
        float half[3], centre[3], axes[3][3];
        GetOrientedBox(half, centre, axes);
        // The axes fill rows 0 to 2 and the centre row 3, so DrawBox gets half extents in the
        // box's own frame. The red box follows the model's rotation, the green one the world axes.
        QvMatrix16 oriented(axes[0][0], axes[0][1], axes[0][2], 0, axes[1][0], axes[1][1], axes[1][2], 0, axes[2][0],
                            axes[2][1], axes[2][2], 0, centre[0], centre[1], centre[2], 1);
        const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
        device->DrawBox(QvVector3(half[0], half[1], half[2]), oriented, &red);
        float min[3], max[3];
        GetBoundBox(min, max);
        device->DrawAABB(QvVector3(min[0], min[1], min[2]), QvVector3(max[0], max[1], max[2]), &green);
        device->EnableLighting(true);
        device->EnableFog(fog);
    }
}

int32_t KbxObjModel::GetLoadedCount() { return g_iLoadedModels; }

void KbxObjModel::TrimCache() {
    // One call gives back at most one model, so a large surplus shrinks over repeated calls.
    if (g_iLoadedModels >= int32_t(CACHE_SOFT_LIMIT)) UnloadOldest();
}

// Takes the first model in list order that has been idle for more than CACHE_IDLE_MS, without
// comparing ages further. If none qualifies, the count stays above the limit.
void KbxObjModel::UnloadOldest() {
    const uint32_t now = KbxModelNow();
    for (KbxObject* object = FirstLoaded(); object; object = object->NextInState()) {
        if (!IsCachedModel(object)) continue;
        auto* model = static_cast<KbxObjModel*>(object);
        // A stamp of 0 is passed over. Exactly 20000 ms of idling is not enough, 20001 is, and the
        // unsigned difference holds across a tick wrap.
        if (model->m_dwLastUse != 0 && uint32_t(now - model->m_dwLastUse) > CACHE_IDLE_MS) {
            model->Unload();
            return;
        }
    }
}

// Gives back at most one model per call, the first whose stamp is neither 0 nor the current tick,
// with no idle time required. Whoever needs more room calls it again.
void KbxObjModel::UnloadAllPossible() {
    const uint32_t now = KbxModelNow();
    for (KbxObject* object = FirstLoaded(); object; object = object->NextInState()) {
        if (!IsCachedModel(object)) continue;
        auto* model = static_cast<KbxObjModel*>(object);
        if (model->m_dwLastUse != 0 && model->m_dwLastUse != now) {
            model->Unload();
            break;
        }
    }
    KbxSceneInfo("UnloadAllPossible, CurCnt=%d\n", g_iLoadedModels);
}

void KbxObjModel::UnloadModelsOfId(uint32_t id) {
    bool any = false;
    KbxObject* object = FirstLoaded();
    while (object) {
        // Read before Unload, which changes the loaded state that this list is walked by.
        KbxObject* next = object->NextInState();
        if (IsCachedModel(object) && static_cast<KbxObjModel*>(object)->m_dwModelId == id) {
            static_cast<KbxObjModel*>(object)->Unload();
            any = true;
        }
        object = next;
    }
    if (any) KbxSceneInfo("Unload Type, CurrentCnt=%d\n", g_iLoadedModels);
}

namespace {

#pragma pack(push, 1)
// Must match QV_SKIN_FVF_COLOUR byte for byte: 12 of position, 12 of normal, 4 of colour and 8 of
// texture coordinates make 36.
struct MeshVertex {   // format 29
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(MeshVertex) == 36);

// The models of a batch in drawing order: the first, then the others newest first.
void BatchChain(const KbxPlantBatch& group, std::vector<KbxObjModel*>& chain) {
    // The casts drop null entries and objects of other types, so the chain can be empty. Its front
    // matters beyond drawing order: RenderBatch loads that model when the group has no master.
    chain.clear();
    if (auto* model = dynamic_cast<KbxObjModel*>(group.m_pFirst)) chain.push_back(model);
    for (auto it = group.m_vecOthers.rbegin(); it != group.m_vecOthers.rend(); ++it)
        if (auto* model = dynamic_cast<KbxObjModel*>(*it)) chain.push_back(model);
}

// Draws a batch built in world space (identity world matrix) as a triangle
// list and empties it; nothing when it is empty.
template <typename Vertex>
void DrawWorldBatch(QvgDevice* device, QvgRenderState& state, uint32_t format, std::vector<Vertex>& vertices,
                    std::vector<uint16_t>& indices) {
    if (vertices.empty()) return;
    device->SetShader(&state);
    QvMatrix16 world;
    world.SetIdentity();
    device->SetTransform(QVGTS_WORLD, &world);
    device->SetVertexFormat(format);
    device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices.data(), int32_t(vertices.size()), indices.data(),
                               int32_t(indices.size()), int32_t(indices.size() / 3));
    device->EndShader(&state);
    // Emptied only after the draw, which reads the vectors' memory; clear keeps the capacity for
    // the next batch.
    vertices.clear();
    indices.clear();
}

void RenderFarGroup(QvgDevice* device, KbxObjModel& master, const std::vector<KbxObjModel*>& chain) {
    SFrameBox box;
    // One box, the master's, serves the whole group; just the matrix and the opacity differ from
    // model to model.
    KbxActorRestBox(master.m_pActor, &box);
    const int32_t texture = FarTextureOf(master, device);
    // Kept from frame to frame (main thread only): no allocation once warm.
    static std::vector<BoardVertex> vertices;
    static std::vector<uint16_t> indices;
    const auto flush = [&] {
        if (vertices.empty()) return;
        QvgRenderState state;
        FarRenderState(state, texture);
        DrawWorldBatch(device, state, QVG_VERTEX_DEBUG_TEX, vertices, indices);
    };
    for (KbxObjModel* model : chain) {
        // 16384 quads fill a batch exactly: the last starts at 65532 and its highest index is
        // 65535.
        if (vertices.size() + 4 > 65536) flush();   // indices stay in 16 bits
        const QvVector3& c = box.m_vCentre;
        const float (&m)[4][4] = model->m_aMatrix;
        // Points are row vectors: the centre is multiplied by rows 0 to 2 and row 3 adds the
        // translation.
        const QvVector3 p(c.x * m[0][0] + c.y * m[1][0] + c.z * m[2][0] + m[3][0],
                          c.x * m[0][1] + c.y * m[1][1] + c.z * m[2][1] + m[3][1],
                          c.x * m[0][2] + c.y * m[1][2] + c.z * m[2][2] + m[3][2]);
        BoardVertex quad[4];
        FarQuad(quad, box, p, KbxFarImageColor(model->m_chOpacityPercent));
        // Taken after a possible flush, which sets the vertex count back to 0.
        const uint16_t base = uint16_t(vertices.size());
        vertices.insert(vertices.end(), quad, quad + 4);
        for (uint16_t index : QUAD_INDICES) indices.push_back(uint16_t(base + index));
    }
    flush();
}

// The texture of the master's first subset: the base texture of its material instance.
int32_t SubsetTexture(const qv_base::QV_SkinInstance& skin, const qv_base::SSkinSubset& subset) {
    const qv_base::QV_MtlLibInstance* library = skin.GetMaterialLibrary();
    const qv_base::QV_MtlInstance* material = library ? library->FindMaterial(subset.m_strMaterial.c_str()) : nullptr;
    // 0 comes back when the library, the material or its shadow info is absent, and the subset is
    // then drawn without a texture. blend and found are further outputs of GetShadowInfo that are
    // not needed here.
    if (!material) return 0;
    int blend = 0;
    int32_t texture = 0;
    const qv_base::SSkinSubset* found = nullptr;
    return material->GetShadowInfo(blend, texture, found) ? texture : 0;
}

// Copies the first subset of the master's first skin into world space once per model, so many
// models share one draw call. Other skins and subsets take no part. The master must have an actor,
// which RenderBatch checks beforehand.
void RenderMeshGroup(QvgDevice* device, KbxObjModel& master, const std::vector<KbxObjModel*>& chain) {
    const std::vector<qv_base::QV_SkinInstance*>& skins = master.m_pActor->GetSkins();
    qv_base::QV_SkinInstance* skin = skins.empty() ? nullptr : skins.front();
    const qv_base::QV_Skin* data = skin ? skin->GetSkin() : nullptr;
    if (!data || skin->GetVertices().empty() || data->m_vecSubsets.empty()) return;
    const std::vector<qv_base::SSkinVertex>& source = skin->GetVertices();
    const qv_base::SSkinSubset& subset = data->m_vecSubsets.front();
    const size_t count = source.size();
    // A mesh that cannot take one 16-bit index range, or an index past the
    // vertices (damaged data), is not drawn.
    if (subset.m_vecIndices.empty() || count > 65536) return;
    for (uint16_t index : subset.m_vecIndices)
        if (index >= count) return;

    QvgRenderState state;
    state.bAlphaTest = true;
    state.bTwoSided = true;
    state.iStageCount = 1;
    state.aStages[0].iTexture = SubsetTexture(*skin, subset);
    static std::vector<MeshVertex> vertices;   // kept from frame to frame, as above
    static std::vector<uint16_t> indices;
    const auto flush = [&] { DrawWorldBatch(device, state, qv_base::QV_SKIN_FVF_COLOUR, vertices, indices); };
    for (KbxObjModel* model : chain) {
        // With 3000 vertices per model, 21 models take 63000 and the 22nd starts a new batch. A
        // single mesh fits in an empty batch because count was limited to 65536 above.
        if (vertices.size() + count > 65536) flush();   // indices stay in 16 bits
        const float (&m)[4][4] = model->m_aMatrix;
        // Clamped first, since a negative float cannot be converted to an unsigned integer and a
        // value above 1 would spill out of the alpha byte. An alpha of 0.5 becomes 127; a vertex
        // alpha of 0xFF then takes exactly that value from the mask.
        const uint32_t alpha = uint32_t(std::clamp(model->GetAlpha(), 0.0f, 1.0f) * 255.0f);
        const uint32_t mask = (alpha << 24) | 0x00FFFFFFu;
        const size_t base = vertices.size();
        for (size_t k = 0; k < count; ++k) {
            const qv_base::SSkinVertex& v = source[k];
            const QvVector3& p = v.m_vPosition;
            // Normals go through the same three rows but without the translation, and they keep
            // the scale of the matrix.
            const QvVector3& n = v.m_vNormal;
            const uint32_t colour = skin->GetVertexColor(k);   // as the skin instance draws it
            vertices.push_back({p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2],
                                n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0],
                                n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
                                n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2], colour & mask, v.m_fU, v.m_fV});
        }
        for (uint16_t index : subset.m_vecIndices) indices.push_back(uint16_t(base + index));
    }
    flush();
}

}  // namespace

void KbxObjModel::RenderBatch(qv_base::QvCamera* /*camera*/, QvgDevice* device,
                              const std::vector<KbxPlantBatch>& groups) {
    if (!device) return;
    static std::vector<KbxObjModel*> chain;   // kept from frame to frame
    const uint32_t now = KbxModelNow();
    for (const KbxPlantBatch& group : groups) {
        if (!group.m_pEntry) continue;
        BatchChain(group, chain);
        if (chain.empty()) continue;
        KbxObjModel* master = group.m_pEntry->m_pSharedHolder;
        if (!master || !master->m_pActor) {
            // The master went (the cache gave it back): the group's first
            // model loads again and becomes the master.
            KbxObjModel* first = chain.front();
            // A former member is still marked loaded without an actor, and Load would return at
            // once; Unload clears the flag so that an actor is really created.
            if (first->IsLoaded() && !first->m_pActor) first->Unload();
            // Load can be refused by the entry's back-off; the group is then left out of this
            // frame and tried again at the next call.
            if (!first->Load() || group.m_pEntry->m_pSharedHolder != first || !first->m_pActor) continue;
            master = first;
        }
        // Drawn through the batch is used: the cache keeps the master and its group.
        master->m_dwLastUse = now;
        for (KbxObjModel* model : chain) model->m_dwLastUse = now;
        if (group.m_bDrawFar)
            RenderFarGroup(device, *master, chain);
        else
            RenderMeshGroup(device, *master, chain);
    }
}

namespace {

// One state for all lights and one for all sounds. The flags below tell whether an icon is in
// place, since an empty state alone does not show it.
qv_graph::QvgRenderState g_lightIcon;
qv_graph::QvgRenderState g_soundIcon;
bool g_bLightIcon = false;
bool g_bSoundIcon = false;

void LoadIconState(QvgRenderState& state, bool& loaded, QvgDevice* device, const char* file) {
    // Loading again first hands back what the earlier state held, as the next line overwrites it.
    if (loaded && device) device->ReleaseShader(&state);
    state = QvgRenderState{};
    state.bAlphaTest = true;
    state.iStageCount = 1;
    if (device && file) state.aStages[0].iTexture = device->CreateTexture(file, 3, false, 1, 0, false);
    loaded = true;
}

void ReleaseIconState(QvgRenderState& state, bool& loaded, QvgDevice* device) {
    if (loaded && device) device->ReleaseShader(&state);
    state = QvgRenderState{};
    loaded = false;
}

}  // namespace

// Null before LoadIcon and after ReleaseIcon, which makes KbxObjBoard::Render draw nothing.
const QvgRenderState* KbxObjLight::GetTexture() const { return g_bLightIcon ? &g_lightIcon : nullptr; }
void KbxObjLight::LoadIcon(QvgDevice* device, const char* file) { LoadIconState(g_lightIcon, g_bLightIcon, device, file); }
void KbxObjLight::ReleaseIcon(QvgDevice* device) { ReleaseIconState(g_lightIcon, g_bLightIcon, device); }
const QvgRenderState* KbxObjAudio::GetTexture() const { return g_bSoundIcon ? &g_soundIcon : nullptr; }
void KbxObjAudio::LoadIcon(QvgDevice* device, const char* file) { LoadIconState(g_soundIcon, g_bSoundIcon, device, file); }
void KbxObjAudio::ReleaseIcon(QvgDevice* device) { ReleaseIconState(g_soundIcon, g_bSoundIcon, device); }

void KbxObjBoard::Render(qv_base::QvCamera* /*camera*/, QvgDevice* device, uint32_t /*passFlags*/) {
    const QvgRenderState* icon = GetTexture();
    if (!device || !KbxGetModelServices().m_bIcons || !icon) return;
    // A square of 40 units centred on the object, with white vertices so that the texture keeps
    // its colours.
    static const BoardVertex QUAD[4] = {{-20, 20, 0, 0xFFFFFFFF, 0, 0},
                                        {20, 20, 0, 0xFFFFFFFF, 1, 0},
                                        {20, -20, 0, 0xFFFFFFFF, 1, 1},
                                        {-20, -20, 0, 0xFFFFFFFF, 0, 1}};
    // The camera-facing rotation placed at the object.
    QvMatrix16 world = device->GetBillboardMatrix();
    // SetRow gets three components, so the fourth of the translation row is set on its own; it
    // must be 1 for the position to count fully.
    world.SetRow(3, QvVector3(m_fX, m_fY, m_fZ));
    world.Set(3, 3, 1.0f);
    // The device calls take a changeable state, so they work on a copy and the icon shared by the
    // other boards stays as loaded.
    QvgRenderState state = *icon;
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->SetTransform(QVGTS_WORLD, &world);
    device->SetShader(&state);
    device->SetVertexFormat(QVG_VERTEX_DEBUG_TEX);
    if (!device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, QUAD, 4, QUAD_INDICES, 6, 2))
        qv_base::qvAssertFailed("DrawIndexPrimitive\xCA\xA7\xB0\xDC", "kbx_obj", 323);
    device->EndShader(&state);
}

// Loads what it can without regard to the cache limit and returns how many models became loaded in
// this call. Failures are not counted and stay under their entry's back-off.
int32_t KbxBlockGraph::LoadAllModels() {
    int32_t loaded = 0;
    for (KbxMapCell& cell : m_aMapCells) {
        for (KbxObject* object : cell.m_vecObjects) {
            if (!object || !IsCachedModel(object)) continue;
            auto* model = dynamic_cast<KbxObjModel*>(object);
            // Load also returns true for a model already loaded, so IsLoaded is asked first to
            // keep those out of the count.
            if (model && !model->IsLoaded() && model->Load()) ++loaded;
        }
    }
    return loaded;
}
