#pragma once
// The pet windows of the world layer. CUiPet is the combat pet's control bar
// "layWorld.frmPetCtrl": attack, return, a defensive/passive switch and five
// buttons of the pet's skills with cooldowns, auto-release marks and key
// labels; the pet system feeds it the carried pet's record (Update) and shows
// it while a combat pet is out. CUiCtrlPet is the call window
// "layWorld.frmPetCall" whose two buttons recall or release the pet through
// the player's pet skills (21 and 22), shown to school 4 only. Both sit just
// above the shortcut bars. Main thread only.
#include "qvui_event.h"
#include "ui_pet_bar.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv_base {
class QvEventListener;
}
class CGameCreature;
class CGameUser;
class CSkillInstance;
class CUiShortcut;
struct SPetRecord;

// Moves a frame (keeping its left edge) so that its bottom lies just above
// the shortcut bars: above grid line 15 when a bottom bar is on and the
// screen is narrower than 1024, else above the main bar.
void PlaceAboveShortcutBars(ui::QvUiWidget* frame, const CUiShortcut* bars);

class CUiPet final : public ui::IUiEventReceiver, public IUiGameWidget, public IUiPetBar {
    QV_OBJECT_DECLARE(CUiPet)
public:
    static constexpr int MAX_PET_SKILL_NUM = 5;
    static constexpr int32_t SYSTEM_FLAGS = 0x12;
    static constexpr int32_t SYSTEM_CHANNEL = 7;
    static constexpr uint32_t FLAG_HINT = 0x200;

    using UserLookup = std::function<CGameUser*()>;
    using TargetLookup = std::function<int32_t()>;

    CUiPet() = default;
    ~CUiPet() override;
    CUiPet(const CUiPet&) = delete;
    CUiPet& operator=(const CUiPet&) = delete;

    // Binds the bar's widgets, attaches and subscribes, hides the bar; false,
    // logged, when the layout lacks a widget.
    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    void Shutdown();
    bool IsShown() const;
    void Tick(int32_t elapsedMs);

    // The carried pet's record (null: none); see the pet system.
    void SetPet(const SPetRecord* record) override;
    // 1 defensive, 0 passive, other values nothing.
    void SetStateButtons(int32_t state);
    void SetPetMode(int32_t mode) override { SetStateButtons(mode); }
    void SetSkillAuto(int32_t skillId, bool on) override;
    void SetSkill(int index, CSkillInstance* skill);
    void UseSkill(int index);
    void Attack();
    void Return();
    void UpdateKeyTexts();
    CSkillInstance* GetSkill(int index) const { return m_aSlots[size_t(index)].pSkill; }
    bool IsAuto(int index) const { return m_aSlots[size_t(index)].bAuto; }
    bool HasRecord() const { return m_bHasRecord; }

    void SetUserLookup(UserLookup lookup) { m_fnUser = std::move(lookup); }
    void SetTargetLookup(TargetLookup lookup) { m_fnTarget = std::move(lookup); }

    void Event_PetShortcut(int32_t state, int32_t number);
    void Event_KeySettingChange();
    void Event_ConfigChange(const char* section);

private:
    struct SSlot {
        ui::QvUiWidget* pButton = nullptr;
        CSkillInstance* pSkill = nullptr;   // the pet's instance, owned by its skill container
        bool bAuto = false;
    };
    void OnAttack(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnReturn(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnState(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    int SlotOf(const ui::QvUiWidget* button) const;
    CGameUser* User() const;
    CGameCreature* CombatPet() const;
    CGameCreature* Target() const;
    void SetKeyText(ui::QvUiWidget* button, const char* command, bool show);

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pBtAttack = nullptr;
    ui::QvUiWidget* m_pBtReturn = nullptr;
    ui::QvUiWidget* m_pCkDefence = nullptr;
    ui::QvUiWidget* m_pCkPassive = nullptr;
    std::array<SSlot, MAX_PET_SKILL_NUM> m_aSlots{};
    // The record's behaviour byte and its skills' auto flags (ids, flags).
    bool m_bHasRecord = false;
    uint8_t m_byMode = 1;
    std::array<std::pair<int32_t, uint8_t>, MAX_PET_SKILL_NUM> m_aRecordSkills{};
    UserLookup m_fnUser;
    TargetLookup m_fnTarget;
    std::vector<qv_base::QvEventListener*> m_listListeners;
};

class CUiCtrlPet final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiCtrlPet)
public:
    static constexpr int32_t SKILL_RECALL = 21;
    static constexpr int32_t SKILL_RELEASE = 22;
    static constexpr int32_t PET_SCHOOL = 4;

    using UserLookup = std::function<CGameUser*()>;
    // Uses one of the player's skills (default: the skill client's operator).
    using SkillUser = std::function<void(int32_t skillId)>;

    CUiCtrlPet() = default;
    ~CUiCtrlPet() override;
    CUiCtrlPet(const CUiCtrlPet&) = delete;
    CUiCtrlPet& operator=(const CUiCtrlPet&) = delete;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    void Shutdown();
    bool IsShown() const;

    void SetUserLookup(UserLookup lookup) { m_fnUser = std::move(lookup); }
    void SetSkillUser(SkillUser user) { m_fnSkill = std::move(user); }

    void Event_SetUser(void* user);
    void Event_ConfigChange(const char* section);

private:
    void OnClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    CGameUser* User() const;

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pBtRecall = nullptr;
    ui::QvUiWidget* m_pBtRelease = nullptr;
    UserLookup m_fnUser;
    SkillUser m_fnSkill;
    std::vector<qv_base::QvEventListener*> m_listListeners;
};
