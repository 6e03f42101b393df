#pragma once
// The pet system's three windows, made and owned by CGameSystemPetClt:
// CUiPetView, the storage window at a keeper NPC ("layWorld.frPetui": the
// carried pet and the stored ones, store, carry and free); CUiSmallPetView,
// the non-combat pet ("layWorld.frmSmallPet": enjoyment, experience, points,
// effects, renames left); CUiCombatPetView, the combat pet
// ("layWorld.frmAllPet" with its skill frame "layWorld.frmSkillPet"). Each
// finds its widgets on the client's desktop; without one (headless) it keeps
// its state and draws nothing. Main thread only.
#include "ui_game_widget.h"

#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CEffectInstance;
class CGameNpc;
class CGameSystemPetClt;
class CSkillInstance;
struct SPetRecord;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiDesktop;
class QvUiInputBox;
class QvUiWidget;
class IUiImage;
}  // namespace ui

// The widgets a window found, released together.
class CPetWidgets {
public:
    CPetWidgets() = default;
    CPetWidgets(const CPetWidgets&) = delete;
    CPetWidgets& operator=(const CPetWidgets&) = delete;
    ~CPetWidgets() { ReleaseAll(); }
    // The widget at the path (one reference kept), or null: logged under the
    // window's name when the layout lacks it.
    ui::QvUiWidget* Find(ui::QvUiDesktop* desktop, const std::string& path, const char* window);
    void ReleaseAll();

private:
    std::vector<ui::QvUiWidget*> m_vecHeld;
};

class CUiPetView final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiPetView)

public:
    static constexpr int32_t ROWS = 4;   // the carried row, then storage rows 1 to 3
    enum EAction : int32_t { ACTION_NONE = 0, ACTION_STORE = 1, ACTION_CARRY = 2 };

    CUiPetView();
    CUiPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop);
    ~CUiPetView() override;

    // Finds and binds the widgets, clears the ids and hides the frame; true.
    bool Init() override;
    // Shows again when the frame is visible.
    void Refresh() override;
    // Fills the rows, then shows the frame.
    void Show() override;
    void Hide() override;
    bool IsFrameVisible() const;
    // Refresh that keeps the selected row (a record changed in place).
    void RefreshKeepingSelection() { Refresh(); }
    void ReleaseWidgets();

    // Row clicks: 1 the carried row, 2 to 4 the storage rows; nothing for a row without a pet.
    void SelectRow(int32_t row);
    // The action button: store or carry the selection, then no row is selected.
    void DoAction();
    // The free button: a question box naming the selected pet.
    void AskFree();

    int32_t GetCarriedId() const { return m_nCarriedId; }
    int32_t GetStorageId(int32_t index) const { return m_anStorageIds[size_t(index)]; }
    int32_t GetSelectedId() const { return m_nSelectedId; }
    int32_t GetAction() const { return m_nAction; }
    int32_t GetRow() const { return m_nRow; }
    // Row 1 to 4 highlighted.
    bool IsHighlighted(int32_t row) const { return m_abHighlight[size_t(row - 1)]; }

private:
    struct SRowWidgets {
        ui::QvUiWidget* pRow = nullptr;
        ui::QvUiWidget* pName = nullptr;
        ui::QvUiWidget* pLevel = nullptr;
        ui::QvUiWidget* pHp = nullptr;
        ui::QvUiWidget* pMp = nullptr;
    };
    void Fill();
    void FillRow(int32_t row, const SPetRecord& record);
    void ApplySelection();
    void ClearHighlights();
    void Highlight(int32_t row);
    void OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnActionClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFreeClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCloseClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CGameSystemPetClt* m_pSystem = nullptr;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CPetWidgets m_Widgets;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pPortrait = nullptr;
    ui::QvUiWidget* m_pPlayerName = nullptr;
    ui::QvUiWidget* m_pAction = nullptr;
    ui::QvUiWidget* m_pClose = nullptr;
    ui::QvUiWidget* m_pFree = nullptr;
    std::array<SRowWidgets, ROWS> m_aRows{};
    ui::IUiImage* m_pHighlight = nullptr;
    int32_t m_nCarriedId = 0;
    std::array<int32_t, 3> m_anStorageIds{};
    int32_t m_nSelectedId = 0;
    int32_t m_nAction = ACTION_NONE;
    int32_t m_nRow = 0;
    std::array<bool, ROWS> m_abHighlight{};
};

class CUiSmallPetView final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiSmallPetView)

public:
    static constexpr int32_t EFFECT_BUTTONS = 10;
    static constexpr int32_t RENAMES = 3;

    CUiSmallPetView();
    CUiSmallPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop);
    ~CUiSmallPetView() override;

    bool Init() override;
    void Refresh() override;
    void Show() override;
    // Releases the effect instances, then hides the frame.
    void Hide() override;
    bool IsFrameVisible() const;
    void ReleaseWidgets();

    // The rename box of the small pet (a name of at most 10 characters).
    void OpenRenameBox();
    // Its OK: a valid name is sent and taken locally; another posts "msg_pet_rename_error".
    bool Rename(const std::string& name);
    void CloseRenameBox();
    ui::QvUiInputBox* GetRenameBox() const { return m_pRenameBox; }

    // The effect id on button index (0 to 9).
    int32_t GetEffectId(int32_t index) const { return m_aEffects[size_t(index)].nId; }

private:
    struct SEffectButton {
        ui::QvUiWidget* pButton = nullptr;
        CEffectInstance* pEffect = nullptr;   // owned
        int32_t nId = 0;
    };
    void Fill(CGameNpc* pet);
    void SetEffect(int32_t index, int32_t effectId, CGameNpc* pet);
    void ReleaseEffects();
    void OnEffectHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnAddPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRenameClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRenameOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRenameClosed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRecalled(void* pet);

    CGameSystemPetClt* m_pSystem = nullptr;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CPetWidgets m_Widgets;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pName = nullptr;
    ui::QvUiWidget* m_pLevel = nullptr;
    ui::QvUiWidget* m_pHappy = nullptr;
    ui::QvUiWidget* m_pExp = nullptr;
    ui::QvUiWidget* m_pRemain = nullptr;
    std::array<ui::QvUiWidget*, 4> m_apPoints{};
    std::array<ui::QvUiWidget*, 4> m_apAddPoint{};
    ui::QvUiWidget* m_pSkills = nullptr;
    ui::QvUiWidget* m_pRename = nullptr;
    ui::QvUiWidget* m_pRenamesLeft = nullptr;
    std::array<SEffectButton, EFFECT_BUTTONS> m_aEffects{};
    ui::QvUiInputBox* m_pRenameBox = nullptr;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};

class CUiCombatPetView final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiCombatPetView)

public:
    static constexpr int32_t SKILL_BUTTONS = 5;

    CUiCombatPetView();
    CUiCombatPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop);
    ~CUiCombatPetView() override;

    bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    bool IsFrameVisible() const;
    void ReleaseWidgets();
    // The skill frame: hidden when visible, else shown.
    void ToggleSkills();

    // The skill on a passive (btnPet) or active (btnSkillPet) button, index 0 to 4.
    CSkillInstance* GetSkill(bool passive, int32_t index) const {
        return (passive ? m_apPassive : m_apActive)[size_t(index)];
    }

private:
    void Fill(CGameNpc* pet);
    void FillSkills(CGameNpc* pet);
    void SetSkill(bool passive, int32_t index, CSkillInstance* skill);
    void OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnToggleSkills(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRecalled(void* pet);

    CGameSystemPetClt* m_pSystem = nullptr;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    CPetWidgets m_Widgets;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pName = nullptr;
    ui::QvUiWidget* m_pExp = nullptr;
    ui::QvUiWidget* m_pHp = nullptr;
    ui::QvUiWidget* m_pEnjoy = nullptr;
    ui::QvUiWidget* m_pClose = nullptr;
    ui::QvUiWidget* m_pToggle = nullptr;
    std::array<ui::QvUiWidget*, 4> m_apAttrs{};
    ui::QvUiWidget* m_pDamage = nullptr;
    ui::QvUiWidget* m_pArmour = nullptr;
    ui::QvUiWidget* m_pSkillFrame = nullptr;
    ui::QvUiWidget* m_pSkillBox = nullptr;
    std::array<ui::QvUiWidget*, SKILL_BUTTONS> m_apPassiveButtons{};
    std::array<ui::QvUiWidget*, SKILL_BUTTONS> m_apActiveButtons{};
    std::array<CSkillInstance*, SKILL_BUTTONS> m_apPassive{};
    std::array<CSkillInstance*, SKILL_BUTTONS> m_apActive{};
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};
