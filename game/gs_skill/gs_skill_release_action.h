#pragma once
// CReleaseAction: one running release of a skill, an effect or an item by a
// creature, carried through its timed phases (pre-act, loading with pulses,
// launch), raising a local event at each phase's begin and end and calling its
// control after each. With execute set it is the authoritative copy: it
// selects targets, checks the target at launch and runs the phase expressions.
// Time comes from Tick's elapsed milliseconds; the cooldown start reads the
// skill system's clock. The action owns its control. Main thread only.
#include "gs_release_param.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CItemInstance;
class CSkillInstance;
class CReleaseAction;
struct SDamageInfo;

// The target of a release: kind 0 none, 1 creature, 2 position, 3..12 a creature of a kind.
struct SReleaseTarget {
    static bool IsCreatureKind(int32_t kind) { return kind == 1 || (kind >= 3 && kind <= 12); }
    // The creature for kinds 1 and 3-12, else null.
    CGameCreature* GetCreatureTarget() const { return IsCreatureKind(m_nKind) ? m_pCreature : nullptr; }
    CGameCreature* GetCreature() const { return GetCreatureTarget(); }

    int32_t m_nKind = 0;
    CGameCreature* m_pCreature = nullptr;
    float m_fPos[3] = {0, 0, 0};   // kind 2
};

// Called after each phase event's listeners; answers are ignored.
class IReleaseActionControl {
public:
    virtual ~IReleaseActionControl() = default;
    virtual void OnPreActBegin() {}
    virtual void OnPreActEnd() {}
    virtual void OnLoadingBegin() {}
    virtual void OnLoadingEnd() {}
    virtual void OnLaunchBegin() {}
    virtual void OnLaunchEnd() {}

    CReleaseAction* m_pAction = nullptr;
};

// One damage entry gathered by the phase expressions.
struct SReleaseDamage {
    uint32_t m_dwTarget = 0;
    uint16_t m_wFlags = 0;
    uint8_t m_cHpPercent = 0;
    int32_t m_nAmount = 0;
};

class CReleaseAction {
public:
    enum : int32_t { KIND_SKILL = 1, KIND_EFFECT = 2, KIND_ITEM = 3 };
    enum : int32_t { PHASE_NONE = 0, PHASE_PREACT = 1, PHASE_LOADING = 2, PHASE_LAUNCH = 3, PHASE_END = 4 };
    static constexpr int32_t MAX_TARGETS = 50;

    explicit CReleaseAction(std::unique_ptr<IReleaseActionControl> control = nullptr);
    ~CReleaseAction();
    CReleaseAction(const CReleaseAction&) = delete;
    CReleaseAction& operator=(const CReleaseAction&) = delete;

    // False (nothing changed) for unusable parameters, a kind outside 1..3, id
    // 0, a skill the caster lacks or an item not in its bags.
    [[nodiscard]] bool Init(int32_t kind, int32_t id, const SReleaseParam* param, CGameCreature* caster,
                            const SReleaseTarget& target, bool execute);
    void Start();
    void Tick(uint32_t ms);
    bool Break(int32_t reason);
    void End(int32_t reason);
    void StartCooldown();
    // Casting-bar fraction; a phase whose time is 0 counts as complete (1).
    float GetProgress() const;
    // The server's pre-act playback: the pre-act's elapsed time becomes ms
    // (only in the pre-act) and "release_pre_playback" is raised.
    void PrePlayback(int32_t ms);
    void RewindPreAct(double fraction);
    // Removes the first target of that object id; false when none has it.
    bool RemoveTarget(int32_t creatureId);
    void SelectTargets();

    bool IsRunning() const { return m_nPhase >= PHASE_PREACT && m_nPhase <= PHASE_LAUNCH; }
    bool IsEnded() const { return m_nPhase == PHASE_END; }
    int32_t GetPhase() const { return m_nPhase; }
    bool IsStarted() const { return m_bStarted; }
    bool HasPreAct() const { return m_bHasPreAct; }
    bool HasLoading() const { return m_bHasLoading; }
    uint32_t GetElapsed() const { return m_dwElapsed; }
    uint32_t GetPreActTime() const { return m_dwPreActTime; }
    uint32_t GetLoadingTime() const { return m_dwLoadingTime; }
    uint32_t GetLoadingPeriod() const { return m_dwLoadingPeriod; }
    void SetLoadingTime(uint32_t ms) { m_dwLoadingTime = ms; }
    void SetLoadingPeriod(uint32_t ms) { m_dwLoadingPeriod = ms; }
    bool IsExecute() const { return m_bExecute; }
    void SetExecute(bool execute) { m_bExecute = execute; }
    const SReleaseParam* GetParam() const { return m_pReleaseParam; }
    CSkillInstance* GetSkill() const { return m_pSkill; }
    int32_t GetEndReason() const { return m_nEndReason; }
    int32_t GetTargetCount() const { return m_nTargetCount; }
    CGameCreature* GetTarget(int32_t index) const { return m_Targets[size_t(index)]; }
    bool IsHit() const { return m_bHit; }
    int32_t GetEndedTargetKind() const { return m_nEndedTargetKind; }
    int32_t GetEndedTargetId() const { return m_nEndedTargetId; }
    std::vector<SReleaseDamage>& GetDamages() { return m_Damages; }
    IReleaseActionControl* GetControl() const { return m_pControl.get(); }

    // The release being processed right now (none between steps).
    static CReleaseAction* GetExecuting();

    // Readers of the expression engine and the presentation.
    int32_t m_nKind = 0;
    int32_t m_nId = 0;
    CGameCreature* m_pCaster = nullptr;
    SReleaseTarget m_Target;
    CItemInstance* m_pItem = nullptr;
    // An effect release: its caster, the caster's responsible creature and parameters.
    int32_t m_nEffectCasterId = 0;
    int32_t m_nEffectCasterOwnerId = 0;
    int32_t m_nEffectParam[2] = {0, 0};
    // The creature holding an effect (debuff weakening).
    CGameCreature* m_pHolder = nullptr;

private:
    void BeginPreAct();
    void EndPreAct();
    void BeginLoading();
    void LoadingPulse();
    void EndLoading();
    void BeginLaunch();
    void Launch();
    void RaisePhase(const void* event, void (IReleaseActionControl::*call)());
    void RaiseHits();
    void RunBeforeLoading();
    void RemoveBeforeLoading();
    void RunPhaseExpression(int32_t type, CGameCreature* self, const SReleaseTarget& target, bool removal);
    void RunPhaseExpressions(int32_t tmpSelf, int32_t tmpTarget, int32_t self, int32_t target, bool* appliedSelf,
                             bool* appliedTarget);
    void RemoveTmpExpressions(int32_t tmpSelf, int32_t tmpTarget, bool appliedSelf, bool appliedTarget);
    void Hostility(bool loadingPulse);
    double GetExprMissRate();
    int32_t EvalInt(qv_base::QvExpr* expr, CGameCreature* self);

    std::array<CGameCreature*, MAX_TARGETS> m_Targets{};
    int32_t m_nTargetCount = 0;
    bool m_bHit = true;
    bool m_bHasPreAct = false;
    bool m_bHasLoading = false;
    bool m_bHasLaunch = false;
    uint32_t m_dwPreActTime = 1;
    uint32_t m_dwLoadingTime = 0;
    uint32_t m_dwLoadingPeriod = 0;
    bool m_bExecute = true;
    const SReleaseParam* m_pReleaseParam = nullptr;
    CSkillInstance* m_pSkill = nullptr;
    int32_t m_nPhase = PHASE_NONE;
    bool m_bStarted = false;
    uint32_t m_dwElapsed = 0;
    int32_t m_nEndReason = 0;
    bool m_bTmpSelfApplied = false;
    bool m_bTmpTargetApplied = false;
    std::unique_ptr<IReleaseActionControl> m_pControl;
    std::vector<SReleaseDamage> m_Damages;
    int32_t m_nEndedTargetKind = 0;
    int32_t m_nEndedTargetId = 0;
};

// Marks a release as the one being processed for the length of a scope (the
// container then refuses to remove its skill or effect); nested scopes restore
// the outer one.
class CReleaseExecutingScope {
public:
    explicit CReleaseExecutingScope(CReleaseAction* action);
    ~CReleaseExecutingScope();
    CReleaseExecutingScope(const CReleaseExecutingScope&) = delete;
    CReleaseExecutingScope& operator=(const CReleaseExecutingScope&) = delete;

private:
    CReleaseAction* m_pPrevious;
};

// Whether target suits a release of that Benefit (0 hostile, 1 friendly, 2 any but a few kinds).
bool CheckReleaseBenefit(CGameCreature* caster, CGameCreature* target, int32_t benefit);
// The target check of a use and of the launch; on failure error holds the
// language text of the failed check (or a condition's text).
bool CheckReleaseTarget(CGameCreature* caster, const SReleaseTarget& target, const SReleaseParam& param,
                        std::string* error, int32_t range, int32_t tolerance);
// The PK protection between caster and target: empty when it lets the release
// through, else the refusal text.
std::string CheckPkProtection(CGameCreature* caster, CGameCreature* target);
// [game] PkRed (default 121) and PkProtectLevel (default 0).
void SetReleasePkSettings(int32_t pkRed, int32_t pkProtectLevel);
// An expression's integer value with the creature as self; 0 without one or on failure.
int32_t EvalExprInt(qv_base::QvExpr* expr, CGameCreature* creature, CReleaseAction* release = nullptr);
