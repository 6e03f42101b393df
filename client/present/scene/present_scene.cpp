/*
 * Keeps, ticks and draws what the presentation adds to an engine scene: named effects, moving
 * objects, the mouse effect and the walk-cell grid. CPresentSceneMgr makes a scene with its actor
 * system and area environment, and OnSceneLoaded builds the area managers from that environment.
 * The Init that takes the presentation root must come before Tick, which refuses to run without
 * it. Tick ends and places effects and advances objects; EndCull lets the presentation add its
 * creatures; EndRender draws effects, objects, mouse effect and grid in that order.
 */
#include "present_scene.h"

#include "scene_object.h"

#include "present.h"
#include "present_engine_actor.h"
#include "present_engine_ground.h"
#include "present_log.h"
#include "game_creature.h"
#include "pk_area_mgr.h"
#include "region_mgr.h"
#include "scene_area_mgr.h"
#include "kbx_scene_render_drawer.h"
#include "qv_decl_client_events.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvg_device.h"

#include <cstring>

bool CPresentScene::s_bDrawWalkBlock = false;
uint32_t CPresentScene::s_dwAreaTick = 0;
uint32_t CPresentScene::s_dwPkTick = 0;
uint32_t CPresentScene::s_dwRegionTick = 0;

namespace {

// The actor system of a scene made without the actor engine: nothing loads.
class CNoActors final : public IPresentActorSystem {
public:
    // Null is a normal answer here: AddEffect and AddMouseEffect both test for it and report
    // failure.
    std::unique_ptr<IPresentActor> CreateInstance(const char* /*name*/) override { return nullptr; }
    uint32_t LoadByName(int32_t /*kind*/, const char* /*name*/) override { return 0; }
    void ReleaseData(uint32_t /*handle*/) override {}
};

}  // namespace

bool IsPlainEffectName(const char* name) {
    if (name == nullptr) return false;
    // Looks at no more than 64 bytes, so a name without an end in that range counts as too long
    // and is refused.
    const size_t length = strnlen(name, MAX_EFFECT_NAME + 1);
    if (length == 0 || length > MAX_EFFECT_NAME) return false;
    if (strstr(name, "..") != nullptr) return false;
    for (size_t i = 0; i < length; ++i) {
        // Plain char may be signed, which would make code page bytes negative and fail the test
        // against 0x80.
        const auto c = static_cast<unsigned char>(name[i]);
        const bool ok = (c >= 0x80) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The owning pointers stay empty here; the scene works through the borrowed ones alone.
CPresentScene::CPresentScene(IPresentActorSystem& actors, IPresentGround& ground)
    : m_pActors(&actors), m_pGround(&ground) {}

// The owning members are declared before m_pActors and m_pGround, so they are already filled when
// the plain pointers are taken from them. Changing that declaration order would break this.
CPresentScene::CPresentScene(std::unique_ptr<IPresentActorSystem> actors)
    : m_pOwnedActors(std::move(actors)),
      m_pOwnedGround(std::make_unique<CPresentEngineGround>(*this)),
      m_pActors(m_pOwnedActors.get()),
      m_pGround(m_pOwnedGround.get()) {
    // The world shows its sky, and what stands between the eye and the
    // player is drawn see-through.
    m_switches.m_iSky = 1;
    m_bSeeThrough = 1;
}

CPresentScene::~CPresentScene() {
    RemoveAllSceneObjects();
    ShutdownAreas();
    // The effects' instances go back to the actor system before it goes.
    m_pMouseEffect.reset();
    m_mapEffect.clear();
}

bool CPresentScene::Init() { return KbxSceneGraph::Init(); }

bool CPresentScene::Init(CPresent* present, qv_base::QvEventBroadcast* broadcast) {
    m_pPresent = present;
    if (broadcast == nullptr) broadcast = qv_base::qvGetEngineBroadcast();
    // The flag keeps a repeated Init from adding a second listener. Without an initialized
    // broadcast it stays false, so a later call can still add one.
    if (broadcast != nullptr && broadcast->IsInitialized() && !m_bWalkBlockListened) {
        broadcast->AddListener(&g_evWalkBlock, this, &CPresentScene::Event_WalkBlock);
        m_bWalkBlockListened = true;
    }
    return true;
}

bool CPresentScene::Event_WalkBlock(int32_t column, int32_t row, int32_t radius, const void* mask) {
    if (!PRESENT_CHECK(radius >= 0 && radius <= MAX_RAISED_WALK_BLOCK_RADIUS, "nRadius",
                       "CPresentScene::Event_WalkBlock"))
        return false;
    // The event carries no mask length, so it is worked out from the radius: the largest, 255,
    // gives 511 * 511 = 261121 bytes, which the raiser must provide.
    const size_t side = size_t(2 * radius + 1);
    OnWalkBlock(column, row, radius, static_cast<const uint8_t*>(mask), side * side);
    return true;
}

void CPresentScene::OnSceneLoaded() {
    if (m_pAreaEnv != nullptr) InitAreas(*m_pAreaEnv);
}

// Can be called again: the old managers go first. Without a host none are made, and without scene
// information only the regions are left out.
void CPresentScene::InitAreas(const SPresentAreaEnv& env) {
    ShutdownAreas();
    if (env.pHost == nullptr) return;
    // Each manager of a scene without its table stays inactive; the scene goes on.
    m_pAreaScene = std::make_unique<CSceneAreaMgr>(*env.pHost, env.pBroadcast);
    (void)m_pAreaScene->Init(this, env.strCommonDir);
    m_pPkArea = std::make_unique<CPkAreaMgr>();
    (void)m_pPkArea->Init(this, env.strCommonDir);
    if (env.pSceneMgr != nullptr) {
        m_pRegionMgr = std::make_unique<CRegionMgr>(*env.pSceneMgr, *m_pActors, *env.pHost);
        (void)m_pRegionMgr->Init(this, env.strCommonDir);
    }
}

void CPresentScene::ShutdownAreas() {
    // The managers are all shut down while all three still exist, and only then freed, in the
    // reverse order of their making.
    if (m_pAreaScene) m_pAreaScene->Reset();
    if (m_pPkArea) m_pPkArea->Shutdown();
    if (m_pRegionMgr) m_pRegionMgr->Uninit();
    m_pRegionMgr.reset();
    m_pPkArea.reset();
    m_pAreaScene.reset();
}

void CPresentScene::TickAreas(CGameCreature* control) {
    if (control == nullptr) return;
    const qv_base::QvVector3& pos = control->GetPos();
    // The counter is tested first and so advances even when the manager is absent. Starting from
    // 0, the areas run on calls 1, 11 and 21, the regions on calls 1, 31 and 61. Calls without a
    // creature do not count.
    if (s_dwAreaTick++ % 10 == 0 && m_pAreaScene) m_pAreaScene->Update(pos.x, pos.y);
    if (s_dwPkTick++ % 10 == 0 && m_pPkArea) m_pPkArea->UpdatePkAttrib(control, pos.x, pos.y);
    if (s_dwRegionTick++ % 30 == 0 && m_pRegionMgr) m_pRegionMgr->MoveTo(pos.x, pos.y);
}

void CPresentScene::Shutdown() {
    RemoveAllSceneObjects();
    ShutdownAreas();
    RemoveMouseEffect();
    RemoveAllEffects();
    m_vecWalkBlockMask.clear();
    // Without the root, Tick refuses to run and OnCollectObjects adds nothing until Init links one
    // again.
    m_pPresent = nullptr;
    KbxSceneGraph::Shutdown();
}

void CPresentScene::EndCull(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t frame) {
    OnCollectObjects(camera, device, frame);
}

void CPresentScene::OnCollectObjects(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t count) {
    (void)camera;
    (void)device;
    (void)count;
    if (m_pPresent != nullptr) m_pPresent->_CollectRenderCreatures();
}

void CPresentScene::EndRender(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags,
                              int32_t frame) {
    (void)camera;
    (void)device;
    (void)frame;
    // The effects draw whole in the last pass (1), after the scene's
    // transparent parts, with what is drawn over the scene.
    if ((flags & 1u) == 0) return;
    for (auto& [name, effect] : m_mapEffect) effect->Render(flags);
    OnPassRendered(flags);
}

int32_t CPresentScene::AddEffect(const char* name, bool loop, float x, float y, float z, float tx, float ty, float tz,
                                 bool replace) {
    static const char* const op = "CPresentScene::AddEffect";
    if (!PRESENT_CHECK(name != nullptr, "effect", op)) return 0;
    // Id 0 removes all effects of this name. It happens before the new one is made, so they are
    // gone even if making it fails.
    if (replace) RemoveEffect(name, 0);
    std::unique_ptr<IPresentActor> graph = m_pActors->CreateInstance(name);
    if (!graph) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can not find the effect %s.\n", name);
        PRESENT_CHECK(false, "false", op);
        return 0;
    }
    if (!PRESENT_CHECK(graph->Build(), "nRetCode", op)) return 0;
    // The result of PlayPose is not needed: an instance left without a current pose is sent into
    // its ending by the next Tick.
    graph->SetPoseNotify(this);
    (void)graph->PlayPose("effect", loop, 1.0f);

    auto effect = std::make_unique<CSceneEffect>();
    effect->m_pGraph = std::move(graph);
    effect->m_afPos[0] = x;
    effect->m_afPos[1] = y;
    effect->m_afPos[2] = z;
    effect->m_afTarget[0] = tx;
    effect->m_afTarget[1] = ty;
    effect->m_afTarget[2] = tz;
    // Ids count modulo 2^32 and never hand out 0, which callers read as "none".
    m_nEffectId = static_cast<int32_t>(static_cast<uint32_t>(m_nEffectId) + 1u);
    // Reached only from id -1: 0xFFFFFFFF plus 1 wraps to 0, and the effect gets id 1.
    if (m_nEffectId == 0) m_nEffectId = 1;
    effect->m_nId = m_nEffectId;
    // A multimap insert goes after the equal keys, keeping insertion order.
    m_mapEffect.emplace(name, std::move(effect));
    return m_nEffectId;
}

// Id 0 stands for every effect of the name. The result tells whether the name has any effects, not
// whether the id was among them.
bool CPresentScene::RemoveEffect(const char* name, int32_t id) {
    if (!PRESENT_CHECK(name != nullptr, "effect", "CPresentScene::RemoveEffect")) return false;
    auto [it, end] = m_mapEffect.equal_range(name);
    if (it == end) return false;
    while (it != end) {
        if (id == 0 || it->second->m_nId == id) {
            it = m_mapEffect.erase(it);   // releases the actor instance with the effect
        } else {
            ++it;
        }
    }
    return true;
}

// Starts the ending but leaves the effect in the map, where Tick erases it once it has finished.
// One that is already ending is not started again. Id 0 and the result work as in RemoveEffect.
bool CPresentScene::ShutdownEffect(const char* name, int32_t id) {
    if (!PRESENT_CHECK(name != nullptr, "effect", "CPresentScene::ShutdownEffect")) return false;
    auto [it, end] = m_mapEffect.equal_range(name);
    if (it == end) return false;
    for (; it != end; ++it) {
        if (id != 0 && it->second->m_nId != id) continue;
        IPresentActor* graph = it->second->GetActor();
        if (graph != nullptr && !graph->IsEnding()) graph->Start();
    }
    return true;
}

// Id 0 is no wildcard here and finds nothing, as AddEffect never gives it out. The pointer is
// borrowed and ends with the effect, which Tick may erase.
CSceneEffect* CPresentScene::GetEffect(const char* name, int32_t id) {
    if (!PRESENT_CHECK(name != nullptr, "effect", "CPresentScene::GetEffect")) return nullptr;
    auto [it, end] = m_mapEffect.equal_range(name);
    for (; it != end; ++it) {
        if (it->second->m_nId == id) return it->second.get();
    }
    return nullptr;
}

void CPresentScene::RemoveAllEffects() { m_mapEffect.clear(); }

bool CPresentScene::AddMouseEffect(const char* name, int32_t length, int32_t baseLength) {
    static const char* const op = "CPresentScene::AddMouseEffect";
    if (!PRESENT_CHECK(name != nullptr, "effect", op)) {
        RemoveMouseEffect();
        return false;
    }
    // Asking for the effect already shown keeps its instance, pose and scale.
    if (m_pMouseEffect && m_strMouseEffect == name) return true;
    RemoveMouseEffect();
    std::unique_ptr<IPresentActor> graph = m_pActors->CreateInstance(name);
    // The order matters: each check runs only if those before it held, so a null graph is never
    // used and a zero baseLength never reaches the division.
    bool ok = PRESENT_CHECK(graph != nullptr, "m_MouseEffect.pMouseEff", op) &&
              PRESENT_CHECK(graph->Build(), "nRetCode", op) &&
              PRESENT_CHECK(graph->PlayPose("effect", true, 1.0f), "nRetCode", op) &&
              PRESENT_CHECK(baseLength != 0, "nOrignalLength", op);
    if (!ok) return false;   // the instance goes with graph; no mouse effect is left
    // Length 150 over a base of 100 scales the first two axes by 1.5; the third stays at 1.
    const float scale = float(length) / float(baseLength);
    graph->SetScale(scale, scale, 1.0f);
    m_pMouseEffect = std::move(graph);
    m_strMouseEffect = name;
    return true;
}

bool CPresentScene::RemoveMouseEffect() {
    m_pMouseEffect.reset();
    m_strMouseEffect.clear();
    return true;
}

void CPresentScene::SetMouseGroundPos(bool found, float x, float y, float z) {
    m_bMouseFound = found;
    m_afMousePos[0] = x;
    m_afMousePos[1] = y;
    m_afMousePos[2] = z;
}

bool CPresentScene::Tick(int32_t ms, bool hasControl) {
    static const char* const op = "CPresentScene::Tick";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    if (!PRESENT_CHECK(hasControl, "pCtrlCre", op)) return false;

    for (auto it = m_mapEffect.begin(); it != m_mapEffect.end();) {
        CSceneEffect& effect = *it->second;
        IPresentActor* graph = effect.GetActor();
        // A non-looping pose that ran out starts the ending; the effect goes
        // once the instance reports it has finished.
        if (!graph->HasCurrentPose() && !graph->IsEnding()) graph->Start();
        // Tested in the same tick as the start above, so an instance that finishes at once goes
        // without another placement.
        if (graph->IsEnding() && graph->IsFinished()) {
            it = m_mapEffect.erase(it);
            continue;
        }
        // Set again on every tick, so a position or target changed through GetEffect reaches the
        // actor.
        graph->SetPlacement(effect.m_afPos, effect.m_afTarget);
        ++it;
    }

    // A negative time counts as 0; converted directly, -1 would become over four billion
    // milliseconds.
    TickSceneObjects(ms > 0 ? uint32_t(ms) : 0u);

    // While no ground is found under the cursor, the effect keeps its last placement.
    if (m_pMouseEffect && m_bMouseFound) {
        static const float kFacing[3] = {0.0f, 1.0f, 0.0f};
        m_pMouseEffect->SetPlacement(m_afMousePos, kFacing);
    }
    return true;
}

void CPresentScene::OnWalkBlock(int32_t column, int32_t row, int32_t radius, const uint8_t* mask, size_t maskSize) {
    // Cleared before the checks, so a refused message leaves no old grid behind.
    m_vecWalkBlockMask.clear();
    m_nWalkBlockRadius = 0;
    if (!PRESENT_CHECK(radius >= 0 && mask != nullptr, "nRadius", "CPresentScene::OnWalkBlock")) return;
    // Worked out in 64 bits, where even the square for the largest int32_t radius fits; in 32 bits
    // it could wrap and pass the size check.
    const uint64_t side = 2ull * uint64_t(radius) + 1ull;
    if (!PRESENT_CHECK(side * side <= maskSize, "pMask", "CPresentScene::OnWalkBlock")) return;
    // A huge radius would mean a huge grid of ground queries and boxes every
    // frame: keep only the centre cells.
    const int32_t kept = radius > MAX_WALK_BLOCK_RADIUS ? MAX_WALK_BLOCK_RADIUS : radius;
    const int32_t skip = radius - kept;
    const size_t keptSide = size_t(2 * kept + 1);
    m_vecWalkBlockMask.resize(keptSide * keptSide);
    for (size_t r = 0; r < keptSide; ++r) {
        // Skips the same margin on each side, so the centre cell stays the centre. Radius 40 has
        // side 81, kept 32 and skip 8: the first kept row starts at byte 8 * 81 + 8 = 656 and 65
        // bytes are copied.
        const uint8_t* src = mask + (uint64_t(r) + uint64_t(skip)) * side + uint64_t(skip);
        memcpy(&m_vecWalkBlockMask[r * keptSide], src, keptSide);
    }
    m_nWalkBlockColumn = column;
    m_nWalkBlockRow = row;
    m_nWalkBlockRadius = kept;
}

// During a tick the object goes to the second list, because growing the list being walked could
// move its elements under the loop.
bool CPresentScene::AddSceneObject(std::unique_ptr<CSceneObject> object) {
    if (!object || !object->IsActive()) return false;
    (m_bTickingObjects ? m_vecNewSceneObject : m_vecSceneObject).push_back(std::move(object));
    return true;
}

// The index runs through the main list and then the newly added one. Inside a tick it can give
// null for an object that has just finished.
CSceneObject* CPresentScene::GetSceneObject(size_t index) const {
    if (index < m_vecSceneObject.size()) return m_vecSceneObject[index].get();
    index -= m_vecSceneObject.size();
    return index < m_vecNewSceneObject.size() ? m_vecNewSceneObject[index].get() : nullptr;
}

void CPresentScene::TickSceneObjects(uint32_t ms) {
    m_bTickingObjects = true;
    for (std::unique_ptr<CSceneObject>& object : m_vecSceneObject) {
        (void)object->Tick(ms);
        if (!object->IsActive()) {
            (void)object->Shutdown(0);
            object.reset();
        }
    }
    m_bTickingObjects = false;
    // Finished objects only leave empty slots during the loop, which are closed up here. Objects
    // added meanwhile join afterwards and get their first tick on the next call.
    std::erase(m_vecSceneObject, nullptr);
    for (std::unique_ptr<CSceneObject>& object : m_vecNewSceneObject) m_vecSceneObject.push_back(std::move(object));
    m_vecNewSceneObject.clear();
}

// Expects no empty slots, so it must not be called from within an object's tick.
void CPresentScene::RenderSceneObjects(int32_t pass, uint32_t flags) {
    for (const std::unique_ptr<CSceneObject>& object : m_vecSceneObject) object->Render(pass, flags);
}

void CPresentScene::RemoveAllSceneObjects() {
    // Shutting one down may report its hits, which may add others: drain.
    while (!m_vecSceneObject.empty() || !m_vecNewSceneObject.empty()) {
        std::vector<std::unique_ptr<CSceneObject>> objects;
        // Moves the objects to a local list first, so one added during a Shutdown lands in the
        // emptied members and is taken by the next round.
        objects.swap(m_vecSceneObject);
        for (auto& object : m_vecNewSceneObject) objects.push_back(std::move(object));
        m_vecNewSceneObject.clear();
        for (std::unique_ptr<CSceneObject>& object : objects) (void)object->Shutdown(0);
    }
}

void CPresentScene::OnPassRendered(uint32_t renderFlags) {
    RenderSceneObjects(0, renderFlags);
    if (m_pMouseEffect) m_pMouseEffect->Render(renderFlags | 1);
    if (!s_bDrawWalkBlock || m_vecWalkBlockMask.empty()) return;
    static const float kHalf[3] = {5.0f, 5.0f, 2.0f};
    const int32_t side = 2 * m_nWalkBlockRadius + 1;
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            if (m_vecWalkBlockMask[size_t(r) * size_t(side) + size_t(c)] == 0) continue;
            // Widened to 64 bits so that a column near the int32_t limits cannot overflow. With
            // column 10, radius 1 and c 0 the cell is 9, and its centre lies at 9 * 20 + 10 = 190.
            const int64_t cellX = int64_t(m_nWalkBlockColumn) - m_nWalkBlockRadius + c;
            const int64_t cellY = int64_t(m_nWalkBlockRow) - m_nWalkBlockRadius + r;
            float centre[3] = {float(cellX) * WALK_CELL + WALK_CELL / 2, float(cellY) * WALK_CELL + WALK_CELL / 2,
                               600.0f};
            float ground = 0.0f;
            // The box stands 10 above the ground, or at the preset 600 where no ground height is
            // found.
            if (m_pGround->GetGroundHeight(centre[0], centre[1], &ground)) centre[2] = ground + 10.0f;
            m_pGround->DrawBox(centre, kHalf);
        }
    }
}

QV_OBJECT_IMPLEMENT(CPresentSceneMgr, KbxSceneGraphMgr, 0);
QV_EVENT_MAP_NONE(CPresentSceneMgr);

KbxScene* CPresentSceneMgr::NewScene() {
    qv_base::QvEngineActor* engine = qv_base::QvEngineActor::GetInstance();
    CPresentScene* scene = nullptr;
    if (engine == nullptr) {
        // Without the actor engine the scene still shows; its effects cannot be made.
        KbxSceneError("CPresentSceneMgr: no actor engine runs; scene effects are not shown\n");
        scene = new CPresentScene(std::make_unique<CNoActors>());
    } else {
        scene = new CPresentScene(std::make_unique<CPresentEngineActors>(*engine, qv_graph::QvgDevice::GetDevice()));
    }
    scene->SetDrawer(std::make_unique<KbxSceneRenderDrawer>());
    // Has to be set before the scene finishes loading, since OnSceneLoaded makes no area managers
    // without it.
    scene->SetAreaEnv(m_pAreaEnv);
    return scene;
}
