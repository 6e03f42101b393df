// The skill window's widget handlers (clicks, drags, hints of its buttons)
// and its listeners of the player's inputs and of the skill and equipment
// events.
#include "gs_skill_clt_ui.h"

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
#include "gs_skill_system.h"
#include "gs_skill_tip.h"
#include "misc_formatter.h"
#include "object_action.h"
#include "qv_decl_shared_events.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "ui_progress.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The hint widget shows the rich text (a copy) instead of its plain text.
void SetRichHint(ui::QvUiWidget* widget, const ui::QvUiRichText& text) {
    if (widget != nullptr) widget->SetHintRichText(&text);
}

bool IsGroundCursor(int32_t cursor) { return cursor == game_cursor_aoe || cursor == game_cursor_cannotaoe; }

}  // namespace

CSkillInstance* CUiSkill::UsersSkillOf(const ui::QvUiWidget* button) const {
    const CSkillClass* row = RowOf(button);
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    return row != nullptr && skills != nullptr ? skills->GetSkill(row->ID) : nullptr;
}

void CUiSkill::UseSkill(int32_t skillId) {
    CSkillOperator_Clt* op = m_pSystem != nullptr ? m_pSystem->GetOperator() : nullptr;
    if (op != nullptr) (void)op->UseSkill(skillId, 0, 0, 0, 0, true);
}

// ---- pages and trumps ----

void CUiSkill::OnPageClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == nullptr) return;
    if (sender == m_pBtnSkills) ShowPage(true);
    else if (sender == m_pBtnOtherSkills) ShowPage(false);
}

void CUiSkill::OnWeaponClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (std::find(m_apWeapon.begin(), m_apWeapon.end(), sender) == m_apWeapon.end()) return;
    for (ui::QvUiCheckButton* button : m_apWeapon) {
        if (button != nullptr) button->SetChecked(button == sender);
    }
    Refresh();
}

void CUiSkill::OnWeaponHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const auto at = std::find(m_apWeapon.begin(), m_apWeapon.end(), sender);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    if (at == m_apWeapon.end() || equipment == nullptr) return;
    CItemInstance* item = equipment->GetEquipment(int32_t(at - m_apWeapon.begin()));
    if (item == nullptr) return;
    ui::QvUiRichText text;
    m_pSystem->GetHost().BuildItemTip(text, user, item);
    SetRichHint(sender, text);
}

// ---- skill and final-skill buttons ----

void CUiSkill::OnSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (CSkillInstance* skill = UsersSkillOf(sender)) UseSkill(skill->m_wId);
}

void CUiSkill::OnFinalSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args) { OnSkillClick(sender, args); }

void CUiSkill::OnSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (CSkillInstance* skill = UsersSkillOf(sender)) m_pSystem->GetHost().SetDragSkill(skill->m_wId, sender);
}

void CUiSkill::OnFinalSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args) { OnSkillDragBegin(sender, args); }

void CUiSkill::SetLockedHint(ui::QvUiWidget* button, const CSkillClass& row, const CItemInstance& trump) {
    ui::QvUiRichText text;
    ui::SRichTextItem& title = text.Lines().emplace_back().items.emplace_back();
    title.text = row.Name;
    title.font = GetGameMessageText("font_title");
    title.fontsize = int32_t(std::strtol(GetGameMessageText("font_s_17"), nullptr, 10));
    title.color = LOCKED_TITLE_COLOR;
    const CItemClass* cls = trump.GetItemClass();
    char need[4096] = "";
    (void)FormatText(need, sizeof(need), GetGameMessageText("MSG_TRUMP_NEED_LEV"), cls != nullptr ? cls->Name.c_str() : "",
                     row.ActiveLevel);
    ui::SRichTextItem& line = text.Lines().emplace_back().items.emplace_back();
    line.text = need;
    line.color = LOCKED_LINE_COLOR;
    SetRichHint(button, text);
}

void CUiSkill::OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CSkillInstance* skill = UsersSkillOf(sender);
    CGameUser* user = User();
    if (skill == nullptr || user == nullptr) {
        // A skill the user lacks shows no hint.
        if (sender != nullptr) sender->SetHintRichText(nullptr);
        return;
    }
    const CSkillClass* row = RowOf(sender);
    CCreatureEquipments* equipment = user->GetEquipments();
    const CItemInstance* trump = equipment != nullptr ? equipment->FindTrump(row->ID) : nullptr;
    if (trump != nullptr && trump->GetItemLevel() < row->ActiveLevel) return SetLockedHint(sender, *row, *trump);
    ui::QvUiRichText text;
    BuildSkillTip(text, user, skill, Now());
    SetRichHint(sender, text);
}

// ---- talent buttons ----

void CUiSkill::OnTalentClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const CSkillClass* row = RowOf(sender);
    CGameUser* user = User();
    CCreatureEquipments* equipment = user != nullptr ? user->GetEquipments() : nullptr;
    const CItemInstance* trump = row != nullptr && equipment != nullptr ? equipment->FindTrump(row->ID) : nullptr;
    if (trump == nullptr || trump->GetItemLevel() < row->ActiveLevel) return;
    // The server checks the free points.
    (void)m_pSystem->GetHost().SendTalentLevelUp(equipment->FindSlot(trump->m_RuntimeId), row->ID);
}

void CUiSkill::OnTalentDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (const CSkillClass* row = RowOf(sender)) m_pSystem->GetHost().SetDragSkill(row->ID, sender);
}

void CUiSkill::OnTalentHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const CSkillClass* row = RowOf(sender);
    CGameUser* user = User();
    const CItemInstance* trump = ChosenTrump();
    if (row == nullptr || user == nullptr || user->GetSkills() == nullptr || trump == nullptr) return;
    if (trump->GetItemLevel() < row->ActiveLevel) return SetLockedHint(sender, *row, *trump);
    CSkillInstance* skill = user->GetSkills()->GetSkill(row->ID);
    // An unlearned talent shows its level-0 tooltip from an instance of its
    // own, never put into the user's skills: the list stays as it was, and
    // none of the joining actions of the talent run on the user.
    std::unique_ptr<CSkillInstance> unlearned;
    if (skill == nullptr) {
        unlearned = std::make_unique<CSkillInstance>(row->ID, uint8_t(0), row);
        skill = unlearned.get();
    }
    ui::QvUiRichText text;
    BuildSkillTip(text, user, skill, Now());
    SetRichHint(sender, text);
}

// ---- life skills ----

int32_t CUiSkill::LifeRowOf(const ui::QvUiWidget* widget, bool forget) const {
    if (widget == nullptr) return -1;
    for (int32_t i = 0; i < LIFE_ROWS; ++i) {
        const SLifeRow& row = m_aLife[size_t(i)];
        if ((forget ? row.forget : row.icon) == widget) return i;
    }
    return -1;
}

CSkillInstance* CUiSkill::LifeSkillOf(int32_t row) const {
    CGameUser* user = User();
    if (row < 0 || user == nullptr || user->GetSkills() == nullptr) return nullptr;
    const ui::QvUiWidget* name = m_aLife[size_t(row)].name;
    const std::string text = name != nullptr ? name->GetText() : std::string();
    return text.empty() ? nullptr : user->GetSkills()->FindSkillByName(text);
}

void CUiSkill::OnLifeSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CSkillInstance* skill = LifeSkillOf(LifeRowOf(sender, false));
    if (skill == nullptr) return;
    if (skill->m_wId == SKILL_DECOMPOSE) return SetCursor(game_cursor_decompose);
    UseSkill(skill->m_wId);
}

void CUiSkill::OnLifeSkillDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (CSkillInstance* skill = LifeSkillOf(LifeRowOf(sender, false))) m_pSystem->GetHost().SetDragSkill(skill->m_wId, sender);
}

void CUiSkill::OnForgetClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CSkillInstance* skill = LifeSkillOf(LifeRowOf(sender, true));
    if (skill == nullptr || m_pSystem == nullptr) return;
    const int32_t id = skill->m_wId;
    // The text is shown as it is: it has no fields. An answer that comes
    // after the window went does nothing.
    const std::weak_ptr<int> alive = m_pAliveToken;
    m_pSystem->GetHost().AskConfirm(GetGameMessageText("MSG_LIFESKILL_DEL"), [this, alive, id] {
        if (!alive.expired()) OnForgetConfirm(id);
    });
}

void CUiSkill::OnForgetConfirm(int32_t skillId) {
    if (m_pSystem != nullptr) (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_skill_remove, int16_t(skillId));
}

// ---- input listeners ----

void CUiSkill::Event_ToggleMagicWeapon(int32_t trigger) {
    // 1 a key press, 4 the world layer's system button; 2 (a key release) does nothing.
    if (trigger != 1 && trigger != 4) return;
    if (IsVisible()) {
        Hide();
        return;
    }
    Show();
    if (m_pFrame != nullptr && m_pFrame->IsVisible()) m_pFrame->SetFocus();
}

void CUiSkill::Event_OnShortcut(int32_t kind, int32_t type, void* record, ui::QvUiWidget* button) {
    if (type != 1 || record == nullptr) return;
    uint32_t id = 0;
    std::memcpy(&id, static_cast<const uint8_t*>(record) + SHORTCUT_ID_OFFSET, sizeof(id));
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    const CGsSkill* table = GetSkillSystem();
    CSkillInstance* skill = skills != nullptr && id <= 0xFFFF ? skills->GetSkill(int32_t(id)) : nullptr;
    if (table == nullptr || id > 0xFFFF || table->FindSkillClass(int32_t(id)) == nullptr || skill == nullptr) {
        if (button != nullptr) button->SetHintText("");
        return;
    }
    switch (kind) {
    case 1:
    case 2:
    case 6:
        if (skill->m_wId == SKILL_DECOMPOSE) return SetCursor(game_cursor_decompose);
        if (IsGroundCursor(CursorType())) SetCursor(game_cursor_normal);
        UseSkill(skill->m_wId);
        return;
    case 5: {
        ui::QvUiRichText text;
        BuildSkillTip(text, user, skill, Now());
        SetRichHint(button, text);
        return;
    }
    default: return;   // 3 double click, 4 key up
    }
}

void CUiSkill::Event_Mouse(int32_t button, int32_t hitKind, void* data) {
    const int32_t cursor = CursorType();
    if (!IsGroundCursor(cursor) && cursor != game_cursor_skilloncre) return;
    CSkillOperator_Clt* op = m_pSystem != nullptr ? m_pSystem->GetOperator() : nullptr;
    if (op == nullptr) return;
    constexpr int32_t HIT_CREATURE = 1;
    constexpr int32_t HIT_GROUND = 2;
    if (button == 4) {
        op->m_nGroundSkillId = 0;
        op->m_nPickTargetSkillId = 0;
        return;
    }
    if (button != 1 || data == nullptr) return;
    if (hitKind == HIT_CREATURE) {
        auto* creature = static_cast<CGameCreature*>(data);
        if (cursor == game_cursor_aoe) {
            const qv_base::QvVector3& pos = creature->GetPos();
            const int32_t skillId = op->m_nGroundSkillId;
            op->m_nGroundSkillId = 0;
            (void)op->UseSkill(skillId, 2, std::bit_cast<int32_t>(pos.x), std::bit_cast<int32_t>(pos.y),
                               std::bit_cast<int32_t>(pos.z), true);
        } else if (cursor == game_cursor_skilloncre) {
            const int32_t skillId = op->m_nPickTargetSkillId;
            op->m_nPickTargetSkillId = 0;
            (void)op->UseSkill(skillId, 1, creature->GetId(), 0, 0, true);
        }
    } else if (hitKind == HIT_GROUND && cursor == game_cursor_aoe) {
        float point[3];
        std::memcpy(point, data, sizeof(point));
        const int32_t skillId = op->m_nGroundSkillId;
        op->m_nGroundSkillId = 0;
        (void)op->UseSkill(skillId, 2, std::bit_cast<int32_t>(point[0]), std::bit_cast<int32_t>(point[1]),
                           std::bit_cast<int32_t>(point[2]), true);
    }
}

void CUiSkill::Event_MouseMoveOnCre(CGameCreature* creature) {
    const int32_t cursor = CursorType();
    if (cursor != game_cursor_normal && cursor != game_cursor_cannotmove) return;
    CGameUser* user = User();
    if (creature == nullptr || user == nullptr || creature == static_cast<CGameCreature*>(user)) return;
    // Bit 1 of the interaction flags: the user may attack it; relation 2 is friendly.
    if ((creature->GetInteractiveFlags(user->GetId()) & 1) != 0 && user->GetRelation(creature->GetId()) != 2)
        SetCursor(game_cursor_attack);
}

void CUiSkill::Event_MouseMoveLeaveCre(CGameCreature* creature) {
    const int32_t cursor = CursorType();
    if (creature != nullptr && (cursor == game_cursor_attack || cursor == game_cursor_nonattack))
        SetCursor(game_cursor_normal);
}

void CUiSkill::Event_AttackTarget(int32_t trigger) {
    CSkillOperator_Clt* op = m_pSystem != nullptr ? m_pSystem->GetOperator() : nullptr;
    if (trigger == 1 || op == nullptr) return;
    CGameUser* user = User();
    const int32_t targetId = m_pSystem->GetHost().GetUiTargetId();
    if (user == nullptr || targetId == 0) return;
    // The skill whose id is the weapon type is that weapon's normal attack.
    (void)op->UseSkill(user->GetWeaponType(), 1, targetId, 0, 0, false);
}

// ---- skill and equipment events ----

void CUiSkill::Event_SkillUseBegin(CGameCreature* creature, int32_t skillId, void*) {
    CGameUser* user = User();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user) || user->GetSkills() == nullptr) return;
    if (user->GetSkills()->GetSkill(skillId) == nullptr) return;
    if (CUiProgress* bar = m_pSystem->GetProgress()) bar->ClearGoAhead();
    // Items wait while the skill is in use. Lowered once per use, so a begin
    // without its end cannot wind the counter down.
    if (!m_bItemUseLowered) {
        user->AddItemUsable(false);
        m_bItemUseLowered = true;
    }
}

void CUiSkill::Event_SkillUseEnd(CGameCreature* creature, int32_t skillId, int32_t, void*) {
    CGameUser* user = User();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return;
    // Raised only after a lowering: an end of a use that began elsewhere
    // cannot lift the counter above its rest.
    if (m_bItemUseLowered) {
        user->AddItemUsable(true);
        m_bItemUseLowered = false;
    }
    const CGsSkill* table = GetSkillSystem();
    if (table == nullptr || table->FindSkillClass(skillId) == nullptr) return;
    CObjectAction* action = user->GetObjectAction();
    if (action == nullptr) return;
    const int32_t type = action->GetActionType();
    if (type == ACT_PrePose || type == ACT_Lead) (void)action->Set(ACT_Clear, 0);
}

void CUiSkill::Event_EquipmentChanged(CGameCreature* creature, int32_t, int32_t) {
    CGameUser* user = User();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user) || !IsVisible()) return;
    Refresh();
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::QvUiWidget* highlighted = desktop != nullptr ? desktop->GetHighlightWidget() : nullptr;
    if (highlighted != nullptr && std::find(m_apWeapon.begin(), m_apWeapon.end(), highlighted) != m_apWeapon.end())
        highlighted->RefreshHint();
}

void CUiSkill::Event_EquipmentUnequiped(CGameCreature* creature, int32_t slot) { Event_EquipmentChanged(creature, slot, 0); }
