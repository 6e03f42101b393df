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
#include <utility>

class CGameCreature;
class CGameScene;
namespace qv_base {
class QvIni;
class QvEventBroadcast;
}  // namespace qv_base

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

    // Subscribes the listeners to the broadcast; false when it is not running.
    bool Init(qv_base::QvEventBroadcast* broadcast, qv_base::QvIni* userSettings);
    bool Shutdown();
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
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    qv_base::QvIni* m_pUserSettings = nullptr;
    int32_t m_nShadowLevel = 1;
};

extern CPresent g_Present;
