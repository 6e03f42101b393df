// The skill window's life cycle, its pages and the tick; the widget handlers
// and the input listeners are in gs_skill_clt_ui_input.cpp.
#include "gs_skill_clt_ui.h"

#include "client_world_layer.h"
#include "game_creature.h"
#include "game_cursor.h"
#include "game_formula.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"
#include "ui_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QV_EVENT_MAP_NONE(CUiSkill)
QV_OBJECT_IMPLEMENT(CUiSkill, IUiGameWidget, 0);

namespace {

constexpr const char* PATH_FRAME = "layWorld.frmSkill";
constexpr const char* PATH_TRUMPS = "layWorld.frmSkill.frmTrumps";
constexpr const char* PATH_OTHER = "layWorld.frmSkill.frmOtherSkills";
constexpr const char* PATH_BTN_SKILLS = "layWorld.frmSkill.btnSkills";
constexpr const char* PATH_BTN_OTHER = "layWorld.frmSkill.btnOtherSkills";
constexpr const char* BUTTON_BACK_IMAGE = "ky_007";
// The corners give a square of 39 by 39: 213 - 174 across and 181 - 142 down.
constexpr ui::SUiRect BUTTON_BACK_SOURCE{174, 142, 213, 181};
// The icon edges every button's picture takes (left, top, right, bottom).
constexpr ui::SUiRect ICON_EDGES{2, 2, -2, -2};

qv_base::QvLog* SkillWindowLog() { return qv_base::GetLogger(); }

// Clearing the pointer makes a second call harmless, so ReleaseWidgets can run on widgets that
// were never found or are already dropped.
template <class T>
void DropRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// A widget of the layout with one reference; null (its path logged) when it
// is absent or of another kind.
template <class T>
T* FindSkillWidget(ui::QvUiDesktop& desktop, const std::string& path) {
    ui::QvUiWidget* widget = nullptr;
    if (desktop.FindWidget(path.c_str(), &widget) && widget != nullptr) {
        if (T* typed = dynamic_cast<T*>(widget)) return typed;
        // The lookup handed over a reference. A widget of the wrong kind is not returned, so the
        // reference has to be given back here or it would leak.
        widget->Release();
    }
    if (qv_base::QvLog* log = SkillWindowLog()) log->Error("skill window: the layout has no widget [%s] of its kind\n", path.c_str());
    return nullptr;
}

// A null widget is skipped here and in SetButtonChecked, so a layout that lacks a page or a button
// still leaves the rest of the window working.
void SetWidgetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) widget->Show();
    else widget->HideNow();
}

void SetButtonChecked(ui::QvUiCheckButton* button, bool checked) {
    if (button != nullptr) button->SetChecked(checked);
}

}  // namespace

CUiSkill::CUiSkill(CGsSkillClt* system) : m_pSystem(system) {}

// The listeners call into this object, so they must leave the broadcast before it is gone.
// ReleaseWidgets does the same for the handlers attached to widgets.
CUiSkill::~CUiSkill() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_listeners) broadcast->RemoveListener(listener);
    }
    m_listeners.clear();
    ReleaseWidgets();
}

// The accessors from here to SetCursor work without a system: the user is null, the tick is 0, the
// cursor type is 1 and setting a cursor does nothing.
CGameUser* CUiSkill::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

uint32_t CUiSkill::Now() const { return m_pSystem != nullptr ? m_pSystem->GetHost().NowTick() : 0; }

int32_t CUiSkill::CursorType() const { return m_pSystem != nullptr ? m_pSystem->GetHost().GetCursorType() : 1; }

void CUiSkill::SetCursor(int32_t type, int32_t radius) {
    if (m_pSystem != nullptr) m_pSystem->GetHost().SetCursor(type, radius);
}

// FillButton stores the address of the table row in the widget's first parameter and EmptyButton
// stores 0, which reads back as null. The row is only borrowed, so it must stay alive until the
// button is emptied or filled again.
const CSkillClass* CUiSkill::RowOf(const ui::QvUiWidget* button) {
    return button != nullptr ? reinterpret_cast<const CSkillClass*>(button->GetParam1()) : nullptr;
}

// Levels up to 4 have fixed values and the formula takes over from 5: level 5 gives 1500 and level
// 10 gives 2000. Zero and negative levels count as level 1. The result is never 0, which
// RefreshLifeSkills needs because it divides by it.
int32_t CUiSkill::MaxProficiency(int32_t level) {
    if (level <= 1) return 300;
    if (level == 2) return 500;
    if (level == 3) return 750;
    if (level == 4) return 1200;
    return (level + 10) * 100;
}

// ---- life cycle ----

void CUiSkill::BindWidgets(ui::QvUiDesktop& desktop) {
    // Each pointer found here holds one reference until ReleaseWidgets drops it. One that is not
    // found stays null, which is why later code tests widgets before using them.
    m_pFrame = FindSkillWidget<ui::QvUiWidget>(desktop, PATH_FRAME);
    m_pTrumpsPage = FindSkillWidget<ui::QvUiWidget>(desktop, PATH_TRUMPS);
    m_pOtherPage = FindSkillWidget<ui::QvUiWidget>(desktop, PATH_OTHER);
    m_pBtnSkills = FindSkillWidget<ui::QvUiCheckButton>(desktop, PATH_BTN_SKILLS);
    m_pBtnOtherSkills = FindSkillWidget<ui::QvUiCheckButton>(desktop, PATH_BTN_OTHER);
    const std::string trumps = std::string(PATH_TRUMPS) + ".";
    // Layout names count from 1 and the array from 0, so btnWeapon1 is m_apWeapon[0]. The array
    // index is also the equipment slot that Refresh and ChosenTrump read.
    for (int32_t i = 0; i < WEAPON_BUTTONS; ++i)
        m_apWeapon[size_t(i)] = FindSkillWidget<ui::QvUiCheckButton>(desktop, trumps + "btnWeapon" + std::to_string(i + 1));
    for (int32_t i = 0; i < SKILL_BUTTONS; ++i)
        m_apSkill[size_t(i)] = FindSkillWidget<ui::QvUiButton>(desktop, trumps + "labSkills.btnSkill" + std::to_string(i + 1));
    for (int32_t i = 0; i < FINAL_BUTTONS; ++i)
        m_apFinal[size_t(i)] = FindSkillWidget<ui::QvUiButton>(desktop, trumps + "lbFinalSkill.btnSkillTill" + std::to_string(i + 1));
    for (int32_t i = 0; i < TALENT_BUTTONS; ++i) {
        // The first talent button's name has no number.
        const std::string name = i == 0 ? "btnTalent" : "btnTalent" + std::to_string(i + 1);
        m_apTalent[size_t(i)] = FindSkillWidget<ui::QvUiButton>(desktop, trumps + "lbItemTalent." + name);
    }
    m_pDesc = FindSkillWidget<ui::QvUiWidget>(desktop, trumps + "edtDesc");
    m_pPoints = FindSkillWidget<ui::QvUiWidget>(desktop, trumps + "lbLastPoint");
    const std::string other = std::string(PATH_OTHER) + ".";
    for (int32_t i = 0; i < LIFE_ROWS; ++i) {
        const std::string n = std::to_string(i + 1);
        SLifeRow& row = m_aLife[size_t(i)];
        row.icon = FindSkillWidget<ui::QvUiButton>(desktop, other + "lbOtherSkillIcon" + n);
        row.name = FindSkillWidget<ui::QvUiWidget>(desktop, other + "lbOtherSkillName" + n);
        row.bar = FindSkillWidget<ui::QvUiProgressBar>(desktop, other + "prgOtherSkill" + n);
        row.forget = FindSkillWidget<ui::QvUiWidget>(desktop, other + "btLifeSkillForget" + n);
    }
}

// Attaches the handlers through one helper that takes the event as a pointer to member and skips
// null widgets. DetachHandlers clears only the click, hint and drag-begin events, so a handler on
// another event, or on a widget not listed there, needs a matching entry.
void CUiSkill::AttachHandlers() {
    using C = CUiSkill;
    const auto attach = [this](ui::QvUiWidget* widget, ui::QvUiEvent ui::QvUiWidget::*event,
                               void (C::*handler)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
        if (widget != nullptr) (widget->*event).Attach(ui::UiDelegate(this, handler));
    };
    using W = ui::QvUiWidget;
    attach(m_pBtnSkills, &W::EventLClick, &C::OnPageClick);
    attach(m_pBtnOtherSkills, &W::EventLClick, &C::OnPageClick);
    for (ui::QvUiCheckButton* button : m_apWeapon) {
        attach(button, &W::EventLClick, &C::OnWeaponClick);
        attach(button, &W::EventHint, &C::OnWeaponHint);
    }
    for (ui::QvUiWidget* button : m_apSkill) {
        attach(button, &W::EventLClick, &C::OnSkillClick);
        attach(button, &W::EventDragBegin, &C::OnSkillDragBegin);
        attach(button, &W::EventHint, &C::OnSkillHint);
    }
    for (ui::QvUiWidget* button : m_apFinal) {
        attach(button, &W::EventLClick, &C::OnFinalSkillClick);
        attach(button, &W::EventDragBegin, &C::OnFinalSkillDragBegin);
        attach(button, &W::EventHint, &C::OnSkillHint);
    }
    for (ui::QvUiWidget* button : m_apTalent) {
        attach(button, &W::EventLClick, &C::OnTalentClick);
        attach(button, &W::EventDragBegin, &C::OnTalentDragBegin);
        attach(button, &W::EventHint, &C::OnTalentHint);
    }
    for (const SLifeRow& row : m_aLife) {
        attach(row.icon, &W::EventLClick, &C::OnLifeSkillClick);
        attach(row.icon, &W::EventDragBegin, &C::OnLifeSkillDragBegin);
        attach(row.forget, &W::EventLClick, &C::OnForgetClick);
    }
}

void CUiSkill::DetachHandlers() {
    // One handler of this window per event: Detach finds it by receiver.
    const ui::SUiDelegate mine = ui::UiDelegate(this, &CUiSkill::OnPageClick);
    const auto detach = [&mine](ui::QvUiWidget* widget) {
        if (widget == nullptr) return;
        for (ui::QvUiEvent* event : {&widget->EventLClick, &widget->EventHint, &widget->EventDragBegin})
            event->Detach(mine);
    };
    detach(m_pBtnSkills);
    detach(m_pBtnOtherSkills);
    for (ui::QvUiWidget* w : m_apWeapon) detach(w);
    for (ui::QvUiWidget* w : m_apSkill) detach(w);
    for (ui::QvUiWidget* w : m_apFinal) detach(w);
    for (ui::QvUiWidget* w : m_apTalent) detach(w);
    for (const SLifeRow& row : m_aLife) {
        detach(row.icon);
        detach(row.forget);
    }
}

void CUiSkill::ReleaseWidgets() {
    // The widgets outlive the window (the desktop keeps them across worlds):
    // the handlers and the Escape entry go with it.
    DetachHandlers();
    // This has to come before the frame is dropped, because the world layer removes its entry by
    // that pointer.
    if (m_bEscapeJoined && m_pFrame != nullptr) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pFrame);
    }
    m_bEscapeJoined = false;
    DropRef(m_pFrame);
    DropRef(m_pTrumpsPage);
    DropRef(m_pOtherPage);
    DropRef(m_pBtnSkills);
    DropRef(m_pBtnOtherSkills);
    for (auto& w : m_apWeapon) DropRef(w);
    for (auto& w : m_apSkill) DropRef(w);
    for (auto& w : m_apFinal) DropRef(w);
    for (auto& w : m_apTalent) DropRef(w);
    DropRef(m_pDesc);
    DropRef(m_pPoints);
    for (SLifeRow& row : m_aLife) {
        DropRef(row.icon);
        DropRef(row.name);
        DropRef(row.bar);
        DropRef(row.forget);
    }
    DropRef(m_pButtonBack);
}

// Each step has its own guard, so a repeated call neither binds nor listens twice, but can still
// catch up on a desktop, a broadcast or a world layer that was absent before. Every call hides the
// frame and goes back to the first weapon and the trump page.
bool CUiSkill::Init() {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    // Without a desktop (a client without an interface, the tests of the
    // rules) the window only listens.
    if (desktop != nullptr && !m_bBound) {
        // Set before the lookup and regardless of its outcome: widgets missing from the layout are
        // logged once and not searched for again by a later Init.
        m_bBound = true;
        BindWidgets(*desktop);
        AttachHandlers();
        if (ui::IUiImageFactory* images = desktop->GetImageFactory()) {
            // The image's reference is kept for the window's lifetime, since Refresh gives this
            // one background to all the weapon, skill, final skill and talent buttons.
            m_pButtonBack = images->LoadImage(BUTTON_BACK_IMAGE);
            if (m_pButtonBack != nullptr) m_pButtonBack->SetSourceRect(BUTTON_BACK_SOURCE);
        }
    }
    using C = CUiSkill;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // An empty list means nothing is registered yet. The pointers collected here are what the
    // destructor hands back to the broadcast, so a listener added without being stored would
    // outlive the window.
    if (broadcast != nullptr && m_listeners.empty()) {
        auto add = [&](qv_base::QvEventListener* l) {
            if (l != nullptr) m_listeners.push_back(l);
        };
        add(broadcast->AddListener(&g_evToggleMagicWeapon, this, &C::Event_ToggleMagicWeapon));
        add(broadcast->AddListener(&g_evOnShortcut, this, &C::Event_OnShortcut));
        add(broadcast->AddListener(&g_evMouse, this, &C::Event_Mouse));
        add(broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::Event_MouseMoveOnCre));
        add(broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::Event_MouseMoveLeaveCre));
        add(broadcast->AddListener(&g_evskill_use_begin, this, &C::Event_SkillUseBegin));
        add(broadcast->AddListener(&g_evskill_use_end, this, &C::Event_SkillUseEnd));
        add(broadcast->AddListener(&g_evequipment_item_changed, this, &C::Event_EquipmentChanged));
        add(broadcast->AddListener(&g_evequipment_item_equiped, this, &C::Event_EquipmentChanged));
        add(broadcast->AddListener(&g_evequipment_item_unequiped, this, &C::Event_EquipmentUnequiped));
        add(broadcast->AddListener(&g_evAttackTarget, this, &C::Event_AttackTarget));
    }
    if (m_pFrame != nullptr && !m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) {
            layer->AddEscWidget(m_pFrame);
            m_bEscapeJoined = true;
        }
    }
    if (m_pFrame != nullptr) m_pFrame->HideNow();
    // Checks the first weapon button and unchecks the others. ChosenTrump goes by the checked
    // button and would find no trump if none were checked.
    for (int32_t i = 0; i < WEAPON_BUTTONS; ++i) SetButtonChecked(m_apWeapon[size_t(i)], i == 0);
    ShowPage(true);
    return true;
}

// Pages and check buttons are all set from the one flag, so the two pages are never both shown and
// the checked button matches the visible page.
void CUiSkill::ShowPage(bool trumps) {
    SetWidgetShown(m_pTrumpsPage, trumps);
    SetWidgetShown(m_pOtherPage, !trumps);
    SetButtonChecked(m_pBtnSkills, trumps);
    SetButtonChecked(m_pBtnOtherSkills, !trumps);
}

bool CUiSkill::IsVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiSkill::Show() {
    if (m_pFrame == nullptr || m_pFrame->IsVisible()) return;
    // A world layer made after the window takes the frame into its Escape set now.
    if (!m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer()) {
            layer->AddEscWidget(m_pFrame);
            m_bEscapeJoined = true;
        }
    }
    // The pages are filled before the frame appears, so that it does not open with the contents of
    // its last showing. A window that is already open returned above and is not refreshed here.
    Refresh();
    m_pFrame->Show();
}

void CUiSkill::Hide() {
    if (m_pFrame != nullptr) m_pFrame->Hide();
}

// ---- pages ----

CItemInstance* CUiSkill::ChosenTrump() const {
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (equipment == nullptr) return nullptr;
    // The first checked button decides. Its slot may be empty, so null can mean either that no
    // button is checked or that nothing is worn there.
    for (int32_t i = 0; i < WEAPON_BUTTONS; ++i) {
        ui::QvUiCheckButton* button = m_apWeapon[size_t(i)];
        if (button != nullptr && button->IsChecked()) return equipment->GetEquipment(i);
    }
    return nullptr;
}

// Returns an image with a reference the caller has to give up, normally by passing it to
// SetNormalImage. Null stands for no desktop, no image factory, an empty name or a picture that
// did not load.
ui::IUiImage* CUiSkill::LoadIcon(const std::string& name) const {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::IUiImageFactory* images = desktop != nullptr ? desktop->GetImageFactory() : nullptr;
    if (images == nullptr || name.empty()) return nullptr;
    ui::IUiImage* image = images->LoadImage(name.c_str());
    if (image != nullptr) image->SetOffset(ICON_EDGES);
    return image;
}

// Takes over the caller's reference: the image is released here even when the widget is no plain
// button, so the caller must not release it again. A null image clears the picture.
void CUiSkill::SetNormalImage(ui::QvUiWidget* button, ui::IUiImage* image) {
    if (auto* plain = dynamic_cast<ui::QvUiButton*>(button)) plain->SetNormalImage(image);
    if (image != nullptr) image->Release();
}

void CUiSkill::EmptyButton(ui::QvUiWidget* button, bool talent) {
    if (button == nullptr) return;
    button->SetBackgroundImage(m_pButtonBack);
    SetNormalImage(button, nullptr);
    // With no row stored, RowOf returns null and ShadeButtons treats the button as empty.
    button->SetParam1(0);
    // ModifyFlag adds the flags of its first argument and removes those of its second, so this
    // takes away the hint and the drag that the previous skill allowed.
    button->ModifyFlag(0, FLAG_HINT_DRAG);
    button->SetCoolDown(0.0);
    if (talent) button->SetOverlayText("", ui::UiAlign(2, 2), 0, TALENT_LEVEL_COLOR, 0);
}

// Expects a button that EmptyButton has just reset. It only adds flags, so without the reset a
// locked skill would keep the drag flag of the skill before it, and a row whose icon fails to load
// would keep the old picture.
void CUiSkill::FillButton(ui::QvUiWidget* button, const CSkillClass& row, const CItemInstance& trump, bool talent) {
    if (button == nullptr) return;
    if (ui::IUiImage* icon = LoadIcon(row.Icon)) SetNormalImage(button, icon);
    button->SetParam1(reinterpret_cast<intptr_t>(&row));
    // A locked or passive skill shows its hint but cannot be dragged.
    const bool locked = trump.GetItemLevel() < row.ActiveLevel;
    // The level check is inclusive: with an ActiveLevel of 10, a trump of level 9 is locked and
    // one of level 10 is not.
    button->ModifyFlag(locked || row.IsPassive ? FLAG_HINT : FLAG_HINT_DRAG, 0);
    if (!talent) return;
    const int32_t level = trump.GetTalentLevel(row.ID);
    char text[16] = "";
    // An unlearned talent, level 0, shows an empty text instead of a zero. Sixteen bytes hold any
    // 32-bit number, which takes at most 11 characters and the terminator.
    if (level >= 1) (void)FormatText(text, sizeof(text), "%d", level);
    button->SetOverlayText(text, ui::UiAlign(2, 2), 0, TALENT_LEVEL_COLOR, TALENT_LEVEL_BOX);
}

void CUiSkill::Refresh() {
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    // Without equipment nothing is touched, neither the trump page nor the life skills, and the
    // window keeps what it showed.
    if (equipment == nullptr) return;
    for (int32_t slot = 0; slot < WEAPON_BUTTONS; ++slot) {
        ui::QvUiCheckButton* button = m_apWeapon[size_t(slot)];
        if (button == nullptr) continue;
        button->SetBackgroundImage(m_pButtonBack);
        const CItemInstance* item = equipment->GetEquipment(slot);
        const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
        // An item whose class is missing still gets its hint flag, only without a picture. An
        // empty slot loses both.
        if (item != nullptr) {
            button->SetNormalImage(nullptr);
            if (cls != nullptr) SetNormalImage(button, LoadIcon(cls->Icon));
            button->ModifyFlag(FLAG_HINT, 0);
        } else {
            button->SetNormalImage(nullptr);
            button->ModifyFlag(0, FLAG_HINT);
        }
    }
    // All buttons are emptied before any is filled, because a trump fills only as many as it has
    // skills. After a trump with five skills, one with three would otherwise leave two old skills
    // behind.
    for (ui::QvUiWidget* button : m_apSkill) EmptyButton(button, false);
    for (ui::QvUiWidget* button : m_apFinal) EmptyButton(button, false);
    for (ui::QvUiWidget* button : m_apTalent) EmptyButton(button, true);

    const CItemInstance* trump = ChosenTrump();
    const CItemClass* cls = trump != nullptr ? trump->GetItemClass() : nullptr;
    if (trump == nullptr || cls == nullptr) {
        // The points label keeps the last trump's number.
        if (m_pDesc != nullptr) m_pDesc->SetText("");
    } else {
        if (m_pDesc != nullptr) m_pDesc->SetText(cls->Desc.c_str());
        if (m_pPoints != nullptr) {
            char points[16];
            (void)FormatText(points, sizeof(points), "%d", trump->GetFreeTalentPoints());
            m_pPoints->SetText(points);
            m_pPoints->SetTextColor(POINTS_COLOR);
        }
        const CGsSkill* skills = GetSkillSystem();
        const auto fill = [&](const std::vector<int32_t>& ids, auto& buttons, bool talent) {
            // Ids beyond the number of buttons are not shown, and buttons beyond the number of ids
            // stay empty.
            const size_t count = std::min(ids.size(), buttons.size());
            for (size_t i = 0; i < count; ++i) {
                // An id the skill table lacks leaves its button empty.
                if (const CSkillClass* row = skills != nullptr ? skills->FindSkillClass(ids[i]) : nullptr)
                    FillButton(buttons[i], *row, *trump, talent);
            }
        };
        fill(cls->arrTrumpSkills, m_apSkill, false);
        fill(cls->arrTrumpFinalSkills, m_apFinal, false);
        fill(cls->arrTrumpTalents, m_apTalent, true);
    }
    RefreshLifeSkills();

    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::QvUiWidget* highlighted = desktop != nullptr ? desktop->GetHighlightWidget() : nullptr;
    if (highlighted == nullptr) return;
    const bool weapon = std::find(m_apWeapon.begin(), m_apWeapon.end(), highlighted) != m_apWeapon.end();
    const bool skill = std::find(m_apSkill.begin(), m_apSkill.end(), highlighted) != m_apSkill.end();
    // A hint that is open over one of these buttons was made before the refresh and may describe
    // another item or skill, so it is built again.
    if (weapon || skill) highlighted->RefreshHint();
}

void CUiSkill::RefreshLifeSkills() {
    CGameUser* user = User();
    if (user == nullptr) return;
    // The rows are cleared before the container is looked at, so a forgotten skill leaves nothing
    // behind and a user without a container gets blank rows.
    for (SLifeRow& row : m_aLife) {
        if (row.icon != nullptr) {
            SetNormalImage(row.icon, nullptr);
            row.icon->ModifyFlag(0, FLAG_LIFE_ICON);
        }
        if (row.name != nullptr) row.name->SetText("");
        if (row.bar != nullptr) {
            row.bar->SetValue(0.0);
            row.bar->SetText("");
        }
        if (row.forget != nullptr) row.forget->Disable();
    }
    CSkillContainer* skills = user->GetSkills();
    if (skills == nullptr) return;
    size_t next = 0;
    for (const auto& [id, skill] : skills->GetSkills()) {
        if (next >= m_aLife.size()) break;   // a third life skill is not shown
        const CSkillClass* cls = skill->GetSkillClass();
        // Types 3 to 5 are the life skills. Anything else is passed over without using up a row.
        if (cls == nullptr || cls->SkillType < 3 || cls->SkillType > 5) continue;
        // The index advances only for life skills, so the rows fill from the top without gaps, in
        // the container's order. When the first skill is forgotten, the second moves up.
        SLifeRow& row = m_aLife[next++];
        if (row.icon != nullptr) {
            if (ui::IUiImage* icon = LoadIcon(cls->Icon)) SetNormalImage(row.icon, icon);
            row.icon->ModifyFlag(FLAG_LIFE_ICON, 0);
        }
        if (row.name != nullptr) row.name->SetText(cls->Name.c_str());
        if (row.forget != nullptr) row.forget->Enable();
        // At level 2 an experience of 125 gives 125 / 500 = 0.25, shown as 25 percent. The bar is
        // clamped but the text is not: 600 at the same level fills the bar and reads 120.
        const double ratio = double(skill->m_wExp) / double(MaxProficiency(skill->m_cLevel));
        if (row.bar != nullptr) {
            row.bar->SetValue(std::clamp(ratio, 0.0, 1.0));
            // The language text fills through the typed formatter, never as a C format.
            char text[2048] = "";
            (void)FormatText(text, sizeof(text), GetGameMessageText("MSG_LEVEL_SHOW"), int32_t(skill->m_cLevel),
                             ratio * 100.0);
            row.bar->SetText(text);
        }
    }
}

// ---- the tick ----

CItemInstance* CUiSkill::TrumpOf(CGameUser& user, int32_t skillId) {
    CCreatureEquipments* equipment = user.GetEquipments();
    CItemInstance* trump = equipment != nullptr ? equipment->FindTrump(skillId) : nullptr;
    // This runs for a button on every tick while the window is open. The insert succeeds only the
    // first time an id is added, which keeps a missing trump from flooding the log.
    if (trump == nullptr && m_NoTrumpLogged.insert(skillId).second) {
        if (qv_base::QvLog* log = SkillWindowLog())
            log->Error("assertion \"pWeapon\" failed (gs_skill\\gs_skill_clt_ui): no worn trump holds skill %d\n",
                       int(skillId));
    }
    return trump;
}

// Sets the shade as the share of the cooldown still to run, from 0 for clear to 1 for fully
// covered. The skill's own cooldown comes first, and the public one counts only while the own one
// is not running.
void CUiSkill::UpdateCooldownMask(ui::QvUiWidget* button, CSkillInstance* skill, CItemInstance* trump) {
    if (button == nullptr) return;
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (skill == nullptr || row == nullptr) {
        button->SetCoolDown(0.0);
        return;
    }
    // A skill that cannot be used for lack of a trump or of item level is fully covered, whatever
    // its cooldown says.
    if (trump == nullptr || trump->GetItemLevel() < row->ActiveLevel) {
        button->SetCoolDown(1.0);
        return;
    }
    const uint32_t now = Now();
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    double value = 0.0;
    // A length of 0 (a server cooldown for a skill without one) shades nothing.
    if (skill->m_dwCDEnd != 0 && int32_t(skill->m_dwCDEnd - now) >= 0) {
        const int32_t length = skills != nullptr ? skills->UseSkill_CDTime(skill) : 0;
        // With an end of 103000, a tick of 100000 and a length of 12000, 3000 / 12000 covers a
        // quarter of the button.
        if (length > 0) value = double(int32_t(skill->m_dwCDEnd - now)) / double(length);
    } else if (skills != nullptr) {
        const uint32_t end = skills->GetPublicCDEnd();
        const int32_t length = skills->GetPublicCD();
        if (end != 0 && int32_t(end - now) >= 0 && length > 0) value = double(int32_t(end - now)) / double(length);
    }
    // More time can remain than the length now computed, for example 6000 of 5000, and the clamp
    // turns that 1.2 into a full cover.
    button->SetCoolDown(std::clamp(value, 0.0, 1.0));
}

// The user must have a skill container, which Tick checks before it calls this. Cooldowns are
// looked up afresh each time, through the row stored in the button.
void CUiSkill::ShadeButtons(CGameUser& user) {
    CSkillContainer* skills = user.GetSkills();
    const auto shadeSkill = [&](ui::QvUiWidget* button) {
        if (button == nullptr) return;
        const CSkillClass* row = RowOf(button);
        CSkillInstance* skill = row != nullptr ? skills->GetSkill(row->ID) : nullptr;
        // Covers both an empty button and a skill the user has not learned. Returning here also
        // keeps TrumpOf from logging a missing trump for them.
        if (skill == nullptr) {
            button->SetCoolDown(0.0);
            return;
        }
        UpdateCooldownMask(button, skill, TrumpOf(user, row->ID));
    };
    for (ui::QvUiWidget* button : m_apSkill) shadeSkill(button);
    for (ui::QvUiWidget* button : m_apFinal) shadeSkill(button);
    CCreatureEquipments* equipment = user.GetEquipments();
    // Talents are either fully covered or clear, with no cooldown in between. The trump is looked
    // up directly and not through TrumpOf, so a talent that is not worn is not logged as an error.
    for (ui::QvUiWidget* button : m_apTalent) {
        if (button == nullptr) continue;
        const CSkillClass* row = RowOf(button);
        if (row == nullptr) {
            button->SetCoolDown(0.0);
            continue;
        }
        // A talent no worn trump holds is shaded like a locked one.
        const CItemInstance* trump = equipment != nullptr ? equipment->FindTrump(row->ID) : nullptr;
        button->SetCoolDown(trump == nullptr || trump->GetItemLevel() < row->ActiveLevel ? 1.0 : 0.0);
    }
}

void CUiSkill::UpdateGroundCursor(CGameUser& user) {
    const int32_t cursor = CursorType();
    // Acts only while one of the two ground-target cursors is up and switches between them, so it
    // never starts or ends the choice of a ground point.
    if (cursor != game_cursor_aoe && cursor != game_cursor_cannotaoe) return;
    auto* op = m_pSystem != nullptr ? m_pSystem->GetOperator() : nullptr;
    CSkillContainer* skills = user.GetSkills();
    CSkillInstance* skill = op != nullptr ? skills->GetSkill(op->m_nGroundSkillId) : nullptr;
    if (skill == nullptr) return;
    float x = 0, y = 0, z = 0;
    // With no ground under the pointer the cursor stays as it was. The system is not null here,
    // since the operator that named the skill came from it.
    if (!m_pSystem->GetHost().GetGroundPos(x, y, z)) return;
    // The point takes the user's height: the range is measured in the ground plane.
    const qv_base::QvVector3& pos = user.GetPos();
    const double dx = double(x) - pos.x, dy = double(y) - pos.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const int32_t range = skills->UseSkill_TargetRange(skill);
    // A point exactly at the range is already too far: with a range of 100, offsets of 60 and 80
    // give a distance of 100 and the refusing cursor.
    const int32_t want = double(range) <= distance ? game_cursor_cannotaoe : game_cursor_aoe;
    // The host is called only when the cursor has to change, not on every tick.
    if (want != cursor) SetCursor(want, skills->UseSkill_TargetRadius(skill));
}

void CUiSkill::Tick() {
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    // The helpers below use the container without a check of their own, so this return has to stay
    // ahead of them. A user found here also proves that the system exists.
    if (skills == nullptr) return;
    CReleaseAction* release = skills->GetRunningRelease();
    CUiProgress* bar = m_pSystem->GetProgress();
    // Outside a running phase the bar is left alone: this code neither resets nor hides it when a
    // release ends.
    if (release != nullptr && bar != nullptr && release->GetPhase() != CReleaseAction::PHASE_NONE &&
        release->GetPhase() != CReleaseAction::PHASE_END) {
        bar->SetMode(release->GetPhase());
        bar->SetProgress(release->GetProgress());
    }
    // Shading is skipped while the window is hidden, but the ground cursor is updated either way,
    // since a ground point can be chosen with the window closed.
    if (IsVisible()) ShadeButtons(*user);
    UpdateGroundCursor(*user);
}
