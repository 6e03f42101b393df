// The scene graph's life cycle, per-frame entry, render switches, device
// events, sky settings and the registry of dynamic objects.
#include "kbx_block_graph.h"
#include "kbx_scene_graph.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_sound.h"
#include "qvg_device.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Runs the scene graph from Init to Shutdown, drives one frame through Render, and passes the
// actual drawing to an optional IKbxSceneDrawer. Most calls to the drawer are guarded, so the
// graph also runs with none set. Init subscribes to the device events, reads the device's limits
// and sets the drawer up; Shutdown undoes this and frees the pools. In between, Render culls,
// fills the frame's render list and then runs the pass, reading the switches that OnCommand flips.
// Dynamic objects are kept by id in m_mapDynamic and join the render list when their box is in
// view.
bool KbxSceneGraph::s_bActorStats = false;

namespace {

// Doubles each colour byte, 255 for a byte whose top bit is set.
uint32_t DoubledColor(uint32_t color) {
    // The input's alpha is dropped and the result is always opaque. For example 0x00204080 gives
    // 0xFF4080FF: 0x20 becomes 0x40, 0x40 becomes 0x80, and 0x80 has its top bit set and saturates
    // to 0xFF.
    uint32_t out = 0xFF000000;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (color >> shift) & 0xFF;
        out |= ((c & 0x80) != 0 ? 0xFFu : c * 2) << shift;
    }
    return out;
}

}  // namespace

// Only logs a missing Shutdown and does not run it. The listeners are still removed, because they
// were registered with this object's address.
KbxSceneGraph::~KbxSceneGraph() {
    if (m_bInitDone) KbxSceneError("KbxSceneGraph: destroyed without Shutdown\n");
    UnsubscribeDeviceEvents();
}

// Takes ownership and destroys any earlier drawer. The drawer's own Init is called from
// KbxSceneGraph::Init, so it has to be set before that.
void KbxSceneGraph::SetDrawer(std::unique_ptr<IKbxSceneDrawer> drawer) { m_pDrawer = std::move(drawer); }

// Returns false only when the drawer's Init fails. With no device or no drawer that step is
// skipped and Init still succeeds.
bool KbxSceneGraph::Init() {
    SubscribeDeviceEvents();
    m_pDevice = qv_graph::QvgDevice::GetDevice();
    if (m_pDevice != nullptr) {
        (void)m_pDevice->SetAmbient(m_lighting.m_dwTerrainAmbient);
        // Shader water needs three blend stages and all the bump mapping abilities; if one is
        // missing, the setting is cleared here before the drawer's Init can see it.
        const qv_graph::QvgAbility& ability = m_pDevice->GetAbility();
        if (m_bShaderWater &&
            (ability.iMaxTextureBlendStages < 3 || !ability.bBumpEnvMap || !ability.bTexOpBumpEnvMap ||
             !ability.bTexOpBumpEnvMapLuminance))
            m_bShaderWater = 0;
        // Half the device's limit, so 65535 gives 32767. A limit of 1 or less would give a batch
        // of zero, so the present size is kept instead.
        if (ability.iMaxPrimitiveCount > 1) m_iBatchSize = ability.iMaxPrimitiveCount / 2;
    }
    // Both setters notify the drawer, so it receives OnSkyChanged twice before its own Init has
    // run.
    SetSkyTexture("sky\\sky_background.bmp");
    SetCloudTexture("sky\\sky_cloud1.bmp");
    m_pSound = qv_audio::QvSound::GetInstance();
    if (m_pDrawer != nullptr && m_pDevice != nullptr && !m_pDrawer->Init(*this, *m_pDevice)) {
        KbxSceneError("KbxSceneGraph::Init: the drawing could not be set up\n");
        return false;
    }
    m_bInitDone = true;
    return true;
}

// The drawer goes first, while the pools, the groups and m_pDevice are still there for it to use.
// Clearing m_bInitDone keeps a second call from shutting the drawer down again.
void KbxSceneGraph::Shutdown() {
    ResetFrame();
    if (m_pDrawer != nullptr && m_bInitDone) m_pDrawer->Shutdown(*this, m_pDevice);
    m_bInitDone = false;
    UnsubscribeDeviceEvents();
    FreeQuadPools();
    FreeFrustumNodes();
    FreeLayerNodePools();
    m_mapGroups.clear();
    m_frame.m_vecBlockLayers.clear();
    m_frame.m_vecBlockLayers.shrink_to_fit();
    m_mapLoadFailures.clear();
    m_mapPrefetched.clear();
    m_pViewerRecord = nullptr;
    m_iViewerColumn = m_iViewerRow = -1;
    m_pDevice = nullptr;
}

// Drops what the graph remembers about a block that is going away: its place in the purge set, its
// prefetch entry and, if it applies, the viewer's record. With a null block only the frame is
// reset.
void KbxSceneGraph::Clear(KbxBlock* block) {
    ResetFrame();
    if (block != nullptr) {
        m_setPurge.erase(dynamic_cast<KbxBlockGraph*>(block));
        m_mapPrefetched.erase(block->GetBlockMap());
        if (m_pViewerRecord != nullptr && m_pViewerRecord == block->GetBlockMap()) {
            // The viewer's block is going: the next SetViewPosition announces it again.
            m_pViewerRecord = nullptr;
            m_iViewerColumn = m_iViewerRow = -1;
        }
    }
}

void KbxSceneGraph::SubscribeDeviceEvents() {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // A filled list means the events are already subscribed, so a repeated Init does not register
    // the handlers twice. If the broadcast is not ready, the list stays empty and a later call can
    // still subscribe.
    if (broadcast == nullptr || !broadcast->IsInitialized() || !m_vecListeners.empty()) return;
    m_vecListeners.push_back(
        broadcast->AddListener(&qv_base::g_evDeviceCreate, this, &KbxSceneGraph::HandleDeviceNothing));
    m_vecListeners.push_back(
        broadcast->AddListener(&qv_base::g_evDeviceReset, this, &KbxSceneGraph::HandleDeviceNothing));
    m_vecListeners.push_back(broadcast->AddListener(&qv_base::g_evDeviceLost, this, &KbxSceneGraph::HandleDeviceLost));
    m_vecListeners.push_back(
        broadcast->AddListener(&qv_base::g_evDeviceDestroy, this, &KbxSceneGraph::HandleDeviceDestroy));
}

void KbxSceneGraph::UnsubscribeDeviceEvents() {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Listeners are handed back only while the broadcast is running; otherwise the pointers are
    // just forgotten. Clearing the list makes repeated calls harmless and allows a new
    // subscription.
    if (broadcast != nullptr && broadcast->IsInitialized())
        for (qv_base::QvEventListener* listener : m_vecListeners)
            if (listener != nullptr) broadcast->RemoveListener(listener);
    m_vecListeners.clear();
}

void KbxSceneGraph::HandleDeviceLost(void* /*device*/) {
    if (m_pDrawer != nullptr) m_pDrawer->OnDeviceLost(*this);
}

void KbxSceneGraph::HandleDeviceDestroy(void* /*device*/) {
    if (m_pDrawer != nullptr) m_pDrawer->OnDeviceDestroy(*this);
}

// Bit 2 of flags asks for culling and a new render list, bit 1 allows the statistics text. An
// empty map returns true before the frame number advances; otherwise that one number goes to each
// cull and render step.
bool KbxSceneGraph::Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags) {
    if (GetWidth() <= 0 || GetHeight() <= 0) return true;
    NextPickPass();
    ++m_iFrame;
    if ((flags & 2) != 0 && camera != nullptr && BeginCull(camera, device, m_iFrame)) {
        Cull(*camera);
        for (const auto& [id, object] : m_mapDynamic) {
            float lo[3], hi[3];
            object->GetBoundBox(lo, hi);
            // Dynamic objects are not reached through the blocks here, so each one is tested
            // against the camera by its own bounding box.
            if (!camera->IsBoxVisible(qv_base::QvVector3(lo[0], lo[1], lo[2]), qv_base::QvVector3(hi[0], hi[1], hi[2])))
                continue;
            qv_base::QvVector3 position;
            GetObjectPosition(*object, &position);
            AddToRenderList(position, object, false);
        }
        BuildWaterQuads();
        EndCull(camera, device, m_iFrame);
        if (device != nullptr) (void)device->SetRenderState(qv_graph::QVGRS_FILLMODE, 3);
        if (m_bSeeThrough && m_frame.m_renderList.GetFocus() != nullptr) TestSeeThrough(camera->GetEye());
    }
    if (device != nullptr) device->EnableFog(m_bFog != 0);
    BeginRender(camera, device, flags, m_iFrame);
    // The result is kept rather than returned at once, so that EndRender also runs after a failed
    // pass.
    const bool ok = RenderPass(camera, device, flags, m_iFrame);
    EndRender(camera, device, flags, m_iFrame);
    if ((flags & 1) != 0 && s_bActorStats && device != nullptr) {
        device->AddStatSeparator();
        char line[64];
        std::snprintf(line, sizeof(line), "Actor: %d, Model: %d", KbxObjModel::GetObjectCount(),
                      m_pDrawer != nullptr ? m_pDrawer->GetLoadedModelCount() : 0);
        device->AddStatText(line);
    }
    return ok;
}

// Having no drawer counts as success, so Render does not report an error for it.
bool KbxSceneGraph::RenderPass(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags,
                               int32_t frame) {
    return m_pDrawer == nullptr || m_pDrawer->RenderPass(*this, camera, device, flags, frame);
}

void KbxSceneGraph::GetObjectPosition(const KbxObject& object, qv_base::QvVector3* position) const {
    *position = qv_base::QvVector3(object.m_fX, object.m_fY, object.m_fZ);
}

bool KbxSceneGraph::HasActorInstance(const KbxObject& object) const {
    return m_pDrawer != nullptr && m_pDrawer->HasActorInstance(object);
}

void KbxSceneGraph::SetActorActive(KbxObject& object, bool active) {
    if (m_pDrawer != nullptr) m_pDrawer->SetActorActive(object, active);
}

bool KbxSceneGraph::LoadModel(KbxObject& object) { return m_pDrawer != nullptr && m_pDrawer->LoadModel(object); }

// Returns 1 when the command was handled and 0 when its shape does not fit. A single unknown word
// counts as handled and prints the list of words.
int32_t KbxSceneGraph::OnCommand(const qv_base::QvCommandParams& params, qv_base::QvLog* output) {
    struct Switch {
        const char* word;
        // A pointer to member lets one loop flip each of these switches; a new int32_t switch
        // needs only a row in the table.
        int32_t KbxRenderSwitches::* member;
        const char* answer;
    };
    static const Switch SWITCHES[] = {
        {"wireframe", &KbxRenderSwitches::m_iWireframe, "render wireframe %d"},
        {"boundbox", &KbxRenderSwitches::m_iBoundBox, "render boundbox %d"},
        {"water", &KbxRenderSwitches::m_iWater, "render water %d"},
        {"sky", &KbxRenderSwitches::m_iSky, "render sky %d"},
        {"flicker", &KbxRenderSwitches::m_iFlicker, "render flicker %d"},
        {"model", &KbxRenderSwitches::m_iModel, "render model %d"},
        {"plant", &KbxRenderSwitches::m_iPlant, "render plant %d"},
        {"plantopt", &KbxRenderSwitches::m_iPlantBatch, "render plant optimize %d"},
        {"terrain", &KbxRenderSwitches::m_iTerrain, "render terrain %d"},
        {"icon", &KbxRenderSwitches::m_iIcon, "render icon %d"},
        {"path", &KbxRenderSwitches::m_iPath, "render path %d"},
    };
    auto say = [output](const char* format, auto... values) {
        // With no log the answers are dropped, but the switches still change.
        if (output != nullptr) output->Info(format, values...);
    };
    if (params.count == 1 && params.params[0] != nullptr) {
        const char* word = params.params[0];
        for (const Switch& entry : SWITCHES) {
            if (std::strcmp(word, entry.word) != 0) continue;
            int32_t& value = m_switches.*entry.member;
            // Any nonzero value turns to 0, so the switch is always 0 or 1 after a toggle.
            value = value != 0 ? 0 : 1;
            say(entry.answer, value);
            return 1;
        }
        if (std::strcmp(word, "shadow") == 0) {
            m_switches.m_bShadow = m_switches.m_bShadow != 0 ? 0 : 1;
            say("render shadow %d", int32_t(m_switches.m_bShadow));
        } else if (std::strcmp(word, "help") == 0) {
            // With a drawer, its answer decides the state and m_bHelp only mirrors it; without one
            // the flag is flipped here.
            m_bHelp = m_pDrawer != nullptr ? m_pDrawer->ToggleActorHelp() : !m_bHelp;
            say("render help %d", m_bHelp ? 1 : 0);
        } else if (std::strcmp(word, "attr") == 0) {
            say("%s", "render attr [clear|num]");
        } else {
            say("%s", "wireframe, boundbox, water, sky, flicker, model, plant, plantopt, terrain, icon, shadow");
            say("%s", "    path, help, attr, grid");
        }
        return 1;
    }
    if (params.count == 2 && params.params[0] != nullptr && params.params[1] != nullptr &&
        std::strcmp(params.params[0], "attr") == 0) {
        if (std::strcmp(params.params[1], "clear") == 0) {
            m_switches.m_byAttrMask = 0;
        } else {
            // Each number toggles one bit of the mask. From an empty mask "3" gives 0x08 and the
            // answer "render attr 1 [08]"; a second "3" clears it again. Numbers above 7 count as
            // 7, and text that is no number reads as 0 and toggles bit 0.
            const long n = std::clamp(std::strtol(params.params[1], nullptr, 10), 0L, 7L);
            m_switches.m_byAttrMask = uint8_t(m_switches.m_byAttrMask ^ (1u << n));
        }
        // Derived from the mask, so the display goes off by itself when the last bit is cleared.
        m_switches.m_iAttrDisplay = m_switches.m_byAttrMask != 0 ? 1 : 0;
        say("render attr %d [%02X]", m_switches.m_iAttrDisplay, uint32_t(m_switches.m_byAttrMask));
        return 1;
    }
    return 0;
}

void KbxSceneGraph::SetSkyTexture(const char* name) {
    // Null is stored as an empty name, since a string cannot be assigned from a null pointer.
    env.m_strSkyTexture = name != nullptr ? name : "";
    if (m_pDrawer != nullptr) m_pDrawer->OnSkyChanged(*this);
}

void KbxSceneGraph::SetCloudTexture(const char* name) {
    env.m_strCloudTexture = name != nullptr ? name : "";
    if (m_pDrawer != nullptr) m_pDrawer->OnSkyChanged(*this);
}

// Derives the second colour by doubling the first; SetSkyColors stores both exactly as given.
void KbxSceneGraph::SetSkyColor(uint32_t color) {
    env.m_dwSkyColor = color;
    env.m_dwSkyColor2 = DoubledColor(color);
    if (m_pDrawer != nullptr) m_pDrawer->OnSkyChanged(*this);
}

void KbxSceneGraph::SetSkyColors(uint32_t color, uint32_t color2) {
    env.m_dwSkyColor = color;
    env.m_dwSkyColor2 = color2;
    if (m_pDrawer != nullptr) m_pDrawer->OnSkyChanged(*this);
}

void KbxSceneGraph::SetShadowEnabled(bool on) {
    // Asking for the state already set changes nothing, and the terrain vertex settings stay as
    // they are.
    if ((m_switches.m_bShadow != 0) == on) return;
    m_switches.m_bShadow = on ? 1 : 0;
    m_iTerrainVertexFormat = 285;
    m_iTerrainVertexSize = 40;
}

// Returns null for an unknown key and adds no entry. The pointer leads into m_mapGroups, so it
// must not be kept past Shutdown, which clears the map.
std::vector<KbxMapCell*>* KbxSceneGraph::FindObjectGroup(uint32_t key) {
    auto it = m_mapGroups.find(key);
    return it != m_mapGroups.end() ? &it->second : nullptr;
}

void KbxSceneGraph::RefreshWeatherAreas() {
    for (int32_t row = 0; row < GetHeight(); ++row)
        for (int32_t column = 0; column < GetWidth(); ++column)
            if (auto* block = dynamic_cast<KbxBlockGraph*>(GetBlockByIndex(column, row))) block->RebuildWeatherAreas();
}

// Ids come from a counter that is raised before use; a null object gets 0 and uses up no id. The
// map holds a plain pointer that Render follows each time it culls, so the object must outlive its
// entry.
int32_t KbxSceneGraph::RegisterDynamicObject(KbxObjActor* object) {
    if (object == nullptr) return 0;
    const int32_t id = ++m_iDynamicId;
    SetActorActive(*object, false);
    m_mapDynamic[id] = object;
    return id;
}

// Uses find rather than indexing, so an unknown id gives null and does not leave an empty entry
// for Render to follow.
KbxObjActor* KbxSceneGraph::FindDynamicObject(int32_t id) const {
    auto it = m_mapDynamic.find(id);
    return it != m_mapDynamic.end() ? it->second : nullptr;
}
