#pragma once
// CPracticeAction: an item practice. The creature loops "practice" while the
// practised item's model is shown around it in its party's arrangement (on a
// practice path effect or on its own bones), and "eff_levelup" flashes on the
// shown models whenever the practice level rises.
#include "present_action.h"
#include "present_actor.h"

#include <memory>
#include <string>

class CItemClass;

class CPracticeAction final : public CPresentAction {
public:
    CPracticeAction() : CPresentAction(ACT_Practice) {}
    ~CPracticeAction() override;
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool Render(uint32_t value, int32_t pass) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(2); }
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    bool _CheckItemLevel();
    IPresentActor* GetPath() const { return m_pPath.get(); }
    IPresentActor* GetGraph(int32_t i) const { return m_apGraph[i].get(); }
    IPresentActor* GetLevelUp(int32_t i) const { return m_apLevelUp[i].get(); }

private:
    // Made, built and hung under parent at the bone; null (logged) on failure.
    std::unique_ptr<IPresentActor> Hang(const std::string& name, IPresentActor* parent, const char* bone,
                                        const char* missingText);
    bool StartPractice();

    CActionPractice* m_pPractice = nullptr;
    const CItemClass* m_pItemClass = nullptr;
    int32_t m_nLevel = 0;
    std::string m_strEffect;
    std::unique_ptr<IPresentActor> m_apGraph[3];
    std::unique_ptr<IPresentActor> m_apEffect[3];
    std::unique_ptr<IPresentActor> m_apLevelUp[3];
    std::unique_ptr<IPresentActor> m_pPath;
};
