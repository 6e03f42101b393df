#pragma once
// QvRunViewerWorld: what the viewer shows, without the window. It loads a
// scene file into a scene graph adopted by a scene service (blocks streamed
// in around the character, the graph's drawer on the device), the sample
// character through the actor engine and the sample creatures standing
// around it; every step the character walks along
// a path found by the scene's path finder (a goal of its own after a rest,
// or one picked on the screen), the scene's viewer and sound listener follow
// it and the orbit camera follows both; Draw renders the scene's two passes
// with the character. The viewer's framework drives one; the frame-time
// benchmark drives another. Main thread only.
#include "qvm_camera.h"
#include "qvrun_orbit.h"
#include "qvrun_walker.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class KbxSceneGraph;
class KbxSceneMgr;
namespace qv_base {
class QV_ActorInstance;
}
namespace qv_graph {
class QvgDevice;
}

// Stands an actor instance (its scale set first) at position, turned by turn
// radians about the vertical axis (the instance turns and scales its
// translation too; this undoes that).
void qvRunPlaceActor(qv_base::QV_ActorInstance& actor, const qv_base::QvVector3& position, float turn);

// A sample creature standing near the character: its actor and, linked to
// one of its bones, a rider on a mount's seat or a weapon in a hand.
struct QvRunCreature {
    std::string name;
    qv_base::QV_ActorInstance* actor = nullptr;    // owned by the world, through the actor engine
    qv_base::QV_ActorInstance* linked = nullptr;   // null without a rider or weapon
    qv_base::QV_ActorInstance* buffer = nullptr;   // a buffer's effect on it; null without one
    qv_base::QvVector3 feet{0, 0, 0};
};

class QvRunViewerWorld {
public:
    static constexpr float START_X = 1000.0f;   // the character's start, south-west of the lake
    static constexpr float START_Y = 1000.0f;
    static constexpr float LOOK_HEIGHT = 70.0f;   // the camera looks at the chest
    static constexpr float IDLE_SECONDS = 1.5f;   // standing before a goal of its own

    explicit QvRunViewerWorld(uint32_t seed);
    ~QvRunViewerWorld();
    QvRunViewerWorld(const QvRunViewerWorld&) = delete;
    QvRunViewerWorld& operator=(const QvRunViewerWorld&) = delete;

    // The scene file (a path) through the manager, drawn on the device. False,
    // logged, when the file is missing or unreadable or the drawing cannot
    // start; what was made is undone by Unload (and the destructor).
    [[nodiscard]] bool LoadScene(KbxSceneMgr& manager, qv_graph::QvgDevice& device, const std::string& sceneFile);
    // The character from an actor file (its folder becomes a search path of
    // the actor engine and the device's textures); false, logged, without
    // the actor engine or the file. The world is shown without it then.
    bool LoadCharacter(const std::string& actorFile);
    // The sample creatures of the data folder's "model/actor/" (made by
    // qvactorgen) stood around the character's start, facing it, each in a
    // pose of its own: the merchant, a wolf, a second user of another school
    // dressed in its skins with a bow in hand and a buffer's glow, and a horse
    // with a rider. One
    // that cannot be made is logged and left out; answers how many stand.
    int LoadCreatures();
    const std::vector<QvRunCreature>& GetCreatures() const { return m_vecCreatures; }
    // Off: the creatures are not drawn (they still move with the world).
    void SetCreaturesShown(bool shown) { m_bCreaturesShown = shown; }
    void Unload();

    // One step of the walk, the scene and the camera. fixedPath: the camera
    // follows the fixed path of headless runs (frame picks its point) instead
    // of the keys' turn and zoom (turn and zoom: -1, 0 or 1 each).
    void Step(float seconds, bool fixedPath, long frame, float turn, float zoom, float aspect);
    // The scene's opaque pass, the character and the creatures, the
    // transparent pass, theirs.
    void Draw(qv_graph::QvgDevice& device);
    // Sends the character to the ground under window point (x, y) of a
    // width x height view; false, logged, when nothing is hit, the point is
    // water, or no path is found (the character stays).
    bool WalkToScreenPoint(float x, float y, float width, float height);

    // Off: the character stands unless sent (no goals of its own).
    void SetWander(bool on) { m_bWander = on; }
    // The character's scale (its rest box to a person's height) and the lift
    // that stands its lowest point on the ground.
    float GetCharacterScale() const { return m_fHeroScale; }
    float GetCharacterLift() const { return m_fHeroLift; }

    KbxSceneGraph* GetScene() const { return m_pScene; }
    QvRunWalker* GetWalker() const { return m_pWalker.get(); }
    qv_base::QV_ActorInstance* GetCharacter() const { return m_pHero; }
    QvRunOrbit& GetOrbit() { return m_orbit; }
    qv_base::QvCamera& GetCamera() { return m_camera; }
    bool IsWater(float x, float y) const;
    // The ground height at (x, y) over the loaded blocks; 0 without ground.
    float GroundHeight(float x, float y) const;

private:
    void PlaceCharacter();
    qv_base::QV_ActorInstance* MakeCreature(const char* name, const std::vector<const char*>& skins, const char* pose);
    void ReleaseCreatures();
    void DrawCreatures(qv_graph::QvgDevice& device, int pass);

    KbxSceneMgr* m_pManager = nullptr;
    KbxSceneGraph* m_pScene = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    std::unique_ptr<QvRunWalker> m_pWalker;
    qv_base::QV_ActorInstance* m_pHero = nullptr;
    std::string m_strDataRoot;   // the data folder, with a trailing slash
    std::vector<QvRunCreature> m_vecCreatures;
    bool m_bCreaturesShown = true;
    float m_fHeroLift = 0.0f;
    float m_fHeroScale = 1.0f;
    bool m_bWander = true;
    bool m_bHeroWalking = false;
    bool m_bHasIdle = false;
    float m_fIdleSeconds = 0.0f;
    std::mt19937 m_random;
    QvRunOrbit m_orbit;
    qv_base::QvCamera m_camera;
};
