/*
 * Runs the client's view of the game world: a map from creature id to presentation creature,
 * advanced and drawn together with the scene, camera, head displays and floating numbers. Init
 * brings the subsystems up in a fixed order and undoes its work if a step fails; Shutdown takes
 * them down. In between, broadcast events add, change and retire creatures, Tick advances them and
 * erases the vanished ones, and Render draws the list collected for the frame. Hover, press and
 * target state refers to creatures by raw pointer or id, so it must be cleared before a creature
 * is destroyed.
 */
#include "present.h"

#include "dynamic_number.h"
#include "hud.h"
#include "game_creature.h"
#include "game_scene.h"
#include "object_action.h"
#include "gs_skill_system.h"
#include "gs_skill_instance.h"
#include "present_cache.h"
#include "present_camera.h"
#include "present_engine_actor.h"
#include "present_event.h"
#include "present_log.h"
#include "present_user_operation.h"
#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "res_loader.h"
#include "res_model.h"
#include "scene_mgr.h"
#include "qv_decl_shared_events.h"
#include "qv_effect_draw.h"
#include "qv_event_broadcast.h"
#include "present_tables.h"
#include "qv_command.h"
#include "qv_engine_actor.h"
#include "qv_ini.h"
#include "qv_process.h"
#include "qvg_device.h"
#include "kbx_obj_kinds.h"
#include "qvm_camera.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"

#include <algorithm>
#include <typeinfo>
#include <cstring>

// One bit for each display option; LoadDisplayOptions sets and clears them from the user settings
// and puts the DISPLAY_ALWAYS bits back at the end.
uint32_t g_dwDisplayFlags = DISPLAY_ALWAYS;
bool g_bUse3DHud = false;
// Index 0 gates the whole of CPresent::Render, index 1 the collecting of creatures. The console
// words handled in CPresent::Command write them.
int32_t g_abRenderSwitch[2] = {1, 1};
// While set, _CollectRenderCreatures drops other users and their pets from the frame; the local
// user and the user's own pet stay.
bool g_bOnlyShowNpc = false;
// Id of the targeted creature, 0 for none. GetPresentCreature answers null for 0, so this can be
// looked up without a test first.
uint32_t g_dwTargetCreId = 0;
// Ids, not pointers, so an entry cannot dangle; they are still erased when the creature leaves or
// is deleted, since the same id may enter again.
std::set<uint32_t> g_setPointCreId;

CPresent g_Present;
// Shared by all CPresent objects. Only the object whose m_bUnpickContainer is set made it, and
// only that one releases it.
ui::QvUiWidgetContainer* CPresent::s_pUnpickUiWidgetContainer = nullptr;

QV_EVENT_MAP_BEGIN(CPresent)
QV_EVENT_HANDLER(qv_base::g_evProcTimerTick, &CPresent::OnTimer)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CPresent, qv_base::QvObject, 0);

namespace {

// Serves both as the section LoadDisplayOptions reads and as the name Event_ConfigChange compares
// with, so the two cannot drift apart.
constexpr const char* kDisplaySection = "interface.basic.display";

// Ties a settings key to the bit of g_dwDisplayFlags it switches; LoadDisplayOptions walks the
// table, so a new option with its own bit needs only a new row.
struct SDisplayKey {
    const char* key;
    uint32_t bit;   // 0: the 3D switch
};
constexpr SDisplayKey kDisplayKeys[] = {
    {"Use3DHud", 0},          {"ShowName", 0x1},           {"ShowSelfName", 0x2},      {"ShowNpcName", 0x8},
    {"ShowLevel", 0x10},      {"ShowBlood", 0x20},         {"ShowTalk", 0x200},        {"ShowPetMasterName", 0x400},
    {"ShowNpcBlood", 0x800},  {"ShowFaction", 0x40},       {"ShowFactionIcon", 0x80},  {"ShowFactionDuty", 0x100},
};

// The action type of a killer whose victim dies on screen at once instead of waiting for a hit;
// see Event_CreatureDie.
constexpr int32_t ACT_LEAD = 5;

// The camera the console command "camera" reports (the one Init started).
CCamera* s_pCommandCamera = nullptr;

// Console handler that only reads the camera. It answers true even when there is no log or no
// started camera, so the command then simply prints nothing.
bool CameraCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    (void)params;
    if (output.Get() == nullptr || s_pCommandCamera == nullptr) return true;
    const CCamera& camera = *s_pCommandCamera;
    const qv_base::QvVector3& at = camera.GetLookAt();
    output->Info("camera: yaw %.2f pitch %.2f distance %.2f look-at (%.1f, %.1f, %.1f)\n", double(camera.GetYaw()),
                 double(camera.GetPitch()), double(camera.GetDistance()), double(at.x), double(at.y), double(at.z));
    return true;
}

// Hands the first parameter to CPresent::Command, or null when the command was typed alone, which
// Command accepts as nothing to do.
bool PresentCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    (void)output;
    return CPresent::Command(params != nullptr && params->count > 0 ? params->params[0] : nullptr);
}

}  // namespace

CPresent::CPresent() = default;

// Covers an object destroyed without Shutdown as well as after it: Shutdown leaves m_bSceneHooks
// false and m_pPresentEvent null, so both steps are then skipped.
CPresent::~CPresent() {
    RemoveSceneHooks();
    // The events would otherwise keep a root that is gone.
    if (m_pPresentEvent != nullptr) (void)m_pPresentEvent->Shutdown();
    // The hover and pressed pointers point into the map below, which owns the creatures, so they
    // are cleared before it destroys them.
    m_pMouseOnCre = nullptr;
    m_pPressedCre = nullptr;
    m_mapPresentCre.clear();
}

void CPresent::AddActorFolders() {
    qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance();
    if (actors == nullptr) return;
    using qv_base::QvEngineActor;
    actors->AddSearchPath("model\\actor\\", QvEngineActor::KIND_ACTOR);
    actors->AddSearchPath("model\\material\\", QvEngineActor::KIND_MATERIAL_LIB);
    actors->AddSearchPath("model\\effect\\", QvEngineActor::KIND_EFFECT);
    actors->AddSearchPath("model\\actor\\", QvEngineActor::KIND_SKIN);
    actors->AddSearchPath("scene\\actor\\", QvEngineActor::KIND_ACTOR);
    actors->AddSearchPath("scene\\material\\", QvEngineActor::KIND_MATERIAL_LIB);
    actors->AddSearchPath("scene\\effect\\", QvEngineActor::KIND_EFFECT);
}

// Returns true only with everything running. All steps that can fail come before the scene hooks,
// listeners and console commands, so UndoInit does not have to take those three back. A new step
// that can fail belongs above the check of ok, with its reversal in UndoInit and Shutdown.
bool CPresent::Init(const SPresentInitEnv& env) {
    static const char* const op = "CPresent::Init";
    // The copy is needed after Init returns: StopTimers, UndoInit and Shutdown reach the timer
    // function, scene manager and command table through it. The objects it points to must
    // therefore live until Shutdown has run.
    m_Env = env;
    // The timer functions can be replaced by the caller; left null, the engine's own are used, so
    // the steps below may call pStartTimer without a test.
    if (m_Env.pStartTimer == nullptr) m_Env.pStartTimer = &qv_base::qvStartTimer;
    if (m_Env.pStopTimer == nullptr) m_Env.pStopTimer = &qv_base::qvStopTimer;
    m_pUserSettings = env.pUserSettings;
    m_pUserConfig = env.pUserConfig;
    // Camera and user operation fall back to the global objects. These pointers are set before
    // anything is started, which is why separate flags record whether their Init succeeded.
    m_pCamera = env.pCamera != nullptr ? env.pCamera : &g_Camera;
    m_pUserOperation = env.pUserOperation != nullptr ? env.pUserOperation : &g_UserOperation;
    // A step runs only while every earlier one succeeded; a test may fail it instead.
    bool ok = true;
    // Runs one start-up step under the name it is logged by. The injected failure is tested first
    // and cuts off run(), so a step made to fail has no effects to undo. After the first failure
    // the remaining steps return at once.
    auto step = [&](const char* flag, auto&& run) {
        if (!ok) return;
        const bool injected = env.pFailStep != nullptr && env.pFailStep(flag);
        ok = PRESENT_CHECK(!injected && run(), flag, op);
    };

    // 1. The actor system's folders of the game's models, materials and effects.
    qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance();
    // Not a step: a missing actor system does not fail the start here, and the search paths are
    // not taken back by UndoInit.
    AddActorFolders();
    // 2. The hair, head and ride tables.
    step("nLoadResourceFlag", [&] { return LoadPresentTables(env.strCommonDir); });
    // 3. The floating numbers, the sink of the damage show and the events.
    step("nDynamicNumberInitFlag", [&] {
        // Floating numbers are optional. m_pDynamicNumber is set only after their Init succeeded,
        // so a non-null pointer means they are running and have to be shut down.
        if (env.pFloatNumbers == nullptr) return true;
        SDynamicNumberEnv numbers;
        numbers.pBroadcast = env.pBroadcast;
        numbers.pUserSettings = env.pUserSettings;
        numbers.strLocaleDir = env.strLocaleDir;
        numbers.pCamera = env.pEngineCamera;
        numbers.pTextWidgets = env.pFloatTextWidgets;
        if (!env.pFloatNumbers->Init(numbers)) return false;
        m_pDynamicNumber = env.pFloatNumbers;
        SetFloatNumberSink(m_pDynamicNumber);
        return true;
    });
    // 4. The game camera.
    step("nCameraInitFlag", [&] {
        if (!m_pCamera->Init(this, env.pEngineCamera, env.pBroadcast)) return false;
        // Set only once the camera has started; UndoInit and Shutdown go by this flag, because
        // m_pCamera is non-null even when its Init failed.
        m_bCameraStarted = true;
        m_pCamera->SetSettings(m_pUserSettings, m_pUserConfig);
        return true;
    });
    // 5. The presentation cache.
    step("nCacheInitFlag", [&] {
        // The caller's cache is preferred. Otherwise an own one is built on an adapter over the
        // actor system, and with neither available the step succeeds with m_pCache left null.
        CPresentCache* cache = env.pCache;
        if (cache == nullptr && actors != nullptr) {
            m_pOwnCacheActors = std::make_unique<CPresentEngineActors>(*actors, qv_graph::QvgDevice::GetDevice());
            m_pOwnCache = std::make_unique<CPresentCache>(*m_pOwnCacheActors);
            cache = m_pOwnCache.get();
        }
        if (cache == nullptr) return true;
        // Stored before Init is called, so a cache whose Init fails partway is still shut down by
        // ShutdownCache.
        m_pCache = cache;
        return cache->Init(m_pUserConfig);
    });
    // 6. The user operation.
    step("nUserOperationInitFlag", [&] {
        if (!m_pUserOperation->Init(this, env.pBroadcast, env.pUserOperationHost)) return false;
        m_bUserOperationStarted = true;
        return true;
    });
    // 7. The presentation events.
    step("nPresentEventInitFlag", [&] {
        CPresentEvent* events = env.pPresentEvent != nullptr ? env.pPresentEvent : &g_PresentEvent;
        if (!events->Init(this, env.pBroadcast)) return false;
        // As with the floating numbers, the pointer doubles as the "started" mark and stays null
        // if Init failed.
        m_pPresentEvent = events;
        return true;
    });
    // 8. The scene information.
    step("nSceneMgrInitFlag", [&] {
        if (env.pSceneMgr == nullptr) return true;
        if (!env.pSceneMgr->Init(env.strCommonDir, GetLocalDir())) return false;
        // Without a scene manager the flag stays false. UndoInit relies on this: a true flag
        // implies that m_Env.pSceneMgr is not null.
        m_bSceneMgrStarted = true;
        return true;
    });
    // 9. The minimap; start-up goes on whatever its Init and mask answer.
    if (ok && env.pMinimapHost != nullptr) {
        // Made only when a host was given, so the code that uses m_pMinimap tests it first. It is
        // bound to the camera started in step 4.
        m_pMinimap = std::make_unique<CSceneMinimap>(*env.pMinimapHost, m_pCamera);
        (void)m_pMinimap->Init(nullptr, env.pGameSpecial);
        m_pMinimap->SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    }
    // 10. The hit test, walkability cursor and drag-cursor timers.
    step("m_dwHitTestTimer",
         [&] { return (m_dwHitTestTimer = m_Env.pStartTimer(100, -1, this, TIMER_HIT_TEST)) != 0; });
    // A timer id of 0 counts as a failed start, and StopTimers and GetTimer read 0 as "not
    // running" in the same way. The last argument is the user value that GetTimer maps back to an
    // id.
    step("m_dwMousePosWalkableTimer",
         [&] { return (m_dwMousePosWalkableTimer = m_Env.pStartTimer(100, -1, this, TIMER_MOUSE_WALKABLE)) != 0; });
    step("m_dwDragMouseTimer",
         [&] { return (m_dwDragMouseTimer = m_Env.pStartTimer(200, -1, this, TIMER_DRAG_MOUSE)) != 0; });
    // 11. The widgets that let the mouse through to the world.
    step("s_pUnpickUiWidgetContainer", [&] { return MakeUnpickContainer(); });
    // The listeners need a running broadcast.
    step("pBroadcast", [&] { return env.pBroadcast != nullptr && env.pBroadcast->IsInitialized(); });
    // The last point at which Init can fail; from here on it adds only things that Shutdown
    // removes.
    if (!ok) {
        UndoInit();
        return false;
    }
    // 12. The effects' ground projections ask the scene for its triangles.
    InstallSceneHooks();
    // 13. The twenty listeners; 14. the console command.
    InitListeners(env);
    // The command table is optional. m_bCommand records that the names were added, so Shutdown
    // removes them only then and clears the camera pointer the "camera" command reads.
    if (env.pCommands != nullptr) {
        env.pCommands->AddCommand("present", &PresentCommand, "present", 0);
        env.pCommands->AddCommand("camera", &CameraCommand, "camera", 0);
        s_pCommandCamera = m_pCamera;
        m_bCommand = true;
    }
    return true;
}

// Works from whichever step failed: the flags, timer ids and null pointers tell how far Init came,
// and whatever was not started is skipped without a note.
void CPresent::UndoInit() {
    // What Init had brought up goes in the reverse order; each line names it.
    auto note = [](const char* what) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("CPresent::Init undoes %s\n", what);
    };
    if (m_bUnpickContainer) note("unpick widget container");
    ReleaseUnpickContainer();
    // Asked before StopTimers, which zeroes the ids this test looks at.
    if (m_dwDragMouseTimer != 0 || m_dwHitTestTimer != 0 || m_dwMousePosWalkableTimer != 0) note("timers");
    StopTimers();
    if (m_bSceneMgrStarted) {
        note("scene manager");
        m_Env.pSceneMgr->Uninit();
    }
    m_bSceneMgrStarted = false;
    if (m_pPresentEvent != nullptr) {
        note("presentation events");
        (void)m_pPresentEvent->Shutdown();
    }
    m_pPresentEvent = nullptr;
    if (m_bUserOperationStarted) {
        note("user operation");
        m_pUserOperation->Uninit();
    }
    m_bUserOperationStarted = false;
    if (m_pCache != nullptr) note("presentation cache");
    ShutdownCache();
    if (m_bCameraStarted) {
        note("camera");
        m_pCamera->Shutdown();
    }
    m_bCameraStarted = false;
    if (m_pDynamicNumber != nullptr) note("floating numbers");
    ShutdownFloatNumbers();
    // Has no started flag of its own and so runs whether or not the tables were loaded.
    ClearRideTable();
    // The minimap this Init made goes too: nothing else would delete it.
    m_pMinimap.reset();
}

namespace {
// Desktop paths of the widgets put in the unpick container. One that cannot be found is left out
// and does not fail the start.
constexpr const char* kUnpickWidgets[] = {"layWorld.lbSysInfoMove", "layWorld.lbExtendSysInfo",
                                          "layWorld.edbGameInfo"};

// Default finder when the environment names none. It clears the result first and answers true only
// if a desktop is running, the search succeeded and a widget really came back, so a caller that
// sees true has a usable pointer.
bool FindDesktopWidget(const char* path, ui::QvUiWidget** out) {
    *out = nullptr;
    const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    return desktop != nullptr && desktop->FindWidget(path, out) && *out != nullptr;
}
}  // namespace

// Succeeds without doing anything when a container already exists; m_bUnpickContainer then stays
// false, so this object will not release what it did not make.
bool CPresent::MakeUnpickContainer() {
    // Another presentation's container (tests run several) stays its own.
    if (s_pUnpickUiWidgetContainer != nullptr) return true;
    s_pUnpickUiWidgetContainer = ui::QvUiWidgetContainer::CreateContainer();
    if (s_pUnpickUiWidgetContainer == nullptr) return false;
    // Ownership is noted as soon as the container exists, before the widgets are looked up, so a
    // later undo releases it however many were added.
    m_bUnpickContainer = true;
    auto* find = m_Env.pFindWidget != nullptr ? m_Env.pFindWidget : &FindDesktopWidget;
    for (const char* path : kUnpickWidgets) {
        ui::QvUiWidget* widget = nullptr;
        // A missing widget is the finder's to report; the container holds the others.
        if (!find(path, &widget) || widget == nullptr) continue;
        (void)s_pUnpickUiWidgetContainer->AddWidget(widget);   // takes its own reference
        // The finder hands over a reference of its own. The container holds another, so this one
        // is given back or the widget would never be freed.
        widget->Release();
    }
    return true;
}

// Only the maker gets past the flag, and the flag is cleared first, so a second call has no
// effect. The shared pointer is nulled so that a later Init can make a new container.
void CPresent::ReleaseUnpickContainer() {
    if (!m_bUnpickContainer) return;
    m_bUnpickContainer = false;
    if (s_pUnpickUiWidgetContainer != nullptr) s_pUnpickUiWidgetContainer->Release();
    s_pUnpickUiWidgetContainer = nullptr;
}

// The order matters: the cache is shut down while it still exists, then an own cache is destroyed,
// and last the actor adapter, to which the cache was given a reference. A cache supplied by the
// caller is shut down but not deleted.
void CPresent::ShutdownCache() {
    if (m_pCache != nullptr) (void)m_pCache->Shutdown();
    m_pCache = nullptr;
    m_pOwnCache.reset();
    m_pOwnCacheActors.reset();
}

namespace {
// The presentation whose scene answers the actor system's scene hooks.
CPresent* s_pHookPresent = nullptr;

// Answers the actor system's request for ground triangles inside a box from the scene of
// s_pHookPresent. With no presentation, no scene or a missing box or count it answers false. The
// box holds six floats.
bool SceneReceiverGeometry(const float* box, float* positions, int32_t* vertexCount, uint16_t* indices,
                           int32_t* indexCount, float scale) {
    (void)scale;
    CPresentScene* scene = s_pHookPresent != nullptr ? s_pHookPresent->GetScene() : nullptr;
    if (scene == nullptr || box == nullptr || vertexCount == nullptr || indexCount == nullptr) return false;
    // The box comes as half extents, then centre; the counts come in as capacities.
    const float half[3] = {box[0], box[1], box[2]};
    const float centre[3] = {box[3], box[4], box[5]};
    // Both capacities are read out first because the same two pointers receive the actual counts
    // from GetTrianglesInBox.
    const int32_t maxVertices = *vertexCount;
    const int32_t maxIndices = *indexCount;
    return scene->GetGround().GetTrianglesInBox(centre, half, positions, maxVertices, indices, maxIndices,
                                                vertexCount, indexCount);
}

// The actor system's two other scene hooks have nothing to ask of the scene.
void NoSceneHook() {}
}  // namespace

// The hooks are plain function pointers without a context argument, so the presentation to ask is
// kept in s_pHookPresent; the latest object to install them is the one that answers.
void CPresent::InstallSceneHooks() {
    qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance();
    if (actors == nullptr) return;
    s_pHookPresent = this;
    actors->m_pfnReceiverGeometry = &SceneReceiverGeometry;
    actors->m_pfnHostHook2 = &NoSceneHook;
    actors->m_pfnHostHook3 = &NoSceneHook;
    m_bSceneHooks = true;
}

// Does nothing unless this object installed the hooks, so Shutdown and the destructor can both
// call it.
void CPresent::RemoveSceneHooks() {
    if (!m_bSceneHooks) return;
    m_bSceneHooks = false;
    if (s_pHookPresent == this) s_pHookPresent = nullptr;
    qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance();
    if (actors == nullptr || actors->m_pfnReceiverGeometry != &SceneReceiverGeometry) return;
    actors->m_pfnReceiverGeometry = nullptr;
    actors->m_pfnHostHook2 = nullptr;
    actors->m_pfnHostHook3 = nullptr;
}

// Subscribes the handlers with this object as receiver; DropListeners must undo that before the
// object can be initialised again, or each event would arrive twice.
void CPresent::InitListeners(const SPresentInitEnv& env) {
    qv_base::QvEventBroadcast* broadcast = env.pBroadcast;
    if (broadcast == nullptr) return;
    // Kept for sending as well: the handlers and SetScene raise g_evMouseMoveLeaveCre through it.
    // It is null before Init and after DropListeners, so senders test it.
    m_pBroadcast = broadcast;
    broadcast->AddListener(&g_evcre_enter_scene, this, &CPresent::Event_CreatureEnterScene);
    broadcast->AddListener(&g_evcre_leave_scene, this, &CPresent::Event_CreatureLeaveScene);
    broadcast->AddListener(&g_evMouse, this, &CPresent::Event_Mouse);
    broadcast->AddListener(&g_evcre_action_begin, this, &CPresent::Event_ActionBegin);
    broadcast->AddListener(&g_evcre_action_end, this, &CPresent::Event_ActionEnd);
    broadcast->AddListener(&g_evrelease_damage_list, this, &CPresent::Event_SkillDamageList);
    broadcast->AddListener(&g_evCre_ShowAttrib_Changed, this, &CPresent::Event_CreShowAttribChanged);
    broadcast->AddListener(&g_evPresentBloodRefresh, this, &CPresent::Event_PresentBloodRefresh);
    broadcast->AddListener(&g_evcre_die, this, &CPresent::Event_CreatureDie);
    broadcast->AddListener(&g_evcre_revive, this, &CPresent::Event_CreatureRevive);
    broadcast->AddListener(&g_evConfigChange, this, &CPresent::Event_ConfigChange);
    broadcast->AddListener(&g_evCre_Model_Changed, this, &CPresent::Event_CreModelChanged);
    broadcast->AddListener(&g_evCreatureDataChange, this, &CPresent::Event_CreatureDataChange);
    broadcast->AddListener(&g_evskill_effect_added, this, &CPresent::Event_SkillEffectAdded);
    broadcast->AddListener(&g_evskill_effect_removed, this, &CPresent::Event_SkillEffectRemoved);
    broadcast->AddListener(&g_evTargetCreature, this, &CPresent::Event_TargetCreature);
    broadcast->AddListener(&g_evClearTarget, this, &CPresent::Event_ClearTarget);
    broadcast->AddListener(&g_evAddMapNote, this, &CPresent::Event_AddMapNote);
    broadcast->AddListener(&g_evClearAllMapNote, this, &CPresent::Event_ClearAllMapNote);
    broadcast->AddListener(&g_evOnlyShowNpc, this, &CPresent::Event_OnlyShowNpc);
}

// Translates the user value given at the start of a timer into the timer's id. Unknown values and
// stopped timers both give 0.
int32_t CPresent::GetTimer(int32_t userValue) const {
    switch (userValue) {
        case TIMER_HIT_TEST: return m_dwHitTestTimer;
        case TIMER_MOUSE_WALKABLE: return m_dwMousePosWalkableTimer;
        case TIMER_DRAG_MOUSE: return m_dwDragMouseTimer;
        default: return 0;
    }
}

// Every id is set to 0 after its timer is stopped, so a repeated call does not stop an id that may
// by then belong to someone else.
void CPresent::StopTimers() {
    for (int32_t* timer : {&m_dwDragMouseTimer, &m_dwHitTestTimer, &m_dwMousePosWalkableTimer}) {
        if (*timer != 0 && m_Env.pStopTimer != nullptr) m_Env.pStopTimer(*timer);
        *timer = 0;
    }
}

void CPresent::Event_AddMapNote(int32_t cellX, int32_t cellY, const char* text) {
    if (m_pMinimap) m_pMinimap->AddNote(cellX, cellY, text);
}

void CPresent::Event_ClearAllMapNote() {
    if (m_pMinimap) m_pMinimap->ClearNotes();
}

// Takes the first record of this object's list until the list is empty. ReleaseRecord has to
// unlink the record, since that is what makes the loop end. Each record names its own broadcast,
// so m_pBroadcast is not needed here.
void CPresent::DropListeners() {
    // The registrations live in this object; dropping them lets a second Init subscribe afresh.
    while (GetRegistrations().IsLinked()) {
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    m_pBroadcast = nullptr;
}

// Follows the order of UndoInit and then removes what only a finished Init or a running game can
// have added: creatures, scene hooks, listeners and commands. Flags and null pointers guard the
// subsystems, so those that never started are passed over.
bool CPresent::Shutdown() {
    ReleaseUnpickContainer();
    StopTimers();
    // Deaths and damage still waiting to be shown are dropped before the creatures they name by id
    // are deleted.
    m_mapDieWait.clear();
    m_mapDamageWait.clear();
    if (m_bSceneMgrStarted && m_Env.pSceneMgr != nullptr) m_Env.pSceneMgr->Uninit();
    m_bSceneMgrStarted = false;
    if (m_pPresentEvent != nullptr) (void)m_pPresentEvent->Shutdown();
    m_pPresentEvent = nullptr;
    if (m_bUserOperationStarted && m_pUserOperation != nullptr) m_pUserOperation->Uninit();
    m_bUserOperationStarted = false;
    ShutdownCache();
    if (m_bCameraStarted && m_pCamera != nullptr) m_pCamera->Shutdown();
    m_bCameraStarted = false;
    ShutdownFloatNumbers();
    ClearRideTable();
    m_pMinimap.reset();
    DeleteAllCreatures();
    RemoveSceneHooks();
    DropListeners();
    if (m_bCommand && m_Env.pCommands != nullptr) {
        m_Env.pCommands->RemoveCommand("present");
        m_Env.pCommands->RemoveCommand("camera");
        s_pCommandCamera = nullptr;
    }
    m_bCommand = false;
    return true;
}

// Advances one frame. Without a scene or a user nothing moves, and that counts as success. The
// creatures go before the scene, and the minimap marks come last, after this frame's removals.
bool CPresent::Tick(int32_t ms) {
    if (m_pScene == nullptr || m_pUser == nullptr) return true;
    (void)_CameraTick(ms);
    // The water takes an unsigned time, so a negative ms is turned into 0; a plain cast of -5
    // would give 4294967291.
    m_pScene->UpdateWater(ms > 0 ? uint32_t(ms) : 0u);
    for (auto it = m_mapPresentCre.begin(); it != m_mapPresentCre.end();) {
        it->second->Tick(ms);
        // Asked right after the creature's own Tick, so a figure that finishes fading goes in the
        // same frame. DeletePresentCreature returns the next iterator, and ++it in that case would
        // skip a creature.
        if (it->second->IsVanished()) {
            it = DeletePresentCreature(it);
        } else {
            ++it;
        }
    }
    m_pScene->Tick(ms, true);
    _TickWaitQueues();
    if (m_pDynamicNumber != nullptr) (void)m_pDynamicNumber->Tick(uint32_t(std::max(ms, 0)));
    m_pScene->TickAreas(m_pUser);
    // The flag is tested, not the pointer: m_pUserOperation is set even where its Init has not
    // succeeded.
    if (m_bUserOperationStarted) (void)m_pUserOperation->Tick(ms);
    _UpdatePointMarks();
    if (m_pMinimap) m_pMinimap->UpdateMarks();
    return true;
}

// Walks the creature map and the drawn list side by side, so finding the drawn ones takes a single
// pass. With ids 3, 5 and 9 in the map and 3 and 9 drawn, 3 matches; at 5 the cursor moves on to
// 9, which is no match, so 5 is hidden; at 9 it matches again. This depends on
// _CollectRenderCreatures keeping the map's order.
void CPresent::RenderHuds(qv_base::QvCamera* camera, qv_graph::QvgDevice* device) {
    // The displays of the creatures drawn this frame are shown at their heads,
    // the others hidden; both lists are in id order.
    m_vecHudOrder.clear();
    // Without a camera the distances are measured from the world origin, so the displays still get
    // an order.
    const qv_base::QvVector3 eye = camera != nullptr ? camera->GetEye() : qv_base::QvVector3(0, 0, 0);
    auto drawn = m_vecRenderCre.begin();
    for (auto& [id, cre] : m_mapPresentCre) {
        CHud* hud = cre->GetHud();
        while (drawn != m_vecRenderCre.end() && (*drawn)->m_dwCreatureId < id) ++drawn;
        // A creature whose game creature has gone (fading out) has no display to show.
        const bool shown = drawn != m_vecRenderCre.end() && *drawn == cre.get() && cre->GetGameCreature() != nullptr;
        if (hud == nullptr) continue;
        if (!shown) {
            if (hud->IsVisible()) hud->Hide();
            continue;
        }
        float head[3];
        cre->GetBodyPos(head, 1.0f, false);
        hud->SetPos(head);
        (void)hud->Show();
        const float dx = head[0] - eye.x, dy = head[1] - eye.y, dz = head[2] - eye.z;
        // The squared distance sorts the same way as the distance and saves the root: 3 and 5
        // units become 9 and 25. The raw display pointers serve this call only; the list is
        // cleared at the next one.
        m_vecHudOrder.emplace_back(dx * dx + dy * dy + dz * dz, hud);
    }
    // Stable: displays at the same distance keep their id order.
    std::stable_sort(m_vecHudOrder.begin(), m_vecHudOrder.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The sort put the largest distance first, so nearer displays are drawn later, over the
    // farther ones.
    for (const auto& [distance, hud] : m_vecHudOrder) (void)hud->Render(camera, device, 1);
}

void CPresent::ShutdownFloatNumbers() {
    if (m_pDynamicNumber == nullptr) return;
    // The damage sink is cleared before the object it points to shuts down, but only if it is
    // still the one Init installed; a sink set since then is left alone.
    if (m_pFloatNumbers == m_pDynamicNumber) m_pFloatNumbers = nullptr;
    (void)m_pDynamicNumber->Shutdown();
    m_pDynamicNumber = nullptr;
}

// Draws one frame: scene and creatures pass by pass, then head displays, floating numbers and
// statistics. An early return also leaves the model sweep counter untouched, so only frames really
// rendered count.
void CPresent::Render(qv_graph::QvgDevice* device) {
    if (!PRESENT_CHECK(device != nullptr, "pDevice", "CPresent::Render")) return;
    if (m_pScene == nullptr || m_pUser == nullptr || g_abRenderSwitch[0] == 0) return;
    qv_base::QvCamera* camera = device->GetCamera();
    // Pass 2 culls (the scene collects the creatures) and draws the opaque
    // parts; pass 1 draws the transparent parts.
    for (uint32_t pass : {2u, 1u}) {
        (void)m_pScene->RenderFrame(camera, device, pass);
        IPresentCreatureView* view = m_pCreatureView;
        // Without a creature view the scene passes, displays and numbers are still drawn; only the
        // models are left out.
        if (view == nullptr) continue;
        // The creatures' particle sprites of a pass are gathered and drawn
        // after their models, a draw for each texture and blend (every
        // creature's blob shadow in one) rather than one for each emitter.
        // A throw abandons the frame: the gathering ends with it.
        qv_base::qvBeginEffectSprites();
        try {
            for (CPresentCreature* cre : m_vecRenderCre) view->Render(*cre, *device, pass);
        } catch (...) {
            qv_base::qvEndEffectSprites();
            throw;
        }
        qv_base::qvEndEffectSprites();
    }
    RenderHuds(camera, device);
    // The floating numbers, over the scene and the displays.
    if (m_pDynamicNumber != nullptr) (void)m_pDynamicNumber->Render(device);
    // The actor system's statistics lines, while "stat char on" or the scene
    // engine's "sstat actor on" shows them. Their times are measured only
    // while they are shown.
    if (qv_base::QvEngineActor* actors = qv_base::QvEngineActor::GetInstance()) {
        // Either switch alone is enough. The timing flag is written each frame, so measuring stops
        // on the first frame after both are off.
        const bool shown = m_bActorStat || KbxSceneGraph::s_bActorStats;
        actors->SetStatisticsTimed(shown);
        if (shown) actors->DrawStatistics(device);
    }
    // The scene lets go of one long-unused model now and then: on the 8th
    // rendered frame, then on every 7th.
    if (m_nModelSweepCounter < 0) {
        // A sweep function set on this object replaces the scene model cache's own trimming.
        if (m_pModelSweep != nullptr) m_pModelSweep();
        else KbxObjModel::TrimCache();
        m_nModelSweepCounter = MODEL_SWEEP_FRAMES;
    }
    // Runs on the sweep frame too, so a reset value of N puts the next sweep N + 1 frames later:
    // with 6, the counter ends that frame at 5 and is first seen below 0 on the 7th frame after
    // it.
    --m_nModelSweepCounter;
}

// With no configuration or no stored key, the level stays as it was and the creatures are not
// told.
void CPresent::ApplyShadowLevel() {
    int32_t level = 0;
    if (m_pUserConfig == nullptr || !m_pUserConfig->GetInt("Graph", "ShadowLevel", &level)) return;
    m_nShadowLevel = level;
    // The creatures draw at this level from now on; their blob shadows follow at once.
    g_nPresentShadowLevel = level;
    // Before there is a user the level is only stored; the creatures are not asked to refresh.
    if (m_pUser == nullptr) return;
    for (auto& [id, cre] : m_mapPresentCre) (void)cre->OnGraphOpt();
}

// Id 0 means "no creature" throughout and is answered with null. The pointer is owned by the map
// and is good only until the creature is deleted or replaced.
CPresentCreature* CPresent::GetPresentCreature(uint32_t creatureId) const {
    if (creatureId == 0) return nullptr;
    auto it = m_mapPresentCre.find(creatureId);
    return it == m_mapPresentCre.end() ? nullptr : it->second.get();
}

// Removes each reference this class keeps outside the map. It touches neither the effects on the
// figure nor the broadcast; Event_CreatureLeaveScene does both itself.
void CPresent::ForgetCreature(CPresentCreature* cre) {
    if (m_pMouseOnCre == cre) m_pMouseOnCre = nullptr;
    if (m_pPressedCre == cre) m_pPressedCre = nullptr;
    g_setPointCreId.erase(cre->m_dwCreatureId);
    if (g_dwTargetCreId == cre->m_dwCreatureId) g_dwTargetCreId = 0;
}

// The order is fixed: the references go while the creature still exists, then it shuts down, then
// erase destroys it. The iterator passed in is dead afterwards; loops continue with the one
// returned.
CPresent::CreatureMap::iterator CPresent::DeletePresentCreature(CreatureMap::iterator it) {
    CPresentCreature* cre = it->second.get();
    ForgetCreature(cre);
    cre->Shutdown(0);
    return m_mapPresentCre.erase(it);
}

void CPresent::DeleteAllCreatures() {
    for (auto it = m_mapPresentCre.begin(); it != m_mapPresentCre.end();) it = DeletePresentCreature(it);
}

// A non-null scene is just stored. Null means leaving the scene: the hover ends, the marks are
// cleared and the creatures are deleted before the scene pointer goes.
bool CPresent::SetScene(CPresentScene* scene) {
    if (scene != nullptr) {
        m_pScene = scene;
        return true;
    }
    if (m_pMouseOnCre != nullptr) {
        CGameCreature* gameCre = m_pMouseOnCre->GetGameCreature();
        if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", "CPresent::SetScene")) return false;
        // Listeners are told while the hovered creature is still alive, because the event carries
        // its game creature; after DeleteAllCreatures it could not be reached from here.
        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouseMoveLeaveCre, gameCre);
        m_pMouseOnCre = nullptr;
    }
    g_dwTargetCreId = 0;
    g_setPointCreId.clear();
    DeleteAllCreatures();
    m_pScene = nullptr;
    return true;
}

// Either brings a fading figure back to life or makes a new presentation. A scene must have been
// set first.
bool CPresent::Event_CreatureEnterScene(CGameCreature* gameCre, CGameScene* scene) {
    static const char* const op = "CPresent::Event_CreatureEnterScene";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(m_pScene != nullptr, "m_pScene", op)) return false;
    std::unique_ptr<CPresentCreature> cre;
    if (auto left = m_mapPresentCre.find(uint32_t(gameCre->GetId())); left != m_mapPresentCre.end()) {
        // Only a creature of the class the factory makes is kept; a new one
        // is made to learn it only where the factory cannot tell.
        const std::type_info* made = GetPresentCreatureClass(gameCre);
        if (made == nullptr && (cre = CreatePresentCreature(gameCre)) != nullptr) made = &typeid(*cre);
        if (made != nullptr && ReenterCreature(*left->second, *made, gameCre)) return true;
    }
    // A creature made above just to learn its class is used here rather than made a second time.
    if (!cre) cre = CreatePresentCreature(gameCre);
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    // A creature that fails to start is shut down before its unique_ptr destroys it, and it never
    // reaches the map.
    if (!PRESENT_CHECK(cre->Init(this, m_pScene, gameCre, 0), "nPresentCreInitFlag", op)) {
        cre->Shutdown(0);
        return false;
    }
    const uint32_t id = cre->m_dwCreatureId;
    auto it = m_mapPresentCre.find(id);
    if (it != m_mapPresentCre.end()) {
        // The old presentation goes; its marks and the hover go with it.
        CPresentCreature* old = it->second.get();
        ForgetCreature(old);
        old->Shutdown(0);
        it->second = std::move(cre);
    } else {
        m_mapPresentCre.emplace(id, std::move(cre));
    }
    return true;
}

// True means that the old figure was taken over and the map entry stays as it is; false sends the
// caller on to a new creature. The cheap tests come first, so PrepareReentry is asked only for a
// creature that has left and whose exact class matches.
bool CPresent::ReenterCreature(CPresentCreature& left, const std::type_info& made, CGameCreature* gameCre) {
    // A creature back while its figure still fades keeps the figure: a new
    // one builds the actor, its skins, weapons and linked effect again (and
    // the old one's are taken down), which costs many frames of it. Only a
    // creature of the class the factory makes for this game creature is kept.
    if (left.IsActive() || typeid(left) != made || !left.PrepareReentry(gameCre)) return false;
    // The returning creature starts without the hover, press, point or target state of its former
    // stay.
    ForgetCreature(&left);
    if (left.Init(this, m_pScene, gameCre, 0)) return true;
    // It cannot come back: it goes, and the new one takes its place.
    left.Shutdown(0);
    return false;
}

// Ends the creature's part in play but keeps it in the map. The figure remains until Tick finds it
// vanished, and within that time Event_CreatureEnterScene may take it back.
bool CPresent::Event_CreatureLeaveScene(CGameCreature* gameCre, CGameScene* scene) {
    static const char* const op = "CPresent::Event_CreatureLeaveScene";
    if (m_pScene == nullptr) return true;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(gameCre->GetId()));
    // An unknown creature, or one that has already left, is no error, so a repeated leave event
    // changes nothing and sends no second hover event.
    if (cre == nullptr || !cre->IsActive()) return true;
    if (m_pMouseOnCre == cre) {
        cre->RemoveEffect("eff_point", 0);
        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evMouseMoveLeaveCre, gameCre);
        m_pMouseOnCre = nullptr;
    }
    if (m_pPressedCre == cre) m_pPressedCre = nullptr;
    if (g_dwTargetCreId == cre->m_dwCreatureId) {
        cre->RemoveEffect("eff_pitch", 0);
        g_dwTargetCreId = 0;
    }
    // Removed a second time for creatures that carry the point mark without being under the mouse.
    cre->RemoveEffect("eff_point", 0);
    g_setPointCreId.erase(cre->m_dwCreatureId);
    // Comes last: an inactive creature counts as having left, and this is the state
    // ReenterCreature requires.
    cre->SetActive(false);
    return true;
}

// Decides whether a death is shown now or held back. With reason 0 and a killer in an ordinary
// action it is put into m_mapDieWait with the killer's id and the current tick; with reason 1, no
// killer, or a killer whose action type is ACT_LEAD, the creature dies at once.
bool CPresent::Event_CreatureDie(CGameCreature* gameCre, CGameCreature* killer, int8_t reason) {
    static const char* const op = "CPresent::Event_CreatureDie";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    const uint32_t id = static_cast<uint32_t>(gameCre->GetId());
    const bool killerLeads = killer != nullptr && killer->GetObjectAction() != nullptr &&
                             killer->GetObjectAction()->GetActionType() == ACT_LEAD;
    if (reason != 0 || killer == nullptr || killerLeads) {
        CPresentCreature* cre = GetPresentCreature(id);
        // Only the immediate death needs a presentation creature. A death that waits is queued by
        // id without looking one up.
        if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
        return cre->Die();
    }
    // The death waits for the killer's hit to be shown.
    m_mapDieWait.emplace(id, std::make_pair(static_cast<uint32_t>(killer->GetId()), qv_base::qvNowTick));
    return true;
}

// A creature without a presentation is accepted silently; a Revive that fails is reported.
bool CPresent::Event_CreatureRevive(CGameCreature* gameCre, CGameCreature* by, int8_t reason) {
    (void)by;
    (void)reason;
    static const char* const op = "CPresent::Event_CreatureRevive";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(gameCre->GetId()));
    if (cre == nullptr) return true;
    return PRESENT_CHECK(cre->Revive(), "nRetCode", op);
}

// Which attribute changed makes no difference: any change redraws the blood display. A creature
// without a presentation or display has nothing to redraw.
bool CPresent::Event_CreShowAttribChanged(CGameCreature* gameCre, int8_t attrib) {
    (void)attrib;
    static const char* const op = "CPresent::Event_CreShowAttribChanged";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(gameCre->GetId()));
    if (cre == nullptr || cre->GetHud() == nullptr) return true;
    return PRESENT_CHECK(cre->GetHud()->RefreshBlood(), "nRetCode", op);
}

// The same refresh asked for by id. Unlike the attribute event, it also skips a creature that has
// left the scene and is only fading.
bool CPresent::Event_PresentBloodRefresh(int32_t creatureId) {
    static const char* const op = "CPresent::Event_PresentBloodRefresh";
    if (!PRESENT_CHECK(creatureId != 0, "dwCreatureId", op)) return false;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(creatureId));
    if (cre == nullptr || !cre->IsActive() || cre->GetHud() == nullptr) return true;
    return PRESENT_CHECK(cre->GetHud()->RefreshBlood(), "nRetCode", op);
}

namespace {
// The buffer the presentation creature shows for an effect class.
SPresentBuffer BufferOf(const CEffectClass& row) {
    SPresentBuffer buffer;
    // Keeps the address of the row, so the buffer must not outlive the effect class it was built
    // from.
    buffer.pEffectClass = &row;
    buffer.dwClassId = row.ID;
    buffer.wType = row.m_Type;
    buffer.nSpecial = row.m_ReleaseParam.Special;
    buffer.strStartEff = row.m_graph_StartEff;
    buffer.strStartEffLink = row.m_graph_StartEffLink;
    buffer.strEff = row.m_graph_Eff;
    buffer.strEffLink = row.m_graph_EffLink;
    return buffer;
}
}  // namespace

// Turns the class of a new effect into a presentation buffer and switches it on. The creature is
// looked up before the class, so an effect on a creature that is not shown is not an error.
bool CPresent::Event_SkillEffectAdded(CGameCreature* gameCre, CEffectInstance* effect, int32_t unused, bool replaced) {
    (void)unused;
    static const char* const op = "CPresent::Event_SkillEffectAdded";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(effect != nullptr, "pEffectInstance", op)) return false;
    // A replacement of an instance with the same effect id shows nothing new.
    if (replaced) return true;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(gameCre->GetId()));
    if (cre == nullptr) return true;
    const CEffectClass* row = effect->GetClass();
    if (!PRESENT_CHECK(row != nullptr, "pEffectClass", op)) return false;
    // A local: the address passed to OnBuffer is good only until that call returns.
    const SPresentBuffer buffer = BufferOf(*row);
    return cre->OnBuffer(&buffer, true);
}

// The event brings only an id, so the class row is looked up again to learn what has to be taken
// back: the looping effect, the stun pose and the ride, each only if the row calls for it.
bool CPresent::Event_SkillEffectRemoved(CGameCreature* gameCre, int32_t effectId) {
    static const char* const op = "CPresent::Event_SkillEffectRemoved";
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    if (!PRESENT_CHECK(effectId != 0, "dwEffectId", op)) return false;
    CPresentCreature* cre = GetPresentCreature(static_cast<uint32_t>(gameCre->GetId()));
    if (cre == nullptr) return true;
    const CEffectClass* row = GetSkillSystem()->FindEffectClass(effectId);
    if (!PRESENT_CHECK(row != nullptr, "pEffectClass", op)) return false;
    // The looping effect finishes, then goes.
    if (!row->m_graph_Eff.empty()) (void)cre->ShutdownEffect(row->m_graph_Eff.c_str(), 0);
    // A stun holds its pose in a loop, so the loop is cleared, the pose stopped and the wait state
    // reset.
    if (row->m_ReleaseParam.Special == IPresentCreatureData::SPECIAL_STUN) {
        (void)cre->ClearLoopPose("stun");
        (void)cre->StopPose("stun");
        cre->SetWaitState(false, false, false);
    }
    // The ride is tested on the creature as well, since it may already have dismounted in another
    // way.
    if (row->m_Type == IPresentCreatureData::RIDE_EFFECT_TYPE && cre->IsShowingRide()) (void)cre->UnRide();
    return true;
}

bool CPresent::Event_CreModelChanged(CGameCreature* gameCre) {
    if (gameCre == nullptr) return false;
    return _OnCreatureDataChange(static_cast<uint32_t>(gameCre->GetId()));
}

bool CPresent::Event_CreatureDataChange(CGameCreature* gameCre) {
    if (gameCre == nullptr) return false;
    return _OnCreatureDataChange(static_cast<uint32_t>(gameCre->GetId()));
}

// Common path of the model and data events. Unlike in most handlers here, an unknown creature
// gives false.
bool CPresent::_OnCreatureDataChange(uint32_t creatureId) {
    static const char* const op = "CPresent::_OnCreatureDataChange";
    if (!PRESENT_CHECK(creatureId != 0, "dwCreatureId", op)) return false;
    auto it = m_mapPresentCre.find(creatureId);
    if (it == m_mapPresentCre.end()) return false;
    if (it->second->OnDataChange()) return true;
    PresentProcessError("nRetCode", __LINE__, op);
    // A creature that could not take on the new data is removed outright, so no pointer to it may
    // be used after a false answer.
    DeletePresentCreature(it);
    return false;
}

// Moves the target mark to another creature. If the new one is not shown or cannot be selected, it
// returns before anything changes and the former target stays.
bool CPresent::Event_TargetCreature(int32_t creatureIdArg) {
    static const char* const op = "CPresent::Event_TargetCreature";
    const auto creatureId = static_cast<uint32_t>(creatureIdArg);
    if (!PRESENT_CHECK(creatureId != 0, "dwCreatureId", op)) return false;
    if (!PRESENT_CHECK(m_pUser != nullptr, "pUser", op)) return false;
    CPresentCreature* cre = GetPresentCreature(creatureId);
    if (cre == nullptr || cre->GetGameCreature() == nullptr || !cre->GetGameCreature()->IsSelectable()) return true;
    // The old mark goes before the new one is set, so two creatures do not carry it at once. With
    // no former target the lookup of id 0 gives null.
    if (CPresentCreature* old = GetPresentCreature(g_dwTargetCreId)) old->RemoveEffect("eff_pitch", 0);
    // Users may target themselves, but they get no mark on their own figure.
    if (creatureId == static_cast<uint32_t>(m_pUser->GetId())) {
        g_dwTargetCreId = creatureId;
        return true;
    }
    cre->AddEffect("eff_pitch", true, "root", 0, true);
    // The mark spans the creature: scaled by its model radius over the mark's own 20.
    const SPresentEffect mark = cre->GetEffect("eff_pitch", 0);
    if (mark.pGraph) {
        const SModel* model = cre->GetModel();
        if (!PRESENT_CHECK(model != nullptr, "pModel", op)) return false;
        // A model radius of 30 gives 30 / 20 = 1.5, so the mark is drawn one and a half times as
        // wide in x and y; its z scale stays 1.
        const float scale = model->modelRadius / 20.0f;
        mark.pGraph->SetScale(scale, scale, 1.0f);
    }
    g_dwTargetCreId = creatureId;
    return true;
}

// A value of 2 leaves the target as it is; any other value clears it and takes the mark off its
// figure.
bool CPresent::Event_ClearTarget(int32_t value) {
    if (value == 2) return true;
    if (CPresentCreature* cre = GetPresentCreature(g_dwTargetCreId)) {
        g_dwTargetCreId = 0;
        cre->RemoveEffect("eff_pitch", 0);
    }
    return true;
}

// An empty section name stands for "everything changed" and reloads both groups; a null one is
// ignored. Sections that match neither name have no effect here.
bool CPresent::Event_ConfigChange(const char* section) {
    if (section == nullptr) return true;
    if (section[0] == '\0' || strcmp(section, kDisplaySection) == 0) LoadDisplayOptions();
    if (section[0] == '\0' || strcmp(section, "Graph") == 0) ApplyShadowLevel();
    return true;
}

// Only 1 turns the filter on; 0 and all other values turn it off. It takes effect at the next
// collecting of creatures.
bool CPresent::Event_OnlyShowNpc(int32_t value) {
    g_bOnlyShowNpc = (value == 1);
    return true;
}

// Brings the display globals in line with the settings, key by key, so a settings file with only
// some of the keys changes only those options.
void CPresent::LoadDisplayOptions() {
    if (m_pUserSettings == nullptr) return;
    for (const SDisplayKey& key : kDisplayKeys) {
        int32_t value = 0;
        // A missing key keeps the option as it is.
        if (!m_pUserSettings->GetInt(kDisplaySection, key.key, &value)) continue;
        // The row with bit 0 cannot be expressed in the flags and goes to its own global instead.
        if (key.bit == 0) {
            g_bUse3DHud = (value != 0);
        } else if (value != 0) {
            g_dwDisplayFlags |= key.bit;
        } else {
            // With flags 0x31 and ShowBlood set to 0, clearing 0x20 leaves 0x11; the other bits
            // are untouched.
            g_dwDisplayFlags &= ~key.bit;
        }
    }
    // Done after the loop, so no key in the table can switch off a bit that belongs to
    // DISPLAY_ALWAYS.
    g_dwDisplayFlags |= DISPLAY_ALWAYS;
}

// Changes the render switches by word. Null and unknown words are ignored and still answer true.
bool CPresent::Command(const char* word) {
    if (word == nullptr) return true;
    if (strcmp(word, "creon") == 0) g_abRenderSwitch[1] = 1;
    else if (strcmp(word, "creoff") == 0) g_abRenderSwitch[1] = 0;
    else if (strcmp(word, "sceneon") == 0) g_abRenderSwitch[0] = 1;
    else if (strcmp(word, "sceneoff") == 0) g_abRenderSwitch[0] = 0;
    return true;
}

// Rebuilds the list that Render and RenderHuds work from. It is filled in map order, which the
// side-by-side walk in RenderHuds needs. With creatures switched off it stays empty, so their head
// displays are hidden too.
void CPresent::_CollectRenderCreatures() {
    m_vecRenderCre.clear();
    if (m_pScene == nullptr || g_abRenderSwitch[1] == 0) return;
    const qv_graph::QvgDevice* device = m_pScene->GetDevice();
    const qv_base::QvCamera* camera = device != nullptr ? device->GetCamera() : nullptr;
    for (auto& [id, cre] : m_mapPresentCre) {
        CGameCreature* gameCre = cre->GetGameCreature();
        // Without a camera or a game creature there is no position to test, so the creature is
        // kept; a figure that is fading out can still be drawn this way.
        if (camera != nullptr && gameCre != nullptr) {
            // Behind the eye: not drawn.
            const qv_base::QvVector3 eye = camera->GetEye();
            // The camera stores the direction pointing back from what it sees, so its negative is
            // the viewing direction.
            const qv_base::QvVector3 view = -camera->GetBack();
            const qv_base::QvVector3 d = gameCre->GetPos() - eye;
            // The sign of the dot product tells front from back. With the eye at the origin
            // looking along (0, 0, 1), a creature at (3, 0, 5) gives 5 and is kept, while one at
            // (3, 0, -5) gives -5 and is skipped; exactly 0, level with the eye, is skipped as
            // well.
            if (d.x * view.x + d.y * view.y + d.z * view.z <= 0.0f) continue;
        }
        if (g_bOnlyShowNpc) {
            // Without the game creature its kind cannot be told, so under this filter a fading
            // figure is left out.
            if (gameCre == nullptr) continue;
            const bool otherUser = gameCre->IsUser() && gameCre != m_pUser;
            const bool otherPet = gameCre->IsUserPet() && gameCre->GetMaster() != m_pUser;
            if (otherUser || otherPet) continue;
        }
        // Raw pointers into the map: they hold until a creature is deleted, so the list has to be
        // collected anew before it is drawn from again.
        m_vecRenderCre.push_back(cre.get());
    }
}
