#pragma once
// Presented weapons: the weapon models a presentation creature shows. A held
// weapon (CNormalWeapon) hangs at a bone of its owner's model, drawn out at
// its link bone or carried (drawn in) at its carry bone, and mirrors its
// owner's poses. A path weapon (CPathWeapon) is one to three copies of the
// weapon flying along animated paths (actor instances of their own) that the
// release presentations switch: wait, casting, start, flight to the target,
// channelling, end; a flight reports its hits exactly once and may leave an
// area effect. The owner ticks and draws them, tells them its poses and
// deletes them once they are no longer alive. Main thread only.
#include "object_action.h"
#include "present_actor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPresent;
class CPresentCreature;
class CPresentScene;
struct SReleaseParam;

// Hands of a creature; PART_TOTAL means both.
constexpr int32_t weapon_equip_main_hand = 0;
constexpr int32_t weapon_equip_second_hand = 1;
constexpr int32_t weapon_equip_part_total = 2;

class CPresentWeapon : public QV_PoseNotify {
public:
    static constexpr int32_t KIND_PATH = 5;
    static constexpr int32_t KIND_NORMAL = 6;
    // State of a held weapon.
    static constexpr int32_t STATE_DRAWN_IN = 0;
    static constexpr int32_t STATE_DRAWN_OUT = 1;

    explicit CPresentWeapon(int32_t kind) : m_nWeaponKind(kind) {}
    ~CPresentWeapon() override;
    CPresentWeapon(const CPresentWeapon&) = delete;
    CPresentWeapon& operator=(const CPresentWeapon&) = delete;

    // Makes the weapon's actor (a plain name only) and hangs it at the
    // owner's link bone (none: it stays where the owner stands). False when
    // the actor cannot be made.
    virtual bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
                      const char* link);
    virtual void Shutdown(int32_t flags);
    // False once the weapon is no longer alive.
    virtual bool Tick(int32_t ms);
    bool IsAlive() const { return m_bAlive; }
    int32_t GetWeaponKind() const { return m_nWeaponKind; }
    int32_t GetState() const { return m_nState; }
    const std::string& GetModelName() const { return m_strModel; }
    IPresentActor* GetGraph() const { return m_pGraph.get(); }

    void SetDrawInLink(const char* bone) { m_strDrawInLink = bone != nullptr ? bone : ""; }
    virtual void DrawOut() {}
    virtual void DrawIn() {}
    void SetPracticeFlag() { m_bPractice = true; }
    void ClearPracticeFlag() { m_bPractice = false; }
    bool GetPracticeFlag() const { return m_bPractice; }

    void SetAlpha(float alpha);
    // Draws only while the practice flag is set; false once no longer alive.
    virtual bool Render(uint32_t value, int32_t pass);

    // The owner's pose requests and notifications.
    virtual void OnPlayPose(const char* pose, bool loop, float speed);
    virtual void OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop);
    virtual void OnStopPose(const char* pose) { (void)pose; }
    // A pose beginning with "practice" hides the weapon until it gives way.
    virtual void OnOwnerPoseBegin(const char* pose);
    virtual void OnOwnerPoseFinished(const char* pose) { (void)pose; }
    virtual void OnOwnerPoseEvent(const char* pose, const char* poseEvent) {
        (void)pose;
        (void)poseEvent;
    }
    virtual void OnOwnerPoseChange(const char* oldPose, const char* newPose);

protected:
    // Creates and builds an instance of a plain name; null when there is none.
    std::unique_ptr<IPresentActor> MakeInstance(const char* name) const;

    int32_t m_nWeaponKind;
    int32_t m_nState = STATE_DRAWN_OUT;
    bool m_bAlive = false;
    bool m_bPractice = true;
    CPresent* m_pPresent = nullptr;
    CPresentScene* m_pScene = nullptr;
    CPresentCreature* m_pOwner = nullptr;
    uint32_t m_dwCreatureId = 0;
    std::unique_ptr<IPresentActor> m_pGraph;
    std::string m_strModel;
    std::string m_strLink;
    std::string m_strDrawInLink;
};

class CNormalWeapon final : public CPresentWeapon {
public:
    CNormalWeapon() : CPresentWeapon(KIND_NORMAL) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
              const char* link) override;
    void DrawOut() override;
    void DrawIn() override;
    // "sit", "die" and "dead" poses draw the weapon in first; while the
    // owner rides, or for a pose the weapon lacks, it plays "wait".
    void OnPlayPose(const char* pose, bool loop, float speed) override;
    void OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) override;
    void OnStopPose(const char* pose) override;

private:
    // The pose to play for the owner's pose; empty: none.
    std::string PoseFor(const char* pose);
    void Hang(const std::string& bone, const char* message);
};

class CPathWeapon final : public CPresentWeapon {
public:
    // Path kinds (m_nState of a path weapon).
    static constexpr int32_t PATH_WAIT = 1;
    static constexpr int32_t PATH_PRE_START = 2;
    static constexpr int32_t PATH_PRE = 3;
    static constexpr int32_t PATH_START = 4;
    static constexpr int32_t PATH_FLY = 5;
    static constexpr int32_t PATH_LEAD = 6;
    static constexpr int32_t PATH_END = 7;
    static constexpr float PATH_UNIT = 200.0f;
    static constexpr int32_t MAX_EFFECTS = 4;

    CPathWeapon() : CPresentWeapon(KIND_PATH) {}
    ~CPathWeapon() override;
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
              const char* link) override;
    // Pending hits of a flight are reported before the weapon goes.
    void Shutdown(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool Render(uint32_t value, int32_t pass) override;

    // Switches the path; false (the weapon then ends) when the path cannot be
    // shown. Some requests are ignored (true): a wait while waiting, a
    // casting start outside the wait, a casting loop outside wait and start.
    bool SetPath(int32_t kind, const SReleaseParam* param, const float* target, bool scale,
                 const std::vector<SActionResult>* results);
    bool SetState(int32_t kind);
    // Aims at a point with distance scaling (a lead's link check).
    bool AimAt(const float target[3]) { return _SetTargetPoint(target, true); }
    // Reports the hits of a flight (once).
    bool _OnPose();

    void OnPlayPose(const char* pose, bool loop, float speed) override;
    void OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) override;
    void OnOwnerPoseFinished(const char* pose) override;
    void OnOwnerPoseChange(const char* oldPose, const char* newPose) override;
    // Of the path and the weapon copies.
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    int32_t GetPathState() const { return m_nPathState; }
    int32_t GetMode() const { return m_nMode; }
    float GetPathScale() const { return m_fPathScale; }
    const float* GetTargetPos() const { return m_vTargetPos; }
    IPresentActor* GetPath() const { return m_pPath.get(); }
    IPresentActor* GetCopy(int32_t i) const { return i == 0 ? m_pGraph2.get() : m_pGraph3.get(); }
    IPresentActor* GetEffect(int32_t i) const { return m_aEffect[i].pGraph.get(); }
    bool IsHitDone() const { return m_bHitDone != 0; }
    size_t GetResultCount() const { return m_listResult.size(); }

private:
    struct SPathWeaponEffect {
        std::unique_ptr<IPresentActor> pGraph;
        std::string strLink;
    };
    bool _SetTargetPoint(const float target[3], bool scale);
    bool _TickPosition();
    void ReleasePath();
    bool MakeEffects(const std::vector<std::string>& effects, const std::vector<std::string>& links,
                     const char* mismatchText);
    bool FailPath();

    int32_t m_nPathState = 0;
    std::unique_ptr<IPresentActor> m_pPath;
    std::unique_ptr<IPresentActor> m_pGraph2;
    std::unique_ptr<IPresentActor> m_pGraph3;
    SPathWeaponEffect m_aEffect[MAX_EFFECTS];
    int32_t m_nMode = 0;
    float m_fPathScale = 1.0f;
    const SReleaseParam* m_pReleaseParam = nullptr;
    std::vector<SActionResult> m_listResult;
    float m_vTargetPos[3] = {0, 0, 0};
    int32_t m_bHitDone = 1;
};
