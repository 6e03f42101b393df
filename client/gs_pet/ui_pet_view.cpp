// The pet windows: the storage window's rows and selection, the small pet's
// values, effects and renaming, the combat pet's values and skills. Every text
// is formatted with bounds into a zeroed buffer; a bar whose maximum is 0 (or
// below) shows empty.
#include "ui_pet_view.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_npc.h"
#include "gs_pet_clt.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "gs_skill_tip.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_input_box.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_model.h"
#include "res_npc.h"

#include <algorithm>
#include <cstdio>

QV_EVENT_MAP_NONE(CUiPetView)
QV_OBJECT_IMPLEMENT(CUiPetView, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CUiSmallPetView)
QV_OBJECT_IMPLEMENT(CUiSmallPetView, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CUiCombatPetView)
QV_OBJECT_IMPLEMENT(CUiCombatPetView, IUiGameWidget, 0);

namespace {

// Rename passes this channel and the flags below to SystemChat when it refuses a name; the window
// test sees them as "7 18", since 0x12 is 18.
constexpr int32_t VIEW_CHAT_CHANNEL = 7;
constexpr int32_t VIEW_CHAT_FLAGS = 0x12;
// The storage row highlight: the picture and its part.
constexpr const char* HIGHLIGHT_IMAGE = "ky_017";
constexpr ui::SUiRect HIGHLIGHT_SOURCE{5, 231, 54, 249};
// Room for the longest text built here: two 64-bit numbers of up to 20 characters, a dash and the
// closing zero need 42 bytes.
constexpr size_t TEXT_BYTES = 64;
// The question includes a pet name and a language text, so its length is not fixed; snprintf cuts
// a longer one and still ends it with a zero.
constexpr size_t MESSAGE_BYTES = 256;

// Falls back to the key itself, so a missing language entry shows up on screen as its key instead
// of passing null on. The result is a copy; callers use its c_str() only within the same
// statement.
std::string ViewText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

CGameUser* ViewUser() { return GetUser(); }

// Null while there is no game client; the callers test for it and then skip the escape set or the
// question box.
IClientUi* ViewClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

// max(triple): (base + add) x rate / 100, in 64 bits, truncated.
int32_t MaxOf(const SAttrValue& v) {
    // The base is widened before the addition, so the sum cannot overflow 32 bits. An energy of
    // base 100, add 20 and rate 50 gives 120 x 50 / 100 = 60.
    const int64_t value = (int64_t(v.m_nBase) + v.m_nAdd) * v.m_sRate / 100;
    // Clamped before narrowing, so a large rate ends at the 32-bit limit and does not wrap to a
    // negative maximum.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Keeps a bar within 0 to 1: 30 of 60 gives 0.5, a value above its maximum gives 1, and a negative
// value gives 0. The test on the maximum comes first, so there is no division by 0.
double Fraction(double value, double maximum) { return maximum > 0 ? std::clamp(value / maximum, 0.0, 1.0) : 0.0; }

// This and the helpers below accept null, because a widget missing from the layout is logged once
// when it is bound and then stays null in the view.
void SetWidgetText(ui::QvUiWidget* widget, const char* text) {
    if (widget != nullptr) widget->SetText(text);
}

void SetNumber(ui::QvUiWidget* widget, int32_t value) {
    char text[TEXT_BYTES] = {};
    std::snprintf(text, sizeof text, "%d", value);
    SetWidgetText(widget, text);
}

// A bar's fill and its "value/maximum" text.
void SetBar(ui::QvUiWidget* widget, int32_t value, int32_t maximum) {
    // The cast gives null both for a missing widget and for one that is not a progress bar, so a
    // layout with another widget type under this name is left untouched.
    auto* bar = dynamic_cast<ui::QvUiProgressBar*>(widget);
    if (bar == nullptr) return;
    char text[TEXT_BYTES] = {};
    std::snprintf(text, sizeof text, "%d/%d", value, maximum);
    bar->SetValue(Fraction(value, maximum));
    bar->SetText(text);
}

// Sets the fill alone; a text already on the bar stays.
void SetBarValue(ui::QvUiWidget* widget, double value) {
    if (auto* bar = dynamic_cast<ui::QvUiProgressBar*>(widget)) bar->SetValue(value);
}

void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    shown ? widget->Show() : widget->Hide();
}

void SetEnabled(ui::QvUiWidget* widget, bool enabled) {
    if (widget == nullptr) return;
    enabled ? widget->Enable() : widget->Disable();
}

// Takes the event as a pointer to member, so one null test serves click and hide events alike.
// Whatever is attached here has to be detached in ReleaseWidgets with a delegate built from the
// same object and method.
void Attach(ui::QvUiWidget* widget, ui::QvUiEvent ui::QvUiWidget::*event, const ui::SUiDelegate& handler) {
    if (widget != nullptr) (widget->*event).Attach(handler);
}

// Registers a frame with the client's escape windows. Each view pairs this with LeaveEscapeSet
// before it gives up its reference to the frame, so that the set does not keep a frame the view no
// longer holds.
void JoinEscapeSet(ui::QvUiWidget* frame) {
    if (IClientUi* clientUi = ViewClientUi(); clientUi != nullptr && frame != nullptr) clientUi->AddEscapeWindow(frame);
}

void LeaveEscapeSet(ui::QvUiWidget* frame) {
    if (IClientUi* clientUi = ViewClientUi(); clientUi != nullptr && frame != nullptr) clientUi->RemoveEscapeWindow(frame);
}

CGsSkill* Skills() { return GetSkillSystem(); }

}  // namespace

// ---------------------------------------------------------------- widgets

ui::QvUiWidget* CPetWidgets::Find(ui::QvUiDesktop* desktop, const std::string& path, const char* window) {
    // Without a desktop the lookup ends quietly; with one, a path that is not found is logged
    // under the window's name, and the caller gets null and goes on.
    if (desktop == nullptr) return nullptr;
    ui::QvUiWidget* widget = nullptr;
    if (desktop->FindWidget(path.c_str(), &widget) && widget != nullptr) {
        // The reference obtained by the lookup is recorded here, which lets the views keep plain
        // pointers. They stay usable until ReleaseAll.
        m_vecHeld.push_back(widget);
        return widget;
    }
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s: no widget [%s] in the layout\n", window, path.c_str());
    return nullptr;
}

void CPetWidgets::ReleaseAll() {
    // One Release for each successful Find, so a widget looked up twice is also released twice.
    // The views must detach their handlers before this and drop their pointers after it.
    for (ui::QvUiWidget* widget : m_vecHeld) widget->Release();
    m_vecHeld.clear();
}

// ---------------------------------------------------------------- storage

CUiPetView::CUiPetView() : m_pSystem(GetPetSystemClt()) {}

CUiPetView::CUiPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop) : m_pSystem(&system), m_pDesktop(desktop) {}

CUiPetView::~CUiPetView() { ReleaseWidgets(); }

// Undoes Init, for both a repeated Init and the destructor. Handlers come off first, while the
// widget references are still held; the pointers are tested, so it also works on a view that never
// bound a layout.
void CUiPetView::ReleaseWidgets() {
    using C = CUiPetView;
    for (SRowWidgets& row : m_aRows)
        if (row.pRow != nullptr) row.pRow->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
    if (m_pAction) m_pAction->EventLClick.Detach(ui::UiDelegate(this, &C::OnActionClick));
    if (m_pFree) m_pFree->EventLClick.Detach(ui::UiDelegate(this, &C::OnFreeClick));
    if (m_pClose) m_pClose->EventLClick.Detach(ui::UiDelegate(this, &C::OnCloseClick));
    if (m_pFrame) {
        m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnFrameHide));
        LeaveEscapeSet(m_pFrame);
    }
    // The highlight picture comes from the image factory and not from m_Widgets, so it needs its
    // own Release.
    if (m_pHighlight != nullptr) m_pHighlight->Release();
    m_pHighlight = nullptr;
    m_Widgets.ReleaseAll();
    // These pointers borrowed the references just released. Nulling them makes a later Show, Hide
    // or second release skip the widgets.
    m_pFrame = m_pPortrait = m_pPlayerName = m_pAction = m_pClose = m_pFree = nullptr;
    m_aRows = {};
}

bool CUiPetView::Init() {
    // Init may run again on the same view; without this the handlers would be attached twice and
    // the earlier references lost.
    ReleaseWidgets();
    m_nCarriedId = m_nSelectedId = m_nAction = m_nRow = 0;
    m_anStorageIds = {};
    m_abHighlight = {};
    // A view without a desktop counts as initialised: its widget pointers are null, and the
    // methods still keep their selection state.
    if (m_pDesktop == nullptr) return true;
    using C = CUiPetView;
    const char* name = "pet storage window";
    // Paths are relative to the storage frame, so the empty path finds the frame itself.
    auto find = [&](const std::string& path) { return m_Widgets.Find(m_pDesktop, "layWorld.frPetui" + path, name); };
    m_pFrame = find("");
    m_pPortrait = find(".btPlayerImg");
    m_pPlayerName = find(".lbPlayName");
    const std::string list = ".frmPetList.";
    // Index 0 is the carried pet's row. The five widgets must follow the field order of the row:
    // clickable label, name, level, health bar, energy bar.
    m_aRows[0] = {find(list + "labCarrayPet"), find(list + "lbPetName"), find(list + "lbPetLev"),
                  find(list + "prgHpPet"), find(list + "prgMpPet")};
    // Storage rows take indexes 1 to 3, the same numbers as the suffixes in the layout. Elsewhere
    // rows count from 1, so labStoragePet1 is row 2.
    for (int32_t k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        m_aRows[size_t(k)] = {find(list + "labStoragePet" + n), find(list + "lbSavePetName" + n),
                              find(list + "lbPetLev" + n), find(list + "pgbHpPet" + n), find(list + "pgbMpPet" + n)};
    }
    m_pAction = find(".btSavePet");
    m_pClose = find(".btPetClose");
    m_pFree = find(".btPetFree");
    for (SRowWidgets& row : m_aRows) {
        if (row.pRow == nullptr) continue;
        // The first argument of ModifyFlag sets flags and the second clears them. The row labels
        // need the mouse flag for the click handler attached below.
        row.pRow->ModifyFlag(ui::Flag::MouseEvent, 0);
        row.pRow->Show();
        row.pRow->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
    }
    Attach(m_pAction, &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnActionClick));
    Attach(m_pFree, &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnFreeClick));
    Attach(m_pClose, &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnCloseClick));
    Attach(m_pFrame, &ui::QvUiWidget::EventHide, ui::UiDelegate(this, &C::OnFrameHide));
    JoinEscapeSet(m_pFrame);
    if (ui::IUiImageFactory* images = m_pDesktop->GetImageFactory()) {
        m_pHighlight = images->LoadImage(HIGHLIGHT_IMAGE);
        if (m_pHighlight != nullptr) m_pHighlight->SetSourceRect(HIGHLIGHT_SOURCE);
    }
    // The window starts hidden. The hide handler is already attached by now, but it only clears
    // state that is empty at this point.
    if (m_pFrame) m_pFrame->Hide();
    return true;
}

// False without a frame, so Refresh does nothing when the layout was not bound.
bool CUiPetView::IsFrameVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

// Redraws an open window after a change of data. A closed one is left alone, as Show fills it
// anyway when it opens.
void CUiPetView::Refresh() {
    if (IsFrameVisible()) Show();
}

void CUiPetView::Show() {
    // Filled before the frame appears, so the window does not come up with the previous values.
    Fill();
    if (m_pFrame) m_pFrame->Show();
}

void CUiPetView::Hide() {
    if (m_pFrame) m_pFrame->Hide();
    // Without a frame the hide handler does not run: clear here too.
    m_nCarriedId = m_nSelectedId = m_nAction = m_nRow = 0;
    m_anStorageIds = {};
    ClearHighlights();
}

// Also covers a frame hidden by something other than Hide(), so that the next opening starts
// without a selection.
void CUiPetView::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_nCarriedId = m_nSelectedId = m_nAction = m_nRow = 0;
    m_anStorageIds = {};
    ClearHighlights();
}

// Rows are numbered from 1 in the view while the arrays start at 0, hence the row - 1 here and in
// the methods below.
void CUiPetView::ClearHighlights() {
    for (int32_t row = 1; row <= ROWS; ++row) {
        m_abHighlight[size_t(row - 1)] = false;
        if (ui::QvUiWidget* widget = m_aRows[size_t(row - 1)].pRow) widget->SetBackgroundImage(nullptr);
    }
}

// The row must lie within 1 to ROWS, which ApplySelection has checked. The flag is set even when
// the picture or the widget is missing, so IsHighlighted follows the selection and not the
// drawing.
void CUiPetView::Highlight(int32_t row) {
    m_abHighlight[size_t(row - 1)] = true;
    if (ui::QvUiWidget* widget = m_aRows[size_t(row - 1)].pRow) widget->SetBackgroundImage(m_pHighlight);
}

// Writes one record into a row and shows its widgets, which Fill has hidden before. A pet with 30
// energy and a maximum of (100 + 20) x 50% reads "30/60" with a half full bar.
void CUiPetView::FillRow(int32_t row, const SPetRecord& record) {
    const SRowWidgets& w = m_aRows[size_t(row - 1)];
    SetWidgetText(w.pName, record.m_attr.Name.c_str());
    SetNumber(w.pLevel, record.m_attr.Level);
    SetBar(w.pHp, record.m_attr.Hp, MaxOf(record.m_attr.MaxHp));
    SetBar(w.pMp, record.m_attr.Energy, MaxOf(record.m_attr.MaxEnergy));
    for (ui::QvUiWidget* widget : {w.pName, w.pLevel, w.pHp, w.pMp}) SetShown(widget, true);
}

void CUiPetView::Fill() {
    // m_nRow is left out on purpose of this reset: a refresh of the open window keeps the chosen
    // row, and ApplySelection at the end works out the id and action again from the new records.
    m_nCarriedId = m_nSelectedId = m_nAction = 0;
    m_anStorageIds = {};
    // The neutral state: a general text and both buttons off. It stays unless ApplySelection finds
    // a pet in the chosen row.
    SetWidgetText(m_pAction, ViewText("msg_pet_view_s_and_c").c_str());
    SetEnabled(m_pAction, false);
    SetEnabled(m_pFree, false);
    SUserPetData* data = m_pSystem != nullptr ? m_pSystem->LocalPetData() : nullptr;
    if (data == nullptr) return;
    CGameUser* user = ViewUser();
    if (user != nullptr) {
        if (const SModel* model = GetModelRes(user->GetModelId()); model != nullptr && m_pPortrait != nullptr)
            (void)m_pPortrait->LoadBackgroundImage(model->headIcon.c_str(), nullptr);
        SetWidgetText(m_pPlayerName, user->GetName().c_str());
    }
    ClearHighlights();
    for (const SRowWidgets& w : m_aRows)
        for (ui::QvUiWidget* widget : {w.pName, w.pLevel, w.pHp, w.pMp}) SetShown(widget, false);
    // Counts the storage rows used so far. Records with slots 1, 2 and 3, of which slot 2 has
    // state 1, put 2 in row 1, 1 in row 2 and 3 in row 3, while row 4 stays hidden.
    int32_t stored = 0;
    for (const SPetRecord& record : data->m_Pets) {
        // Slot 0 cannot be shown, because 0 stands for "no pet" in the carried, selected and
        // storage ids.
        if (record.m_nSlotId == 0) continue;
        if (record.m_byState == 1 && m_nCarriedId == 0) {
            m_nCarriedId = record.m_nSlotId;
            FillRow(1, record);
        } else if (stored < 3) {
            // The id is stored under the same position as the row, so a click on row 2 + n finds
            // its pet in m_anStorageIds[n].
            m_anStorageIds[size_t(stored)] = record.m_nSlotId;
            FillRow(2 + stored, record);
            ++stored;
        }
    }
    ApplySelection();
}

// Turns the row number into a pet id, an action and a button text. Row 1 stores the carried pet;
// rows 2 to 4 carry the pet at index row - 2, so row 3 reads index 1. An empty row changes
// nothing.
void CUiPetView::ApplySelection() {
    if (m_nRow == 1 && m_nCarriedId != 0) {
        m_nSelectedId = m_nCarriedId;
        m_nAction = ACTION_STORE;
        SetWidgetText(m_pAction, ViewText("msg_pet_view_storage").c_str());
    } else if (m_nRow >= 2 && m_nRow <= ROWS && m_anStorageIds[size_t(m_nRow - 2)] != 0) {
        m_nSelectedId = m_anStorageIds[size_t(m_nRow - 2)];
        m_nAction = ACTION_CARRY;
        SetWidgetText(m_pAction, ViewText("msg_pet_view_carry").c_str());
    } else {
        return;
    }
    SetEnabled(m_pAction, true);
    SetEnabled(m_pFree, true);
    Highlight(m_nRow);
}

void CUiPetView::SelectRow(int32_t row) {
    ClearHighlights();
    if (row == 1 && m_nCarriedId == 0) return;
    // The range is tested before the index is used; row 2 is index 0.
    if (row >= 2 && row <= ROWS && m_anStorageIds[size_t(row - 2)] == 0) return;
    if (row < 1 || row > ROWS) return;
    // Only the row is recorded here; id, action, buttons and highlight all follow from it in
    // ApplySelection, the same way as after a refresh.
    m_nRow = row;
    ApplySelection();
}

// One handler serves the four rows and finds the row by comparing the clicked widget with the
// bound labels.
void CUiPetView::OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t row = 1; row <= ROWS; ++row)
        if (m_aRows[size_t(row - 1)].pRow == sender) SelectRow(row);
}

// Sends the request only; the records are not touched here. Storing goes without an argument,
// while carrying sends the selected slot.
void CUiPetView::DoAction() {
    if (m_pSystem == nullptr) return;
    if (m_nAction == ACTION_STORE) {
        (void)m_pSystem->Send(&g_evQV_C2S_SavePet);
    } else if (m_nAction == ACTION_CARRY) {
        (void)m_pSystem->Send(&g_evQV_C2S_CarryPet, m_nSelectedId);
    } else {
        return;
    }
    // The server's record update redraws the rows; the selection is over.
    m_nRow = 0;
    // The row was set to 0 as well, since Fill ends in ApplySelection and would otherwise select
    // the same row again in the redrawn list.
    m_nSelectedId = 0;
    m_nAction = ACTION_NONE;
    ClearHighlights();
}

void CUiPetView::OnActionClick(ui::QvUiWidget*, ui::SUiEventArgs*) { DoAction(); }

void CUiPetView::AskFree() {
    SUserPetData* data = m_pSystem != nullptr ? m_pSystem->LocalPetData() : nullptr;
    // The record is looked up again at the click, so nothing is asked when no pet is selected or
    // the selected slot is gone from the data.
    const SPetRecord* record = data != nullptr && m_nSelectedId != 0 ? data->FindPet(m_nSelectedId) : nullptr;
    IClientUi* clientUi = ViewClientUi();
    if (record == nullptr || clientUi == nullptr) return;
    char text[MESSAGE_BYTES] = {};
    const std::string format = ViewText("msg_pet_free_ask_p");
    // The language text is a format with one %s: nothing else is taken from it.
    const size_t at = format.find("%s");
    if (at != std::string::npos) {
        // The language text is passed as data and not as the format. With "Free %s?" the offset is
        // 5: the first 5 bytes are printed, then the name, then what follows the two bytes of the
        // placeholder.
        std::snprintf(text, sizeof text, "%.*s%s%s", int(at), format.c_str(), record->m_attr.Name.c_str(),
                      format.c_str() + at + 2);
    } else {
        std::snprintf(text, sizeof text, "%s", format.c_str());
    }
    // Copied for the answer: the question stays open while the selection may change, and OK must
    // free the pet that the text names.
    const int32_t id = m_nSelectedId;
    (void)clientUi->ShowQuestionBox(
        EBoxOthers::KeepOpen, text,
        [this, id] {
            (void)m_pSystem->Send(&g_evQV_C2S_FreePet, id);
            // Without a chosen row the next refill does not select whichever pet moves into the
            // freed pet's place.
            m_nRow = 0;
        },
        [] {});
}

void CUiPetView::OnFreeClick(ui::QvUiWidget*, ui::SUiEventArgs*) { AskFree(); }

void CUiPetView::OnCloseClick(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

// ---------------------------------------------------------------- small pet

CUiSmallPetView::CUiSmallPetView() : m_pSystem(GetPetSystemClt()) {}

CUiSmallPetView::CUiSmallPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop)
    : m_pSystem(&system), m_pDesktop(desktop) {}

// The order matters: the rename box may still call back into this view, and releasing the effects
// also clears the pictures and hints on buttons that ReleaseWidgets then gives up.
CUiSmallPetView::~CUiSmallPetView() {
    CloseRenameBox();
    ReleaseEffects();
    ReleaseWidgets();
}

void CUiSmallPetView::ReleaseWidgets() {
    using C = CUiSmallPetView;
    // The listeners point at this object, so they are removed here before the view dies and before
    // Init registers new ones.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    m_vecListeners.clear();
    for (SEffectButton& e : m_aEffects)
        if (e.pButton) e.pButton->EventHint.Detach(ui::UiDelegate(this, &C::OnEffectHint));
    for (ui::QvUiWidget* add : m_apAddPoint)
        if (add) add->EventLClick.Detach(ui::UiDelegate(this, &C::OnAddPoint));
    if (m_pRename) m_pRename->EventLClick.Detach(ui::UiDelegate(this, &C::OnRenameClick));
    if (m_pFrame) {
        m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnFrameHide));
        LeaveEscapeSet(m_pFrame);
    }
    // Only the button pointers are given up here; the effect instances belong to the view and are
    // deleted through SetEffect.
    m_Widgets.ReleaseAll();
    m_pFrame = m_pName = m_pLevel = m_pHappy = m_pExp = m_pRemain = m_pSkills = m_pRename = m_pRenamesLeft = nullptr;
    m_apPoints = {};
    m_apAddPoint = {};
    for (SEffectButton& e : m_aEffects) e.pButton = nullptr;
}

bool CUiSmallPetView::Init() {
    ReleaseWidgets();
    using C = CUiSmallPetView;
    // Registered before the desktop test, so a view without a layout listens too; OnRecalled then
    // does nothing, because no frame is visible.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        if (qv_base::QvEventListener* l = broadcast->AddListener(&g_evVUV_NONCOMBAT_PET_RECALLED, this, &C::OnRecalled))
            m_vecListeners.push_back(l);
    if (m_pDesktop == nullptr) return true;
    const char* name = "small pet window";
    auto find = [&](const std::string& path) { return m_Widgets.Find(m_pDesktop, "layWorld.frmSmallPet" + path, name); };
    const std::string t = ".frmTrumps.";
    m_pFrame = find("");
    m_pName = find(t + "lbSmallPetName");
    m_pLevel = find(t + "lbSmallPetLev");
    m_pHappy = find(t + "prgSmallPetHappy");
    m_pExp = find(t + "prgSmallPetExp");
    m_pRemain = find(t + "lbRemainPoints");
    // The position in this list is also the index into m_anMasterBonus and the number OnAddPoint
    // sends, so the order must stay the same in all three places.
    const char* const points[4] = {"lbStr", "lbDex", "lbWit", "lbCon"};
    for (size_t i = 0; i < 4; ++i) {
        m_apPoints[i] = find(t + points[i]);
        m_apAddPoint[i] = find(t + "btaddpoint" + std::to_string(i + 1));
        Attach(m_apAddPoint[i], &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnAddPoint));
    }
    m_pSkills = find(t + "labSkills");
    if (m_pSkills) m_pSkills->ModifyFlag(ui::Flag::MouseEvent, 0);
    for (int32_t i = 0; i < EFFECT_BUTTONS; ++i) {
        ui::QvUiWidget* button = find(t + "labSkills.btnSkillPet" + std::to_string(i + 1));
        // Button names count from 1 in the layout and from 0 in m_aEffects.
        m_aEffects[size_t(i)].pButton = button;
        if (button == nullptr) continue;
        button->Show();
        button->ModifyFlag(ui::Flag::Hint, 0);
        button->EventHint.Attach(ui::UiDelegate(this, &C::OnEffectHint));
    }
    m_pRename = find(t + "btRename");
    m_pRenamesLeft = find(t + "lbRename");
    Attach(m_pRename, &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnRenameClick));
    Attach(m_pFrame, &ui::QvUiWidget::EventHide, ui::UiDelegate(this, &C::OnFrameHide));
    JoinEscapeSet(m_pFrame);
    if (m_pFrame) m_pFrame->Hide();
    return true;
}

bool CUiSmallPetView::IsFrameVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiSmallPetView::Refresh() {
    if (IsFrameVisible()) Show();
}

void CUiSmallPetView::Show() {
    Fill(m_pSystem != nullptr ? m_pSystem->LocalSmallPet() : nullptr);
    if (m_pFrame) m_pFrame->Show();
}

// The effects are released here as well as in the hide handler, so they also go when there is no
// frame to raise the event. A second release finds nothing left to delete.
void CUiSmallPetView::Hide() {
    ReleaseEffects();
    if (m_pFrame) m_pFrame->Hide();
}

void CUiSmallPetView::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) { ReleaseEffects(); }

void CUiSmallPetView::OnRecalled(void*) {
    if (IsFrameVisible()) Hide();
}

// Id 0 empties a button: its instance is deleted and its picture and hint are removed.
void CUiSmallPetView::ReleaseEffects() {
    for (int32_t i = 0; i < EFFECT_BUTTONS; ++i) SetEffect(i, 0, nullptr);
}

// Puts an effect on a button, or clears the button for id 0 or an id without a class. The instance
// is owned by the button's entry, so the old one is deleted before it is replaced.
void CUiSmallPetView::SetEffect(int32_t index, int32_t effectId, CGameNpc* pet) {
    SEffectButton& e = m_aEffects[size_t(index)];
    if (e.pEffect != nullptr) CGsSkill::DeleteEffectInstance(&e.pEffect);
    e.pEffect = nullptr;
    e.nId = 0;
    CGsSkill* skills = Skills();
    const CEffectClass* row = skills != nullptr && effectId != 0 ? skills->FindEffectClass(effectId) : nullptr;
    if (row != nullptr) {
        e.pEffect = skills->CreateEffectInstance(effectId, pet, 0, 0, 0);
        e.nId = effectId;
    }
    // Tested only after the instance is set: a button missing from the layout still has its effect
    // id, which GetEffectId can report.
    if (e.pButton == nullptr) return;
    // A row without an icon, or an icon that fails to load, clears the picture, so the previous
    // effect's icon does not stay on the button.
    if (row == nullptr || row->Icon.empty() || !e.pButton->LoadBackgroundImage(row->Icon.c_str(), nullptr))
        e.pButton->SetBackgroundImage(nullptr);
    if (row != nullptr) {
        e.pButton->ModifyFlag(ui::Flag::Hint, 0);
    } else {
        // An empty button loses its hint flag and its text, or it would go on showing the tip of
        // the effect it held before.
        e.pButton->ModifyFlag(0, ui::Flag::Hint);
        e.pButton->SetHintRichText(nullptr);
    }
}

void CUiSmallPetView::Fill(CGameNpc* pet) {
    if (pet == nullptr) {
        SetWidgetText(m_pName, "");
        SetWidgetText(m_pLevel, "");
        SetBarValue(m_pHappy, 0);
        SetBarValue(m_pExp, 0);
        return;
    }
    const SCreatureAttr& attr = pet->GetAttr();
    SetWidgetText(m_pName, attr.Name.c_str());
    SetNumber(m_pLevel, attr.Level);
    SetBar(m_pHappy, pet->GetEnjoy(), PET_ENJOY_MAX);
    const SSmallPetExp* next = GetSmallPetRes(attr.Level);
    // A level without a row in the small pet table ends the fill here: experience, effects, points
    // and rename count stay as they were, while name, level and enjoyment are already new.
    if (next == nullptr) return;
    SetBar(m_pExp, int32_t(attr.Exp), next->nextLevExp);
    // The code below sets only the buttons that have an effect, so the others must be emptied
    // first.
    ReleaseEffects();
    // The master effect first, then the pet's own effects each on the button
    // after its place; ten buttons take the master effect and nine more.
    const SNpc* row = GetNpcRes(pet->GetNpcId());
    CGsSkill* skills = Skills();
    // The pet's own effects depend on the master effect: if the NPC row names none that is known,
    // all the buttons stay empty.
    if (row != nullptr && skills != nullptr && skills->FindEffectClass(row->addMasterEffect) != nullptr) {
        SetEffect(0, row->addMasterEffect, pet);
        const SNpcPetFields& fields = pet->GetPetFields();
        // Value i goes to button i + 1, since button 0 has the master effect. With values 2 to 11,
        // buttons 1 to 9 show 2 to 10 and the tenth value is dropped. An unknown or zero id leaves
        // a gap; later effects do not move up.
        for (int32_t i = 0; i + 1 < EFFECT_BUTTONS && i < SNpcPetFields::PET_VALUES; ++i) {
            const int32_t id = fields.m_anPetValues[size_t(i)];
            if (id != 0 && skills->FindEffectClass(id) != nullptr) SetEffect(i + 1, id, pet);
        }
    }
    const SNpcPetFields& fields = pet->GetPetFields();
    SetNumber(m_pRemain, fields.m_nFreePoints);
    for (size_t i = 0; i < 4; ++i) SetNumber(m_apPoints[i], fields.m_anMasterBonus[i]);
    // With a limit of 3, an unused count of 0 shows 3; at a count of 3 the label shows 0 and the
    // button goes off.
    SetNumber(m_pRenamesLeft, RENAMES - int32_t(fields.m_byRenameCount));
    SetEnabled(m_pRename, fields.m_byRenameCount < RENAMES);
}

// The tip is built when the hint is asked for, so it uses the pet as it is at that moment. Buttons
// without an instance are passed over.
void CUiSmallPetView::OnEffectHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (SEffectButton& e : m_aEffects) {
        if (e.pButton != sender || e.pEffect == nullptr) continue;
        ui::QvUiRichText text;
        BuildEffectTip(text, m_pSystem != nullptr ? m_pSystem->LocalSmallPet() : nullptr, e.pEffect);
        sender->SetHintRichText(&text);
    }
}

void CUiSmallPetView::OnAddPoint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t i = 0; i < 4; ++i)
        if (m_apAddPoint[size_t(i)] == sender && m_pSystem != nullptr) (void)m_pSystem->Send(&g_evQV_C2S_AddPoint, i);
}

void CUiSmallPetView::OpenRenameBox() {
    ui::QvUiInputBox* box = m_pDesktop != nullptr ? m_pDesktop->CreateInputBox() : nullptr;
    if (box == nullptr) return;
    // Stops typing at ten characters; the window test has IsValidPetName refuse a name of eleven.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) edit->SetMaxChar(10);
    box->EventOk.Attach(ui::UiDelegate(this, &CUiSmallPetView::OnRenameOk));
    box->EventClosed.Attach(ui::UiDelegate(this, &CUiSmallPetView::OnRenameClosed));
    // Remembered so that the destructor can close a box that is still open; OnRenameClosed forgets
    // it when the box closes by itself.
    m_pRenameBox = box;
    box->Show(ViewText("msg_pet_rename_cmd").c_str(), "", "", true, true);
}

void CUiSmallPetView::OnRenameClick(ui::QvUiWidget*, ui::SUiEventArgs*) { OpenRenameBox(); }

void CUiSmallPetView::CloseRenameBox() {
    if (ui::QvUiInputBox* box = m_pRenameBox) {
        // Cleared before Close, so a closed event raised during the call no longer finds a box to
        // forget.
        m_pRenameBox = nullptr;
        box->Close();
    }
}

void CUiSmallPetView::OnRenameClosed(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // Compared with the box that closed, so a late event from an older box does not drop the
    // pointer to a newer one.
    if (args != nullptr && args->GetPointer<ui::QvUiInputBox>(0) == m_pRenameBox) m_pRenameBox = nullptr;
}

void CUiSmallPetView::OnRenameOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    // The result can be ignored, because Rename posts the error to the chat itself.
    if (box != nullptr) (void)Rename(box->GetText());
}

// Checks the name, sends it, then changes the local pet at once without waiting for an answer. A
// refused name sends nothing and does not count as a rename.
bool CUiSmallPetView::Rename(const std::string& name) {
    if (!CGameSystemPetClt::IsValidPetName(name)) {
        SystemChat(ViewText("msg_pet_rename_error"), VIEW_CHAT_FLAGS, VIEW_CHAT_CHANNEL, nullptr, nullptr);
        return false;
    }
    CGameNpc* pet = m_pSystem != nullptr ? m_pSystem->LocalSmallPet() : nullptr;
    if (m_pSystem != nullptr) (void)m_pSystem->Send(&g_evQV_C2S_RenameSmallPet, name.c_str());
    if (pet != nullptr) {
        pet->GetAttr().Name = name;
        SNpcPetFields& fields = pet->PetFields();
        // The count stops at 255; one step more would wrap the byte to 0 and switch the rename
        // button on again.
        if (fields.m_byRenameCount < 255) ++fields.m_byRenameCount;
    }
    // Shows the new name and the renames left, and turns the button off after the last one.
    Refresh();
    return true;
}

// ---------------------------------------------------------------- combat pet

CUiCombatPetView::CUiCombatPetView() : m_pSystem(GetPetSystemClt()) {}

CUiCombatPetView::CUiCombatPetView(CGameSystemPetClt& system, ui::QvUiDesktop* desktop)
    : m_pSystem(&system), m_pDesktop(desktop) {}

CUiCombatPetView::~CUiCombatPetView() { ReleaseWidgets(); }

void CUiCombatPetView::ReleaseWidgets() {
    using C = CUiCombatPetView;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    m_vecListeners.clear();
    // The hint handler is attached to both groups of buttons in Init, so both are walked here.
    for (auto* group : {&m_apPassiveButtons, &m_apActiveButtons})
        for (ui::QvUiWidget* button : *group)
            if (button) button->EventHint.Detach(ui::UiDelegate(this, &C::OnSkillHint));
    if (m_pToggle) m_pToggle->EventLClick.Detach(ui::UiDelegate(this, &C::OnToggleSkills));
    if (m_pFrame) {
        m_pFrame->EventHide.Detach(ui::UiDelegate(this, &C::OnFrameHide));
        LeaveEscapeSet(m_pFrame);
    }
    // The skill frame joined the escape set separately and has no hide handler to detach.
    if (m_pSkillFrame) LeaveEscapeSet(m_pSkillFrame);
    m_Widgets.ReleaseAll();
    m_pFrame = m_pName = m_pExp = m_pHp = m_pEnjoy = m_pClose = m_pToggle = nullptr;
    m_pDamage = m_pArmour = m_pSkillFrame = m_pSkillBox = nullptr;
    m_apAttrs = {};
    m_apPassiveButtons = {};
    m_apActiveButtons = {};
    // These skill pointers are borrowed from the pet's container; they are forgotten here and not
    // deleted.
    m_apPassive = {};
    m_apActive = {};
}

bool CUiCombatPetView::Init() {
    ReleaseWidgets();
    using C = CUiCombatPetView;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        if (qv_base::QvEventListener* l = broadcast->AddListener(&g_evVUV_COMBAT_PET_RECALLED, this, &C::OnRecalled))
            m_vecListeners.push_back(l);
    if (m_pDesktop == nullptr) return true;
    const char* name = "combat pet window";
    // Takes full paths, unlike the other two views, because this window binds widgets from two
    // separate frames.
    auto find = [&](const std::string& path) { return m_Widgets.Find(m_pDesktop, path, name); };
    const std::string x = "layWorld.frmAllPet.frmXianqingPet.";
    m_pFrame = find("layWorld.frmAllPet");
    m_pName = find(x + "labPetName");
    m_pExp = find(x + "pgbExpPet");
    m_pHp = find(x + "pgbHpPet");
    m_pEnjoy = find(x + "pgbHapP");
    // In this view m_pClose is the bar for the pet's closeness, filled from GetClose(); in the
    // storage window the same name is the button that closes it.
    m_pClose = find(x + "pgbNickPoint");
    m_pToggle = find(x + "btnPetSkill");
    const char* const attrs[4] = {"labStrPet", "labDexPet", "labWitPet", "labConPet"};
    for (size_t i = 0; i < 4; ++i) m_apAttrs[i] = find(x + attrs[i]);
    m_pDamage = find(x + "labPhyDmgPet");
    m_pArmour = find(x + "labPhyArmorPet");
    // Bound so the layout is checked; their values are not sent for pets.
    for (const char* unused :
         {"labFireArmorPet", "labWatorArmorPet", "labLightArmorPet", "labFoArmorPet", "labPoisonArmorPet"})
        (void)find(x + unused);
    const std::string s = "layWorld.frmSkillPet.frmTrumps.";
    m_pSkillFrame = find("layWorld.frmSkillPet");
    m_pSkillBox = find(s + "labSkills");
    if (m_pSkillBox) m_pSkillBox->ModifyFlag(ui::Flag::MouseEvent, 0);
    for (int32_t i = 0; i < SKILL_BUTTONS; ++i) {
        m_apPassiveButtons[size_t(i)] = find(s + "btnPet" + std::to_string(i + 1));
        m_apActiveButtons[size_t(i)] = find(s + "labSkills.btnSkillPet" + std::to_string(i + 1));
        // The passive and the active button of one index get the same hint handler; OnSkillHint
        // tells them apart by the sender.
        for (ui::QvUiWidget* button : {m_apPassiveButtons[size_t(i)], m_apActiveButtons[size_t(i)]}) {
            if (button == nullptr) continue;
            button->ModifyFlag(ui::Flag::Hint, 0);
            button->EventHint.Attach(ui::UiDelegate(this, &C::OnSkillHint));
        }
    }
    Attach(m_pToggle, &ui::QvUiWidget::EventLClick, ui::UiDelegate(this, &C::OnToggleSkills));
    Attach(m_pFrame, &ui::QvUiWidget::EventHide, ui::UiDelegate(this, &C::OnFrameHide));
    JoinEscapeSet(m_pFrame);
    JoinEscapeSet(m_pSkillFrame);
    if (m_pFrame) m_pFrame->Hide();
    if (m_pSkillFrame) m_pSkillFrame->Hide();
    return true;
}

bool CUiCombatPetView::IsFrameVisible() const { return m_pFrame != nullptr && m_pFrame->IsVisible(); }

void CUiCombatPetView::Refresh() {
    if (IsFrameVisible()) Show();
}

void CUiCombatPetView::Show() {
    Fill(m_pSystem != nullptr ? m_pSystem->LocalCombatPet() : nullptr);
    if (m_pFrame) m_pFrame->Show();
}

void CUiCombatPetView::Hide() {
    if (m_pFrame) m_pFrame->Hide();
    if (m_pSkillFrame) m_pSkillFrame->Hide();
}

// The skill frame is a separate frame, so it has to be hidden explicitly when the main one goes,
// whoever hid it.
void CUiCombatPetView::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pSkillFrame) m_pSkillFrame->Hide();
}

void CUiCombatPetView::OnRecalled(void*) {
    if (IsFrameVisible()) Hide();
}

void CUiCombatPetView::ToggleSkills() {
    if (m_pSkillFrame == nullptr) return;
    m_pSkillFrame->IsVisible() ? m_pSkillFrame->Hide() : m_pSkillFrame->Show();
}

void CUiCombatPetView::OnToggleSkills(ui::QvUiWidget*, ui::SUiEventArgs*) { ToggleSkills(); }

// Fills from top to bottom and stops at the first missing table row, leaving the later widgets
// with their earlier values. The order of the blocks therefore decides what still shows for
// incomplete data.
void CUiCombatPetView::Fill(CGameNpc* pet) {
    if (pet == nullptr) {
        SetWidgetText(m_pName, "");
        SetBarValue(m_pExp, 0);
        return;
    }
    const SCreatureAttr& attr = pet->GetAttr();
    SetWidgetText(m_pName, attr.Name.c_str());
    // In the same order as the labels bound in Init. A dexterity of base 20, add 0 and rate 150
    // shows 30.
    const SAttrValue* values[4] = {&attr.Str, &attr.Dex, &attr.Wis, &attr.Con};
    for (size_t i = 0; i < 4; ++i) SetNumber(m_apAttrs[i], MaxOf(*values[i]));
    CGsSkill* skills = Skills();
    // The weapon type serves as a skill id; a pet without equipment has type 0, so the table needs
    // a row 0 for the values below to show.
    CSkillClass* weapon = skills != nullptr ? skills->FindSkillClass(pet->GetWeaponType()) : nullptr;
    if (weapon == nullptr) return;
    // Both ends start at 0, so a weapon row without damage expressions contributes nothing.
    double low = 0, high = 0;
    if (qv_base::QvExpr* expr = weapon->m_ReleaseParam.DamageMin.get())
        (void)GetSkillHost().Eval(expr, pet, nullptr, nullptr, &low);
    if (qv_base::QvExpr* expr = weapon->m_ReleaseParam.DamageMax.get())
        (void)GetSkillHost().Eval(expr, pet, nullptr, nullptr, &high);
    const int64_t rate = attr.Dmg[0].m_sRate;
    const int64_t add = MaxOf(attr.Dmg[0]);
    // The rate scales the weapon's damage, cut to a whole number, and the pet's own damage,
    // already scaled in MaxOf, is added after. With no expression and damage of base 12, add 3,
    // rate 100, both ends are 15 and the label reads "15-15".
    const int64_t minimum = int64_t(low) * rate / 100 + add;
    const int64_t maximum = int64_t(high) * rate / 100 + add;
    char text[TEXT_BYTES] = {};
    std::snprintf(text, sizeof text, "%lld-%lld", static_cast<long long>(minimum), static_cast<long long>(maximum));
    SetWidgetText(m_pDamage, text);
    SetNumber(m_pArmour, MaxOf(attr.Armor[0]));
    SetBar(m_pHp, attr.Hp, MaxOf(attr.MaxHp));
    SetBar(m_pEnjoy, pet->GetEnjoy(), PET_ENJOY_MAX);
    if (auto* bar = dynamic_cast<ui::QvUiProgressBar*>(m_pClose)) {
        // The text shows whole hundredths while the fill uses the exact value: a closeness of 2550
        // reads "25/100" and fills 0.255 of the bar.
        std::snprintf(text, sizeof text, "%d/%d", pet->GetClose() / 100, 100);
        bar->SetValue(Fraction(pet->GetClose(), PET_CLOSE_MAX));
        bar->SetText(text);
    }
    const SExpInfo* next = GetExpRes(attr.Level);
    // A level without an experience row keeps the old experience text, and the skills are not
    // filled again either.
    if (next == nullptr) return;
    if (auto* bar = dynamic_cast<ui::QvUiProgressBar*>(m_pExp)) {
        // Level 7 with 100 of 400 experience gives 0.25 and the text "7/25.0%". The fraction is
        // capped at 1, so the text does not pass 100%.
        const double fraction = Fraction(double(attr.Exp), double(next->exp));
        std::snprintf(text, sizeof text, "%d/%.1f%%", int(attr.Level), fraction * 100.0);
        bar->SetValue(fraction);
        bar->SetText(text);
    }
    FillSkills(pet);
}

// Stores the borrowed instance, then updates the button. The pointer is set even if the button is
// missing, so GetSkill does not depend on the layout.
void CUiCombatPetView::SetSkill(bool passive, int32_t index, CSkillInstance* skill) {
    (passive ? m_apPassive : m_apActive)[size_t(index)] = skill;
    ui::QvUiWidget* button = (passive ? m_apPassiveButtons : m_apActiveButtons)[size_t(index)];
    if (button == nullptr) return;
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row == nullptr || row->Icon.empty() || !button->LoadBackgroundImage(row->Icon.c_str(), nullptr))
        button->SetBackgroundImage(nullptr);
    // Only an emptied button loses its tip here; for a new skill OnSkillHint builds the tip when
    // it is asked for.
    if (row == nullptr) button->SetHintRichText(nullptr);
}

void CUiCombatPetView::FillSkills(CGameNpc* pet) {
    // Both groups are emptied first, because a skill fills just one of the two buttons of its
    // index.
    for (int32_t i = 0; i < SKILL_BUTTONS; ++i) {
        SetSkill(true, i, nullptr);
        SetSkill(false, i, nullptr);
    }
    CSkillContainer* container = pet->GetSkills();
    const SNpc* row = GetNpcRes(pet->GetNpcId());
    if (container == nullptr || row == nullptr) return;
    const int32_t weaponSkill = pet->GetWeaponType();
    // One running index for both groups; skills past the fifth are not shown.
    int32_t index = 0;
    for (const auto& [id, skill] : container->GetSkills()) {
        if (index >= SKILL_BUTTONS) break;
        // Ids 1 to 4 and the weapon's own skill take no button and do not use up an index.
        if ((id >= 1 && id <= 4) || id == weaponSkill || skill == nullptr) continue;
        // A learnt skill shows only if the NPC row lists it for the pet; a listed skill that is
        // not learnt does not appear, since the loop runs over the container.
        const bool listed = std::any_of(row->petSkills.begin(), row->petSkills.end(),
                                        [id = id](const SNpcSkill& s) { return s.skillId == id; });
        if (!listed) continue;
        const CSkillClass* cls = skill->GetSkillClass();
        // The index is shared, so each group can have gaps: active 1001 goes to active button 0
        // and passive 1002 to passive button 1, leaving passive button 0 empty. A skill without a
        // class counts as active.
        SetSkill(cls != nullptr && cls->IsPassive, index, skill.get());
        ++index;
    }
}

void CUiCombatPetView::OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    for (int32_t i = 0; i < SKILL_BUTTONS; ++i) {
        for (bool passive : {true, false}) {
            if ((passive ? m_apPassiveButtons : m_apActiveButtons)[size_t(i)] != sender) continue;
            CSkillInstance* skill = GetSkill(passive, i);
            // A gap left by the shared index has a button but no skill, so there is no tip to
            // build.
            if (skill == nullptr) continue;
            ui::QvUiRichText text;
            BuildSkillTip(text, static_cast<CGameCreature*>(m_pSystem ? m_pSystem->LocalCombatPet() : nullptr), skill);
            sender->SetHintRichText(&text);
        }
    }
}
