/*
 * Drives the character window "layWorld.frmAll", which has four pages: the player's attributes, a
 * god page, reputation rows and action buttons. Init binds the widgets by path, attaches the
 * handlers and subscribes to the engine's events, and Release undoes this in a fixed order, also
 * after a failed Init. While the window is shown, an event about the local player leads to
 * Refresh, which reads the player's attributes afresh, writes labels and bars, and ends with the
 * reputation rows; a hidden window skips this and catches up when Show calls Refresh. Action
 * buttons and shortcut slots meet in UseAction, which works on action numbers 1 to 4. The static
 * tables at the top tie widget names to hint subjects and must stay in step with each other by
 * index.
 */
#include "ui_character_attrib.h"

#include "client_world_layer.h"
#include "creature_attr.h"
#include "game_client.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "gs_god.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "res_exp.h"
#include "res_loader.h"
#include "res_npc.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

QV_EVENT_MAP_NONE(CUiCharacterAttrib)
QV_OBJECT_IMPLEMENT(CUiCharacterAttrib, IUiGameWidget, 0);

namespace {

constexpr const char* FRAME = "layWorld.frmAll";
// Page i is opened by tab i, so PAGE_NAMES and TAB_NAMES must keep the same order. Init also gives
// the tab at index 1 a handler of its own, so moving "btGod" means changing that line too.
constexpr const char* PAGE_NAMES[CUiCharacterAttrib::PAGE_COUNT] = {"frmUser", "frmGod", "frmReputation", "frmAction"};
constexpr const char* TAB_NAMES[CUiCharacterAttrib::PAGE_COUNT] = {"btUser", "btGod", "btReputation", "btAction"};
// Index i in this table and in the three after it stands for action i + 1 in UseAction. Reordering
// one table alone would give a button the wrong picture, hint or effect, and shortcuts that carry
// an action number would then run another action.
constexpr const char* ACTION_BUTTONS[CUiCharacterAttrib::ACTION_COUNT] = {"btNormal1", "btNormal2", "btNormal3",
                                                                          "btBlend"};
constexpr const char* ACTION_IMAGES[CUiCharacterAttrib::ACTION_COUNT] = {"ic_action_sit", "ic_action_pracitice",
                                                                         "ic_action_attack", "ic_action_fuse"};
constexpr const char* ACTION_BUTTON_HINTS[CUiCharacterAttrib::ACTION_COUNT] = {"hint_sit", "hint_practice",
                                                                               "hint_normalattack", "MSG_ITEMFUSE"};
// Hints for a shortcut slot that holds an action, read by Event_OnShortcut. They differ from the
// window's own button hints only in the last entry.
constexpr const char* ACTION_SLOT_HINTS[CUiCharacterAttrib::ACTION_COUNT] = {"hint_sit", "hint_practice",
                                                                             "hint_normalattack", "hint_fuse"};

// Hint subjects: the three main statistics, constitution, the three chances
// and the damage reduction of kinds 0 to 5.
enum ESubject { S_STR, S_DEX, S_WIT, S_CON, S_DODGE, S_PARRY, S_CRIT, S_ARMOR0 };
// S_ARMOR0 is 7, so the armour kinds 0 to 5 take subjects 7 to 12 and the count is 13.
constexpr int SUBJECT_COUNT = S_ARMOR0 + 6;

// Ties a value label and its caption to one hint subject, so that both show the same hint. A
// caption name is just the widget's name in the layout.
struct SLabel {
    const char* value;     // the value label
    const char* caption;   // its caption label, or null
    int subject;           // -1: no hint
};
// In declaration order of the value labels.
constexpr SLabel LABELS[] = {
    {"labCharName", nullptr, -1},   {"labCharFaction", nullptr, -1}, {"labPkValue", nullptr, -1},
    {"labStr", "862", S_STR},       {"labDex", "897", S_DEX},        {"labWit", "912", S_WIT},
    {"labCon", "928", S_CON},       {"labPhyDmg", nullptr, -1},      {"labPhyArmor", "4109", S_ARMOR0},
    {"labDodgeRate", "4335", S_DODGE}, {"labZhaoJiaRate", "3660", S_PARRY}, {"labCritical", "3884", S_CRIT},
    {"labFireAtt", nullptr, -1},    {"labWatorAtt", nullptr, -1},    {"labFoAtt", nullptr, -1},
    {"labPoisonAtt", nullptr, -1},  {"labLightAtt", nullptr, -1},    {"labFireArmor", "4572", S_ARMOR0 + 1},
    {"labWatorArmor", "4800", S_ARMOR0 + 2}, {"labFoArmor", "5259", S_ARMOR0 + 5},
    {"labPoisonArmor", "5490", S_ARMOR0 + 3}, {"labLightArmor", "5029", S_ARMOR0 + 4},
};
// Bound and never written: the elemental attacks' caption, and "1677" (written by Refresh).
constexpr const char* OTHER_CAPTIONS[] = {"3437", "1677"};

struct SSubjectText {
    const char* title;
    const char* description;
};
// Indexed by ESubject, with the armour entries in order of kind: entry 9 is S_ARMOR0 + 2, the text
// for Armor[2]. A new subject needs its row at the same position, otherwise every later hint shows
// its neighbour's text.
constexpr SSubjectText SUBJECTS[SUBJECT_COUNT] = {
    {"msg_str", "MSG_BASEDMG_ADD"},       {"msg_dex", "MSG_BASEDMG_ADD"},       {"msg_wit", "MSG_BASEDMG_ADD"},
    {"msg_con", "MSG_HP_ADD"},            {"msg_dodge", "MSG_DODGE_HINT"},      {"msg_parry", "MSG_PARRY_HINT"},
    {"msg_chit", "MSG_CHIT_HINT"},        {"msg_armor", "MSG_DMGREDUCE_HINT"},  {"msg_firearm", "MSG_FIREARM_HINT"},
    {"msg_watorarm", "MSG_WATORARM_HINT"}, {"msg_poisonarm", "MSG_POISONARM_HINT"},
    {"msg_lightarm", "MSG_LIGHTARM_HINT"}, {"msg_foarm", "MSG_FOARM_HINT"},
};

std::string UserPath(const char* name) { return std::string(FRAME) + ".frmUser." + name; }

// The answer can be null, and each caller tests it before use.
qv_base::QvEventBroadcast* AttribBroadcast() { return qv_base::qvGetEngineBroadcast(); }

void RaiseAction(const qv_base::QvEventDef& event) {
    if (qv_base::QvEventBroadcast* broadcast = AttribBroadcast()) broadcast->SendEvent(&event, int32_t(4));
}

// The school's main statistic, as GetBaseDamage takes it (0 for no school).
int32_t MainStatistic(const SCreatureAttr& attr) {
    // Parties 0, 3 and 4 share Wis; OnHintAttrib groups them the same way when it decides whose
    // hint to show, so change both together.
    switch (attr.Party) {
    case 1: return attr.Str.Get();
    case 2: return attr.Dex.Get();
    case 0:
    case 3:
    case 4: return attr.Wis.Get();
    default: return 0;
    }
}

std::string Formatted(const char* format, auto... args) {
    char buffer[4096];
    // A null format counts as empty text, and a result of 0 or less from FormatText gives an empty
    // string, so the buffer is read only after something was written to it.
    return FormatText(buffer, sizeof buffer, format ? format : "", args...) > 0 ? std::string(buffer) : std::string();
}

// Takes a null bar without effect. The text is set even when the widget is no progress bar, in
// which case only the value is dropped. The value is a fraction, with 1.0 for a full bar.
void SetBar(ui::QvUiWidget* bar, double value, const std::string& text) {
    if (auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar)) progress->SetValue(value);
    if (bar) bar->SetText(text.c_str());
}

}  // namespace

CUiCharacterAttrib::~CUiCharacterAttrib() { Release(); }

// An installed source replaces GetUser altogether: when it answers null there is no fallback, and
// the callers treat that as no player.
CGameUser* CUiCharacterAttrib::User() const { return m_fnUser ? m_fnUser() : GetUser(); }

// Accepts the value label's name or its caption's: "labCon" and "928" both give S_CON. The answer
// -1 covers both an unknown name and a label that has no hint.
int CUiCharacterAttrib::SubjectOf(const std::string& name) {
    for (const SLabel& label : LABELS)
        if (name == label.value || (label.caption && name == label.caption)) return label.subject;
    return -1;
}

bool CUiCharacterAttrib::Init() {
    // Once one lookup fails, the && chains skip all later ones and leave their pointers null.
    // Release must therefore cope with a half-bound window.
    bool found = m_refs.Find(FRAME, m_pFrame);
    for (int i = 0; i < PAGE_COUNT; ++i) {
        found = found && m_refs.Find((std::string(FRAME) + "." + PAGE_NAMES[i]).c_str(), m_apPages[size_t(i)]);
        found = found && m_refs.Find((std::string(FRAME) + "." + TAB_NAMES[i]).c_str(), m_apTabs[size_t(i)]);
    }
    m_listLabels.clear();
    // Find receives a reference to the pointer inside a list element, so the list must not
    // reallocate while labels are being bound. The 22 value labels, 13 captions and 2 other
    // captions make 37 entries, which fit the 44 reserved. Recheck this sum when adding to
    // OTHER_CAPTIONS.
    m_listLabels.reserve(std::size(LABELS) * 2);
    const auto bindLabel = [&](const char* name) {
        m_listLabels.emplace_back(name, nullptr);
        found = found && m_refs.Find(UserPath(name).c_str(), m_listLabels.back().second);
    };
    for (const SLabel& label : LABELS) bindLabel(label.value);
    for (const SLabel& label : LABELS)
        if (label.caption) bindLabel(label.caption);
    for (const char* caption : OTHER_CAPTIONS) bindLabel(caption);
    for (int row = 0; row < CREDIT_ROWS; ++row) {
        // Widget names count from 1: row 0 is "lbRpt1". Within a row only the level label repeats
        // the number, as in "lbReputationStr1".
        const std::string base = std::string(FRAME) + ".frmReputation.lbRpt" + std::to_string(row + 1);
        SCreditRow& r = m_aCreditRows[size_t(row)];
        found = found && m_refs.Find(base.c_str(), r.pRow) && m_refs.Find((base + ".lbRepName").c_str(), r.pName) &&
                m_refs.Find((base + ".lbReputationStr" + std::to_string(row + 1)).c_str(), r.pLevel) &&
                m_refs.Find((base + ".lbReputation").c_str(), r.pNext) &&
                m_refs.Find((base + ".pgReputation").c_str(), r.pBar);
    }
    found = found && m_refs.Find("layWorld.frmAll.frmReputation.scrRpt", m_pScrollCredit) &&
            m_refs.Find("layWorld.frmAll.frmUser.pgbExp", m_pBarExp) &&
            m_refs.Find("layWorld.frmAll.frmUser.pgbHp", m_pBarHp) &&
            m_refs.Find("layWorld.frmAll.frmUser.pgbNimbus", m_pBarNimbus);
    for (int i = 0; i < ACTION_COUNT; ++i)
        found = found && m_refs.Find((std::string(FRAME) + ".frmAction." + ACTION_BUTTONS[i]).c_str(),
                                     m_apActions[size_t(i)]);
    if (!found) {
        Release();
        return false;
    }

    // Empties and hides every row, so nothing from the layout shows before the first
    // RefreshCredit.
    for (int row = 0; row < CREDIT_ROWS; ++row) SetCreditRow(row, nullptr, nullptr);
    for (const auto& [name, widget] : m_listLabels) {
        // Labels without a subject get neither the flags nor the handler, so OnHintAttrib is
        // attached only where it has something to say.
        if (SubjectOf(name) < 0) continue;
        widget->ModifyFlag(0x206, 0);
        widget->EventHint.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnHintAttrib));
    }
    m_apTabs[0]->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnTab));
    // This tab alone goes through a level check before its page opens; the others switch at once.
    m_apTabs[1]->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnGodTab));
    m_apTabs[2]->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnTab));
    m_apTabs[3]->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnTab));
    for (ui::QvUiWidget* button : m_apActions) {
        button->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnActionButton));
        button->EventRClick.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnActionButton));
        button->EventDragBegin.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnDragAction));
    }
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pScrollCredit))
        bar->EventScroll.Attach(ui::UiDelegate(this, &CUiCharacterAttrib::OnScrollCredit));
    // The listeners are kept so that Release can remove them. Entering the world and a credit
    // update share one handler, because both only call for a redraw if they concern the local
    // player.
    if (qv_base::QvEventBroadcast* broadcast = AttribBroadcast()) {
        m_listListeners = {
            broadcast->AddListener(&g_evToggleAttribute, this, &CUiCharacterAttrib::Event_ToggleAttribute),
            broadcast->AddListener(&g_evcre_enter_world, this, &CUiCharacterAttrib::Event_CreatureChanged),
            broadcast->AddListener(&g_evCre_ShowAttrib_Changed, this, &CUiCharacterAttrib::Event_CreatureAttribChanged),
            broadcast->AddListener(&g_evOnShortcut, this, &CUiCharacterAttrib::Event_OnShortcut),
            broadcast->AddListener(&g_evQV_UpdateCredit, this, &CUiCharacterAttrib::Event_CreatureChanged),
        };
    }
    // Release takes the frame off again with RemoveEscWidget, so the world layer does not keep a
    // pointer to a frame that was let go.
    if (IUiWorldLayer* world = GetUiWorldLayer()) world->AddEscWidget(m_pFrame);
    SelectPage(0);
    Hide();
    ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
    for (int i = 0; i < ACTION_COUNT; ++i) {
        ui::QvUiWidget* button = m_apActions[size_t(i)];
        // Without a desktop or image factory the pictures are skipped, but the hints below are
        // still set and Init still succeeds. Only a widget that could not be bound makes Init
        // fail.
        if (ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr) {
            if (ui::IUiImage* image = images->LoadImage(ACTION_IMAGES[i])) {
                if (auto* typed = dynamic_cast<ui::QvUiButton*>(button)) typed->SetNormalImage(image);
                // Gives back the reference that came with LoadImage, whether or not the widget
                // turned out to be a button that took the image.
                image->Release();
            }
        }
        button->ModifyFlag(0x600, 0);
        (void)SetWidgetHintText(button, UiText(ACTION_BUTTON_HINTS[i]));
    }
    return true;
}

// Runs from the destructor and from a failed Init, so every widget pointer is tested before use.
// The order matters: listeners go first so that no event finds a half-cleared window, handlers are
// detached while the widgets are still held, and the pointers are cleared last.
void CUiCharacterAttrib::Release() {
    if (qv_base::QvEventBroadcast* broadcast = AttribBroadcast())
        for (qv_base::QvEventListener* listener : m_listListeners)
            if (listener) broadcast->RemoveListener(listener);
    m_listListeners.clear();
    if (m_pFrame)
        if (IUiWorldLayer* world = GetUiWorldLayer()) world->RemoveEscWidget(m_pFrame);
    // Rebuilt from the same object and methods as in Init, because Detach finds a handler by its
    // delegate. Index 0 is the hint, 1 the plain tabs, 2 the god tab, 3 the action click and 4 the
    // drag.
    const ui::SUiDelegate delegates[] = {
        ui::UiDelegate(this, &CUiCharacterAttrib::OnHintAttrib), ui::UiDelegate(this, &CUiCharacterAttrib::OnTab),
        ui::UiDelegate(this, &CUiCharacterAttrib::OnGodTab), ui::UiDelegate(this, &CUiCharacterAttrib::OnActionButton),
        ui::UiDelegate(this, &CUiCharacterAttrib::OnDragAction)};
    for (const auto& [name, widget] : m_listLabels)
        if (widget) widget->EventHint.Detach(delegates[0]);
    for (ui::QvUiWidget* tab : m_apTabs) {
        if (!tab) continue;
        // Both tab handlers are detached from each tab, so this loop need not know which index was
        // given which handler.
        tab->EventLClick.Detach(delegates[1]);
        tab->EventLClick.Detach(delegates[2]);
    }
    for (ui::QvUiWidget* button : m_apActions) {
        if (!button) continue;
        button->EventLClick.Detach(delegates[3]);
        button->EventRClick.Detach(delegates[3]);
        button->EventDragBegin.Detach(delegates[4]);
    }
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pScrollCredit))
        bar->EventScroll.Detach(ui::UiDelegate(this, &CUiCharacterAttrib::OnScrollCredit));
    // Must come before the list is cleared, since Find was given references to the pointers inside
    // its elements.
    m_refs.ReleaseAll();
    m_listLabels.clear();
    m_pFrame = nullptr;
    m_apPages.fill(nullptr);
    m_apTabs.fill(nullptr);
    m_aCreditRows.fill({});
    m_pScrollCredit = m_pBarExp = m_pBarHp = m_pBarNimbus = nullptr;
    m_apActions.fill(nullptr);
}

bool CUiCharacterAttrib::IsShown() const { return m_pFrame && m_pFrame->IsVisible(); }

// The one place that changes page. It sets all pages and all tabs, so exactly one page shows and
// its tab alone is checked, even if the click itself had altered a check mark. A number outside 0
// to PAGE_COUNT - 1 leaves the current page as it is.
void CUiCharacterAttrib::SelectPage(int32_t page) {
    if (page < 0 || page >= PAGE_COUNT) return;
    m_nPage = page;
    for (int i = 0; i < PAGE_COUNT; ++i) {
        if (ui::QvUiWidget* frame = m_apPages[size_t(i)]) i == page ? frame->Show() : frame->Hide();
        if (auto* tab = dynamic_cast<ui::QvUiCheckButton*>(m_apTabs[size_t(i)])) tab->SetChecked(i == page);
    }
}

// Opens on page 0, whatever was shown last. The Refresh is needed because changes that arrived
// while the window was hidden were not drawn.
void CUiCharacterAttrib::Show() {
    if (!m_pFrame) return;
    m_pFrame->ShowAndFocus();
    SelectPage(0);
    Refresh();
}

void CUiCharacterAttrib::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

// Looks the label up by its name and writes the first match. An unknown name is ignored without a
// message, so a misspelt name shows up only as a label that never changes.
void CUiCharacterAttrib::SetText(const char* name, const std::string& text) {
    for (const auto& [label, widget] : m_listLabels) {
        if (label != name) continue;
        if (widget) widget->SetText(text.c_str());
        return;
    }
}

// Redraws everything from the player's current attributes and keeps no copy, so it can be called
// at any time. Without a player or a bound frame it does nothing and the old texts stay.
void CUiCharacterAttrib::Refresh() {
    CGameUser* user = User();
    if (!user || !m_pFrame) return;
    const SCreatureAttr& a = user->GetAttr();
    std::string school;
    // The cast through uint8_t stops sign extension: a Party of -1 is passed as 255, not as 4 294
    // 967 295.
    GetPartyName(uint32_t(uint8_t(a.Party)), school);
    SetText("labCharName", a.Name);
    SetText("labCharFaction", school);
    SetText("labPkValue", std::to_string(a.Pk));
    SetText("labStr", std::to_string(a.Str.Get()));
    SetText("labDex", std::to_string(a.Dex.Get()));
    SetText("labWit", std::to_string(a.Wis.Get()));
    SetText("labCon", std::to_string(a.Con.Get()));
    // The least is at least 1 while 1.05 times a damage below 1 is 0 or
    // less: the range never ends below where it starts.
    const int32_t damage = a.Dps.Get();
    const int32_t least = GetDamageMin(damage);
    SetText("labPhyDmg", Formatted("%d-%d", least, std::max(least, GetDamageMax(damage))));
    static constexpr std::pair<const char*, int> ARMOURS[] = {{"labPhyArmor", 0},  {"labFireArmor", 1},
                                                              {"labWatorArmor", 2}, {"labFoArmor", 5},
                                                              {"labPoisonArmor", 3}, {"labLightArmor", 4}};
    // The kinds paired with these labels must agree with the S_ARMOR0 offsets in LABELS; otherwise
    // a label would show one kind's number while its hint explained another's.
    for (const auto& [label, kind] : ARMOURS) SetText(label, Formatted("%d", a.Armor[kind].Get()));
    SetText("labDodgeRate", Formatted("%d", a.Dodge.Get()));
    SetText("labZhaoJiaRate", Formatted("%d", a.Parry.Get()));
    SetText("labCritical", Formatted("%d", a.Critical.Get()));
    for (const auto& [label, widget] : m_listLabels) {
        if (label != "labCharName" || !widget) continue;
        const SGameSpecialSettings& pk = GetGameSpecialSettings();
        // Both limits are exclusive for the lower colour: a Pk equal to nPkYellow is already
        // yellow, and one equal to nPkRed is already red.
        widget->SetTextColor(a.Pk < pk.nPkYellow ? NAME_GREY : a.Pk < pk.nPkRed ? NAME_YELLOW : NAME_RED);
    }

    // Bars: a level without an experience row, or no maximum nimbus, shows an empty bar.
    const SExpInfo* row = GetExpRes(a.Level);
    const uint32_t needed = row ? uint32_t(row->exp) : 0u;
    // With 250 experience of 1000 needed, the ratio is 0.25: the bar takes 0.25 and the text takes
    // 25.0 as its percentage.
    const double expRatio = needed ? double(a.Exp) / double(needed) : 0.0;
    SetBar(m_pBarExp, expRatio, Formatted(UiText("msg_att_lev"), int32_t(a.Level), float(expRatio * 100.0)));
    const int32_t maxHp = a.MaxHp.Get();
    SetBar(m_pBarHp, maxHp > 0 ? double(a.Hp) / double(maxHp) : 0.0, Formatted("%d / %d", a.Hp, maxHp));
    const int32_t maxNimbus = GetMaxNimbus(a.Level);
    const uint32_t nimbus = uint32_t(a.Nimbus);
    SetBar(m_pBarNimbus, maxNimbus > 0 ? double(nimbus) / double(maxNimbus) : 0.0,
           Formatted("%d / %d", int32_t(nimbus), maxNimbus));
    // Shows the base damage as an addition, so 12.5 reads "(+12.50)". OnHintAttrib passes the same
    // value to the description of the school's main statistic.
    SetText("1677", Formatted("(+%.2f)", GetBaseDamage(a)));
    RefreshCredit();
}

// Shows a window of CREDIT_ROWS entries onto the player's credits, starting at the entry that the
// scroll bar points to. If the list is longer but there is no scroll bar, it shows the first rows.
void CUiCharacterAttrib::RefreshCredit() {
    CGameUser* user = User();
    if (!user) return;
    const std::vector<SUserCredit>& credits = user->GetCredits();
    const int32_t count = int32_t(credits.size());
    int32_t first = 0;
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pScrollCredit);
    if (count <= CREDIT_ROWS) {
        if (m_pScrollCredit) m_pScrollCredit->Hide();
    } else if (bar) {
        bar->Show();
        bar->SetStep(1);
        // The range is set from the present number of credits before the position is read, so the
        // first row is worked out against the current list and not an earlier one.
        bar->SetMaxValue(count - CREDIT_ROWS);
        first = FirstCreditShown(count, bar->GetValue(), bar->GetMinValue(), bar->GetMaxValue());
    }
    // Clearing all rows first hides those past the end of the list. It also blanks the texts of a
    // row whose force SetCreditRow cannot find, which would otherwise keep the previous entry's
    // name.
    for (int row = 0; row < CREDIT_ROWS; ++row) SetCreditRow(row, nullptr, nullptr);
    for (int row = 0; row < std::min(count - first, int32_t(CREDIT_ROWS)); ++row) {
        const SUserCredit& entry = credits[size_t(first + row)];
        SetCreditRow(row, &entry.m_nForceId, &entry.m_nCredit);
    }
}

// A null id or credit empties and hides the row; this is how Init and RefreshCredit clear it.
void CUiCharacterAttrib::SetCreditRow(int row, const int16_t* forceId, const int32_t* credit) {
    if (row < 0 || row >= CREDIT_ROWS) return;
    SCreditRow& r = m_aCreditRows[size_t(row)];
    // Testing pRow is enough for the whole row: Init binds all five widgets or releases
    // everything, so the others are set when this one is.
    if (!r.pRow) return;
    if (!forceId || !credit) {
        for (ui::QvUiWidget* label : {r.pName, r.pLevel, r.pNext}) label->SetText("");
        SetBar(r.pBar, 0.0, "");
        r.pRow->Hide();
        return;
    }
    r.pRow->Show();
    const SForce* force = GetForceRes(*forceId);
    // An unknown force leaves the row visible, with whatever texts it held before the call.
    if (!force) return;
    r.pName->SetText(force->name.c_str());
    const SCreditProgress progress = CreditProgress(force->credit, *credit);
    r.pLevel->SetText(UiText(("msg_credit_show_" + std::to_string(progress.level)).c_str()));
    // Level 10 is the last, so it has no next level to name.
    r.pNext->SetText(progress.level < 10 ? UiText(("msg_credit_show_" + std::to_string(progress.level + 1)).c_str())
                                         : "");
    // The "done/step" text is left out at level 10 and when there is no step; the bar alone then
    // shows the state.
    const bool text = progress.step != 0 && progress.level < 10;
    SetBar(r.pBar, progress.bar,
           text ? std::to_string(progress.done) + "/" + std::to_string(progress.step) : std::string());
}

// Splits a force's full credit into ten equal levels and measures the progress inside the current
// one. With a full credit of 1000 and a value of 350 the step is 100, the level is trunc(3.5) = 3,
// 350 - 300 = 50 is done, and the bar stands at 0.5.
CUiCharacterAttrib::SCreditProgress CUiCharacterAttrib::CreditProgress(int32_t fullCredit, int32_t value) {
    // A force whose full credit is under 10 has no step to measure by: it
    // shows level 0 and an empty bar instead of dividing by 0.
    SCreditProgress p;
    const uint32_t full = uint32_t(fullCredit);
    const uint32_t credit = uint32_t(value);
    p.step = full / 10u;
    if (p.step == 0) return p;
    p.level = int32_t(std::clamp(std::trunc(double(credit) / double(full) * 10.0), 0.0, 10.0));
    // The top level has nothing left to measure, so done stays 0 and the bar is full.
    if (p.level == 10) {
        p.bar = 1.0;
        return p;
    }
    // In 64 bits: a full credit past 429 496 729 would wrap a 32-bit product.
    p.done = std::max<int64_t>(0, int64_t(credit) - int64_t(uint64_t(full) * uint64_t(p.level) / 10u));
    // The cap is needed when the full credit is no multiple of 10. With 19 the step rounds down to
    // 1; a value of 3 is level 1, starting at 19 / 10 = 1, so 2 is done against a step of 1 and
    // the ratio would be 2.
    p.bar = std::min(1.0, double(p.done) / double(p.step));
    return p;
}

// Maps the scroll position to the index of the first credit shown. With 3 more credits than rows
// and a range of 0 to 6, position 5 gives 5 * 3 / 6 = 2.
int32_t CUiCharacterAttrib::FirstCreditShown(int32_t count, int32_t position, int32_t minimum, int32_t maximum) {
    if (count <= CREDIT_ROWS) return 0;
    const int64_t range = int64_t(maximum) - int64_t(minimum);
    // An empty or reversed range would divide by 0 or turn the sign, so the list starts at its
    // top.
    if (range <= 0) return 0;
    const int64_t first = int64_t(position) * int64_t(count - CREDIT_ROWS) / range;
    // The upper bound keeps the result a valid index, not a full page: near the end fewer entries
    // than rows can remain, which RefreshCredit allows for with its std::min.
    return int32_t(std::clamp<int64_t>(first, 0, count - 1));
}

void CUiCharacterAttrib::OnTab(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int i = 0; i < PAGE_COUNT; ++i)
        if (m_apTabs[size_t(i)] == sender) SelectPage(i);
}

void CUiCharacterAttrib::OnGodTab(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = User();
    if (!user) return;
    // The level is checked at each click, so the page opens as soon as the player reaches the
    // minimum; a level equal to it is enough.
    if (user->GetAttr().Level < CGSGod::GetGodSysNeedMinLevel()) {
        // The page shown so far stays, with its tab checked.
        if (auto* tab = dynamic_cast<ui::QvUiCheckButton*>(m_apTabs[1])) tab->SetChecked(false);
        SystemChat(UiText("msg_god21"), SYSTEM_FLAGS, SYSTEM_CHANNEL, nullptr, nullptr);
        return;
    }
    SelectPage(1);
}

// Runs action 1 to 4 for both the window's buttons and the shortcut slots; other numbers do
// nothing. Actions 1 to 3 only raise an event, and the work is left to its listeners.
// hideAfterPractice is true for a click in the window and false for a shortcut, while action 4
// hides the window in both cases.
void CUiCharacterAttrib::UseAction(uint32_t action, bool hideAfterPractice) {
    switch (action) {
    case 1: RaiseAction(g_evSitOrStand); break;
    case 2:
        RaiseAction(g_evPractice);
        if (hideAfterPractice) Hide();
        break;
    case 3: RaiseAction(g_evAttackTarget); break;
    case 4:
        // The callback is optional; without it action 4 still hides the window.
        if (m_fnItemWindows) m_fnItemWindows();
        Hide();
        break;
    default: break;
    }
}

void CUiCharacterAttrib::OnActionButton(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    // Left and right clicks both arrive here. The button's index plus one is the action, so the
    // first button runs action 1.
    for (int i = 0; i < ACTION_COUNT; ++i)
        if (m_apActions[size_t(i)] == sender) UseAction(uint32_t(i + 1), true);
}

void CUiCharacterAttrib::OnDragAction(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int i = 0; i < ACTION_COUNT; ++i) {
        if (m_apActions[size_t(i)] != sender) continue;
        SShortcut record;
        // Type 4 marks an action shortcut, and dwId holds the same number UseAction takes.
        // Event_OnShortcut reads both back, so the two places must agree.
        record.wType = 4;
        record.dwId = uint32_t(i + 1);
        record.wSource = SOURCE_ACTION_BUTTON;
        SetDragData(record, sender);
    }
}

// Refresh ends in RefreshCredit, which reads the bar's new position.
void CUiCharacterAttrib::OnScrollCredit(ui::QvUiWidget*, ui::SUiEventArgs*) { Refresh(); }

// Builds the hint when it is asked for, so its numbers follow the player's current attributes.
// Each early return leaves the widget's hint untouched.
void CUiCharacterAttrib::OnHintAttrib(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = User();
    if (!user || !sender) return;
    int subject = -1;
    // Goes from the widget back to its name and from there to the subject, which lets one handler
    // serve all value labels and captions.
    for (const auto& [name, widget] : m_listLabels)
        if (widget == sender) subject = SubjectOf(name);
    if (subject < 0) return;
    const SCreatureAttr& a = user->GetAttr();
    const int32_t level = a.Level;
    int32_t value = 0;
    std::string description;
    const char* format = UiText(SUBJECTS[subject].description);
    switch (subject) {
    case S_STR:
    case S_DEX:
    case S_WIT: {
        // Only the school's own main statistic explains itself.
        static constexpr int SCHOOL_OF[3] = {1, 2, -1};
        // SCHOOL_OF is indexed by the subject itself, which works because S_STR is 0 and S_DEX is
        // 1. S_WIT belongs to three parties and is tested apart, so the -1 in its place is not
        // read.
        const bool own = subject == S_WIT ? (a.Party == 0 || a.Party == 3 || a.Party == 4)
                                          : a.Party == SCHOOL_OF[subject];
        if (!own) return;
        value = subject == S_STR ? a.Str.Get() : subject == S_DEX ? a.Dex.Get() : a.Wis.Get();
        description = Formatted(format, GetBaseDamage(a));
        break;
    }
    case S_CON:
        value = a.Con.Get();
        // Each point of constitution counts 5 here: 20 points put 100 into the text.
        description = Formatted(format, value * 5);
        break;
    case S_DODGE:
        value = a.Dodge.Get();
        // The rate functions answer a fraction and the text wants a percentage, so 0.125 becomes
        // 12.5. The same holds for the parry, critical and armour cases below.
        description = Formatted(format, level, GetDodgeRate(a.Dex.Get(), value, level, a.DodgeRate) * 100.0f);
        break;
    case S_PARRY:
        value = a.Parry.Get();
        description =
            Formatted(format, level, GetParryRate(a.Party, a.Str.Get(), value, level, a.ParryRate) * 100.0f);
        break;
    case S_CRIT:
        value = a.Critical.Get();
        description = Formatted(format, level,
                                GetCritRate(a.Party, MainStatistic(a), value, level, a.CriticalRate) * 100.0f);
        break;
    default: {
        // Turns the subject back into an index of Armor: subject 9 is 9 - 7 = kind 2. Only
        // subjects 7 to 12 get here, since the cases above take 0 to 6.
        const int kind = subject - S_ARMOR0;
        value = a.Armor[kind].Get();
        description = Formatted(format, level, GetDamageReduction(value, level) * 100.0f);
        break;
    }
    }
    ui::QvUiRichText hint;
    ui::SRichTextItem title;
    title.type = ui::SRichTextItem::TEXT;
    title.text = Formatted("%s %d", UiText(SUBJECTS[subject].title), value);
    title.font = UiText("font_title");
    // The size comes from the language texts as a string; atoi gives 0 when it does not start with
    // a number.
    title.fontsize = std::atoi(UiText("font_s_18"));
    title.color = HINT_TITLE_COLOR;
    ui::SRichTextItem text;
    text.type = ui::SRichTextItem::TEXT;
    text.text = description;
    text.color = HINT_TEXT_COLOR;
    // Title and description each get a line of their own; only the title sets a font and size.
    hint.Lines().emplace_back();
    hint.Lines().back().items.push_back(std::move(title));
    hint.Lines().emplace_back();
    hint.Lines().back().items.push_back(std::move(text));
    sender->SetHintRichText(&hint);
}

// Events pass creatures as void*, so the pointer must have been a CGameCreature* when it was sent.
// Both sides are compared as CGameCreature*, because a CGameUser* may hold a different address
// than its base part.
bool CUiCharacterAttrib::IsLocalPlayer(void* creature) const {
    CGameUser* user = User();
    return user && creature && static_cast<CGameCreature*>(creature) == static_cast<CGameCreature*>(user);
}

void CUiCharacterAttrib::Event_ToggleAttribute(int32_t trigger) {
    // Only triggers 1 and 4 toggle the window; reacting to others as well could open it and close
    // it again within one key press.
    if (trigger != 1 && trigger != 4) return;
    IsShown() ? Hide() : Show();
}

// Changes to other creatures are ignored, and so are changes while the window is hidden, which
// saves a redraw nobody would see.
void CUiCharacterAttrib::Event_CreatureChanged(void* creature) {
    if (IsLocalPlayer(creature) && IsShown()) Refresh();
}

// The code of the changed attribute is not used: each change redraws the whole window.
void CUiCharacterAttrib::Event_CreatureAttribChanged(void* creature, int8_t) { Event_CreatureChanged(creature); }

void CUiCharacterAttrib::Event_OnShortcut(int32_t kind, int32_t type, void* record, void* button) {
    if (type != 4 || !record) return;
    const uint32_t action = static_cast<const SShortcut*>(record)->dwId;
    // Kinds 1, 2 and 6 run the action, and kind 5 only puts the hint on the slot's button. The
    // window stays open after a practice started from a slot.
    if (kind == 1 || kind == 2 || kind == 6) {
        // The action number comes from the record, so the test below for 1 to 4 must precede the
        // table access: action is unsigned, and 0 - 1 would wrap to a huge index.
        UseAction(action, false);
    } else if (kind == 5 && action >= 1 && action <= 4 && button) {
        (void)SetWidgetHintText(static_cast<ui::QvUiWidget*>(button), UiText(ACTION_SLOT_HINTS[action - 1]));
    }
}
