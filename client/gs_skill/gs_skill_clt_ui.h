#pragma once
// CUiSkill: the skill window "layWorld.frmSkill" and the listener that turns
// the player's inputs into skill uses. The trumps page shows the three worn
// trumps (equipment slots 0 to 2) as check buttons and, for the chosen one,
// its description, free talent points, five skills, five final skills and
// ten talents on icon buttons (click: use; drag: the skill's record to the
// drag slot; hover: the tooltip); the other-skills page shows two life skills
// with their proficiency and a forget button. The tick drives the casting
// bar from the user's running release, shades the buttons by cooldown while
// the window shows and keeps the ground cursor's in-range look. The listener
// part uses skills from shortcuts, "AttackTarget" and clicks while a
// targeting cursor is up, and turns the cursor over hostile creatures.
// A trump's level is its item level (level and upgrades, GetItemLevel): a
// skill or talent whose "ActiveLevel" it does not reach is locked. The skill
// client owns it. Without a desktop the window holds no widgets
// and only listens; a widget the layout lacks is logged with its path and
// the window works without it. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace qv_base {
struct QvEventListener;
}
namespace ui {
class IUiImage;
class QvUiCheckButton;
class QvUiDesktop;
class QvUiProgressBar;
class QvUiRichText;
class QvUiWidget;
}  // namespace ui
class CGameCreature;
class CGameUser;
class CGsSkillClt;
class CItemInstance;
class CSkillInstance;
struct CSkillClass;

class CUiSkill final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiSkill)

public:
    static constexpr int32_t WEAPON_BUTTONS = 3;
    static constexpr int32_t SKILL_BUTTONS = 5;
    static constexpr int32_t FINAL_BUTTONS = 5;
    static constexpr int32_t TALENT_BUTTONS = 10;
    static constexpr int32_t LIFE_ROWS = 2;
    // The widget flags the buttons take: the hint, and the hint with the two drag flags.
    static constexpr uint32_t FLAG_HINT = 0x200;
    static constexpr uint32_t FLAG_HINT_DRAG = 0x1600;
    static constexpr uint32_t FLAG_LIFE_ICON = 0x1400;
    static constexpr uint32_t POINTS_COLOR = 0xFF33EE33u;
    static constexpr uint32_t TALENT_LEVEL_COLOR = 0xEE111111u;
    // The light plate under a talent's dark level number, at the button's bottom right.
    static constexpr uint32_t TALENT_LEVEL_BOX = 0xDDE8E0C8u;
    static constexpr uint32_t LOCKED_TITLE_COLOR = 0xFF77AA00u;
    static constexpr uint32_t LOCKED_LINE_COLOR = 0xFFE01111u;
    // The skill whose use only raises the decompose cursor.
    static constexpr int32_t SKILL_DECOMPOSE = 18;
    // The byte offset of the skill id in the shortcut record "OnShortcut" carries
    // (two 16-bit words, slot and type, come first).
    static constexpr size_t SHORTCUT_ID_OFFSET = 4;

    // system borrowed (it owns the window); the class registry's factory
    // makes one without a system, which never finds a user.
    explicit CUiSkill(CGsSkillClt* system = nullptr);
    ~CUiSkill() override;
    CUiSkill(const CUiSkill&) = delete;
    CUiSkill& operator=(const CUiSkill&) = delete;

    // Binds the widgets on the running desktop, attaches the handlers,
    // subscribes the eleven events, joins the world layer's Escape set and
    // hides the frame on the trumps page with weapon button 1 checked.
    // Always true.
    [[nodiscard]] bool Init() override;
    // Both pages from the user's equipment and skills.
    void Refresh() override;
    // A hidden window is refreshed and shown; a shown one stays as it is.
    void Show() override;
    void Hide() override;
    bool IsVisible() const;
    // Every frame, from the skill client's tick.
    void Tick();
    // The button's cooldown value: 0 ready, 1 fully shaded.
    void UpdateCooldownMask(ui::QvUiWidget* button, CSkillInstance* skill, CItemInstance* trump);

    // The widgets (null when missing).
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }
    ui::QvUiWidget* GetTrumpsPage() const { return m_pTrumpsPage; }
    ui::QvUiWidget* GetOtherPage() const { return m_pOtherPage; }
    ui::QvUiCheckButton* GetWeaponButton(int32_t i) const { return m_apWeapon[size_t(i)]; }
    ui::QvUiWidget* GetSkillButton(int32_t i) const { return m_apSkill[size_t(i)]; }
    ui::QvUiWidget* GetFinalButton(int32_t i) const { return m_apFinal[size_t(i)]; }
    ui::QvUiWidget* GetTalentButton(int32_t i) const { return m_apTalent[size_t(i)]; }
    ui::QvUiWidget* GetDescription() const { return m_pDesc; }
    ui::QvUiWidget* GetPointsLabel() const { return m_pPoints; }
    ui::QvUiWidget* GetLifeIcon(int32_t i) const { return m_aLife[size_t(i)].icon; }
    ui::QvUiWidget* GetLifeName(int32_t i) const { return m_aLife[size_t(i)].name; }
    ui::QvUiProgressBar* GetLifeBar(int32_t i) const { return m_aLife[size_t(i)].bar; }
    ui::QvUiWidget* GetForgetButton(int32_t i) const { return m_aLife[size_t(i)].forget; }
    // The skill class row a skill, final-skill or talent button shows (null: empty).
    static const CSkillClass* RowOf(const ui::QvUiWidget* button);
    // The chosen trump: the item in the slot of the first checked weapon button.
    CItemInstance* ChosenTrump() const;
    // The proficiency a life skill of the level needs.
    static int32_t MaxProficiency(int32_t level);

    // Widget handlers.
    void OnPageClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnWeaponClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnWeaponHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFinalSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFinalSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTalentClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTalentDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTalentHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLifeSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLifeSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnForgetClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // OK in the forget question: "vuv_skill_remove" with the skill id the question kept.
    void OnForgetConfirm(int32_t skillId);

    // Event listeners.
    void Event_ToggleMagicWeapon(int32_t trigger);
    void Event_OnShortcut(int32_t kind, int32_t type, void* record, ui::QvUiWidget* button);
    void Event_Mouse(int32_t button, int32_t hitKind, void* data);
    void Event_MouseMoveOnCre(CGameCreature* creature);
    void Event_MouseMoveLeaveCre(CGameCreature* creature);
    void Event_SkillUseBegin(CGameCreature* creature, int32_t skillId, void* target);
    void Event_SkillUseEnd(CGameCreature* creature, int32_t skillId, int32_t reason, void* target);
    void Event_EquipmentChanged(CGameCreature* creature, int32_t a, int32_t b);
    void Event_EquipmentUnequiped(CGameCreature* creature, int32_t slot);
    void Event_AttackTarget(int32_t trigger);

private:
    struct SLifeRow {
        ui::QvUiWidget* icon = nullptr;
        ui::QvUiWidget* name = nullptr;
        ui::QvUiProgressBar* bar = nullptr;
        ui::QvUiWidget* forget = nullptr;
    };

    CGameUser* User() const;
    uint32_t Now() const;
    int32_t CursorType() const;
    void SetCursor(int32_t type, int32_t radius = 0);
    // The user's skill of a button's row (null for an empty button or a skill the user lacks).
    CSkillInstance* UsersSkillOf(const ui::QvUiWidget* button) const;
    void UseSkill(int32_t skillId);
    // The icon of a name through the desktop's factory, with the icon edges; null when it does not load.
    ui::IUiImage* LoadIcon(const std::string& name) const;
    void SetNormalImage(ui::QvUiWidget* button, ui::IUiImage* image);
    void EmptyButton(ui::QvUiWidget* button, bool talent);
    void FillButton(ui::QvUiWidget* button, const CSkillClass& row, const CItemInstance& trump, bool talent);
    void RefreshLifeSkills();
    // The two-line hint of a skill or talent the trump's level does not reach.
    void SetLockedHint(ui::QvUiWidget* button, const CSkillClass& row, const CItemInstance& trump);
    // The row of a life-skill widget among the icons or the forget buttons; -1 none.
    int32_t LifeRowOf(const ui::QvUiWidget* widget, bool forget) const;
    CSkillInstance* LifeSkillOf(int32_t row) const;
    // Cooldown shades of the tick (only while the window shows).
    void ShadeButtons(CGameUser& user);
    void UpdateGroundCursor(CGameUser& user);
    // The trump of a skill; null logs the assertion once per skill id.
    CItemInstance* TrumpOf(CGameUser& user, int32_t skillId);
    void ShowPage(bool trumps);
    void BindWidgets(ui::QvUiDesktop& desktop);
    void AttachHandlers();
    void DetachHandlers();
    void ReleaseWidgets();

    CGsSkillClt* m_pSystem;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiWidget* m_pTrumpsPage = nullptr;
    ui::QvUiWidget* m_pOtherPage = nullptr;
    ui::QvUiCheckButton* m_pBtnSkills = nullptr;
    ui::QvUiCheckButton* m_pBtnOtherSkills = nullptr;
    std::array<ui::QvUiCheckButton*, WEAPON_BUTTONS> m_apWeapon{};
    std::array<ui::QvUiWidget*, SKILL_BUTTONS> m_apSkill{};
    std::array<ui::QvUiWidget*, FINAL_BUTTONS> m_apFinal{};
    std::array<ui::QvUiWidget*, TALENT_BUTTONS> m_apTalent{};
    ui::QvUiWidget* m_pDesc = nullptr;
    ui::QvUiWidget* m_pPoints = nullptr;
    std::array<SLifeRow, LIFE_ROWS> m_aLife{};
    // "ky_007" cut to the buttons' ground; one reference, null when it does not load.
    ui::IUiImage* m_pButtonBack = nullptr;
    std::vector<qv_base::QvEventListener*> m_listeners;
    bool m_bBound = false;
    bool m_bEscapeJoined = false;
    // The user's item-use permission was lowered by a skill use that has not ended.
    bool m_bItemUseLowered = false;
    // Held only by the window: a question it asked that is answered after
    // the window went finds its token expired and does nothing.
    std::shared_ptr<int> m_pAliveToken = std::make_shared<int>(0);
    // Skill ids whose missing trump was logged (once each, not every frame).
    std::unordered_set<int32_t> m_NoTrumpLogged;
};
