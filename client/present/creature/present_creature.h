#pragma once
// CPresentCreature: the on-screen counterpart of one game creature. It owns
// the creature's actor instance (its "graph"), the mount's while riding, the
// effects shown on it, its presented weapons, its head-up display and its
// current presentation action; places it on the ground every frame, fades it
// in and out and scales it on a 30 ms timer, plays its poses under the pose
// rules (idle variants, riding, dying, one kept pose) and drives its death
// through "die" and "dead". The user and NPC kinds build on it; the
// presentation makes every creature through one factory
// (SetPresentCreatureFactory) and deletes it once it left and vanished.
// Main thread only; pose notifications arrive from inside the actor calls.
#include "present_actor.h"
#include "present_creature_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class CGameCreature;
class CHud;
class CPathWeapon;
class CPresent;
class CPresentAction;
class CPresentCreature;
class CPresentScene;
class CPresentWeapon;
struct SModel;
struct SReleaseParam;

// One effect shown on a creature. The entry owns its instance.
struct SPresentEffect {
    // Removal classes of nFlags.
    static constexpr int32_t FLAG_HIT = 1;          // hits, buffer starts, spawns, the mount
    static constexpr int32_t FLAG_POSE = 4;         // ends with the current pose
    static constexpr int32_t FLAG_BUFFER = 8;       // looping buffer effects

    int32_t nId = 0;
    std::shared_ptr<IPresentActor> pGraph;
    int32_t nFlags = 0;
    int32_t bLoop = 0;
    std::string strScheme = "none";
    std::string strBone;   // the bone it is linked to, empty when placed on the model
};

// The creature's timers: the engine's by default; tests install a recording
// pair. Ticks reach CPresentCreature::OnTimerTick.
using PresentCreatureTimerStart = int32_t (*)(uint32_t intervalMs, int32_t count, CPresentCreature* target,
                                              int32_t userValue);
using PresentCreatureTimerStop = void (*)(int32_t timerId);
// Null restores the engine's.
void SetPresentCreatureTimers(PresentCreatureTimerStart start, PresentCreatureTimerStop stop);

// The shadow level of the presentation: 0 blob shadow for the local player's
// creature only, 1 real-time shadow for it and blob shadows for the others,
// 2 and above real-time shadows for all.
extern int32_t g_nPresentShadowLevel;

class CPresentCreature : public QV_PoseNotify {
public:
    static constexpr int32_t KIND_CREATURE = 0;
    static constexpr int32_t KIND_USER = 1;
    static constexpr int32_t KIND_NPC = 2;
    static constexpr int32_t TIMER_GRAPH = 1;
    static constexpr int32_t TIMER_LOOT = 2;
    static constexpr uint32_t GRAPH_TIMER_MS = 30;
    // The death states.
    static constexpr int32_t DEATH_ALIVE = 0;
    static constexpr int32_t DEATH_DYING = 1;
    static constexpr int32_t DEATH_WAIT_MODEL = 2;
    static constexpr int32_t DEATH_DEAD = 3;
    // Whole seconds that must pass before the next idle variant.
    static constexpr uint32_t IDLE_VARIANT_SECONDS = 8;
    static constexpr int32_t PART_SKIN_COUNT = 5;

    CPresentCreature();
    ~CPresentCreature() override;
    CPresentCreature(const CPresentCreature&) = delete;
    CPresentCreature& operator=(const CPresentCreature&) = delete;

    // Links the creature, builds its model and starts the fade in; a null
    // scene is accepted (the creature is then not placed). False, with
    // nothing left behind, when the model cannot be built.
    virtual bool Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags = 0);
    virtual bool Shutdown(int32_t flags = 0);
    // Readies a creature that left the view (fading out, its figure kept) to
    // be entered again for gameCre through Init, as a new creature would be:
    // what it did and showed while in view ends (action, pose, kept pose,
    // hit effects, the buffer effects its game creature no longer lists,
    // head-up display); its figure (actor, skins, weapons, the model's linked
    // effect), fade, place and timers stay. False,
    // with nothing changed, when it cannot come back so (still in view,
    // dying or dead, no figure): the presentation then makes a new one.
    virtual bool PrepareReentry(CGameCreature* gameCre);
    virtual bool Tick(int32_t ms);
    virtual bool OnDataChange();
    virtual bool GetRealPoseName(std::string& name);
    IPresentActor* GetActor() const { return m_pGraph.get(); }
    CPresentScene* GetPresentScene() const { return m_pScene; }
    // The model's facing (unit length, level), as the placement last made it.
    const float* GetDir() const { return m_vDir; }
    IPresentActor* GetRideActor() const { return m_pRideGraph.get(); }
    virtual void OnTimerStart(int32_t timerId, int32_t userValue) {
        (void)timerId;
        (void)userValue;
    }
    virtual void OnTimerTick(int32_t timerId, int32_t userValue, uint32_t elapsedMs);
    virtual void OnTimerEnd(int32_t timerId, int32_t userValue) {
        (void)timerId;
        (void)userValue;
    }
    virtual bool IsNeedHitTest() const;
    virtual bool _OnModelChange();

    // Fading and visibility.
    void SetActive(bool active);
    bool IsActive() const { return m_bActive != 0; }
    bool IsVanished() const { return m_bActive == 0 && m_fAlpha == 0.0f; }
    bool SetVisible(float alpha);
    float GetAlpha() const { return m_fAlpha; }
    float GetAlphaTarget() const { return m_fAlphaTarget; }
    float GetScale() const { return m_fScale; }
    void SetScaleTarget(float scale) { m_fScaleTarget = scale; }
    int32_t GetPresentKind() const { return m_nPresentKind; }

    // The action slot: the creature owns and deletes the action.
    void SetAction(std::unique_ptr<CPresentAction> action);
    void StopAction();
    void FinishAction();
    int32_t GetActionType() const;
    CPresentAction* GetAction() const { return m_pAction.get(); }

    CPresentWeapon* GetWeapon(int32_t index) const;
    CPathWeapon* GetPathWeapon() const;
    // The body point at height fraction t (0 the bottom, 1 the top); out is
    // left as it was without a graph.
    void GetBodyPos(float out[3], float t, bool modelBox) const;
    bool _MakePosDir();

    // Poses.
    bool PlayPose(const char* name, bool loop, float speed, bool keep);
    bool PlayPoseInTime(const char* name, int32_t durationMs, bool loop, bool keep);
    bool StopPose(const char* name);
    bool IsCurPose(const char* name) const;
    bool ClearLoopPose(const char* name);
    void SetWaitState(bool fight, bool peace, bool playWait);
    virtual bool Die();
    virtual bool Revive();
    bool IsDead() const { return m_nDeathState != DEATH_ALIVE; }
    int32_t GetDeathState() const { return m_nDeathState; }
    const std::string& GetKeepPose() const { return m_strKeepPose; }

    void OnPoseBegin(const char* pose) override;
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    // Effects. The new effect's id, 0 on failure.
    int32_t AddEffect(const char* name, bool loop, const char* bone, int32_t flags, bool replace,
                      const char* scheme = nullptr);
    SPresentEffect GetEffect(const char* name, int32_t id) const;
    bool ShutdownEffect(const char* name, int32_t id);
    bool RemoveEffect(const char* name, int32_t id);
    bool RemoveSchemeEffect(const char* scheme);
    void RemoveReleaseEffects();
    void RemoveEffectsByFlag(int32_t mask);
    void RemoveAllEffects();
    size_t CountEffects(const char* name) const;
    size_t GetEffectCount() const { return m_mapEffect.size(); }
    void SetEffectIdSeed(int32_t seed) { m_nEffectIdSeed = seed; }

    // Model, equipment, weapons, mount, buffers and hits.
    bool Equip(int32_t part);
    bool Unequip(int32_t part);
    bool EquipChange(int32_t part);
    bool _DrawOutWeapon(int32_t part);
    bool _DrawInWeapon(int32_t part);
    bool Ride();
    bool UnRide();
    bool IsShowingRide() const { return m_pRideGraph != nullptr; }
    bool OnBuffer(const SPresentBuffer* buffer, bool newlyAdded);
    bool _BufferRefresh();
    // True when the looping effect of a buffer is shown and not ending.
    bool IsShowingBuffer(const std::string& effect) const;
    bool OnAction(uint32_t launcherId, const SReleaseParam* releaseParam, uint16_t damageFlags);
    const std::string& GetPartSkin(int32_t slot) const { return m_astrPartSkin[slot]; }
    const SModel* GetModel() const { return m_pModel; }

    // Drawing (pass 1 also draws the real-time shadow).
    virtual void Render(uint32_t value, int32_t pass);
    bool OnGraphOpt();

    CGameCreature* GetGameCreature() const { return m_pGameCre; }
    const IPresentCreatureData* GetData() const { return m_pData.get(); }
    CHud* GetHud() const { return m_pHud.get(); }
    const float* GetPos() const { return m_vPos; }
    const float* GetGroundNormal() const { return m_vGroundNormal; }

    uint32_t m_dwCreatureId = 0;

protected:
    bool IsLocalUser() const;
    bool IsRideShown() const { return m_pRideGraph != nullptr; }
    void _ReleaseModel();
    // The head-up display goes (its widgets released), as when its creature leaves.
    void ReleaseHud();
    void StopTimer(int32_t& timerId);
    int32_t StartTimer(uint32_t intervalMs, int32_t userValue);
    bool _RenderShadow();
    void _RenderEffects(int32_t pass);
    // Deletes the weapon of that hand.
    void DropWeapon(int32_t hand);
    bool MakeHeldWeapon(int32_t hand, const std::string& model, const std::string& link, const std::string& carry);
    bool PutPartSkin(int32_t slot, const std::string& skin);
    void TakePartSkin(int32_t slot);
    const std::string& DefaultPartSkin(int32_t slot) const;
    void PlaceEffect(IPresentActor& graph) const;
    void TickEffects();
    void SendCreatureEvent(const char* which);
    int32_t NextEffectId();
    // Takes the effect out of view: a looping buffer effect waits aside (see
    // m_vecParkedEffect), any other goes.
    void TakeDownEffect(const std::string& name, SPresentEffect&& effect);
    // A parked effect of that name, looping on that bone with those flags,
    // back in view as the effect id; 0 when none waits.
    int32_t TakeParkedEffect(const char* name, const char* bone, int32_t flags, const char* scheme);

    int32_t m_nPresentKind = KIND_CREATURE;
    CPresent* m_pPresent = nullptr;
    CPresentScene* m_pScene = nullptr;
    CGameCreature* m_pGameCre = nullptr;
    std::unique_ptr<IPresentCreatureData> m_pData;
    const SModel* m_pModel = nullptr;
    std::unique_ptr<IPresentActor> m_pGraph;
    std::unique_ptr<IPresentActor> m_pRideGraph;
    std::string m_strRideModel;
    std::unique_ptr<CPresentWeapon> m_apWeapon[2];
    std::string m_astrPartSkin[PART_SKIN_COUNT];
    std::unique_ptr<CHud> m_pHud;
    float m_vPos[3] = {};
    float m_vDir[3] = {1.0f, 0.0f, 0.0f};
    int32_t m_bActive = 0;
    float m_fAlpha = 0.0f;
    float m_fAlphaTarget = 0.0f;
    float m_fScale = 1.0f;
    float m_fScaleTarget = 1.0f;
    // The tick of the last pose change; meaningful only while m_bPoseChanged
    // is set, so a change stamped when the clock reads 0 is not lost.
    uint32_t m_dwPoseChangeTime = 0;
    bool m_bPoseChanged = false;
    int32_t m_nEffectIdSeed = 0;
    std::multimap<std::string, SPresentEffect> m_mapEffect;
    // Looping buffer effects taken down because the creature's buffer list
    // no longer holds them, neither drawn nor ticked, until the creature's
    // next tick: the same buffer announced again meanwhile (a creature back
    // in view, or a data change, and then the buffer's "effect added", all
    // in one batch of messages) takes its effect back as it was, instead of
    // one destroyed and built anew.
    struct SParkedEffect {
        std::string strName;
        SPresentEffect effect;
    };
    std::vector<SParkedEffect> m_vecParkedEffect;
    std::unique_ptr<CPresentAction> m_pAction;
    int32_t m_dwGraphTimer = 0;
    uint32_t m_tLastIdleVariant = 0;
    int32_t m_nDeathState = DEATH_ALIVE;
    std::string m_strKeepPose;
    int32_t m_nKeepDuration = 0;
    float m_fKeepSpeed = 1.0f;
    uint32_t m_dwKeepDelay = 64;
    uint8_t m_bKeepLoop = 0;
    float m_vGroundNormal[3] = {0.0f, 0.0f, 1.0f};
    int32_t m_bFightWait = 0;
    int32_t m_bPeaceWait = 0;
    bool m_bDeadModelShown = false;
    // One "no model" line per creature, not one per frame.
    bool m_bNoModelLogged = false;
    // The model's light from the ground: the colour read at (x, y) of that
    // ground under its terrain revision; valid while the read found ground
    // loaded there.
    const IPresentGround* m_pLitGround = nullptr;
    uint64_t m_qwLitRevision = 0;
    float m_afLitAt[2] = {0.0f, 0.0f};
    float m_afLitColor[3] = {0.3f, 0.3f, 0.3f};
    bool m_bLitValid = false;
};

// Makes the presentation creature of a game creature (user or NPC kind).
using PresentCreatureFactory = std::unique_ptr<CPresentCreature> (*)(CGameCreature* gameCre);
std::unique_ptr<CPresentCreature> CreatePresentCreature(CGameCreature* gameCre);
// The class CreatePresentCreature makes for gameCre when that is known
// without making one (the built-in factory's), else null.
const std::type_info* GetPresentCreatureClass(CGameCreature* gameCre);
// Null restores the built-in factory.
void SetPresentCreatureFactory(PresentCreatureFactory factory);
