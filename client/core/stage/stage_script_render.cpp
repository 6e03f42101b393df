/*
 * Runs a stage scene from a Lua script: the scene calls the script's hooks for start, stop, ticks,
 * drawing and input, and the script changes the scene through functions registered in its state.
 * Those functions take no scene, so they act on one shared current scene, set by Start and cleared
 * by Stop or the destructor. Camera setters only store values, which Render hands to the camera
 * after OnBeforeRender; light, fog and text go straight to the device of the latest Render.
 * LoadScript must succeed before Start, as without a script the hooks, Start, Stop and Render do
 * nothing.
 */
#include "stage_script_render.h"

#include "client_globals.h"
#include "make_color.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qvg_device.h"
#include "stage_scene_engines.h"

#include <cmath>
#include <string>

using qv_base::QvLog;

namespace {

// Not owned. When a second scene starts, it takes this over, and a later Stop of the first leaves
// it alone because a scene clears the pointer only if it is its own.
CStageScriptRender* g_pCurrentScene = nullptr;

struct SHookName {
    const char* szFunction;    // the script's global
    const char* szOperation;   // the operation named in the error line
};
// Indexed by the Hook value, so the entries must follow the order of the enum. The assertion below
// compares only the counts and would not notice two swapped rows.
constexpr SHookName HOOK_NAMES[] = {
    {"OnStart", "Start"},
    {"OnStop", "Stop"},
    {"OnTick", "Tick"},
    {"OnBeforeRender", "BeforeRender"},
    {"OnAfterRender", "AfterRender"},
    {"OnBeforeRenderRole", "BeforeRenderRole"},
    {"OnAfterRenderRole", "AfterRenderRole"},
    {"OnKeyDown", "OnKeyDown"},
    {"OnMouseWheel", "OnMouseWheel"},
    {"OnMouseLDown", "OnMouseLDown"},
    {"OnMouseLUp", "OnMouseLUp"},
    {"OnMouseLDrag", "OnMouseLDrag"},
    {"OnMouseRDrag", "OnMouseRDrag"},
};
static_assert(std::size(HOOK_NAMES) == size_t(CStageScriptRender::Hook::Count));

// Pi divided by 180: a field of view of 45 degrees becomes about 0.785 radians.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

QvLog* ScriptRenderLog() { return qv_base::GetLogger(); }

// The scene API: each acts on the current scene and does nothing without one.
CStageScriptRender* Scene() { return CStageScriptRender::GetCurrent(); }

void ApiAddActor(std::string name, std::string file) {
    if (CStageScriptRender* scene = Scene()) scene->AddActor(name.c_str(), file.c_str());
}
void ApiRemoveActor(std::string name) {
    if (CStageScriptRender* scene = Scene()) scene->RemoveActor(name.c_str());
}
void ApiPlayPose(std::string name, std::string pose, bool loop) {
    if (CStageScriptRender* scene = Scene()) scene->PlayActorPose(name.c_str(), pose.c_str(), loop);
}
void ApiSetProjParams(float fov, float aspect, float nearPlane, float farPlane) {
    if (CStageScriptRender* scene = Scene()) scene->SetProjParams(fov, aspect, nearPlane, farPlane);
}
// "CameraSetPitch" ends in the spare angle; the pitch that Render gives to the camera comes from
// "CameraSetRoll" below.
void ApiSetPitch(float angle) {
    if (CStageScriptRender* scene = Scene()) scene->SetSpareAngle(angle);
}
void ApiSetYaw(float radians) {
    if (CStageScriptRender* scene = Scene()) scene->SetYaw(radians);
}
// "CameraSetRoll" sets the pitch: the scripts were written against that name.
void ApiSetRoll(float radians) {
    if (CStageScriptRender* scene = Scene()) scene->SetPitch(radians);
}
void ApiSetForward(float distance) {
    if (CStageScriptRender* scene = Scene()) scene->SetDistance(distance);
}
void ApiSetUpOffset(float height) {
    if (CStageScriptRender* scene = Scene()) scene->SetUpOffset(height);
}
void ApiSetEye(float x, float y, float z) {
    if (CStageScriptRender* scene = Scene()) scene->SetEyePosition(x, y, z);
}
void ApiSetLookAt(float x, float y, float z) {
    if (CStageScriptRender* scene = Scene()) scene->SetLookAtPosition(x, y, z);
}
void ApiEnableLight(bool on) {
    if (CStageScriptRender* scene = Scene()) scene->EnableLight(on);
}
void ApiSetDirLight(int32_t index, int32_t r, int32_t g, int32_t b, float dx, float dy, float dz) {
    if (CStageScriptRender* scene = Scene()) scene->SetDirLight(index, r, g, b, dx, dy, dz);
}
void ApiSetEnvLight(int32_t r, int32_t g, int32_t b) {
    if (CStageScriptRender* scene = Scene()) scene->SetEnvLight(r, g, b);
}
void ApiEnableFog(bool on) {
    if (CStageScriptRender* scene = Scene()) scene->EnableFog(on);
}
void ApiSetFog(int32_t r, int32_t g, int32_t b, float start, float end) {
    if (CStageScriptRender* scene = Scene()) scene->SetFog(r, g, b, start, end);
}
void ApiSetBaseColor(int32_t r, int32_t g, int32_t b) {
    if (CStageScriptRender* scene = Scene()) scene->SetBaseColor(r, g, b);
}
void ApiRenderText(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, std::string text) {
    if (CStageScriptRender* scene = Scene()) scene->DrawText(x, y, r, g, b, text.c_str());
}
void ApiPlayMusic(std::string file) {
    if (CStageScriptRender* scene = Scene()) scene->PlayMusic(file.c_str());
}
void ApiOutputLog(std::string text) {
    if (!Scene()) return;
    if (QvLog* log = ScriptRenderLog()) log->Info("[CStageScriptRender Output] %s\n", text.c_str());
}

}  // namespace

// Null engines are replaced here once and for all, so m_pEngines is never null. A null script
// manager is kept as it is and looked up at each use by Scripts().
CStageScriptRender::CStageScriptRender(qv_base::QvScriptMgr* scripts, IStageSceneEngines* engines)
    : m_pScripts(scripts), m_pEngines(engines ? engines : &CStageSceneEnginesQv::Get()) {}

// The script's OnStop is not called from here; a scene that should run it has to be stopped first.
CStageScriptRender::~CStageScriptRender() {
    ReleaseActors();
    (void)UnloadScript();
    // A scene that goes away is no longer the one the scene API acts on.
    if (g_pCurrentScene == this) g_pCurrentScene = nullptr;
}

CStageScriptRender* CStageScriptRender::GetCurrent() { return g_pCurrentScene; }

// A manager given to the constructor wins. Otherwise the program's global one is used, and the
// cast gives null when that is missing or of another type, which makes LoadScript fail.
qv_base::QvScriptMgr* CStageScriptRender::Scripts() const {
    if (m_pScripts) return m_pScripts;
    return dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr());
}

// The old script goes first, whatever becomes of the new one. After a false result the scene
// therefore has no script, and its hooks do nothing until a later load succeeds.
bool CStageScriptRender::LoadScript(const char* path) {
    (void)UnloadScript();
    qv_base::QvScriptMgr* scripts = Scripts();
    if (!scripts || !path) return false;
    m_pScript = scripts->LoadScript(path, true);
    if (!m_pScript) return false;
    m_dwMissingLogged = 0;
    if (!RegisterSceneApi()) {
        if (QvLog* log = ScriptRenderLog()) log->Error("CStageScriptRender::LoadScript: '%s': the scene functions cannot be registered\n", path);
        (void)UnloadScript();
        return false;
    }
    return true;
}

// The chain stops at the first function that cannot be registered, and LoadScript then unloads the
// script, so none runs with half of the functions. The names are what scripts call and must keep
// this exact spelling, "CameraSetEyePostion" included. "RenderAddActor" and "ActorAdd" are two
// names for one function.
bool CStageScriptRender::RegisterSceneApi() {
    qv_base::QvLuaScript& s = *m_pScript;
    return s.RegisterFunction("RenderAddActor", &ApiAddActor) && s.RegisterFunction("ActorAdd", &ApiAddActor) &&
           s.RegisterFunction("ActorRemove", &ApiRemoveActor) && s.RegisterFunction("ActorPlayPose", &ApiPlayPose) &&
           s.RegisterFunction("CameraSetProjParams", &ApiSetProjParams) &&
           s.RegisterFunction("CameraSetPitch", &ApiSetPitch) && s.RegisterFunction("CameraSetYaw", &ApiSetYaw) &&
           s.RegisterFunction("CameraSetRoll", &ApiSetRoll) && s.RegisterFunction("CameraSetForward", &ApiSetForward) &&
           s.RegisterFunction("CameraSetUpOffset", &ApiSetUpOffset) &&
           s.RegisterFunction("CameraSetEyePostion", &ApiSetEye) &&
           s.RegisterFunction("CameraSetLookatPostion", &ApiSetLookAt) &&
           s.RegisterFunction("RenderEnableLight", &ApiEnableLight) &&
           s.RegisterFunction("RenderSetDirLight", &ApiSetDirLight) &&
           s.RegisterFunction("RenderSetEnvLight", &ApiSetEnvLight) &&
           s.RegisterFunction("RenderEnableFog", &ApiEnableFog) && s.RegisterFunction("RenderSetFog", &ApiSetFog) &&
           s.RegisterFunction("RenderSetBaseColor", &ApiSetBaseColor) &&
           s.RegisterFunction("RenderText", &ApiRenderText) && s.RegisterFunction("PlayMusic", &ApiPlayMusic) &&
           s.RegisterFunction("StageOutputLog", &ApiOutputLog);
}

bool CStageScriptRender::UnloadScript() {
    if (m_pScript) {
        if (qv_base::QvScriptMgr* scripts = Scripts()) {
            scripts->UnloadScript(m_pScript);
        }
        m_pScript = nullptr;
    }
    // The next script starts with no hook marked as reported, so its own missing hooks are logged
    // again.
    m_dwMissingLogged = 0;
    return true;
}

// The line names the operation, not the Lua function: a failing OnStart is logged as
// "CStageScriptRender::Start Error".
void CStageScriptRender::ReportHook(Hook hook, const char* error) {
    const SHookName& names = HOOK_NAMES[size_t(hook)];
    if (QvLog* log = ScriptRenderLog()) log->Error("CStageScriptRender::%s Error: %s\n", names.szOperation, error);
}

// The signature has one letter per argument, as in "ii" for two ints, and must match the arguments
// in number and type; this is why the callers convert to int.
template <class... A>
void CStageScriptRender::CallHook(Hook hook, const char* signature, A... args) {
    if (!m_pScript) return;
    const SHookName& names = HOOK_NAMES[size_t(hook)];
    // One bit per hook: Tick, third in the table with index 2, has bit value 4. The thirteen hooks
    // fit in the 32 bits.
    const uint32_t bit = 1u << uint32_t(hook);
    // A script need not define every hook: say so once, not every frame.
    if (!m_pScript->HasFunction(names.szFunction)) {
        if (m_dwMissingLogged & bit) return;
        m_dwMissingLogged |= bit;
        const std::string error = std::string("function '") + names.szFunction + "' is missing";
        ReportHook(hook, error.c_str());
        return;
    }
    // A null result means success. Unlike a missing hook, a failing one is logged at every call,
    // so an error in OnTick repeats with each tick.
    if (const char* error = m_pScript->CallFunction(names.szFunction, signature, args...)) ReportHook(hook, error);
}

void CStageScriptRender::Start() {
    if (!m_pScript) return;
    // Set before the hook runs, because OnStart already adds actors and places the camera through
    // the scene functions, which need a current scene.
    g_pCurrentScene = this;
    m_bViewDirty = true;
    m_bProjDirty = true;
    CallHook(Hook::Start, "");
}

void CStageScriptRender::Stop() {
    if (!m_pScript) return;
    // The hook comes first, while the actors, the current scene and the device are still there for
    // it. Only then are they released and forgotten.
    CallHook(Hook::Stop, "");
    ReleaseActors();
    if (g_pCurrentScene == this) g_pCurrentScene = nullptr;
    m_pDevice = nullptr;
}

void CStageScriptRender::ReleaseActors() {
    // Emptied before the releases: nothing reaches a half-released entry.
    std::map<std::string, SActorEntry> actors;
    actors.swap(m_mapActors);
    m_pPlatformActor = nullptr;
    for (auto& [name, entry] : actors) m_pEngines->ReleaseInstance(entry.pInstance);
}

void CStageScriptRender::Tick(int32_t ms) { CallHook(Hook::Tick, "i", int(ms)); }

void CStageScriptRender::Render(qv_graph::QvgDevice* device) {
    if (!m_pScript) return;
    // Stored before the hook, so that the light and fog functions called from OnBeforeRender reach
    // this device.
    m_pDevice = device;
    CallHook(Hook::BeforeRender, "");
    // Tested after OnBeforeRender, so a projection the script sets there already counts for this
    // frame.
    if (m_bProjDirty) {
        // An aspect of 0 means "take it from the device": 1024 by 768 gives about 1.333. The
        // result is stored, so it stays the same when the device size changes, until the script
        // sets 0 again.
        if (m_fAspect == 0.0f && device && device->GetHeight() > 0)
            m_fAspect = float(device->GetWidth()) / float(device->GetHeight());
        m_Camera.SetProjection(m_fFov * DEGREES_TO_RADIANS, m_fAspect, m_fNear, m_fFar);
        m_bProjDirty = false;
    }
    if (m_bViewDirty) {
        // Stays set: the scripts rely on the camera being placed every frame.
        m_Camera.SetYaw(m_fYaw);
        m_Camera.SetPitch(m_fPitch);
        m_Camera.SetDistance(m_fDistance);
        m_Camera.SetHeight(m_fUpOffset);
    }
    if (device) {
        device->SetCamera(&m_Camera);
        // Every actor draws pass 2 before any actor draws pass 1, so the passes do not mix between
        // actors.
        for (int pass : {2, 1}) {
            for (auto& [name, entry] : m_mapActors) m_pEngines->Render(*entry.pInstance, *device, pass);
        }
    }
    // Called after the actors are drawn, so text from this hook is drawn later than they are.
    CallHook(Hook::AfterRender, "");
}

// The device is not stored here: scene functions called from the two role hooks use the one from
// the latest Render.
void CStageScriptRender::BeforeRenderRole(qv_graph::QvgDevice* /*device*/) { CallHook(Hook::BeforeRenderRole, ""); }
void CStageScriptRender::AfterRenderRole(qv_graph::QvgDevice* /*device*/) { CallHook(Hook::AfterRenderRole, ""); }
void CStageScriptRender::OnKeyDown(int32_t key) { CallHook(Hook::KeyDown, "i", int(key)); }
void CStageScriptRender::OnMouseWheel(int32_t delta) { CallHook(Hook::MouseWheel, "i", int(delta)); }
void CStageScriptRender::OnMouseLDown(int32_t x, int32_t y) { CallHook(Hook::MouseLDown, "ii", int(x), int(y)); }
void CStageScriptRender::OnMouseLUp(int32_t x, int32_t y) { CallHook(Hook::MouseLUp, "ii", int(x), int(y)); }
void CStageScriptRender::OnMouseLDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    CallHook(Hook::MouseLDrag, "iiii", int(x), int(y), int(dx), int(dy));
}
void CStageScriptRender::OnMouseRDrag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    CallHook(Hook::MouseRDrag, "iiii", int(x), int(y), int(dx), int(dy));
}

void CStageScriptRender::AddActor(const char* name, const char* actorFile) {
    if (!name || !actorFile) return;
    // A name already in use keeps its first actor, and the new request is only logged. To replace
    // an actor, a script has to remove it first.
    if (m_mapActors.count(name)) {
        if (QvLog* log = ScriptRenderLog()) log->Error("CStageScriptRender::AddActor: Actor '%s'\xD6\xD8\xC3\xFB\n", name);
        return;
    }
    qv_base::QV_ActorInstance* instance = m_pEngines->CreateInstance(actorFile);
    if (!instance) return;
    // Scripts add their actors in OnStart, before this scene has drawn: the
    // running device builds them then.
    qv_graph::QvgDevice* device = m_pDevice ? m_pDevice : qv_graph::QvgDevice::GetDevice();
    // An instance enters the map only when its poses and contents are both ready, so Render never
    // meets an unfinished one. On failure it is released here, as nothing else refers to it.
    if (!m_pEngines->LoadRelatedActs(*instance) || !m_pEngines->CreateContents(*instance, device)) {
        m_pEngines->ReleaseInstance(instance);
        return;
    }
    m_mapActors.emplace(name, SActorEntry{actorFile, instance});
    // A second, unowned pointer to an instance in the map. Whatever takes that instance away must
    // clear it too, as RemoveActor and ReleaseActors do.
    if (std::string_view(name) == PLATFORM_ACTOR) m_pPlatformActor = instance;
}

void CStageScriptRender::RemoveActor(const char* name) {
    if (!name) return;
    const auto it = m_mapActors.find(name);
    if (it == m_mapActors.end()) return;
    // Read before the erase, which makes the iterator invalid. The release comes last, when
    // neither the map nor the platform pointer leads to the instance any more.
    qv_base::QV_ActorInstance* instance = it->second.pInstance;
    m_mapActors.erase(it);
    if (std::string_view(name) == PLATFORM_ACTOR) m_pPlatformActor = nullptr;
    m_pEngines->ReleaseInstance(instance);
}

void CStageScriptRender::PlayActorPose(const char* name, const char* pose, bool loop) {
    if (!name || !pose) return;
    const auto it = m_mapActors.find(name);
    if (it == m_mapActors.end()) return;
    (void)m_pEngines->PlayPose(*it->second.pInstance, pose, loop, 1.0f);
}

// The field of view is in degrees and converted in Render, while yaw and pitch are taken in
// radians.
void CStageScriptRender::SetProjParams(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    m_fFov = fovDegrees;
    m_fAspect = aspect;
    m_fNear = nearPlane;
    m_fFar = farPlane;
    m_bProjDirty = true;
}

void CStageScriptRender::SetSpareAngle(float angle) {
    m_fSpareAngle = angle;
    m_bViewDirty = true;
}
void CStageScriptRender::SetYaw(float radians) {
    m_fYaw = radians;
    m_bViewDirty = true;
}
void CStageScriptRender::SetPitch(float radians) {
    m_fPitch = radians;
    m_bViewDirty = true;
}
void CStageScriptRender::SetDistance(float distance) {
    m_fDistance = distance;
    m_bViewDirty = true;
}
void CStageScriptRender::SetUpOffset(float height) {
    m_fUpOffset = height;
    m_bViewDirty = true;
}
void CStageScriptRender::SetEyePosition(float x, float y, float z) {
    m_aEye[0] = x, m_aEye[1] = y, m_aEye[2] = z;
    m_bViewDirty = true;
}
void CStageScriptRender::SetLookAtPosition(float x, float y, float z) {
    m_aLookAt[0] = x, m_aLookAt[1] = y, m_aLookAt[2] = z;
    m_bViewDirty = true;
}

// Like the other device functions below, this takes effect at once and is not remembered. Without
// a device, before the first Render or after Stop, the call is lost, so a script sets its lights
// from a render hook and not from OnStart.
void CStageScriptRender::EnableLight(bool on) {
    if (m_pDevice) (void)m_pDevice->SetRenderState(qv_graph::QVGRS_LIGHTING, on ? 1u : 0u);
}

void CStageScriptRender::SetDirLight(int32_t index, int32_t r, int32_t g, int32_t b, float dx, float dy, float dz) {
    if (!m_pDevice) return;
    qv_graph::QvgLight light;
    light.iType = qv_graph::QVGLIGHT_DIRECTIONAL;
    // Colours come as 0 to 255 and the light takes fractions: 51 becomes 0.2. Values outside that
    // range are not clamped.
    light.fDiffuseR = float(r) / 255.0f;
    light.fDiffuseG = float(g) / 255.0f;
    light.fDiffuseB = float(b) / 255.0f;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Scales the direction to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
    // or non-finite length cannot be divided by, so the light then points along the x axis.
    if (length > 0.0f && std::isfinite(length)) {
        light.vDirection = {dx / length, dy / length, dz / length};
    } else {
        light.vDirection = {1.0f, 0.0f, 0.0f};
    }
    (void)m_pDevice->SetLight(index, &light);
}

void CStageScriptRender::SetEnvLight(int32_t r, int32_t g, int32_t b) {
    if (m_pDevice) (void)m_pDevice->SetRenderState(qv_graph::QVGRS_AMBIENT, MakeColor(r, g, b, 255));
}

void CStageScriptRender::EnableFog(bool on) {
    if (m_pDevice) m_pDevice->EnableFog(on);
}

void CStageScriptRender::SetFog(int32_t r, int32_t g, int32_t b, float start, float end) {
    if (m_pDevice) m_pDevice->SetFog(MakeColor(r, g, b, 255), start, end);
}

void CStageScriptRender::SetBaseColor(int32_t r, int32_t g, int32_t b) {
    if (m_pDevice) m_pDevice->m_dwBaseColor = MakeColor(r, g, b, 255);
}

void CStageScriptRender::DrawText(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, const char* text) {
    if (m_pDevice && text) (void)m_pDevice->DrawText(float(x), float(y), MakeColor(r, g, b, 255), text, 0);
}

// Goes to the music engine and needs no device, so unlike the light functions it already works
// from OnStart. Stop itself does not end the music.
void CStageScriptRender::PlayMusic(const char* file) {
    if (file) m_pEngines->PlayMusic(file);
}
