// The team window of the team manager: the member frames beside the player's
// portrait, the player's own captain mark and the two loot panels. The slots
// are rebuilt from the team on every change, so they never lag behind it.
#include "team_client_mgr.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "gs_team_clt.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_popupmenu.h"
#include "qvui_listbox.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"
#include "res_loader.h"

#include <algorithm>
#include <cstdio>

namespace {

// The cursor of a skill waiting for a creature to be picked, and the normal one.
constexpr int32_t CURSOR_SKILL_ON_CREATURE = 14;
constexpr int32_t CURSOR_NORMAL = 1;

// The order of both tables carries meaning: the panel's index plus 1 is the attribute key and the
// option's index plus 1 is its value. "ckbCaptainMode" at [0][2] therefore stands for key 1, value
// 3, and moving a name changes what is sent to the server.
const char* const PICK_PANELS[2] = {"layWorld.frmPickMode", "layWorld.frmPickLevel"};
const char* const PICK_OPTIONS[2][3] = {{"ckbFreeMode", "ckbRandomMode", "ckbCaptainMode"},
                                        {"ckbGreenLevel", "ckbBlueLevel", "ckbGoldLevel"}};

// Takes the pointer by reference and clears it, so a second release of the same field does
// nothing.
template <class T>
void ReleaseRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Widgets missing from the layout are kept as null, so the drawing code can call this without
// testing each one.
void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) {
        widget->Show();
    } else {
        widget->Hide();
    }
}

// value / maximum for a bar; an empty bar for a maximum of 0.
double Fraction(int32_t value, int32_t maximum) { return maximum > 0 ? double(value) / double(maximum) : 0.0; }

// 150 of 200 shows "150 / 200" and fills the bar to 0.75. Two int32 values take at most 11
// characters each, so with the separator and the terminator the text needs 26 of the 32 bytes.
void SetBar(ui::QvUiProgressBar* bar, int32_t value, int32_t maximum) {
    if (bar == nullptr) return;
    char text[32];
    std::snprintf(text, sizeof text, "%d / %d", value, maximum);
    bar->SetValue(Fraction(value, maximum));
    bar->SetText(text);
}

}  // namespace

// Starts by releasing, so that a second call neither leaks references nor attaches the handlers
// twice. The desktop is stored after that because ReleaseWindow clears it. The window is only
// bound here; members appear with the next RefreshWindow.
bool CKyvoTeamClient::InitWindow(ui::QvUiDesktop* desktop) {
    ReleaseWindow();
    for (SMemberSlot& slot : m_aSlots) slot.nUserId = 0;
    m_pDesktop = desktop;
    if (desktop == nullptr) return true;
    bool missing = false;
    // A widget that is found comes with a reference, which the caller either keeps in a field for
    // ReleaseWindow or releases itself.
    const auto find = [&](const std::string& path) -> ui::QvUiWidget* {
        ui::QvUiWidget* widget = nullptr;
        if (desktop->FindWidget(path.c_str(), &widget) && widget != nullptr) return widget;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("team window: no widget [%s] in the layout\n", path.c_str());
        missing = true;
        return nullptr;
    };
    // A widget of another type is no use as a bar, so its reference goes back at once and the slot
    // keeps null, as for a missing one.
    const auto findBar = [&](const std::string& path) -> ui::QvUiProgressBar* {
        ui::QvUiWidget* widget = find(path);
        auto* bar = dynamic_cast<ui::QvUiProgressBar*>(widget);
        if (widget != nullptr && bar == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("team window: [%s] is no progress bar\n", path.c_str());
            widget->Release();
        }
        return bar;
    };
    using C = CKyvoTeamClient;
    m_pOwnLeader = find("layWorld.frmMainChar.lbLeader");
    m_pTeamFrame = find("layWorld.frmTeam");
    for (int32_t k = 0; k < WINDOW_SLOTS; ++k) {
        SMemberSlot& slot = m_aSlots[size_t(k)];
        const std::string frame = "layWorld.frmTeam.frmMember" + std::to_string(k);
        slot.pFrame = find(frame);
        slot.pLeader = find(frame + ".lbLeader");
        slot.pHead = find(frame + ".btHead");
        // Frame and portrait share their handlers; SlotOf leads both back to the same slot.
        for (ui::QvUiWidget* clickable : {slot.pFrame, slot.pHead}) {
            if (clickable == nullptr) continue;
            clickable->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Member));
            clickable->EventRClick.Attach(ui::UiDelegate(this, &C::OnRClick_Member));
        }
        slot.pHp = findBar(frame + ".pbHP");
        slot.pMp = findBar(frame + ".pbMP");
        slot.pSecond = findBar(frame + ".prgFm");
        slot.pName = find(frame + ".lbName");
        slot.pLevel = find(frame + ".lbLev");
        // The icons' row shows always; only its icons come and go.
        const std::string row = frame + ".lbByfuTitle";
        // No field keeps the title, so its reference is given back right after it is shown.
        if (ui::QvUiWidget* title = find(row)) {
            title->Show();
            title->Release();
        }
        // The layout counts from 1 and the array from 0: "lbByfu1" is apEffects[0] and "lbByfu16"
        // is apEffects[15].
        for (int32_t i = 0; i < EFFECT_ICONS; ++i)
            slot.apEffects[size_t(i)] = find(row + ".lbByfu" + std::to_string(i + 1));
        SetShown(slot.pFrame, false);
    }
    for (int32_t p = 0; p < 2; ++p) {
        SPickPanel& panel = m_aPickPanels[size_t(p)];
        panel.pPanel = find(PICK_PANELS[p]);
        for (int32_t o = 0; o < 3; ++o) {
            panel.apOptions[size_t(o)] = find(std::string(PICK_PANELS[p]) + "." + PICK_OPTIONS[p][o]);
            if (ui::QvUiWidget* option = panel.apOptions[size_t(o)])
                option->EventLButtonDown.Attach(ui::UiDelegate(this, &C::OnLDown_PickOption));
        }
        SetShown(panel.pPanel, false);
    }
    SetShown(m_pOwnLeader, false);
    // The reference stays in m_pOfflineImage until ReleaseWindow, as every offline member's
    // portrait uses the same picture.
    if (ui::IUiImageFactory* images = desktop->GetImageFactory()) m_pOfflineImage = images->LoadImage(OFFLINE_IMAGE);
    if (m_pOfflineImage == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("team window: no picture [%s]\n", OFFLINE_IMAGE);
    }
    if (missing) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("team window: the layout lacks widgets; they are left out\n");
    }
    return true;
}

// Runs from the destructor and at the start of InitWindow, also when nothing is bound, since null
// fields are skipped. Handlers are detached before their widget is released: the release may be
// the widget's last, and a handler left attached would still point to this object. The slots' user
// ids are not touched here; InitWindow clears them.
void CKyvoTeamClient::ReleaseWindow() {
    using C = CKyvoTeamClient;
    for (SPickPanel& panel : m_aPickPanels) {
        // A reference to the array's element, so that ReleaseRef clears the element and not a
        // copy.
        for (ui::QvUiWidget*& option : panel.apOptions) {
            if (option != nullptr) option->EventLButtonDown.Detach(ui::UiDelegate(this, &C::OnLDown_PickOption));
            ReleaseRef(option);
        }
        ReleaseRef(panel.pPanel);
    }
    ReleaseRef(m_pOfflineImage);
    for (SMemberSlot& slot : m_aSlots) {
        // This list holds copies of the pointers, which is enough to detach; the releases below
        // must work on the slot's own fields.
        for (ui::QvUiWidget* clickable : {slot.pFrame, slot.pHead}) {
            if (clickable == nullptr) continue;
            clickable->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Member));
            clickable->EventRClick.Detach(ui::UiDelegate(this, &C::OnRClick_Member));
        }
        for (ui::QvUiWidget*& icon : slot.apEffects) ReleaseRef(icon);
        ReleaseRef(slot.pFrame);
        ReleaseRef(slot.pLeader);
        ReleaseRef(slot.pHead);
        ReleaseRef(slot.pName);
        ReleaseRef(slot.pLevel);
        ReleaseRef(slot.pHp);
        ReleaseRef(slot.pMp);
        ReleaseRef(slot.pSecond);
    }
    ReleaseRef(m_pOwnLeader);
    ReleaseRef(m_pTeamFrame);
    m_pDesktop = nullptr;
}

int64_t CKyvoTeamClient::GetSlotUserId(int32_t slot) const {
    return slot >= 0 && slot < WINDOW_SLOTS ? m_aSlots[size_t(slot)].nUserId : 0;
}

// Empties all slots and then fills them from the front. For the team A, the player, B, C with A as
// captain, slots 0 to 2 show A, B and C, slot 3 stays empty, and the captain mark is on A's frame.
void CKyvoTeamClient::RefreshWindow() {
    ++m_nRefreshes;
    for (SMemberSlot& slot : m_aSlots) {
        slot.nUserId = 0;
        SetShown(slot.pFrame, false);
    }
    SetShown(m_pOwnLeader, false);
    const int64_t captain = m_Team.GetCaptainId();
    // Counts the slots filled, apart from the team index, so that skipping the player leaves no
    // gap.
    size_t next = 0;
    for (int32_t i = 0; i < m_Team.GetMemberCount(); ++i) {
        const CTeamMember member = m_Team.GetMember(i);
        if (member.GetDbId() == m_nOwnId) {
            // The test against 0 keeps the mark hidden when there is neither an own id nor a
            // captain.
            SetShown(m_pOwnLeader, m_nOwnId != 0 && m_nOwnId == captain);
            continue;
        }
        // Goes on instead of leaving the loop, because the player may still follow and needs the
        // captain mark set.
        if (next >= m_aSlots.size()) continue;   // more than four others: no slot left
        SMemberSlot& slot = m_aSlots[next++];
        slot.nUserId = member.GetDbId();
        ShowMember(slot, member, captain != 0 && member.GetDbId() == captain);
    }
    // Must come after the loop, as it measures the slots by the user ids just set.
    FitTeamFrame();
}

// Stretches the frame down to the lowest member frame in use. With its top at 100 and two members'
// frames ending at 160 and 220, its bottom becomes 220.
void CKyvoTeamClient::FitTeamFrame() {
    if (m_pTeamFrame == nullptr) return;
    ui::SUiRect r = m_pTeamFrame->GetRect();
    // Starting at the top edge means that a team without other members leaves the height at 0,
    // which hides the frame.
    int32_t bottom = r.top;
    for (const SMemberSlot& slot : m_aSlots)
        if (slot.nUserId != 0 && slot.pFrame != nullptr) bottom = std::max(bottom, slot.pFrame->GetRect().bottom);
    SetShown(m_pTeamFrame, bottom > r.top);
    // A hidden frame keeps its old size, and a frame that already fits is not set again.
    if (bottom <= r.top || bottom == r.bottom) return;
    r.bottom = bottom;
    m_pTeamFrame->SetRect(r, true, false, false);
}

// The slot must be an element of m_aSlots, because its index is worked out from its address. Any
// widget of the slot may be null.
void CKyvoTeamClient::ShowMember(SMemberSlot& slot, const CTeamMember& member, bool captain) {
    SetShown(slot.pFrame, true);
    SetShown(slot.pLeader, captain);
    const CKyvoTeamData& record = member.GetRecord();
    RefreshBuffIcons(int32_t(&slot - m_aSlots.data()), record.m_vecEffects);
    // The cast gives null both for a missing portrait and for a widget that is no button; either
    // way the picture is left alone.
    if (auto* head = dynamic_cast<ui::QvUiButton*>(slot.pHead)) {
        if (!member.IsInUse()) {
            head->SetNormalImage(m_pOfflineImage);
        } else if (const SModel* model = GetModelRes(int16_t(record.m_wModelId))) {
            // A model without a picture, or one that does not load, keeps the portrait.
            ui::IUiImageFactory* images = m_pDesktop != nullptr ? m_pDesktop->GetImageFactory() : nullptr;
            if (ui::IUiImage* portrait = images != nullptr && !model->headIcon.empty()
                                             ? images->LoadImage(model->headIcon.c_str())
                                             : nullptr) {
                head->SetNormalImage(portrait);
                // Gives back this method's own reference once the button has the picture;
                // otherwise each refresh would leave one behind.
                portrait->Release();
            }
        }
    }
    if (slot.pName != nullptr) slot.pName->SetText(member.GetName().c_str());
    if (slot.pLevel != nullptr) slot.pLevel->SetText(std::to_string(member.GetLevel()).c_str());
    SetBar(slot.pHp, member.GetHp(), member.GetMaxHp());
    // Kinds 1 and 2 use the second bar and all others the MP bar. Both bars take the same pair of
    // values, and just one of them is shown.
    const bool second = record.m_byBarKind == 1 || record.m_byBarKind == 2;
    SetShown(slot.pMp, !second);
    SetShown(slot.pSecond, second);
    SetBar(second ? slot.pSecond : slot.pMp, member.GetMp(), member.GetMaxMp());
}

// Effects that are unknown or hidden take no icon: of 20 effects with 3 hidden, 17 qualify and the
// first 16 are shown. Without a skill system no effect can be looked up, so the row stays empty.
void CKyvoTeamClient::RefreshBuffIcons(int32_t slotIndex, const std::vector<uint32_t>& effects) {
    if (slotIndex < 0 || slotIndex >= WINDOW_SLOTS) return;
    SMemberSlot& slot = m_aSlots[size_t(slotIndex)];
    // All icons are hidden first, so that a shorter list leaves none of the earlier ones standing.
    for (ui::QvUiWidget* icon : slot.apEffects) SetShown(icon, false);
    const CGsSkill* skills = GetSkillSystem();
    size_t next = 0;
    for (const uint32_t id : effects) {
        if (next >= slot.apEffects.size()) break;
        const CEffectClass* effect = skills != nullptr ? skills->FindEffectClass(int32_t(id)) : nullptr;
        if (effect == nullptr || effect->m_bHide) continue;
        // The place is used up even if its widget is missing, so that effect is left out and the
        // next one takes the next place.
        ui::QvUiWidget* icon = slot.apEffects[next++];
        if (icon == nullptr) continue;
        (void)icon->LoadBackgroundImage(effect->Icon.c_str(), nullptr);
        icon->Show();
    }
}

int32_t CKyvoTeamClient::SlotOf(const ui::QvUiWidget* sender) const {
    // Missing widgets are null in the slots, so a null sender would otherwise match the first slot
    // that lacks one.
    if (sender == nullptr) return -1;
    for (int32_t k = 0; k < WINDOW_SLOTS; ++k) {
        const SMemberSlot& slot = m_aSlots[size_t(k)];
        if (sender == slot.pFrame || sender == slot.pHead) return k;
    }
    return -1;
}

// Goes from the widget to the slot, then by user id to the team, because slot and team index
// differ once the player has been skipped. A click on an offline member does nothing.
void CKyvoTeamClient::OnLClick_Member(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = SlotOf(sender);
    if (slot < 0) return;
    const int32_t index = m_Team.FindIndex(m_aSlots[size_t(slot)].nUserId);
    if (index >= m_Team.GetMemberCount()) return;
    const CTeamMember member = m_Team.GetMember(index);
    if (!member.IsInUse()) return;
    CClientGlobals* globals = GetClientGlobals();
    if (globals == nullptr || globals->m_Cursor.GetCurrentType() != CURSOR_SKILL_ON_CREATURE) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            (void)broadcast->SendEvent(&g_evTargetCreature, member.GetObjectId());
        return;
    }
    // A beneficial skill waits for its creature: the member, when in view.
    CGameWorld* world = GetGameWorld();
    // Null when the member is not in view, and also when the object found is no creature.
    auto* creature = world != nullptr ? dynamic_cast<CGameCreature*>(world->FindObject(member.GetObjectId())) : nullptr;
    CGsSkillClt* skills = GetSkillClt();
    CSkillOperator_Clt* op = skills != nullptr ? skills->GetOperator() : nullptr;
    // Returns with the cursor and the waiting skill unchanged, so the player can still pick
    // another creature.
    if (creature == nullptr || op == nullptr) return;
    (void)op->UseSkill(op->m_nPickTargetSkillId, 1, creature->GetId(), 0, 0, true);
    // Cleared only after UseSkill has been given the id. The skill's result is not looked at, so
    // the pick ends here either way.
    op->m_nPickTargetSkillId = 0;
    (void)globals->m_Cursor.SetCursor(CURSOR_NORMAL, nullptr);
}

// Unlike the left click this also serves offline members; bOnline tells the menu which it is. The
// target is a local, so its pointer holds only for the time of the call.
void CKyvoTeamClient::OnRClick_Member(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t slot = SlotOf(sender);
    if (slot < 0) return;
    const int32_t index = m_Team.FindIndex(m_aSlots[size_t(slot)].nUserId);
    if (index >= m_Team.GetMemberCount()) return;
    const CTeamMember member = m_Team.GetMember(index);
    SPopmenuObject target;
    target.nId = member.GetObjectId();
    target.strName = member.GetName();
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = member.IsInUse();
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        (void)broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
}

void CKyvoTeamClient::ShowPickModePanel() { ShowPickPanel(1); }

void CKyvoTeamClient::ShowPickLevelPanel() { ShowPickPanel(2); }

// The key must be 1 or 2, since key - 1 indexes the two panels directly. Without the panel or a
// desktop nothing opens.
void CKyvoTeamClient::ShowPickPanel(int32_t key) {
    SPickPanel& panel = m_aPickPanels[size_t(key - 1)];
    if (panel.pPanel == nullptr || m_pDesktop == nullptr) return;
    // Beside the open menu: at its right edge, level with its current line.
    if (auto* menu = dynamic_cast<ui::QvUiPopupMenu*>(m_pDesktop->GetPopupMenu())) {
        const ui::SUiRect r = menu->GetRect();
        // The menu's top edge serves when it has no list or no line is highlighted, which a
        // negative line number tells.
        int32_t top = r.top;
        const int32_t line = menu->GetHighlightedLine();
        if (ui::QvUiListBox* list = menu->GetList(); list != nullptr && line >= 0) top = list->GetLineRect(line).top;
        panel.pPanel->MoveTo(ui::SUiPoint{r.right, top}, true, true);
    }
    // A value of 2 checks the second box and clears the other two. If the team has no such
    // property, the boxes stay as they were.
    if (const int32_t* value = m_Team.GetProperty(key); value != nullptr) {
        for (int32_t o = 0; o < 3; ++o)
            if (auto* box = dynamic_cast<ui::QvUiCheckButton*>(panel.apOptions[size_t(o)])) box->SetChecked(*value == o + 1);
    }
    m_pDesktop->AddTopRenderWidget(panel.pPanel);
    panel.pPanel->Show();
}

// Finds the option by its widget and sends its position: "ckbRandomMode" at [0][1] sends key 1,
// value 2, the same mapping ShowPickPanel uses to check the boxes. A sender that is no option
// sends nothing.
void CKyvoTeamClient::OnLDown_PickOption(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t p = 0; p < 2; ++p) {
        SPickPanel& panel = m_aPickPanels[size_t(p)];
        for (int32_t o = 0; o < 3; ++o) {
            if (sender == nullptr || panel.apOptions[size_t(o)] != sender) continue;
            // The setting changes when the server answers, not here.
            SetAttrib(p + 1, o + 1);
            // The panel closes at once without waiting for the answer; the next opening reads the
            // team's setting again.
            SetShown(panel.pPanel, false);
            return;
        }
    }
}
