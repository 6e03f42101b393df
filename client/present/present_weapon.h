#pragma once
// Presented weapons: the weapon models a presentation creature shows. A held
// weapon (CNormalWeapon) hangs at a bone of its owner's model, drawn out at
// its link bone or carried (drawn in) at its carry bone; a path weapon
// (CPathWeapon) flies along paths and is never carried. The owner ticks and
// draws them, tells them its poses and deletes them once they are no longer
// alive. Main thread only.
#include "present_actor.h"

#include <cstdint>
#include <memory>
#include <string>

class CPresent;
class CPresentCreature;
class CPresentScene;

// Hands of a creature; PART_TOTAL means both.
constexpr int32_t weapon_equip_main_hand = 0;
constexpr int32_t weapon_equip_second_hand = 1;
constexpr int32_t weapon_equip_part_total = 2;

class CPresentWeapon {
public:
    static constexpr int32_t KIND_PATH = 5;
    static constexpr int32_t KIND_NORMAL = 6;
    // State of a held weapon.
    static constexpr int32_t STATE_DRAWN_IN = 0;
    static constexpr int32_t STATE_DRAWN_OUT = 1;

    explicit CPresentWeapon(int32_t kind) : m_nWeaponKind(kind) {}
    virtual ~CPresentWeapon();
    CPresentWeapon(const CPresentWeapon&) = delete;
    CPresentWeapon& operator=(const CPresentWeapon&) = delete;

    // Makes the weapon's actor and hangs it at the owner's link bone (none:
    // it stays where the owner stands). False when the actor cannot be made.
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
    virtual void DrawOut();
    virtual void DrawIn();
    void SetPracticeFlag() { m_bPractice = true; }
    void ClearPracticeFlag() { m_bPractice = false; }
    bool GetPracticeFlag() const { return m_bPractice; }

    void SetAlpha(float alpha);
    // False once the weapon is no longer alive.
    virtual bool Render(uint32_t value, int32_t pass);

    // The owner's pose requests and notifications.
    virtual void OnPlayPose(const char* pose, bool loop, float speed);
    virtual void OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop);
    virtual void OnStopPose(const char* pose);
    virtual void OnOwnerPoseBegin(const char* pose) { (void)pose; }
    virtual void OnOwnerPoseFinished(const char* pose) { (void)pose; }
    virtual void OnOwnerPoseEvent(const char* pose, const char* poseEvent) {
        (void)pose;
        (void)poseEvent;
    }
    virtual void OnOwnerPoseChange(const char* oldPose, const char* newPose) {
        (void)oldPose;
        (void)newPose;
    }

protected:
    void Hang(const std::string& bone);

    int32_t m_nWeaponKind;
    int32_t m_nState = STATE_DRAWN_OUT;
    bool m_bAlive = false;
    bool m_bPractice = false;
    CPresentCreature* m_pOwner = nullptr;
    std::unique_ptr<IPresentActor> m_pGraph;
    std::string m_strModel;
    std::string m_strLink;
    std::string m_strDrawInLink;
};

class CNormalWeapon final : public CPresentWeapon {
public:
    CNormalWeapon() : CPresentWeapon(KIND_NORMAL) {}
};

class CPathWeapon final : public CPresentWeapon {
public:
    CPathWeapon() : CPresentWeapon(KIND_PATH) {}
    // A path weapon is never carried.
    void DrawIn() override {}
};
