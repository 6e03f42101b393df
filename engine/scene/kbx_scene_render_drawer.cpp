/*
 * Connects the scene graph to the drawing passes, the sky box, the terrain pixel shader and the
 * model services. Init builds the sky and the shader and publishes the device. From then on each
 * RenderPass first copies the graph's switches and lighting into the pass settings and the shared
 * model services, then lets the passes draw the graph's frame. Device loss and destruction drop
 * what hangs on the device, and a flag decides whether the next pass makes the shader again. The
 * remaining methods answer the graph's questions about model objects, which they reach by a
 * checked cast from the generic object.
 */
#include "kbx_scene_render_drawer.h"

#include "kbx_model.h"
#include "kbx_obj_kinds.h"
#include "kbx_scene_graph.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qvm_camera.h"

#include <cmath>

using namespace qv_graph;

namespace {

constexpr const char* SKY_BACKGROUND = "sky\\sky_background.bmp";
constexpr const char* SKY_CLOUD = "sky\\sky_cloud1.bmp";
constexpr const char* SKY_FOG = "sky\\sky_fog.tga";
constexpr const char* LIGHT_ICON = "sneditor_light.tga";

// Yields null for an object of another kind, so every caller tests the result before using it.
KbxObjModel* AsModel(KbxObject& object) { return dynamic_cast<KbxObjModel*>(&object); }
const KbxObjModel* AsModel(const KbxObject& object) { return dynamic_cast<const KbxObjModel*>(&object); }

// Colours are copied as three components each; anything else a QvgLight holds keeps its default.
QvgLight ToDeviceLight(const KbxLightRecord& record) {
    QvgLight light;
    light.iType = record.m_iType;
    light.fDiffuseR = record.m_aDiffuse[0], light.fDiffuseG = record.m_aDiffuse[1], light.fDiffuseB = record.m_aDiffuse[2];
    light.fSpecularR = record.m_aSpecular[0], light.fSpecularG = record.m_aSpecular[1];
    light.fSpecularB = record.m_aSpecular[2];
    light.fAmbientR = record.m_aAmbient[0], light.fAmbientG = record.m_aAmbient[1], light.fAmbientB = record.m_aAmbient[2];
    light.vPosition = qv_base::QvVector3(record.m_aPosition[0], record.m_aPosition[1], record.m_aPosition[2]);
    light.vDirection = qv_base::QvVector3(record.m_aDirection[0], record.m_aDirection[1], record.m_aDirection[2]);
    light.fRange = record.m_fRange, light.fFalloff = record.m_fFalloff;
    light.fTheta = record.m_fTheta, light.fPhi = record.m_fPhi;
    light.fAttenuation0 = record.m_aAttenuation[0], light.fAttenuation1 = record.m_aAttenuation[1];
    light.fAttenuation2 = record.m_aAttenuation[2];
    return light;
}

// The model's camera-collision part: the one its load named, else the first
// skin instance of its actor whose "hss_" letters hold c.
const qv_base::QV_SkinInstance* CollisionPart(const KbxObjModel& model) {
    // The actor is dereferenced below without a test, so the caller must have checked that the
    // model has one.
    if (model.m_pPartCollide != nullptr) return static_cast<const qv_base::QV_SkinInstance*>(model.m_pPartCollide);
    for (const qv_base::QV_SkinInstance* skin : model.GetActor()->GetSkins()) {
        if (skin->GetSkin() != nullptr && KbxParseModelPartName(skin->GetSkin()->m_strName.c_str()).m_bCollide)
            return skin;
    }
    return nullptr;
}

}  // namespace

KbxSceneRenderDrawer::KbxSceneRenderDrawer() = default;
KbxSceneRenderDrawer::~KbxSceneRenderDrawer() = default;

// The sky has to exist before OnSkyChanged, which returns at once without it. The fog texture is
// fixed and set only here, while the background and cloud textures follow the graph.
bool KbxSceneRenderDrawer::Init(KbxSceneGraph& graph, QvgDevice& device) {
    m_pDevice = &device;
    m_pSky = std::make_unique<KbxEnvSkyBox>();
    m_pSky->SetFogTexture(SKY_FOG);
    OnSkyChanged(graph);
    KbxObjLight::LoadIcon(&device, LIGHT_ICON);
    MakePixelShader(&device);
    KbxModelServices& services = KbxGetModelServices();
    services.m_pDevice = &device;
    // The water's bump map is chosen by which file the data holds.
    m_passes.Settings().m_fileExists = [](const char* name) {
        qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
        return files != nullptr && files->FileExists(name);
    };
    // Fills the model services too, so they hold the sun and ambient before the first pass runs.
    SyncSettings(graph, &device);
    return true;
}

void KbxSceneRenderDrawer::Shutdown(KbxSceneGraph& /*graph*/, QvgDevice* device) {
    if (m_pSky) m_pSky->ReleaseDeviceObjects();
    m_pSky.reset();
    m_passes.ReleaseDeviceObjects(device);
    ReleasePixelShader(device);
    // Has to come after ReleasePixelShader, which clears this flag; left false, a later RenderPass
    // would create the shader again.
    m_bPixelShaderTried = true;   // nothing is drawn until the next Init
    KbxObjLight::ReleaseIcon(device);
    KbxModelServices& services = KbxGetModelServices();
    // The services are shared, so the device is cleared only if it is still the one this drawer
    // published.
    if (services.m_pDevice == m_pDevice) services.m_pDevice = nullptr;
    m_pDevice = nullptr;
}

// Touches the shadow cache alone; the sky and the shader handle stay as they are.
void KbxSceneRenderDrawer::OnDeviceLost(KbxSceneGraph& /*graph*/) { m_passes.ShadowCache().Invalidate(); }

// Unlike Shutdown, this keeps the sky object with its texture names and colours, and leaves the
// shader flag false, so the next RenderPass with a device makes the shader anew.
void KbxSceneRenderDrawer::OnDeviceDestroy(KbxSceneGraph& /*graph*/) {
    if (m_pSky) m_pSky->ReleaseDeviceObjects();
    m_passes.ReleaseDeviceObjects(m_pDevice);
    ReleasePixelShader(m_pDevice);
}

void KbxSceneRenderDrawer::MakePixelShader(QvgDevice* device) {
    // A device that cannot make the program leaves 0: the layers' own stages draw.
    m_passes.Settings().m_dwPixelShader = device != nullptr ? device->CreatePixelShader(KBX_TERRAIN_PIXEL_SHADER) : 0;
    // Records the attempt, not its success: a device that returned 0 is not asked again on every
    // pass. With no device the flag stays false and a later pass tries.
    m_bPixelShaderTried = device != nullptr;
}

void KbxSceneRenderDrawer::ReleasePixelShader(QvgDevice* device) {
    // A reference into the pass settings, so zeroing it below also takes the handle away from the
    // terrain pass, even when there is no device to delete it on.
    uint32_t& shader = m_passes.Settings().m_dwPixelShader;
    if (shader != 0 && device != nullptr) (void)device->DeletePixelShader(shader);
    shader = 0;
    m_bPixelShaderTried = false;
}

void KbxSceneRenderDrawer::OnSkyChanged(KbxSceneGraph& graph) {
    if (!m_pSky) return;
    // A graph that names no texture of its own gets the default one; the cloud layer is decided
    // separately in the same way.
    m_pSky->SetBackgroundTexture(graph.GetSkyTexture().empty() ? SKY_BACKGROUND : graph.GetSkyTexture().c_str());
    m_pSky->SetCloudTexture(graph.GetCloudTexture().empty() ? SKY_CLOUD : graph.GetCloudTexture().c_str());
    m_pSky->SetSkyColor(graph.GetSkyColor());
    m_pSky->SetCloudColor(graph.GetSkyColor2());
}

void KbxSceneRenderDrawer::SetSkyFogColor(uint32_t color) {
    if (m_pSky) m_pSky->SetFogColor(color);
}

// Works on the blocks the graph's frame holds at the time of the call, so the frame must be filled
// first. The shadow textures are created on the first call that has a device.
void KbxSceneRenderDrawer::UpdateShadows(KbxSceneGraph& graph, qv_base::QvCamera& camera) {
    QvgDevice* device = graph.GetDevice();
    if (!device) return;
    KbxShadowTextureCache& cache = m_passes.ShadowCache();
    if (!cache.IsCreated()) cache.CreateTextures(device);
    qv_base::QvVector3 eye, direction;
    camera.GetCenterRay(eye, direction);
    // Only the eye point of the centre ray is used; the direction is fetched because GetCenterRay
    // returns both.
    cache.Update(device, graph.GetFrame().m_vecBlocks, eye);
}

// Runs at the start of every RenderPass, so a switch or colour changed in the graph takes effect
// with the next pass. Values set directly on these fields in between are overwritten.
void KbxSceneRenderDrawer::SyncSettings(KbxSceneGraph& graph, QvgDevice* /*device*/) {
    KbxPassSettings& settings = m_passes.Settings();
    const KbxRenderSwitches& switches = graph.m_switches;
    settings.m_bTerrain = switches.m_iTerrain != 0;
    settings.m_bShadow = switches.m_bShadow != 0;
    settings.m_bWater = switches.m_iWater != 0;
    settings.m_bShaderWater = graph.m_bShaderWater != 0;
    settings.m_bWireframe = switches.m_iWireframe != 0;
    settings.m_bSky = switches.m_iSky != 0;
    settings.m_bPlantBatch = switches.m_iPlantBatch != 0;
    settings.m_bAttributes = switches.m_iAttrDisplay != 0;
    settings.m_dwAttributeMask = switches.m_byAttrMask;
    const KbxSceneLighting& lighting = graph.GetLighting();
    settings.m_dwObjectAmbient = lighting.m_dwObjectAmbient;
    settings.m_dwTerrainAmbient = lighting.m_dwTerrainAmbient;
    for (int32_t i = 0; i < 3; ++i) {
        settings.m_aObjectSun[i] = lighting.m_aObjectSun[i];
        settings.m_aTerrainSun[i] = lighting.m_aTerrainSun[i];
    }
    settings.m_sun = ToDeviceLight(graph.GetSunLight());

    KbxModelServices& services = KbxGetModelServices();
    services.m_bBoundBox = switches.m_iBoundBox != 0;
    services.m_bIcons = switches.m_iIcon != 0;
    services.m_bPlantOpt = switches.m_iPlantBatch != 0;
    services.m_iLightIndex = settings.m_iLightIndex;
    // The whole sun is copied first and its diffuse then replaced by the object sun colour; in the
    // other order the copy would wipe that colour out. Type, direction and the rest stay those of
    // the sun.
    services.m_objectLight = settings.m_sun;
    services.m_objectLight.fDiffuseR = lighting.m_aObjectSun[0];
    services.m_objectLight.fDiffuseG = lighting.m_aObjectSun[1];
    services.m_objectLight.fDiffuseB = lighting.m_aObjectSun[2];
    services.m_dwObjectAmbient = lighting.m_dwObjectAmbient;
}

bool KbxSceneRenderDrawer::RenderPass(KbxSceneGraph& graph, qv_base::QvCamera* camera, QvgDevice* device,
                                      uint32_t flags, int32_t /*frame*/) {
    SyncSettings(graph, device);
    // The device was made anew since its program went with the old one.
    if (!m_bPixelShaderTried && device != nullptr) MakePixelShader(device);
    const bool ok = m_passes.RenderPass(camera, device, graph.GetFrame(), flags, m_pSky.get());
    // The path lines belong to the transparent pass (flag 1), after everything else in it; with
    // flags 2 they are skipped. Their result does not affect the returned value.
    if ((flags & 1) != 0 && graph.m_switches.m_iPath != 0) m_passes.RenderDebugPath(device, graph.GetDebugPoints());
    return ok;
}

bool KbxSceneRenderDrawer::HasActorInstance(const KbxObject& object) const {
    const KbxObjModel* model = AsModel(object);
    return model && model->GetActor() != nullptr;
}

// Does nothing for an object that is not a model or whose actor is not there yet.
void KbxSceneRenderDrawer::SetActorActive(KbxObject& object, bool active) {
    KbxObjModel* model = AsModel(object);
    if (model && model->GetActor()) model->GetActor()->SetActive(active);
}

bool KbxSceneRenderDrawer::LoadModel(KbxObject& object) {
    KbxObjModel* model = AsModel(object);
    return model && model->Load();
}

// Answers false, leaving distance untouched, when the object is no model, has no actor or
// collision part, or the segment misses. The distance pointer may be null if only the hit matters.
bool KbxSceneRenderDrawer::HitCameraCollision(const KbxObject& object, const qv_base::QvVector3& from,
                                              const qv_base::QvVector3& to, float* distance) const {
    using qv_base::QvVector3;
    const KbxObjModel* model = AsModel(object);
    if (model == nullptr || model->GetActor() == nullptr) return false;
    const qv_base::QV_SkinInstance* part = CollisionPart(*model);
    if (part == nullptr) return false;
    // The nearest face of either winding between the two points; the actor's
    // placement is affine, so the parameter measures the world segment too.
    float t = 0.0f;
    if (!KbxActorSkinHit(*model->GetActor(), *part, from, to, &t, nullptr, true)) return false;
    const QvVector3 segment = to - from;
    // t is the fraction of the way from one point to the other, so it is scaled by the segment's
    // length: a segment 8 units long hit at t = 0.25 gives a distance of 2.
    if (distance != nullptr) *distance = std::sqrt(segment.Dot(segment)) * t;
    return true;
}

int32_t KbxSceneRenderDrawer::GetLoadedModelCount() const { return KbxObjModel::GetLoadedCount(); }

bool KbxSceneRenderDrawer::ToggleActorHelp() {
    // The drawer's own flag flips even when there is no engine actor instance; the instance, if
    // present, is set to the same value rather than toggled itself, so the two cannot drift apart
    // here.
    m_bHelp = !m_bHelp;
    if (qv_base::QvEngineActor* engine = qv_base::QvEngineActor::GetInstance()) engine->m_bHelp = m_bHelp;
    return m_bHelp;
}
