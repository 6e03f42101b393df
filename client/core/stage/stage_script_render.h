#pragma once
// CStageScriptRender: the small 3-D scene behind the login, selection and
// creation windows, driven by a Lua script. It loads the stage's script, gives
// it the scene API (global functions that add actors, place the camera, set
// lights, fog and music and draw text), calls the script's hooks on start,
// stop, tick, render and input, and draws the scene's actors with its own
// game camera. The scene API acts on the current scene: the one started last
// and not stopped yet (one client-wide pointer). Embedded by value in the
// stages that show a scene; owns its actors and its camera; borrows the script
// manager and the engines. Main thread only.
#include "qvm_camera.h"

#include <cstdint>
#include <map>
#include <string>

namespace qv_base {
class QV_ActorInstance;
class QvLuaScript;
class QvScriptMgr;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}
class IStageSceneEngines;

class CStageScriptRender {
public:
    // The hooks a stage script may define, in the order of their bits.
    enum class Hook : uint8_t {
        Start, Stop, Tick, BeforeRender, AfterRender, BeforeRenderRole, AfterRenderRole,
        KeyDown, MouseWheel, MouseLDown, MouseLUp, MouseLDrag, MouseRDrag, Count
    };
    static constexpr int SCENE_API_COUNT = 21;
    static constexpr const char* PLATFORM_ACTOR = "login";

    // scripts: null takes the client's script manager (GetScriptMgr) at
    // load time; engines: null takes the running actor and music engines.
    explicit CStageScriptRender(qv_base::QvScriptMgr* scripts = nullptr, IStageSceneEngines* engines = nullptr);
    // Unloads the script and releases every actor.
    ~CStageScriptRender();
    CStageScriptRender(const CStageScriptRender&) = delete;
    CStageScriptRender& operator=(const CStageScriptRender&) = delete;

    // Unloads the current script, loads and runs the file, then registers the
    // scene API in its state. False (no script) when the file does not load.
    [[nodiscard]] bool LoadScript(const char* path);
    bool UnloadScript();
    // With a script: becomes the current scene, marks the camera for a full
    // set-up at the next render and calls "OnStart".
    void Start();
    // With a script: calls "OnStop", releases every actor; no scene is current
    // afterwards and the device and the platform actor are forgotten. The
    // script stays loaded.
    void Stop();
    void Tick(int32_t ms);
    // Once per frame while the stage is current: the camera, then every actor
    // in name order in pass 2, then again in pass 1, between "OnBeforeRender"
    // and "OnAfterRender".
    void Render(qv_graph::QvgDevice* device);
    void BeforeRenderRole(qv_graph::QvgDevice* device);
    void AfterRenderRole(qv_graph::QvgDevice* device);
    void OnKeyDown(int32_t key);
    void OnMouseWheel(int32_t delta);
    void OnMouseLDown(int32_t x, int32_t y);
    void OnMouseLUp(int32_t x, int32_t y);
    void OnMouseLDrag(int32_t x, int32_t y, int32_t dx, int32_t dy);
    void OnMouseRDrag(int32_t x, int32_t y, int32_t dx, int32_t dy);

    // A duplicate name is logged and refused; an actor that cannot be made
    // leaves the map as it was. The name "login" makes the platform actor.
    void AddActor(const char* name, const char* actorFile);
    void RemoveActor(const char* name);
    void PlayActorPose(const char* name, const char* pose, bool loop);
    // The actor added as "login" (the creation stage hangs its role model on
    // it), or null.
    qv_base::QV_ActorInstance* GetPlatformActor() const { return m_pPlatformActor; }

    // The camera settings the scene API stores; applied at the next render.
    void SetProjParams(float fovDegrees, float aspect, float nearPlane, float farPlane);
    void SetSpareAngle(float angle);
    void SetYaw(float radians);
    void SetPitch(float radians);
    void SetDistance(float distance);
    void SetUpOffset(float height);
    void SetEyePosition(float x, float y, float z);
    void SetLookAtPosition(float x, float y, float z);
    // Device operations of the scene API: nothing before the first render.
    void EnableLight(bool on);
    void SetDirLight(int32_t index, int32_t r, int32_t g, int32_t b, float dx, float dy, float dz);
    void SetEnvLight(int32_t r, int32_t g, int32_t b);
    void EnableFog(bool on);
    void SetFog(int32_t r, int32_t g, int32_t b, float start, float end);
    void SetBaseColor(int32_t r, int32_t g, int32_t b);
    void DrawText(int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, const char* text);
    void PlayMusic(const char* file);

    // The scene the scene API acts on; null when none is started.
    static CStageScriptRender* GetCurrent();

    qv_base::QvLuaScript* GetScript() const { return m_pScript; }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }
    const qv_base::QvCameraGame& GetCamera() const { return m_Camera; }
    bool IsViewDirty() const { return m_bViewDirty; }
    bool IsProjDirty() const { return m_bProjDirty; }
    float GetAspect() const { return m_fAspect; }
    float GetSpareAngle() const { return m_fSpareAngle; }
    size_t GetActorCount() const { return m_mapActors.size(); }
    bool HasActor(const char* name) const { return m_mapActors.count(name) != 0; }

private:
    struct SActorEntry {
        std::string strFile;
        qv_base::QV_ActorInstance* pInstance = nullptr;   // owned through the engines
    };

    // Calls the hook with the arguments of its signature when a script is
    // loaded. A hook the script lacks is logged once per loaded script; a
    // failing one each time.
    template <class... A>
    void CallHook(Hook hook, const char* signature, A... args);
    void ReportHook(Hook hook, const char* error);
    bool RegisterSceneApi();
    void ReleaseActors();
    qv_base::QvScriptMgr* Scripts() const;

    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_base::QV_ActorInstance* m_pPlatformActor = nullptr;
    qv_base::QvLuaScript* m_pScript = nullptr;
    std::map<std::string, SActorEntry> m_mapActors;   // byte-wise name order
    qv_base::QvCameraGame m_Camera;
    bool m_bViewDirty = false;
    bool m_bProjDirty = false;
    float m_fFov = 45.0f;
    float m_fAspect = 1.333f;
    float m_fNear = 100.0f;
    float m_fFar = 2000.0f;
    float m_fSpareAngle = 0.0f;
    float m_fYaw = 0.0f;
    float m_fPitch = 3.14159265f / 1.9f;
    float m_fDistance = 600.0f;
    float m_fUpOffset = 10.0f;
    float m_aEye[3] = {};
    float m_aLookAt[3] = {};
    // Bit per hook: its absence was logged for the script loaded now.
    uint32_t m_dwMissingLogged = 0;
    qv_base::QvScriptMgr* m_pScripts;
    IStageSceneEngines* m_pEngines;
};
