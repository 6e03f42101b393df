#pragma once
// CPresent (g_Present): the root of the presentation. It keeps one
// presentation creature for every game creature of the current scene, keyed
// by the game creature's object id in ascending order, and turns the game
// logic's creature events into calls on them; it holds the link to the
// presentation scene, the target and area-cursor marks, the creature under
// the mouse, and the head-up display options. Main thread only.
#include "present_creature.h"
#include "present_scene.h"
#include "qv_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CGameCreature;
class CGameScene;
namespace qv_base {
class QvIni;
class QvEventBroadcast;
class QvCommandMgr;
}  // namespace qv_base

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
};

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

    // The tables, the three timers, the listeners and the console command, in
    // that order; a failed step is logged with its flag and every earlier
    // step is undone.
    bool Init(const SPresentInitEnv& env);
    // Only the listeners (a headless world with no table files).
    void InitListeners(const SPresentInitEnv& env);
    bool Shutdown();
    int32_t GetTimer(int32_t userValue) const;
    bool Tick(int32_t ms);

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

    // Reads "interface.basic.display" of the user settings.
    void LoadDisplayOptions();
    // The console command "present" with its word.
    static bool Command(const char* word);

    const std::multimap<uint32_t, std::pair<uint32_t, uint32_t>>& GetDieWait() const { return m_mapDieWait; }

    // Listeners.
    bool Event_CreatureEnterScene(CGameCreature* gameCre, CGameScene* scene);
    bool Event_CreatureLeaveScene(CGameCreature* gameCre, CGameScene* scene);
    bool Event_CreatureDie(CGameCreature* gameCre, CGameCreature* killer, int8_t reason);
    bool Event_CreatureRevive(CGameCreature* gameCre, CGameCreature* by, int8_t reason);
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
    void DeleteAllCreatures();

    CPresentScene* m_pScene = nullptr;
    CreatureMap m_mapPresentCre;
    CPresentCreature* m_pMouseOnCre = nullptr;
    CPresentCreature* m_pPressedCre = nullptr;
    CGameCreature* m_pUser = nullptr;
    // Dead creature id -> (killer id, time of death).
    std::multimap<uint32_t, std::pair<uint32_t, uint32_t>> m_mapDieWait;
    void StopTimers();
    void DropListeners();

    SPresentInitEnv m_Env;
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    int32_t m_dwHitTestTimer = 0;
    int32_t m_dwMousePosWalkableTimer = 0;
    int32_t m_dwDragMouseTimer = 0;
    bool m_bCommand = false;
    qv_base::QvIni* m_pUserSettings = nullptr;
    int32_t m_nShadowLevel = 1;
    std::vector<CPresentCreature*> m_vecRenderCre;
};

extern CPresent g_Present;
