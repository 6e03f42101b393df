/*
 * Holds one loaded world at a time and runs the viewer's character in it. LoadScene fills the
 * scene, the walker and the camera's start; the character model and the sample creatures are added
 * on top and need that scene and a running actor engine. Each frame, Step moves the walker first,
 * then the model, the scene's view position and the camera, in that order, since each takes its
 * place from the one before. Draw then uses the camera that Step left, and so does a click turned
 * into a walk. Unload undoes all of it, and the scene's manager and the device must still be alive
 * when it runs.
 */
#include "qvrun_viewer_world.h"
#include "qvrun_viewer_log.h"

#include "kbx_block_graph.h"
#include "kbx_scene_doc.h"
#include "kbx_scene_graph.h"
#include "kbx_scene_render_drawer.h"
#include "kbxb_scene.h"
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_base.h"
#include "qv_engine_actor.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvg_texture.h"
#include "qvm_matrix.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace qv_base;

namespace {

constexpr float PI = 3.14159265f;
constexpr float FOV_Y = 0.9f;            // radians
constexpr float HERO_HEIGHT = 90.0f;     // world units from foot to head
constexpr float GOAL_MIN = 200.0f;       // the character's own goals, world units away
constexpr float GOAL_MAX = 560.0f;
constexpr float KEY_TURN = 1.6f;         // radians per second
constexpr float KEY_ZOOM = 1.8f;         // distance factor per second
constexpr float EYE_CLEARANCE = 60.0f;   // the eye's least height over the ground

}  // namespace

// Looked up on each call, so lines change over as soon as an engine base is published or
// withdrawn. The result can be null, which QVRUN_LOG checks.
QvLog* qvRunViewerLog() {
    QvBase* base = QvBase::GetPublished();
    return base != nullptr ? base->GetLog().Get() : GetBaseLogger();
}

void qvRunPlaceActor(QV_ActorInstance& actor, const QvVector3& position, float turn) {
    // The instance turns and scales its translation with it (about the
    // world's origin): the position given is the one that the turn and the
    // scale carry onto the place.
    const QvVector3 scale = actor.GetScaledSize();
    // A scale of zero on an axis cannot be divided out; that axis keeps the position as given.
    const QvVector3 unscaled(scale.x != 0.0f ? position.x / scale.x : position.x,
                             scale.y != 0.0f ? position.y / scale.y : position.y,
                             scale.z != 0.0f ? position.z / scale.z : position.z);
    // For the place (10, 0, 0), scale 2 and a quarter turn, the unscaled point is (5, 0, 0) and
    // turning it back gives (0, -5, 0). The instance then scales that to (0, -10, 0) and turns it
    // onto (10, 0, 0).
    QvMatrix12 back;
    back.SetIdentity();
    back.SetRotationZ(-turn);
    QvVector3 before;
    qvmTransformPoint12(before, unscaled, back);
    actor.SetPosition(before.x, before.y, before.z);
    actor.SetRotation(0.0f, 0.0f, turn);
}

QvRunViewerWorld::QvRunViewerWorld(uint32_t seed) : m_random(seed) {}

QvRunViewerWorld::~QvRunViewerWorld() { Unload(); }

// The world held before is unloaded first, so it is gone even when the new file turns out to be
// missing. Each refusal logs one line and returns false.
bool QvRunViewerWorld::LoadScene(KbxSceneMgr& manager, qv_graph::QvgDevice& device, const std::string& sceneFile) {
    Unload();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sceneFile, ec)) {
        QVRUN_LOG(Error, "viewer: no scene file '%s' (scripts/make-data makes the sample world)\n", sceneFile.c_str());
        return false;
    }
    auto* scene = new KbxSceneGraph();
    // Until the manager adopts the scene it belongs to this function, which must delete it on
    // refusal. Afterwards it is given back through the manager's DeleteScene in Unload.
    if (!manager.AdoptScene(scene)) {
        delete scene;
        QVRUN_LOG(Error, "viewer: the scene service refused a new scene\n");
        return false;
    }
    m_pManager = &manager;
    m_pScene = scene;
    m_pDevice = &device;
    // The worlds lie in <data>/scene/<world>/, and their object libraries
    // name model files in the scene's actor folder ("tree_pine.qva" in
    // <data>/scene/actor/), as the client finds them.
    std::string root = std::filesystem::path(sceneFile).parent_path().parent_path().parent_path().string();
    // From "data/scene/sample/sample.scn" the three parent steps leave "data", which becomes
    // "data/". From "scene/sample/sample.scn" they leave nothing, and the root is the current
    // folder.
    root = root.empty() ? std::string("./") : root + "/";
    m_strDataRoot = root;
    // The search paths, the textures' included, are added only when an actor engine already runs,
    // so it has to be started before the scene is loaded.
    if (QvEngineActor* actors = QvEngineActor::GetInstance()) {
        for (int32_t kind = 0; kind < QvEngineActor::KIND_COUNT; ++kind) actors->AddSearchPath(root.c_str(), kind);
        actors->AddSearchPath((root + "scene/actor/").c_str(), QvEngineActor::KIND_ACTOR);
        if (qv_graph::QvgTexture* textures = device.GetTextureManager()) {
            (void)textures->AddSearchPath(root.c_str());
            // The water's bump map is named by its title alone.
            (void)textures->AddSearchPath((root + "scene/ortex/").c_str());
        }
    }
    {
        // The reader works on the scene through pointers and is gone at the end of this block,
        // before the scene starts its drawing.
        KbxSceneDocGraph doc(scene, &scene->env);
        if (!doc.LoadSceneFile(sceneFile.c_str(), false, false)) {
            QVRUN_LOG(Error, "viewer: the scene file '%s' cannot be read\n", sceneFile.c_str());
            return false;
        }
    }
    scene->SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
    if (!scene->Init()) {
        QVRUN_LOG(Error, "viewer: the scene's drawing cannot start on this device\n");
        return false;
    }
    scene->m_switches.m_iSky = 1;
    scene->m_bSeeThrough = 1;
    // The blocks around the start load now; the rest stream in as it walks.
    scene->SetViewPosition(QvVector3(START_X, START_Y, 0.0f));
    // Every way the world draws is drawn once now, not in a walking frame.
    (void)scene->WarmUpDrawing(&device);
    // The ground callback keeps the bare scene pointer, so the walker must not outlive the scene;
    // Unload drops the walker first. A point without ground leaves *z untouched and returns false,
    // unlike GroundHeight, which answers 0.
    m_pWalker = std::make_unique<QvRunWalker>(*scene, [scene](float x, float y, float* z) {
        float h = 0.0f;
        if (!scene->GetGroundHeight(x, y, &h, nullptr, nullptr, false)) return false;
        *z = h;
        return true;
    });
    PlaceCharacter();
    QVRUN_LOG(Info, "viewer: scene '%s' loaded (%d x %d blocks); the character starts at (%.0f, %.0f, %.0f)\n",
              sceneFile.c_str(), scene->GetWidth(), scene->GetHeight(), double(m_pWalker->GetX()),
              double(m_pWalker->GetY()), double(m_pWalker->GetZ()));
    return true;
}

// Needs the scene and the walker. When the search finds no free cell, the character is put on the
// start's own cell, blocked or not.
void QvRunViewerWorld::PlaceCharacter() {
    // The nearest free walk cell to the start.
    KbxScene& scene = *m_pScene;
    int32_t cx = 0, cy = 0;
    scene.WorldToCell(START_X, START_Y, &cx, &cy);
    int32_t fx = cx, fy = cy;
    if (!scene.GetPathFind().FindFreeCellNear(cx, cy, &fx, &fy, 40, true, QvRunWalker::BLOCK_MASK)) {
        fx = cx;
        fy = cy;
    }
    float x = START_X, y = START_Y;
    scene.CellToWorld(fx, fy, &x, &y);
    m_pWalker->Place(x, y);
    // Set outright, not eased as in Step, so the first frame already looks at the character
    // instead of gliding in from an old target.
    m_orbit.target = QvVector3(x, y, m_pWalker->GetZ() + LOOK_HEIGHT);
}

// Optional: on failure the world stays usable without a model, because Step and Draw check
// m_pHero. The file's folder becomes a search path and its title without the extension is the name
// asked for, so "actor/hero.qva" is looked up as "hero".
bool QvRunViewerWorld::LoadCharacter(const std::string& actorFile) {
    if (m_pScene == nullptr || m_pDevice == nullptr) return false;
    QvEngineActor* actors = QvEngineActor::GetInstance();
    if (actors == nullptr) {
        QVRUN_LOG(Warn, "viewer: no actor engine runs; the world is shown without the character\n");
        return false;
    }
    const std::filesystem::path path(actorFile);
    std::string dir = path.parent_path().string();
    dir = dir.empty() ? std::string("./") : dir + "/";
    for (int32_t kind = 0; kind < QvEngineActor::KIND_COUNT; ++kind) actors->AddSearchPath(dir.c_str(), kind);
    if (qv_graph::QvgTexture* textures = m_pDevice->GetTextureManager()) (void)textures->AddSearchPath(dir.c_str());
    const std::string name = path.stem().string();
    auto* hero = dynamic_cast<QV_ActorInstance*>(actors->CreateInstance(QvEngineActor::KIND_ACTOR, name.c_str()));
    if (hero == nullptr) {
        QVRUN_LOG(Error, "viewer: the character '%s' cannot be loaded; the world is shown without it\n",
                  actorFile.c_str());
        return false;
    }
    // The instance becomes m_pHero only after this succeeds, so a model that could not be made is
    // released here and never drawn.
    if (!hero->Create(m_pDevice, nullptr)) {
        QVRUN_LOG(Error, "viewer: the character '%s' cannot be made on this device\n", actorFile.c_str());
        actors->ReleaseInstance(hero);
        return false;
    }
    m_pHero = hero;
    // Sized to a person of the world, standing on its lowest point.
    const SFrameBox& box = hero->GetRestBox();
    // The box holds its centre and half sizes. With a centre at z 1.0 and a half height of 0.9 the
    // model is 1.8 high, so the scale is 90 / 1.8 = 50. Its lowest point is at 0.1, so the lift is
    // -0.1 * 50 = -5, which brings that point down to the ground. A box with almost no height
    // keeps scale 1 rather than dividing by it.
    const float height = 2.0f * box.m_vSize.z;
    const float scale = height > 1e-3f ? HERO_HEIGHT / height : 1.0f;
    m_fHeroLift = -(box.m_vCentre.z - box.m_vSize.z) * scale;
    m_fHeroScale = scale;
    hero->SetScale(scale, scale, scale);
    m_bHasIdle = hero->FindPose("idle") != nullptr;
    if (m_bHasIdle) (void)hero->PlayPose("idle", true, 1.0f);
    // Matches the standing pose just started, so the first step that finds the walker moving
    // switches to the walk pose.
    m_bHeroWalking = false;
    QVRUN_LOG(Info, "viewer: character '%s' loaded (scale %.2f)\n", actorFile.c_str(), double(scale));
    return true;
}

namespace {

// What stands around the character's start: offsets in world units, the
// skins a user wears, and what hangs on which bone.
struct CreaturePlace {
    // The linked fields count only when linked is set, and bufferBone only when buffer is set;
    // null means that nothing hangs there.
    const char* name;
    std::vector<const char*> skins;
    const char* pose;
    float dx, dy;
    const char* linked;
    std::vector<const char*> linkedSkins;
    const char* linkedPose;
    const char* bone;
    const char* buffer = nullptr;   // an effect shown on the creature, and its bone
    const char* bufferBone = nullptr;
};

// The order is kept in m_vecCreatures, but an entry that fails to load is left out, so an index
// matches this table only when all of them load.
const CreaturePlace CREATURE_PLACES[] = {
    {"npc_merchant", {}, "wait", 120.0f, 90.0f, nullptr, {}, nullptr, nullptr},
    {"wolf", {}, "wait", -130.0f, 100.0f, nullptr, {}, nullptr, nullptr},
    {"user_xq", {"hair_402", "head_413", "user_xq_cloth1", "user_xq_glove1", "user_xq_shoes1"}, "wait_bow", 150.0f,
     -60.0f, "weapon_bow", {}, "wait", "l_hand", "eff_buff", "chest"},
    {"horse", {}, "wait", -90.0f, -150.0f, "user_em", {"hair_001", "head_002", "user_em_body", "user_em_hand",
                                                       "user_em_foot"}, "ride_horse", "B_ride"},
};

}  // namespace

// The caller must have checked that the actor engine runs and that a device is set. It owns the
// result and hands it back with ReleaseInstance; null means nothing was kept. A missing pose is
// only logged, and the instance is still returned.
QV_ActorInstance* QvRunViewerWorld::MakeCreature(const char* name, const std::vector<const char*>& skins,
                                                 const char* pose) {
    QvEngineActor* actors = QvEngineActor::GetInstance();
    auto* made = dynamic_cast<QV_ActorInstance*>(actors->CreateInstance(QvEngineActor::KIND_ACTOR, name));
    if (made == nullptr) {
        QVRUN_LOG(Warn, "viewer: the creature '%s' is not in %smodel/actor/ (scripts/make-data makes it)\n", name,
                  m_strDataRoot.c_str());
        return nullptr;
    }
    if (!made->Create(m_pDevice, nullptr)) {
        QVRUN_LOG(Warn, "viewer: the creature '%s' cannot be made on this device\n", name);
        actors->ReleaseInstance(made);
        return nullptr;
    }
    // A missing skin leaves that part bare; the creature still stands.
    for (const char* skin : skins)
        if (!made->AddSkin(skin)) QVRUN_LOG(Warn, "viewer: the creature '%s' has no skin '%s'\n", name, skin);
    if (!made->PlayPose(pose, true, 1.0f)) QVRUN_LOG(Warn, "viewer: the creature '%s' has no pose '%s'\n", name, pose);
    return made;
}

// Returns how many creatures stand, 0 when the scene, the walker, the device or the actor engine
// is absent. Earlier creatures are released first, so a repeated call replaces them instead of
// adding to them.
int QvRunViewerWorld::LoadCreatures() {
    ReleaseCreatures();
    QvEngineActor* actors = QvEngineActor::GetInstance();
    if (m_pScene == nullptr || m_pWalker == nullptr || m_pDevice == nullptr || actors == nullptr) return 0;
    const std::string dir = m_strDataRoot + "model/actor/";
    for (int32_t kind = 0; kind < QvEngineActor::KIND_COUNT; ++kind) actors->AddSearchPath(dir.c_str(), kind);
    if (qv_graph::QvgTexture* textures = m_pDevice->GetTextureManager()) (void)textures->AddSearchPath(dir.c_str());
    float scale = 0.0f;   // one scale for all, from the first person's height: they keep their sizes
    const float startX = m_pWalker->GetX(), startY = m_pWalker->GetY();
    for (const CreaturePlace& place : CREATURE_PLACES) {
        QV_ActorInstance* actor = MakeCreature(place.name, place.skins, place.pose);
        if (actor == nullptr) continue;
        // Only an entry with skins of its own counts as a person, which in this table is the third
        // one. The two before it are already made by then, which is why scales are set in a second
        // loop after this one.
        if (scale <= 0.0f && place.skins.size() > 0) {
            const float height = 2.0f * actor->GetRestBox().m_vSize.z;
            scale = height > 1e-3f ? HERO_HEIGHT / height : 1.0f;
        }
        QvRunCreature creature;
        creature.name = place.name;
        creature.actor = actor;
        if (place.linked != nullptr) {
            creature.linked = MakeCreature(place.linked, place.linkedSkins, place.linkedPose);
            // A linked instance that finds no bone is released at once, since nothing would carry
            // it; the creature itself stays. The buffer below follows the same rule.
            if (creature.linked != nullptr && !creature.linked->AttachTo(actor, place.bone)) {
                QVRUN_LOG(Warn, "viewer: '%s' has no bone '%s' for '%s'\n", place.name, place.bone, place.linked);
                actors->ReleaseInstance(creature.linked);
                creature.linked = nullptr;
            }
        }
        if (place.buffer != nullptr) {
            creature.buffer = MakeCreature(place.buffer, {}, "effect");
            if (creature.buffer != nullptr && !creature.buffer->AttachTo(actor, place.bufferBone)) {
                QVRUN_LOG(Warn, "viewer: '%s' has no bone '%s' for '%s'\n", place.name, place.bufferBone, place.buffer);
                actors->ReleaseInstance(creature.buffer);
                creature.buffer = nullptr;
            }
        }
        // On the nearest free walk cell to its place, facing the character.
        int32_t cx = 0, cy = 0, fx = 0, fy = 0;
        m_pScene->WorldToCell(startX + place.dx, startY + place.dy, &cx, &cy);
        // As for the character, a failed search falls back to the cell of the wanted place itself.
        if (!m_pScene->GetPathFind().FindFreeCellNear(cx, cy, &fx, &fy, 20, true, QvRunWalker::BLOCK_MASK)) {
            fx = cx;
            fy = cy;
        }
        float x = startX + place.dx, y = startY + place.dy;
        m_pScene->CellToWorld(fx, fy, &x, &y);
        creature.feet = QvVector3(x, y, GroundHeight(x, y));
        m_vecCreatures.push_back(creature);
    }
    // Reached when the one person in the table could not be loaded; the others still need a size.
    if (scale <= 0.0f) scale = 0.5f;
    for (QvRunCreature& creature : m_vecCreatures) {
        QV_ActorInstance& actor = *creature.actor;
        actor.SetScale(scale, scale, scale);
        const SFrameBox& box = actor.GetRestBox();
        const float lift = -(box.m_vCentre.z - box.m_vSize.z) * scale;
        // The angle to the character less a quarter turn, as the model faces +y. Seen from an
        // offset of (120, 90), the character lies toward (-120, -90), at about -143 degrees; the
        // turn is -233, and +y, a quarter turn on, points at -143 again. This is done once: Step
        // does not turn the creatures after a character that walks off.
        const float turn = std::atan2(startY - creature.feet.y, startX - creature.feet.x) - PI / 2.0f;
        qvRunPlaceActor(actor, QvVector3(creature.feet.x, creature.feet.y, creature.feet.z + lift), turn);
        actor.Update(0);
    }
    QVRUN_LOG(Info, "viewer: %d sample creatures stand around the character\n", int(m_vecCreatures.size()));
    return int(m_vecCreatures.size());
}

// What hangs on a creature is released before the creature that carries it. When the actor engine
// is gone there is nobody to give instances back to, and the pointers are just dropped.
void QvRunViewerWorld::ReleaseCreatures() {
    QvEngineActor* actors = QvEngineActor::GetInstance();
    for (QvRunCreature& creature : m_vecCreatures) {
        if (actors == nullptr) break;
        if (creature.buffer != nullptr) actors->ReleaseInstance(creature.buffer);
        if (creature.linked != nullptr) actors->ReleaseInstance(creature.linked);
        actors->ReleaseInstance(creature.actor);
    }
    m_vecCreatures.clear();
}

// Can be called with nothing loaded or twice in a row; each part is checked or empty. The order
// matters: the instances go while the device is still known, and the walker goes before the scene
// that its ground callback points to.
void QvRunViewerWorld::Unload() {
    ReleaseCreatures();
    if (m_pHero != nullptr) {
        if (QvEngineActor* actors = QvEngineActor::GetInstance()) actors->ReleaseInstance(m_pHero);
        m_pHero = nullptr;
    }
    m_pWalker.reset();
    if (m_pScene != nullptr) {
        KbxSceneGraph* scene = m_pScene;
        // Cleared before the teardown, so GroundHeight, IsWater, Step and Draw already see no
        // scene while it is taken apart.
        m_pScene = nullptr;
        scene->Shutdown();
        // Each block still in memory is unloaded before the scene goes back to the manager, while
        // the scene can still list its blocks.
        for (int32_t row = 0; row < scene->GetHeight(); ++row)
            for (int32_t column = 0; column < scene->GetWidth(); ++column)
                if (KbxBlockMap* record = scene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
        m_pManager->DeleteScene(scene);
    }
    m_pManager = nullptr;
    m_pDevice = nullptr;
}

// A point off the map, or no scene at all, counts as dry.
bool QvRunViewerWorld::IsWater(float x, float y) const {
    const KbxMapCell* cell = m_pScene != nullptr ? m_pScene->GetMapCellAt(x, y) : nullptr;
    return cell != nullptr && cell->m_byWaterId != 0;
}

// Gives 0 where there is no ground or no scene, so a caller cannot tell that from ground that lies
// at height 0.
float QvRunViewerWorld::GroundHeight(float x, float y) const {
    float h = 0.0f;
    if (m_pScene == nullptr || !m_pScene->GetGroundHeight(x, y, &h, nullptr, nullptr, false)) return 0.0f;
    return h;
}

// The character and the camera move by seconds; frame is used only on the fixed path, where turn
// and zoom are ignored. turn and zoom are directions, from held keys for example, with + zoom
// going farther away.
void QvRunViewerWorld::Step(float seconds, bool fixedPath, long frame, float turn, float zoom, float aspect) {
    if (m_pScene == nullptr) return;
    // A stalled frame of 2 seconds counts as 0.25, so the character does not leap ahead after a
    // hitch; a negative time counts as 0.
    const float step = std::clamp(seconds, 0.0f, 0.25f);

    // The walk: on along the path, or a goal of its own after a rest (never in water).
    QvRunWalker& walker = *m_pWalker;
    // Update also returns false on the step that arrives, so the rest is counted from that step
    // on.
    if (!walker.Update(step)) {
        m_fIdleSeconds += step;
        if (m_bWander && m_fIdleSeconds >= IDLE_SECONDS) {
            // Reset before a goal is sought: when all four picks fail or lie in water, the
            // character rests another full IDLE_SECONDS before it tries again. The water test
            // looks at the goal alone, not at the way to it.
            m_fIdleSeconds = 0.0f;
            QvRunWalkPoint goal;
            bool found = false;
            for (int32_t attempt = 0; attempt < 4 && !found; ++attempt)
                found = walker.PickGoal(m_random, GOAL_MIN, GOAL_MAX, 8, &goal) && !IsWater(goal.x, goal.y);
            if (found && walker.WalkTo(goal.x, goal.y) == QvRunWalk::Started)
                QVRUN_LOG(Info, "viewer: the character walks to (%.0f, %.0f)\n", double(goal.x), double(goal.y));
        }
    } else {
        m_fIdleSeconds = 0.0f;
    }
    const QvVector3 feet(walker.GetX(), walker.GetY(), walker.GetZ());
    if (m_pHero != nullptr) {
        const bool walking = walker.IsWalking();
        // A pose is started only when walking begins or ends; starting it every frame would hold
        // the loop at its beginning. A model without an idle pose gets no new pose when it stops.
        if (walking != m_bHeroWalking) {
            m_bHeroWalking = walking;
            if (walking) (void)m_pHero->PlayPose("walk", true, 1.0f);
            else if (m_bHasIdle) (void)m_pHero->PlayPose("idle", true, 1.0f);
        }
        // The model faces +y at rest.
        qvRunPlaceActor(*m_pHero, QvVector3(feet.x, feet.y, feet.z + m_fHeroLift), walker.GetHeading() - PI / 2.0f);
    }

    // The scene follows the character; the camera follows both.
    m_pScene->SetViewPosition(feet);
    // The water's clock runs in whole milliseconds: a step of 1/30 second passes 33.
    m_pScene->UpdateWater(uint32_t(step * 1000.0f));
    // Here the view follows from the frame number and not from time, so the same frame shows the
    // same angle at any frame rate. Frame 0 has yaw -PI/2, frame 75 has 0 and frame 150 has PI/2;
    // the pitch swings between 0.25 and 0.55.
    if (fixedPath) {
        // Once round the character every 300 frames, rising and falling.
        m_orbit.yaw = -PI / 2.0f + 2.0f * PI * float(frame % 300) / 300.0f;
        m_orbit.pitch = 0.4f + 0.15f * std::sin(float(frame) * 0.02f);
        m_orbit.distance = 420.0f;
    } else {
        m_orbit.Turn(turn * KEY_TURN * step, 0.0f);
        // The factor is raised to the time, so the result does not depend on how the time is cut
        // up: five steps of 0.1 second and one of 0.5 both multiply the distance by 1.8 to the
        // power 0.5, about 1.34.
        if (zoom != 0.0f) m_orbit.Zoom(std::pow(KEY_ZOOM, zoom * step));
    }
    // The target eases toward the character, so the camera does not jolt.
    const QvVector3 look(feet.x, feet.y, feet.z + LOOK_HEIGHT);
    // At 30 frames a second a step closes 0.2 of the gap that is left, and steps of 1/6 second or
    // more close it whole. The fixed path does not ease, so its view holds no trace of earlier
    // frames.
    const float ease = fixedPath ? 1.0f : std::clamp(step * 6.0f, 0.0f, 1.0f);
    m_orbit.target = m_orbit.target + (look - m_orbit.target) * ease;
    // The eye never goes under the hills between it and the character.
    const QvVector3 eye = m_orbit.Eye();
    // Comes after yaw, pitch, distance and target are final, because the eye is worked out from
    // them. The last argument is the lowest height allowed for the eye, taken from the ground
    // below it. An aspect of 0 or less, as from a window without a size, is replaced by 4:3.
    m_orbit.Apply(m_camera, FOV_Y, aspect > 0.0f ? aspect : 4.0f / 3.0f, 10.0f, 20000.0f,
                  GroundHeight(eye.x, eye.y) + EYE_CLEARANCE);
    // Takes the eye from the camera and not from the orbit, so the listener is also raised where
    // the ground clearance lifted the view.
    m_pScene->UpdateListener(m_camera.GetEye());
}

// Pass 2 is finished for the scene, the character and the creatures before pass 1 starts for any
// of them, so a new kind of object has to be drawn in both groups.
void QvRunViewerWorld::Draw(qv_graph::QvgDevice& device) {
    if (m_pScene == nullptr) return;
    device.SetCamera(&m_camera);
    (void)m_pScene->Render(&m_camera, &device, 2);
    if (m_pHero != nullptr) m_pHero->Render(&device, 2);
    DrawCreatures(device, 2);
    (void)m_pScene->Render(&m_camera, &device, 1);
    if (m_pHero != nullptr) m_pHero->Render(&device, 1);
    DrawCreatures(device, 1);
}

void QvRunViewerWorld::DrawCreatures(qv_graph::QvgDevice& device, int pass) {
    if (!m_bCreaturesShown) return;
    // A linked instance moves with its parent but is drawn on its own.
    for (const QvRunCreature& creature : m_vecCreatures) {
        creature.actor->Render(&device, pass);
        if (creature.linked != nullptr) creature.linked->Render(&device, pass);
        if (creature.buffer != nullptr) creature.buffer->Render(&device, pass);
    }
}

// The point is in window units, y down, and is read through the camera of the last Step. True
// means that the character was sent, also for a point within its own cell; each refusal logs its
// reason.
bool QvRunViewerWorld::WalkToScreenPoint(float x, float y, float width, float height) {
    if (m_pScene == nullptr || m_pWalker == nullptr) return false;
    const QvVector3 origin = m_camera.GetEye();
    const QvVector3 direction = qvRunScreenRay(m_camera, x, y, width, height);
    float distance = 0.0f;
    int32_t tx = 0, ty = 0;
    if (m_pScene->PickRay(origin, direction, &distance, &tx, &ty, KbxBlockGraph::QUERY_TERRAIN) == 0) {
        QVRUN_LOG(Info, "viewer: the click at (%.0f, %.0f) hits no ground\n", double(x), double(y));
        return false;
    }
    // The ray has length 1, so the distance along it leads straight to the point hit.
    const QvVector3 ground = origin + direction * distance;
    // Checked before WalkTo, so that a click on water leaves a walk already under way as it is.
    if (IsWater(ground.x, ground.y)) {
        QVRUN_LOG(Info, "viewer: no walk to (%.0f, %.0f): that is water\n", double(ground.x), double(ground.y));
        return false;
    }
    const QvRunWalk walk = m_pWalker->WalkTo(ground.x, ground.y);
    if (walk != QvRunWalk::Started && walk != QvRunWalk::Here) {
        QVRUN_LOG(Info, "viewer: %s\n", m_pWalker->GetReason().c_str());
        return false;
    }
    // A walk short enough to end within one step never reaches the reset in Step; without this
    // one, a wandering character could set off again at once.
    m_fIdleSeconds = 0.0f;
    QVRUN_LOG(Info, "viewer: the character walks to the picked point (%.0f, %.0f)\n", double(ground.x),
              double(ground.y));
    return true;
}
