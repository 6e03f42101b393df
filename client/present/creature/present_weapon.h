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
#include "scene_object.h"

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

// A weapon is a scene object its owner holds: the owner, not the presentation
// scene, ticks, draws and deletes it, and its active flag says whether it is
// still shown.
class CPresentWeapon : public CSceneObject {
    QV_OBJECT_DECLARE(CPresentWeapon)

public:
    static constexpr int32_t KIND_PATH = TYPE_PATH_WEAPON;
    static constexpr int32_t KIND_NORMAL = TYPE_NORMAL_WEAPON;
    // GetState of a weapon.
    static constexpr int32_t STATE_DRAWN_IN = 0;
    static constexpr int32_t STATE_DRAWN_OUT = 1;

    CPresentWeapon() : CSceneObject(TYPE_SCENE_OBJECT) {}
    ~CPresentWeapon() override;

    // Makes the weapon's actor (a plain name only) for the owner. The context
    // is the hand bone of a held weapon (text); a path weapon ignores it.
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
              const void* context) override;
    bool Shutdown(int32_t flags) override;
    // False (logged) once the weapon is no longer shown; it does not place
    // itself: a held weapon hangs at its owner's bone, a path weapon follows
    // its path.
    bool Tick(uint32_t ms) override;
    // Draws with the owner's alpha while the practice flag is set.
    void Render(int32_t pass, uint32_t flags) override;

    int32_t GetWeaponKind() const { return GetType(); }
    int32_t GetState() const { return m_bDrawOut; }
    const std::string& GetModelName() const { return m_strActFile; }
    IPresentActor* GetGraph() const { return GetActor(); }
    CPresentCreature* GetOwner() const { return m_pPresentCre; }

    void SetDrawInLink(const char* bone) { m_strDrawInLink = bone != nullptr ? bone : ""; }
    virtual bool DrawOut() { return true; }
    virtual bool DrawIn() { return true; }
    bool SetPracticeFlag() {
        m_nPracticeFlag = 1;
        return true;
    }
    bool ClearPracticeFlag() {
        m_nPracticeFlag = 0;
        return true;
    }
    bool GetPracticeFlag() const { return m_nPracticeFlag != 0; }
    void SetAlpha(float alpha);

    // The owner's pose requests and notifications.
    virtual bool OnPlayPose(const char* pose, bool loop, float speed);
    virtual bool OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop);
    virtual bool OnStopPose(const char* pose) {
        (void)pose;
        return true;
    }
    // A pose beginning with "practice" hides the weapon until it gives way.
    virtual void OnOwnerPoseBegin(const char* pose);
    virtual void OnOwnerPoseFinished(const char* pose) { (void)pose; }
    virtual void OnOwnerPoseEvent(const char* pose, const char* poseEvent) {
        (void)pose;
        (void)poseEvent;
    }
    virtual void OnOwnerPoseChange(const char* oldPose, const char* newPose);

protected:
    explicit CPresentWeapon(int32_t type) : CSceneObject(type) {}

    std::string m_strActFile;
    CPresentCreature* m_pPresentCre = nullptr;
    int32_t m_bDrawOut = 0;
    std::string m_strDrawInLink;
    std::string m_strDrawOutLink;
    int32_t m_nPracticeFlag = 1;
};

class CNormalWeapon final : public CPresentWeapon {
    QV_OBJECT_DECLARE(CNormalWeapon)

public:
    CNormalWeapon() : CPresentWeapon(TYPE_NORMAL_WEAPON) {}
    ~CNormalWeapon() override;
    // Hangs the weapon at its hand bone (the context; empty: it stays where
    // the owner stands).
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
              const void* context) override;
    bool DrawOut() override;
    bool DrawIn() override;
    // "sit", "die" and "dead" poses draw the weapon in first; while the
    // owner rides, or for a pose the weapon lacks, it plays "wait".
    bool OnPlayPose(const char* pose, bool loop, float speed) override;
    bool OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) override;
    bool OnStopPose(const char* pose) override;

private:
    // The pose to play for the owner's pose; empty: none.
    std::string PoseFor(const char* pose);
    bool Hang(const std::string& bone, const char* message);
};

class CPathWeapon final : public CPresentWeapon {
    QV_OBJECT_DECLARE(CPathWeapon)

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

    CPathWeapon() : CPresentWeapon(TYPE_PATH_WEAPON) {}
    ~CPathWeapon() override;
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
              const void* context) override;
    // Pending hits of a flight are reported before the weapon goes.
    bool Shutdown(int32_t flags) override;
    bool Tick(uint32_t ms) override;
    void Render(int32_t pass, uint32_t flags) override;
    // Places the path on the owner and each weapon copy and effect on its
    // path bone, read from the path as it stands.
    bool _TickPosition() override;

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

    bool OnPlayPose(const char* pose, bool loop, float speed) override;
    bool OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) override;
    void OnOwnerPoseFinished(const char* pose) override;
    void OnOwnerPoseChange(const char* oldPose, const char* newPose) override;
    // Of the path and the weapon copies.
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    int32_t GetPathState() const { return m_nState; }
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
    // Places one follower at the path's bone, the bone's forward offset
    // stretched by the path scale; false when the path lacks the bone.
    bool FollowBone(IPresentActor* follower, const char* bone, const float placement[16]) const;
    void ReleasePath();
    bool MakeEffects(const std::vector<std::string>& effects, const std::vector<std::string>& links,
                     const char* mismatchText);
    bool FailPath();

    int32_t m_nState = 0;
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
