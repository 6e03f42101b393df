#pragma once
// The presentation scene: the engine's renderable scene with the named scene
// effects (actors placed in the world that play their pose "effect" once or
// in a loop and then go), the mouse effect that follows the ground under the
// cursor, and the walk-cell debug grid the server can send. The client's
// scene engine (CPresentSceneMgr) makes these scenes, with the engine's actor
// system and the scene's own ground; the headless harness makes them over
// its recording actors and flat ground. Main thread only.
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "present_actor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CPkAreaMgr;
class CPresent;
class CSceneObject;
class CRegionMgr;
class CSceneAreaMgr;
class CSceneMgr;
class IPresentAreaHost;
namespace qv_base {
class QvEventBroadcast;
}

// What a scene needs to make its area managers once it has loaded: the
// tables' common directory, the scene information, the client host and the
// broadcast. All borrowed; they outlive the scenes.
struct SPresentAreaEnv {
    std::string strCommonDir;
    const CSceneMgr* pSceneMgr = nullptr;
    IPresentAreaHost* pHost = nullptr;
    qv_base::QvEventBroadcast* pBroadcast = nullptr;
};

// Whether a name from the server may name an effect actor: a plain base name
// (1..MAX_EFFECT_NAME bytes of letters, digits, '_', '-', '.', or bytes of the
// engine code page at or above 0x80), no separator, drive colon or "..".
constexpr size_t MAX_EFFECT_NAME = 63;
bool IsPlainEffectName(const char* name);

// One named scene effect.
class CSceneEffect {
public:
    int32_t m_nId = 0;
    std::unique_ptr<IPresentActor> m_pGraph;
    float m_afPos[3] = {};
    float m_afTarget[3] = {};

    IPresentActor* GetActor() const { return m_pGraph.get(); }
    void Render(uint32_t renderFlags) {
        if (m_pGraph) m_pGraph->Render(renderFlags | 1);
    }
};

class CPresentScene : public KbxSceneGraph, public QV_PoseNotify {
public:
    // The largest walk-block radius kept; larger ones from the server are
    // clamped so the grid stays (2r+1)^2 <= 65^2 cells.
    static constexpr int32_t MAX_WALK_BLOCK_RADIUS = 32;
    static constexpr float WALK_CELL = 20.0f;
    // Whether the walk-block grid is drawn at all (a debug switch, off).
    static bool s_bDrawWalkBlock;

    // Over an actor system and a ground given (both outlive the scene).
    CPresentScene(IPresentActorSystem& actors, IPresentGround& ground);
    // Over an actor system it owns; the ground is this scene's own blocks.
    explicit CPresentScene(std::unique_ptr<IPresentActorSystem> actors);
    ~CPresentScene() override;
    CPresentScene(const CPresentScene&) = delete;
    CPresentScene& operator=(const CPresentScene&) = delete;

    // The scene engine's start of the scene (device, drawer).
    [[nodiscard]] bool Init() override;
    // One pass of the frame with the camera: flags 2 builds the render list
    // (the presentation's creatures join it) and draws the opaque parts,
    // flags 1 draws the transparent parts.
    bool RenderFrame(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags) {
        return Render(camera, device, flags);
    }
    // Links the scene to the presentation root.
    // Links the root and listens to "WalkBlock" on the broadcast (null: the engine's).
    bool Init(CPresent* present, qv_base::QvEventBroadcast* broadcast = nullptr);
    // "WalkBlock": the mask holds (2 * radius + 1)^2 bytes, row by row, and
    // is the raiser's; it is copied. Radii beyond what a walk-block message
    // can carry are refused.
    static constexpr int32_t MAX_RAISED_WALK_BLOCK_RADIUS = 255;
    bool Event_WalkBlock(int32_t column, int32_t row, int32_t radius, const void* mask);
    // The effects, the mouse effect and the grid go, then the engine's part.
    void Shutdown() override;
    CPresent* GetPresent() const { return m_pPresent; }

    // The new effect's id, 0 on failure.
    int32_t AddEffect(const char* name, bool loop, float x, float y, float z, float tx, float ty, float tz,
                      bool replace);
    bool RemoveEffect(const char* name, int32_t id);
    bool ShutdownEffect(const char* name, int32_t id);
    CSceneEffect* GetEffect(const char* name, int32_t id);
    size_t GetEffectCount() const { return m_mapEffect.size(); }
    void RemoveAllEffects();

    // The moving scene objects (missiles, area effects): ticked with the
    // scene, shut down and deleted once they finish. False (the object is
    // not taken) for a null or inactive object.
    bool AddSceneObject(std::unique_ptr<CSceneObject> object);
    size_t GetSceneObjectCount() const { return m_vecSceneObject.size() + m_vecNewSceneObject.size(); }
    CSceneObject* GetSceneObject(size_t index) const;
    void TickSceneObjects(uint32_t ms);
    void RenderSceneObjects(int32_t pass, uint32_t flags);
    void RemoveAllSceneObjects();

    bool AddMouseEffect(const char* name, int32_t length, int32_t baseLength);
    bool RemoveMouseEffect();
    const std::string& GetMouseEffectName() const { return m_strMouseEffect; }
    IPresentActor* GetMouseEffect() const { return m_pMouseEffect.get(); }
    // Where the mouse effect stands; set by the presentation's hit test.
    void SetMouseGroundPos(bool found, float x, float y, float z);

    // hasControl: a creature is under the player's control.
    bool Tick(int32_t ms, bool hasControl);

    // The server's walk-cell debug map; the mask holds (2r+1)^2 bytes row by
    // row. Radius clamped to MAX_WALK_BLOCK_RADIUS (rows beyond are dropped);
    // a negative radius or a short mask clears the grid.
    void OnWalkBlock(int32_t column, int32_t row, int32_t radius, const uint8_t* mask, size_t maskSize);
    // After the scene's own pass: the mouse effect, then (debug switch on) the grid.
    void OnPassRendered(uint32_t renderFlags);
    int32_t GetWalkBlockRadius() const { return m_nWalkBlockRadius; }
    bool HasWalkBlock() const { return !m_vecWalkBlockMask.empty(); }

    // The frame's hooks of the engine: after the culling the presentation's
    // creatures join the frame; after each pass the effects, the mouse
    // effect and the grid are drawn.
    void EndCull(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t frame) override;
    // After the scene gathered its own objects into the frame's list.
    void OnCollectObjects(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t count);
    void EndRender(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags, int32_t frame) override;

    // The scene's areas, PK areas and regions (made when the scene has loaded
    // and an area environment is set; gone with Shutdown).
    void SetAreaEnv(const SPresentAreaEnv* env) { m_pAreaEnv = env; }
    void OnSceneLoaded() override;
    void InitAreas(const SPresentAreaEnv& env);
    void ShutdownAreas();
    // The area managers' cadence with the controlled creature: the scene
    // areas and the PK attribute every 10th call, the regions every 30th;
    // the counters are shared by all scenes, so the first call runs all three.
    void TickAreas(CGameCreature* control);
    CSceneAreaMgr* GetAreaScene() const { return m_pAreaScene.get(); }
    CPkAreaMgr* GetPkArea() const { return m_pPkArea.get(); }
    CRegionMgr* GetRegionMgr() const { return m_pRegionMgr.get(); }

    IPresentActorSystem& GetActors() { return *m_pActors; }
    IPresentGround& GetGround() { return *m_pGround; }
    using KbxSceneGraph::GetGroundHeight;
    bool GetGroundHeight(float x, float y, float* z) const { return m_pGround->GetGroundHeight(x, y, z); }
    int32_t GetLastEffectId() const { return m_nEffectId; }
    void SetLastEffectId(int32_t id) { m_nEffectId = id; }   // for wrap tests

private:
    using EffectMap = std::multimap<std::string, std::unique_ptr<CSceneEffect>>;

    std::unique_ptr<IPresentActorSystem> m_pOwnedActors;
    std::unique_ptr<IPresentGround> m_pOwnedGround;
    IPresentActorSystem* m_pActors;
    IPresentGround* m_pGround;
    CPresent* m_pPresent = nullptr;
    int32_t m_nEffectId = 0;
    EffectMap m_mapEffect;
    std::string m_strMouseEffect;
    std::unique_ptr<IPresentActor> m_pMouseEffect;
    bool m_bMouseFound = false;
    float m_afMousePos[3] = {};
    int32_t m_nWalkBlockColumn = 0;
    int32_t m_nWalkBlockRow = 0;
    int32_t m_nWalkBlockRadius = 0;
    std::vector<uint8_t> m_vecWalkBlockMask;
    bool m_bWalkBlockListened = false;
    std::vector<std::unique_ptr<CSceneObject>> m_vecSceneObject;
    // Added while the objects tick (a missile leaving an area effect).
    std::vector<std::unique_ptr<CSceneObject>> m_vecNewSceneObject;
    bool m_bTickingObjects = false;
    const SPresentAreaEnv* m_pAreaEnv = nullptr;
    std::unique_ptr<CSceneAreaMgr> m_pAreaScene;
    std::unique_ptr<CPkAreaMgr> m_pPkArea;
    std::unique_ptr<CRegionMgr> m_pRegionMgr;
    static uint32_t s_dwAreaTick;
    static uint32_t s_dwPkTick;
    static uint32_t s_dwRegionTick;
};

// The client's scene engine ("Kestrilon", loaded by class name in place of
// KbxSceneGraphMgr): its scenes are presentation scenes whose actors are the
// running actor engine's, built for the current graphics device.
class CPresentSceneMgr : public KbxSceneGraphMgr {
    QV_OBJECT_DECLARE(CPresentSceneMgr)

public:
    CPresentSceneMgr() = default;
    KbxScene* NewScene() override;
    // The area environment the scenes made from now on get (borrowed).
    void SetAreaEnv(const SPresentAreaEnv* env) { m_pAreaEnv = env; }

private:
    const SPresentAreaEnv* m_pAreaEnv = nullptr;
};
