#pragma once
// CPresent (g_Present): the root of the presentation. It keeps one
// presentation creature for every game creature of the current scene, keyed
// by the game creature's object id in ascending order, and turns the game
// logic's creature events into calls on them; it holds the link to the
// presentation scene, the target and area-cursor marks, the creature under
// the mouse, and the head-up display options. Main thread only.
#include "float_number.h"
#include "present_dispatch.h"
#include "present_creature.h"
#include "present_scene.h"
#include "qv_object.h"
#include "qvm_vertex.h"
#include "scene_minimap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

class CCamera;
class CDynamicNumber;
class CPresentCache;
class CPresentEngineActors;
class CPresentEvent;
class CEffectInstance;
class CHud;
class IFloatTextWidgets;
class CSceneMgr;
class CUserOperation;
class IUserOperationHost;
class CAction;
class CGameCreature;
class CGameScene;
struct SActionResult;
struct SReleaseParam;
namespace qv_base {
class QvCamera;
class QvCameraGame;
class QvIni;
class QvEventBroadcast;
class QvCommandMgr;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}
namespace ui {
class QvUiWidget;
class QvUiWidgetContainer;
}  // namespace ui

// What the presentation needs of the game cursor and the main window; the
// client installs one (without one the cursor reads as the normal shape 1
// and the mouse is never over the interface).
class IPresentInput {
public:
    virtual ~IPresentInput() = default;
    virtual int32_t GetCursorShape() const = 0;
    virtual void SetCursorShape(int32_t shape) = 0;
    // The radius of the area cursors (shapes 7 and 8).
    virtual int32_t GetCursorRadius() const = 0;
    // The interface's desktop: whether a widget whose flags have every bit
    // of `mask` lies under the mouse, the widgets held by `excluded` not
    // counting.
    virtual bool GetWidgetUnderMouse(uint32_t mask, ui::QvUiWidgetContainer* excluded) const = 0;
    virtual bool IsRightButtonHeld() const = 0;
    // The interface is dragging a widget.
    virtual bool IsDraggingWidget() const = 0;
};

// How the root reaches a presentation creature's look: the hit test along a
// ray (the world distance to the nearest hit of its hit mesh, else of its
// bounding box) and its drawing in a pass of the frame. The creature
// presentation installs one; the default tests a person-sized box standing
// on the game creature's position and draws nothing.
class IPresentCreatureView {
public:
    virtual ~IPresentCreatureView() = default;
    [[nodiscard]] virtual bool HitTest(const CPresentCreature& cre, const qv_base::QvVector3& origin,
                                       const qv_base::QvVector3& direction, float maxDistance,
                                       float* distance) const = 0;
    virtual void Render(CPresentCreature& cre, qv_graph::QvgDevice& device, uint32_t flags) = 0;
};

// The default view: a person-sized box on the game creature's position,
// drawn by nobody (the stand-in of views whose creature has no actor).
const IPresentCreatureView& GetBoxCreatureView();

// What Init is given: the broadcast its listeners join, the user settings
// the display options come from, the common directory of the tables (ending
// with a separator), the command manager of "present" (may be null) and the
// engine's timer calls (tests pass a recording pair).
struct SPresentInitEnv {
    using StartTimerFn = int32_t (*)(uint32_t intervalMs, int32_t count, qv_base::QvObject* target,
                                     int32_t userValue);
    using StopTimerFn = void (*)(int32_t timerId);

    qv_base::QvEventBroadcast* pBroadcast = nullptr;
    qv_base::QvIni* pUserSettings = nullptr;
    std::string strCommonDir;
    qv_base::QvCommandMgr* pCommands = nullptr;
    StartTimerFn pStartTimer = nullptr;   // null: the engine's
    StopTimerFn pStopTimer = nullptr;
    // The client's engine camera (required: Init fails without it) and the
    // camera controller (null: g_Camera).
    qv_base::QvCameraGame* pEngineCamera = nullptr;
    CCamera* pCamera = nullptr;
    // The common user configuration ("Graph": "ShadowLevel", "CameraLock").
    qv_base::QvIni* pUserConfig = nullptr;
    // The user operation (null: g_UserOperation) and what it asks of the
    // client (may be null).
    CUserOperation* pUserOperation = nullptr;
    IUserOperationHost* pUserOperationHost = nullptr;
    // The floating numbers, brought up first and installed as the sink
    // (null: none; the client passes g_DynamicNumber), the locale directory
    // of their glyph table and atlas name, and their text widgets.
    CDynamicNumber* pFloatNumbers = nullptr;
    std::string strLocaleDir;
    IFloatTextWidgets* pFloatTextWidgets = nullptr;
    // The scene information, read by Init (its failure fails Init) and
    // emptied by Shutdown; null: none is read.
    CSceneMgr* pSceneMgr = nullptr;
    // What the minimap asks of the client (null: no minimap) and the game's
    // special settings with its colours ("MiniMapColors"; may be null).
    IMinimapHost* pMinimapHost = nullptr;
    qv_base::QvIni* pGameSpecial = nullptr;
    // The presentation cache (null: one on the engine's actor system when
    // there is one, else none) and the presentation events (null:
    // g_PresentEvent).
    CPresentCache* pCache = nullptr;
    CPresentEvent* pPresentEvent = nullptr;
    // Finds a widget of the loaded layouts by its dotted path (one reference
    // in out); null: the running desktop's.
    bool (*pFindWidget)(const char* path, ui::QvUiWidget** out) = nullptr;
    // Fault injection for tests: a step whose flag this answers true for fails
    // without running.
    bool (*pFailStep)(const char* flag) = nullptr;
};

// Mouse kinds of _OnMouse and "Mouse".
constexpr int32_t MOUSE_LDOWN = 1;
constexpr int32_t MOUSE_LUP = 2;
constexpr int32_t MOUSE_RDOWN = 3;
constexpr int32_t MOUSE_RUP = 4;
// Hit types of "Mouse".
constexpr int32_t MOUSE_HIT_CREATURE = 1;
constexpr int32_t MOUSE_HIT_GROUND = 2;
// Game cursor shapes the presentation reads and sets.
constexpr int32_t CURSOR_DRAG = 0;
constexpr int32_t CURSOR_NORMAL = 1;
constexpr int32_t CURSOR_ATTACK = 2;
constexpr int32_t CURSOR_TALK = 4;
constexpr int32_t CURSOR_LOOT = 5;
constexpr int32_t CURSOR_CANNOT_MOVE = 6;
constexpr int32_t CURSOR_AREA = 7;
constexpr int32_t CURSOR_AREA_ITEM = 8;
constexpr int32_t CURSOR_CANNOT_AREA = 9;
constexpr int32_t CURSOR_KEEP_WALK = 15;
// The pick mask of the ground under the mouse (terrain and objects).
constexpr uint32_t GROUND_PICK_MASK = 257;
// The widgets that keep the mouse from the world: those that can be picked
// and take mouse presses and moves.
constexpr uint32_t UI_BLOCKS_WORLD_MASK = 0x4006;

// Head-up display options (bits of g_dwDisplayFlags); 0x1000 is always set.
constexpr uint32_t DISPLAY_ALWAYS = 0x1000;
extern uint32_t g_dwDisplayFlags;
extern bool g_bUse3DHud;
// [0] draws the scene, [1] the presentation creatures (console "present").
extern int32_t g_abRenderSwitch[2];
extern bool g_bOnlyShowNpc;
// The creature carrying the target mark "eff_pitch", 0 when none.
extern uint32_t g_dwTargetCreId;
// The creatures carrying an area-cursor mark "eff_point".
extern std::set<uint32_t> g_setPointCreId;

class CPresent : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CPresent)

public:
    using CreatureMap = std::map<uint32_t, std::unique_ptr<CPresentCreature>>;
    static constexpr uint32_t DIE_WAIT_MS = 1000;

    CPresent();
    ~CPresent() override;
    CPresent(const CPresent&) = delete;
    CPresent& operator=(const CPresent&) = delete;

    static constexpr int32_t TIMER_HIT_TEST = 1;
    static constexpr int32_t TIMER_MOUSE_WALKABLE = 2;
    static constexpr int32_t TIMER_DRAG_MOUSE = 3;

    // The actor folders, the tables, the floating numbers, the camera, the
    // cache, the user operation, the presentation events, the scene
    // information, the minimap, the three timers, the actor system's scene
    // hooks, the twenty listeners and the console command, in that order; a
    // failed step is logged with its flag and every earlier step is undone.
    bool Init(const SPresentInitEnv& env);
    // The running actor system's folders of the game's models, materials and
    // effects (Init's first step): windows that show a model before the
    // presentation starts add them first. Adding them twice changes nothing.
    static void AddActorFolders();
    // Only the listeners (a headless world with no table files).
    void InitListeners(const SPresentInitEnv& env);
    bool Shutdown();
    int32_t GetTimer(int32_t userValue) const;
    // Camera follow, water, creatures, scene, point marks, in that order.
    bool Tick(int32_t ms);
    // Scene frame (creatures collected by the scene, drawn through the
    // creature view), head-up displays from the farthest to the nearest,
    // floating numbers, then every 7th frame the scene's model sweep;
    // nothing without a scene, a local user or the scene switch.
    void Render(qv_graph::QvgDevice* device);
    // The actor system's statistics drawn after the scene each frame (the
    // console's "stat char on"); off at start.
    void SetActorStat(bool on) { m_bActorStat = on; }
    bool IsActorStat() const { return m_bActorStat; }
    // The sweep of the scene's cached models (null: the scene engine's, which
    // unloads one model idle for 20 s while 200 or more are loaded).
    void SetModelSweep(void (*sweep)()) { m_pModelSweep = sweep; }
    // Rendered frames to the next sweep, below 0: sweep now.
    static constexpr int32_t MODEL_SWEEP_FRAMES = 6;

    // -- Mouse (present_mouse.cpp) ------------------------------------------
    void SetInput(IPresentInput* input) { m_pInput = input; }
    IPresentInput* GetInput() const { return m_pInput; }
    // Null: the default view.
    void SetCreatureView(IPresentCreatureView* view);
    // The millisecond clock of the right-click timing (null: the engine's).
    void SetClock(uint32_t (*now)()) { m_pNow = now; }
    bool SetMousePos(int32_t x, int32_t y, int32_t dx, int32_t dy);
    void OnRightDrag(int32_t x, int32_t y, int32_t dx, int32_t dy);
    void OnMouseWheel(int32_t delta, int32_t x, int32_t y);
    bool _OnMouse(int32_t kind);
    bool Event_Mouse(int32_t kind, int32_t hitType, void* target);
    void OnTimer(int32_t timerId, int32_t userValue, int32_t elapsedMs);
    bool _HitTest();
    void _UpdateCursorWalkable();
    // The scene point under the mouse; false without a scene or a hit.
    [[nodiscard]] bool GetMouseGroundPos(qv_base::QvVector3* out, uint32_t mask) const;
    bool IsWalkable(const qv_base::QvVector3& point) const;
    bool IsInFrontOfCamera(const qv_base::QvVector3& point) const;
    void _UpdatePointMarks();
    bool _CameraTick(int32_t ms);
    // Whether the mouse is over an interface widget that keeps it from the
    // world (the widgets of s_pUnpickUiWidgetContainer do not count).
    bool IsMouseOverUi() const;
    // The widgets that let the mouse through to the world (the system
    // message lines and the game information box), held while started.
    static ui::QvUiWidgetContainer* s_pUnpickUiWidgetContainer;
    int32_t GetMouseX() const { return m_nMouseX; }
    int32_t GetMouseY() const { return m_nMouseY; }
    CCamera& GetCamera() const { return *m_pCamera; }
    // Null before Init.
    CCamera* GetCameraPtr() const { return m_pCamera; }
    // The minimap (null without a minimap host); the client's sync host
    // hands it the scene's information file through LoadInfo.
    CSceneMinimap* GetMinimap() const { return m_pMinimap.get(); }
    CUserOperation* GetUserOperation() const { return m_pUserOperation; }
    // The shadow quality of "Graph"/"ShadowLevel".
    int32_t GetShadowLevel() const { return m_nShadowLevel; }
    void ApplyShadowLevel();

    bool SetScene(CPresentScene* scene);
    CPresentScene* GetScene() const { return m_pScene; }
    CPresentCreature* GetPresentCreature(uint32_t creatureId) const;
    const CreatureMap& GetCreatures() const { return m_mapPresentCre; }

    // The creature under the player's control (the stages set it).
    void SetLocalUser(CGameCreature* user) { m_pUser = user; }
    CGameCreature* GetUser() const { return m_pUser; }

    // The hover, as the hit test sets it; the pressed creature of a click.
    void SetMouseOnCre(CPresentCreature* cre) { m_pMouseOnCre = cre; }
    CPresentCreature* GetMouseOnCre() const { return m_pMouseOnCre; }
    void SetPressedCre(CPresentCreature* cre) { m_pPressedCre = cre; }
    CPresentCreature* GetPressedCre() const { return m_pPressedCre; }

    // Where the damage show and the presentation events put their floating
    // numbers (null: numbers are dropped).
    void SetFloatNumberSink(IFloatNumberSink* sink) { m_pFloatNumbers = sink; }
    IFloatNumberSink* GetFloatNumberSink() const { return m_pFloatNumbers; }

    // Reads "interface.basic.display" of the user settings.
    void LoadDisplayOptions();
    // The console command "present" with its word.
    static bool Command(const char* word);

    const std::multimap<uint32_t, std::pair<uint32_t, uint32_t>>& GetDieWait() const { return m_mapDieWait; }

    // -- Actions and damage (present_dispatch.cpp) ---------------------------
    static constexpr uint32_t DAMAGE_WAIT_MS = 2000;
    using DamageWaitMap = std::map<uint32_t, std::vector<SDamageShow>>;
    bool Event_ActionBegin(CGameCreature* gameCre, CAction* action);
    bool Event_ActionEnd(CGameCreature* gameCre, CAction* action);
    // The list is a SkillDamageList (present_dispatch.h).
    bool Event_SkillDamageList(int32_t unused, CGameCreature* launcher, void* damageList);
    // A hit reached its target: its waiting damage and death show now.
    bool OnAction(uint32_t launcherId, const SReleaseParam* releaseParam, const SActionResult& result);
    bool _SkillDamageShow(const SDamageShow& show);
    void _TickWaitQueues();
    const DamageWaitMap& GetDamageWait() const { return m_mapDamageWait; }
    // Where the critical hit's sound goes (null: the sound engine's).
    void SetSoundPlayer(PresentSoundPlayer player) { m_pSoundPlayer = player; }

    // Listeners.
    bool Event_CreatureEnterScene(CGameCreature* gameCre, CGameScene* scene);
    bool Event_CreatureLeaveScene(CGameCreature* gameCre, CGameScene* scene);
    void Event_AddMapNote(int32_t cellX, int32_t cellY, const char* text);
    void Event_ClearAllMapNote();
    bool Event_CreatureDie(CGameCreature* gameCre, CGameCreature* killer, int8_t reason);
    bool Event_CreatureRevive(CGameCreature* gameCre, CGameCreature* by, int8_t reason);
    bool Event_CreShowAttribChanged(CGameCreature* gameCre, int8_t attrib);
    bool Event_PresentBloodRefresh(int32_t creatureId);
    bool Event_SkillEffectAdded(CGameCreature* gameCre, CEffectInstance* effect, int32_t unused, bool replaced);
    bool Event_SkillEffectRemoved(CGameCreature* gameCre, int32_t effectId);
    bool Event_CreModelChanged(CGameCreature* gameCre);
    bool Event_CreatureDataChange(CGameCreature* gameCre);
    bool Event_TargetCreature(int32_t creatureId);
    bool Event_ClearTarget(int32_t value);
    bool Event_ConfigChange(const char* section);
    bool Event_OnlyShowNpc(int32_t value);

    bool _OnCreatureDataChange(uint32_t creatureId);

    // Called by the scene while it builds a frame: the creatures to draw this
    // frame (in front of the camera; other players hidden while only NPCs
    // are shown), in id order.
    void _CollectRenderCreatures();
    const std::vector<CPresentCreature*>& GetRenderCreatures() const { return m_vecRenderCre; }

private:
    // Every deletion of a presentation creature goes here: the hover, the
    // pressed creature and the point mark are cleared first, so nothing
    // keeps a pointer to the deleted object.
    CreatureMap::iterator DeletePresentCreature(CreatureMap::iterator it);
    void ForgetCreature(CPresentCreature* cre);
    // The creature that left, entered again for gameCre in place of a new
    // one of the class made (the factory's); false when it cannot be.
    bool ReenterCreature(CPresentCreature& left, const std::type_info& made, CGameCreature* gameCre);
    void DeleteAllCreatures();

    CPresentScene* m_pScene = nullptr;
    CreatureMap m_mapPresentCre;
    CPresentCreature* m_pMouseOnCre = nullptr;
    CPresentCreature* m_pPressedCre = nullptr;
    CGameCreature* m_pUser = nullptr;
    // Dead creature id -> (killer id, time of death).
    std::multimap<uint32_t, std::pair<uint32_t, uint32_t>> m_mapDieWait;
    // Target id -> its damage waiting for the hit, in arrival order.
    DamageWaitMap m_mapDamageWait;
    PresentSoundPlayer m_pSoundPlayer = nullptr;
    void StopTimers();
    void DropListeners();
    void ShutdownFloatNumbers();
    // Shows, places and draws the displays of the frame's creatures, farthest first.
    void RenderHuds(qv_base::QvCamera* camera, qv_graph::QvgDevice* device);
    std::vector<std::pair<float, CHud*>> m_vecHudOrder;   // reused every frame
    int32_t m_nModelSweepCounter = MODEL_SWEEP_FRAMES;
    void (*m_pModelSweep)() = nullptr;

    SPresentInitEnv m_Env;
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    int32_t m_dwHitTestTimer = 0;
    int32_t m_dwMousePosWalkableTimer = 0;
    bool m_bActorStat = false;
    int32_t m_dwDragMouseTimer = 0;
    bool m_bCommand = false;
    qv_base::QvIni* m_pUserSettings = nullptr;
    int32_t m_nShadowLevel = 1;
    std::vector<CPresentCreature*> m_vecRenderCre;
    qv_base::QvIni* m_pUserConfig = nullptr;
    CCamera* m_pCamera = nullptr;
    std::unique_ptr<CSceneMinimap> m_pMinimap;
    bool m_bSceneMgrStarted = false;
    bool m_bCameraStarted = false;
    CUserOperation* m_pUserOperation = nullptr;
    bool m_bUserOperationStarted = false;
    CPresentCache* m_pCache = nullptr;   // started by Init
    std::unique_ptr<CPresentEngineActors> m_pOwnCacheActors;
    std::unique_ptr<CPresentCache> m_pOwnCache;
    CPresentEvent* m_pPresentEvent = nullptr;   // started by Init
    bool m_bSceneHooks = false;
    // Takes down what Init brought up, in the undo order; each item only when
    // its step had succeeded.
    void UndoInit();
    bool MakeUnpickContainer();
    void ReleaseUnpickContainer();
    bool m_bUnpickContainer = false;   // this presentation made s_pUnpickUiWidgetContainer
    void ShutdownCache();
    void InstallSceneHooks();
    void RemoveSceneHooks();

    IPresentInput* m_pInput = nullptr;
    IPresentCreatureView* m_pCreatureView = nullptr;
    IFloatNumberSink* m_pFloatNumbers = nullptr;
    CDynamicNumber* m_pDynamicNumber = nullptr;   // started by Init
    uint32_t (*m_pNow)() = nullptr;
    int32_t m_nMouseX = 0;
    int32_t m_nMouseY = 0;
    uint32_t m_dwRightPressTime = 0;
    qv_base::QvVector3 m_vPointMarkGround{0, 0, 0};
    bool m_bLastOnlyShowNpc = false;
    uint32_t Now() const;
    int32_t CursorShape() const;
};

extern CPresent g_Present;
