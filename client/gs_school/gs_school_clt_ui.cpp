/*
 * Drives three windows of the teacher and student school: the main one with its teacher, student
 * and help pages, the list of people asking for teachers, and the exchange of teaching points for
 * credit. Init finds the widgets in the desktop's layout, attaches handlers and joins the engine's
 * events, and Release undoes this in an order that matters, also after a failed Init. Handlers
 * send requests through the shared school client m_System and redraw from the pages it holds, so a
 * click and the data it asks for are separate steps. The main window owns the other two. Tab times
 * and sort directions belong to the process and outlast a window object.
 */
#include "gs_school_clt_ui.h"

#include "client_hooks.h"
#include "client_social.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_school_clt.h"
#include "interactive.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_form.h"
#include "qvui_input_box.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <cstdlib>
#include <ctime>
#include <utility>

QV_EVENT_MAP_NONE(CSchoolWindowBase)
QV_OBJECT_IMPLEMENT_ABSTRACT(CSchoolWindowBase, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CGSSchoolCltUI)
// Made by the school client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSSchoolCltUI, CSchoolWindowBase, 0);
QV_EVENT_MAP_NONE(CReqTeacherListUI)
QV_OBJECT_IMPLEMENT_ABSTRACT(CReqTeacherListUI, CSchoolWindowBase, 0);
QV_EVENT_MAP_NONE(CTeachPointToCreditUI)
QV_OBJECT_IMPLEMENT_ABSTRACT(CTeachPointToCreditUI, CSchoolWindowBase, 0);

namespace {

constexpr uint32_t ALIGN_CENTRE = ui::UiAlign(1, 1);
constexpr uint32_t ALIGN_LEFT_CENTRE = ui::UiAlign(0, 1);
constexpr uint32_t LIST_COLOR = 0xFFFFFFFF;
constexpr int32_t POPUP_ORDER = 100;

// The index is the party number from the server data, so the order of the keys must not change.
// PartyText guards the range: party 4 gives the text of "party_xq", while 5 or -1 gives null.
const char* const PARTY_KEYS[5] = {"party_em", "party_fm", "party_qc", "party_bh", "party_xq"};
// Indexed by nState of a school line. State 0 is the one that can still be accepted
// (OnSelect_StudentList) and that raises a prompt (OnCheckRequestStudent); state 1 is the one that
// can bring the longer warning before leaving or kicking.
const char* const STATE_KEYS[3] = {"msg_school18", "msg_school19", "msg_school20"};

// The key serves twice: it gives the header's title when the column is made, and a header click is
// matched back to its column by comparing the shown title with the text of this key.
struct SColumn {
    const char* key;
    int32_t width;
};
// The order is tied to the cells built in FillLines and to the column number given to
// SortSchoolPage. Handlers also read cells back by position: 0 is the name, 4 the value that
// OnSelect_TeacherList tests, and 6 the date that carries the offline mark. Moving a column means
// changing all of these.
constexpr SColumn TEACHER_COLUMNS[7] = {{"msg_school1", 100}, {"msg_school2", 60},  {"msg_school23", 60},
                                        {"msg_school3", 80},  {"msg_school4", 80},  {"msg_school5", 120},
                                        {"msg_school38", 140}};
constexpr SColumn MASTER_COLUMNS[7] = {{"msg_school6", 100}, {"msg_school7", 60},  {"msg_school23", 60},
                                       {"msg_school8", 80},  {"msg_school9", 80},  {"msg_school10", 120},
                                       {"msg_school38", 140}};
// The order matches the five cells built in RefreshList and the column number given to
// SortRequestTeacherList.
constexpr SColumn REQUEST_COLUMNS[5] = {
    {"msg_school1", 120}, {"msg_school2", 40}, {"msg_school23", 80}, {"msg_school24", 120}, {"msg_school25", 220}};

// The tab refresh times (0: the tab was never clicked) and the header
// directions, kept by the process as the windows are made again per world.
int64_t g_llTabTime[2] = {0, 0};
// Both flags are flipped before sorting, so from false the first header click sorts with ascending
// set to true.
bool g_bTeacherAscending = false;
bool g_bMasterAscending = false;
// When set, it takes the prompts of OnCheckRequestStudent in place of the world layer.
// ResetProcessState leaves it as it is.
CGSSchoolCltUI::PromptHook g_pPrompt = nullptr;

// Falls back to the key itself when the language table has no text, so callers can join or copy
// the result without a null test. With the fallback the returned pointer is the caller's own, and
// lives only as long as the key does.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Takes the pointer by reference so the member itself becomes null. A second Release of the window
// then finds nothing to give back, which matters because Release runs after a failed Init and
// again in the destructor.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

// The text of a party 0..4, or null.
const char* PartyText(int32_t party) { return party >= 0 && party < 5 ? Text(PARTY_KEYS[party]) : nullptr; }

// "msg_school16" with the year, month and day of the seconds in local time;
// empty when the time does not convert.
std::string DateText(int32_t seconds) {
    // Going through uint32_t reads the 32 bits as unsigned, so with a 64-bit time_t a value past
    // January 2038 still converts: -1 becomes 4294967295 and not one second before 1970.
    const time_t value = time_t(uint32_t(seconds));
    std::tm local{};
    if (localtime_r(&value, &local) == nullptr) return {};
    char text[256];
    // A std::tm counts years from 1900 and months from 0, so March 2024 is held as 124 and 2 and
    // has to be shifted to 2024 and 3. A negative result from FormatText gives an empty date,
    // which the list code treats as a missing cell.
    if (FormatText(text, sizeof text, Text("msg_school16"), int32_t(local.tm_year + 1900), int32_t(local.tm_mon + 1),
                   int32_t(local.tm_mday)) < 0)
        return {};
    return text;
}

// Reads the leading decimal number and reports through read whether there was one. "12ab" gives
// 12, "abc" and an empty text give 0 with read false, and "-5" gives 0 with read true, since
// negative amounts are not accepted.
int32_t ReadNumber(const std::string& text, bool* read) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    *read = end != text.c_str();
    if (!*read || value < 0) return 0;
    // Where long has 64 bits, "3000000000" is parsed in full and has to be cut to 2147483647 here;
    // a plain cast would not keep the value.
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}


}  // namespace

// ---- shared binding ----

bool CSchoolWindowBase::BindWidget(const char* path, ui::QvUiWidget*& slot) {
    // A found widget comes with a reference that the window must give back in Release. On failure
    // the slot is set to null and the path logged, so the false result ends the && chain in Init
    // and Release can pass over the slot.
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("school window: no widget [%s] in the layout\n", path);
    return false;
}

// Adds a type check to BindWidget: the reference found through the plain pointer passes to the
// typed slot when the cast works. A layout that names a widget of another kind therefore makes
// Init fail, and no later call goes through a wrong pointer.
template <class T>
bool CSchoolWindowBase::Bind(const char* path, T*& slot) {
    ui::QvUiWidget* raw = nullptr;
    if (!BindWidget(path, raw)) {
        slot = nullptr;
        return false;
    }
    slot = dynamic_cast<T*>(raw);
    if (slot != nullptr) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("school window: widget [%s] is not of its kind\n", path);
    // The typed slot is null after the failed cast, so Release of the window would not see this
    // reference; it has to be given back here.
    raw->Release();
    return false;
}

// The flag records that the frame really was added, so LeaveEscape does not try to remove a frame
// that never joined, for example when there is no client UI.
void CSchoolWindowBase::JoinEscape(ui::QvUiWidget* frame) {
    if (m_pClientUi == nullptr || frame == nullptr) return;
    m_pClientUi->AddEscapeWindow(frame);
    m_bEscapeJoined = true;
}

// Has to run while the frame pointer is still held: with a null frame the removal is skipped, yet
// the flag is cleared and the entry would stay behind. That is why the Release methods call this
// before ReleaseRef.
void CSchoolWindowBase::LeaveEscape(ui::QvUiWidget* frame) {
    if (m_bEscapeJoined && m_pClientUi != nullptr && frame != nullptr) m_pClientUi->RemoveEscapeWindow(frame);
    m_bEscapeJoined = false;
}

// Attaches the handler and keeps the pair for Unhook. The record is a bare pointer to an event
// inside a widget, so the widget's reference must be held until Unhook has run.
void CSchoolWindowBase::Hook(ui::QvUiEvent& event, const ui::SUiDelegate& handler) {
    event.Attach(handler);
    m_vecHooks.emplace_back(&event, handler);
}

void CSchoolWindowBase::Unhook() {
    for (const auto& [event, handler] : m_vecHooks) event->Detach(handler);
    m_vecHooks.clear();
}

// Keeps the listener that AddListener returned so that StopListening can remove it; a null one is
// dropped here, which lets callers pass the result straight in.
void CSchoolWindowBase::Listen(qv_base::QvEventListener* listener) {
    if (listener != nullptr) m_vecListeners.push_back(listener);
}

// The records are cleared even when the engine broadcast is already gone, since there is then
// nothing to remove them from. It comes first in each Release so that no event reaches a window
// that is half taken down.
void CSchoolWindowBase::StopListening() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
}

// ---- CGSSchoolCltUI ----

CGSSchoolCltUI::~CGSSchoolCltUI() { Release(); }

void CGSSchoolCltUI::SetPromptHook(PromptHook hook) { g_pPrompt = hook; }

// With the times back at 0 the next click on the teacher or student tab only records the time
// again and sends no request. The prompt hook stays.
void CGSSchoolCltUI::ResetProcessState() {
    g_llTabTime[0] = g_llTabTime[1] = 0;
    g_bTeacherAscending = g_bMasterAscending = false;
}

// Works in stages: bind widgets, set the starting state, build the columns, create the two child
// windows, then attach handlers and listeners. Each failure calls Release, so the caller is left
// with empty slots and no hooks. The handlers come last and can therefore count on the widgets and
// both children being there.
bool CGSSchoolCltUI::Init() {
    constexpr const char* kFunction = "CGSSchoolCltUI::Init";
    constexpr const char* kLogName = CGSSchool::LOG_NAME;
    // The chain stops at the first widget that fails, so the log names one path per attempt, and
    // the slots after it are not filled by this attempt.
    const bool found =
        BindWidget("layWorld.frmMiniMap.btTeachneed", m_pBtTeachNeed) && BindWidget("layWorld.frmTeach", m_pFrmTeach) &&
        Bind("layWorld.frmTeach.btteacher", m_apTabs[0]) && Bind("layWorld.frmTeach.btnmaster", m_apTabs[1]) &&
        Bind("layWorld.frmTeach.ckbHelp", m_apTabs[2]) && Bind("layWorld.frmTeach.btShowOffline", m_pBtShowOffline) &&
        BindWidget("layWorld.frmTeach.frmTeacher", m_pFrmTeacher) &&
        BindWidget("layWorld.frmTeach.frmTeacher.lbTeacherName", m_pLbTeacherName) &&
        BindWidget("layWorld.frmTeach.frmTeacher.lbTeacherLev", m_pLbTeacherLev) &&
        BindWidget("layWorld.frmTeach.frmTeacher.lbParty2", m_pLbParty2) &&
        BindWidget("layWorld.frmTeach.frmTeacher.lbTotalReportGrade", m_pLbTeacherTotalGrade) &&
        BindWidget("layWorld.frmTeach.frmTeacher.lbTeachNum", m_pLbTeachNum) &&
        Bind("layWorld.frmTeach.frmTeacher.lstMaster", m_pLstTeacher) &&
        BindWidget("layWorld.frmTeach.frmTeacher.btyuding", m_pBtYuding) &&
        BindWidget("layWorld.frmTeach.frmTeacher.bthuibao", m_pBtHuibao) &&
        BindWidget("layWorld.frmTeach.frmTeacher.bttuishi", m_pBtTuishi) &&
        BindWidget("layWorld.frmTeach.frmTeacher.btFresh", m_pBtTeacherFresh) &&
        BindWidget("layWorld.frmTeach.frmMaster", m_pFrmMaster) &&
        BindWidget("layWorld.frmTeach.frmMaster.lbMasterName", m_pLbMasterName) &&
        BindWidget("layWorld.frmTeach.frmMaster.lbMasterLev", m_pLbMasterLev) &&
        BindWidget("layWorld.frmTeach.frmMaster.lbTeacherPoint", m_pLbTeacherPoint) &&
        BindWidget("layWorld.frmTeach.frmMaster.lbMasterNum", m_pLbMasterNum) &&
        BindWidget("layWorld.frmTeach.frmMaster.lbTotalReportGrade", m_pLbMasterTotalGrade) &&
        Bind("layWorld.frmTeach.frmMaster.lstMaster", m_pLstMaster) &&
        BindWidget("layWorld.frmTeach.frmMaster.btaddstudents", m_pBtAddStudents) &&
        BindWidget("layWorld.frmTeach.frmMaster.btpass", m_pBtPass) &&
        BindWidget("layWorld.frmTeach.frmMaster.btKickStudent", m_pBtKickStudent) &&
        BindWidget("layWorld.frmTeach.frmMaster.btFresh", m_pBtMasterFresh) &&
        BindWidget("layWorld.frmTeach.frmTeachHelp", m_pFrmTeachHelp) &&
        BindWidget("layWorld.frmTeach.btNeedteacher", m_pBtNeedTeacher);
    if (!found) {
        Release();
        return false;
    }
    m_pFrmTeach->Hide();
    JoinEscape(m_pFrmTeach);
    // Starts checked, so the first FillLines includes the offline lines until the player unticks
    // it.
    m_pBtShowOffline->SetChecked(true);
    // These actions need a teacher, students or a fitting selection. They stay off until
    // RefreshPage or a selection handler has looked at the data.
    for (ui::QvUiWidget* widget : {m_pBtHuibao, m_pBtTuishi, m_pBtPass, m_pBtKickStudent, m_pBtMasterFresh})
        SetEnabled(widget, false);
    // One loop fills both lists, so the two column tables must keep the same length of 7, which is
    // also the number of cells in FillLines.
    for (int32_t i = 0; i < 7; ++i) {
        (void)m_pLstTeacher->InsertColumn(Text(TEACHER_COLUMNS[i].key), TEACHER_COLUMNS[i].width, HEADER_COLOR, -1,
                                          ALIGN_CENTRE, false);
        (void)m_pLstMaster->InsertColumn(Text(MASTER_COLUMNS[i].key), MASTER_COLUMNS[i].width, HEADER_COLOR, -1,
                                         ALIGN_CENTRE, false);
    }
    m_pLstTeacher->UpdateLayout();
    m_pLstMaster->UpdateLayout();

    m_pReqTeacherListUI = std::make_unique<CReqTeacherListUI>(m_Desktop, m_System, m_pClientUi);
    const bool nReqTeacherListUIInitFlag = m_pReqTeacherListUI->Init();
    // The child is destroyed before Release runs, so Release does not meet it again. The clean-up
    // stands ahead of the check below it because nothing after a failed check can be relied on to
    // run.
    if (!nReqTeacherListUIInitFlag) {
        m_pReqTeacherListUI.reset();
        Release();
    }
    QV_CONFIG_CHECK(nReqTeacherListUIInitFlag, false);
    m_pTeachPointToCreditUI = std::make_unique<CTeachPointToCreditUI>(m_Desktop, m_System, m_pClientUi);
    const bool nTeacherPointToCreditUIInitFlag = m_pTeachPointToCreditUI->Init();
    // By now the request list exists and is listening; Release takes it down along with this
    // window's own widgets.
    if (!nTeacherPointToCreditUIInitFlag) {
        m_pTeachPointToCreditUI.reset();
        Release();
    }
    QV_CONFIG_CHECK(nTeacherPointToCreditUIInitFlag, false);

    using C = CGSSchoolCltUI;
    Hook(m_pBtTeachNeed->EventLClick, ui::UiDelegate(this, &C::OnLClick_TeachNeed));
    // The frame is bound as a plain widget, and only a form has a close button. A layout without
    // one is accepted, so this is a test and not a reason to fail.
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrmTeach); form != nullptr && form->GetCloseButton() != nullptr)
        Hook(form->GetCloseButton()->EventLClick, ui::UiDelegate(this, &C::OnLClick_Close));
    // The three tabs share one handler, which tells them apart by comparing the sender with
    // m_apTabs.
    for (ui::QvUiCheckButton* tab : m_apTabs) Hook(tab->EventLClick, ui::UiDelegate(this, &C::OnLClick_Tab));
    Hook(m_pBtShowOffline->EventLClick, ui::UiDelegate(this, &C::OnLClick_ShowOffline));
    Hook(m_pLstTeacher->EventSelChanged, ui::UiDelegate(this, &C::OnSelect_TeacherList));
    Hook(m_pLstTeacher->EventColumnClick, ui::UiDelegate(this, &C::OnClickHeader_TeacherList));
    Hook(m_pLstMaster->EventSelChanged, ui::UiDelegate(this, &C::OnSelect_StudentList));
    Hook(m_pLstMaster->EventColumnClick, ui::UiDelegate(this, &C::OnClickHeader_StudentList));
    for (ui::QvUiListBox* list : {m_pLstTeacher, m_pLstMaster}) {
        Hook(list->EventLButtonDown, ui::UiDelegate(this, &C::OnLDown_ListLine));
        Hook(list->EventRButtonDown, ui::UiDelegate(this, &C::OnRDown_ListLine));
    }
    Hook(m_pBtTeacherFresh->EventLClick, ui::UiDelegate(this, &C::OnLClick_RefreshTeacher));
    Hook(m_pBtMasterFresh->EventLClick, ui::UiDelegate(this, &C::OnLClick_RefreshSelf));
    Hook(m_pBtYuding->EventLClick, ui::UiDelegate(this, &C::OnLClick_RequestTeacher));
    Hook(m_pBtHuibao->EventLClick, ui::UiDelegate(this, &C::OnLClick_ReportGrade));
    Hook(m_pBtTuishi->EventLClick, ui::UiDelegate(this, &C::OnLClick_LeaveSchool));
    Hook(m_pBtAddStudents->EventLClick, ui::UiDelegate(this, &C::OnLClick_AddStudents));
    Hook(m_pBtPass->EventLClick, ui::UiDelegate(this, &C::OnLClick_Pass));
    Hook(m_pBtKickStudent->EventLClick, ui::UiDelegate(this, &C::OnLClick_KickStudent));
    Hook(m_pBtNeedTeacher->EventLClick, ui::UiDelegate(this, &C::OnLClick_NeedTeacher));

    // Without a broadcast Init still succeeds: buttons and lists work, but the window hears none
    // of these local events.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // The server's school events reach the school client, which hands
        // them on; these are the local ones.
        Listen(broadcast->AddListener(&g_evToggleSchool, this, &C::OnToggleSchool));
        Listen(broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem));
        Listen(broadcast->AddListener(&g_evRefreshSchoolInformation, this, &C::OnRefreshSchoolInformation));
        Listen(broadcast->AddListener(&g_evCre_LevelUp, this, &C::OnUserLevelUp));
        Listen(broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser));
        Listen(broadcast->AddListener(&g_evCheckRequestStudent, this, &C::OnCheckRequestStudent));
    }
    return true;
}

// Callbacks are cut off first (events, input box, escape list), then the children go, then this
// window's handlers, and the widget references last. Unhook and the list clearing go through those
// widgets, so they must come before ReleaseRef. Running it again is harmless to the slots, as they
// are null by then.
void CGSSchoolCltUI::Release() {
    StopListening();
    CloseInput();
    LeaveEscape(m_pFrmTeach);
    if (m_pTeachPointToCreditUI != nullptr) {
        m_pTeachPointToCreditUI->Release();
        m_pTeachPointToCreditUI.reset();
    }
    if (m_pReqTeacherListUI != nullptr) {
        m_pReqTeacherListUI->Release();
        m_pReqTeacherListUI.reset();
    }
    // The widgets outlive the window object (the desktop keeps them across
    // worlds): its own handlers go with it.
    Unhook();
    // The list widgets live on in the desktop, so rows and columns must be removed by hand.
    // Otherwise the next Init would add its 7 columns to the 7 still there and the list would have
    // 14.
    for (ui::QvUiListBox* list : {m_pLstTeacher, m_pLstMaster}) {
        if (list == nullptr) continue;
        list->RemoveAllLines(false);
        list->RemoveAllColumns(false);
    }
    // Holds the addresses of the members and not their values, so ReleaseRef sets the members
    // themselves to null. A newly bound plain widget has to be added here, or its reference is
    // kept.
    ui::QvUiWidget** const refs[] = {
        &m_pBtTeachNeed,    &m_pFrmTeach,          &m_pFrmTeacher,    &m_pLbTeacherName,  &m_pLbTeacherLev,
        &m_pLbParty2,       &m_pLbTeacherTotalGrade, &m_pLbTeachNum,  &m_pBtYuding,       &m_pBtHuibao,
        &m_pBtTuishi,       &m_pBtTeacherFresh,    &m_pFrmMaster,     &m_pLbMasterName,   &m_pLbMasterLev,
        &m_pLbTeacherPoint, &m_pLbMasterNum,       &m_pLbMasterTotalGrade, &m_pBtAddStudents, &m_pBtPass,
        &m_pBtKickStudent,  &m_pBtMasterFresh,     &m_pFrmTeachHelp,  &m_pBtNeedTeacher};
    for (ui::QvUiWidget** ref : refs) ReleaseRef(*ref);
    for (ui::QvUiCheckButton*& tab : m_apTabs) ReleaseRef(tab);
    ReleaseRef(m_pBtShowOffline);
    ReleaseRef(m_pLstTeacher);
    ReleaseRef(m_pLstMaster);
}

bool CGSSchoolCltUI::IsVisible() const { return m_pFrmTeach != nullptr && m_pFrmTeach->IsVisible(); }

void CGSSchoolCltUI::Hide() {
    if (IsVisible()) m_pFrmTeach->Hide();
}

// Fills the teacher page before showing the frame. If the window is already open it returns at
// once, so the page the player is looking at is not switched.
void CGSSchoolCltUI::Open() {
    if (m_pFrmTeach == nullptr || IsVisible()) return;
    (void)RefreshPage(PAGE_TEACHER);
    m_pFrmTeach->Show();
}

// Works from both states: a closed window is opened on the teacher page and then switched, an open
// one is just switched, because Open does nothing then.
void CGSSchoolCltUI::OpenStudentPage() {
    Open();
    (void)RefreshPage(PAGE_MASTER);
}

void CGSSchoolCltUI::SetEnabled(ui::QvUiWidget* widget, bool enabled) {
    if (widget == nullptr) return;
    if (enabled) {
        widget->Enable();
    } else {
        widget->Disable();
    }
}

// Rebuilds the window from the data m_System already holds: buttons, tabs, frames, labels and
// lines. Without a frame or a local user, or with a page out of range, it returns false before
// touching any widget. The page number is used as an index into the tabs and frames, so their
// order must agree with the PAGE_ values.
bool CGSSchoolCltUI::RefreshPage(int32_t page) {
    if (m_pFrmTeach == nullptr || page < PAGE_TEACHER || page > PAGE_HELP) return false;
    CGameUser* user = CGSSchoolClt::LocalUser();
    if (user == nullptr) return false;
    // IsUserHasTeacher is asked in two ways that are not interchangeable here: the answer for true
    // decides about asking for a teacher and leaving one, the answer for false about inviting
    // students. OnPopmenuAddItem keeps the same split.
    const bool hadTeacher = m_System.IsUserHasTeacher(true);
    SetEnabled(m_pBtYuding, !hadTeacher);
    SetEnabled(m_pBtTuishi, hadTeacher);
    // Depends on the selected line, so it is switched off with each refresh and left to
    // OnSelect_TeacherList; the pass button below is left to OnSelect_StudentList in the same way.
    SetEnabled(m_pBtHuibao, false);
    SetEnabled(m_pBtAddStudents, !m_System.IsUserHasTeacher(false));
    SetEnabled(m_pBtPass, false);
    const bool hasStudents = m_System.GetSelfSchool().nLineCount > 0;
    SetEnabled(m_pBtKickStudent, hasStudents);
    SetEnabled(m_pBtMasterFresh, hasStudents);
    // Both lists are emptied whichever page is shown, so lines are present only in the list of the
    // current page and the help page leaves both empty.
    m_pLstTeacher->RemoveAllLines(false);
    m_pLstMaster->RemoveAllLines(false);
    for (int32_t i = 0; i < 3; ++i) m_apTabs[i]->SetChecked(i == page);
    ui::QvUiWidget* const frames[3] = {m_pFrmTeacher, m_pFrmMaster, m_pFrmTeachHelp};
    for (int32_t i = 0; i < 3; ++i) {
        if (i == page) {
            frames[i]->Show();
        } else {
            frames[i]->Hide();
        }
    }
    if (page == PAGE_TEACHER) {
        const SSchoolPage& school = m_System.GetTeacherSchool();
        m_pLbTeacherName->SetText(school.szName);
        m_pLbTeacherLev->SetText(std::to_string(school.nLevel).c_str());
        // A party outside 0..4 has no text; the label is then set to an empty string, which also
        // wipes what an earlier refresh put there.
        const char* party = PartyText(school.nParty);
        m_pLbParty2->SetText(party != nullptr ? party : "");
        m_pLbTeacherTotalGrade->SetText(std::to_string(school.nTotalReportGrade).c_str());
        m_pLbTeachNum->SetText(std::to_string(school.nLineCount).c_str());
        (void)FillLines(*m_pLstTeacher, school, m_pBtShowOffline->IsChecked());
        // The player's own line (the last, if several) is selected.
        int32_t own = -1;
        for (int32_t i = 0; i < m_pLstTeacher->getLineCount(); ++i)
            if (m_pLstTeacher->GetCellText(i, 0) == user->GetName()) own = i;
        if (own >= 0) m_pLstTeacher->SelectLine(own);
    } else if (page == PAGE_MASTER) {
        const SSchoolPage& school = m_System.GetSelfSchool();
        // Name and level on this page are the player's own and come from the local user; the
        // points and counts come from the school page.
        m_pLbMasterName->SetText(user->GetName().c_str());
        m_pLbMasterLev->SetText(std::to_string(user->GetAttr().Level).c_str());
        m_pLbTeacherPoint->SetText(std::to_string(school.nTeacherPoint).c_str());
        m_pLbMasterNum->SetText(std::to_string(school.nLineCount).c_str());
        m_pLbMasterTotalGrade->SetText(std::to_string(school.nTotalReportGrade).c_str());
        (void)FillLines(*m_pLstMaster, school, m_pBtShowOffline->IsChecked());
    }
    m_pLstTeacher->UpdateLayout();
    m_pLstMaster->UpdateLayout();
    // Set only once the page has been built, so a refused refresh leaves the former page number in
    // place.
    m_nCurPage = page;
    return true;
}

bool CGSSchoolCltUI::FillLines(ui::QvUiListBox& list, const SSchoolPage& page, bool showOffline) {
    // The second bound keeps a line count larger than the array from reading past its end.
    for (int32_t i = 0; i < page.nLineCount && i < SCHOOL_PAGE_LINES; ++i) {
        const SSchoolLine& line = page.lines[i];
        uint32_t color = OFFLINE_COLOR;
        // An online line with state 0 gets the waiting colour and one with another state the
        // online colour. Offline lines keep the offline colour whatever their state is.
        if (line.nOnline != 0) {
            color = line.nState != 0 ? ONLINE_COLOR : WAITING_COLOR;
        } else if (!showOffline) {
            continue;
        }
        const char* party = PartyText(line.nParty);
        const char* state = line.nState >= 0 && line.nState < 3 ? Text(STATE_KEYS[line.nState]) : nullptr;
        const std::string first = DateText(line.nFirstTime);
        std::string last = DateText(line.nSecondTime);
        // This suffix does more than inform the player: OnRDown_ListLine searches the cell for the
        // same text to decide whether the person is offline. Change both places together.
        if (line.nOnline == 0 && !last.empty()) last += Text("msg_school17");
        const std::string level = std::to_string(line.nLevel);
        const std::string value = std::to_string(line.nValue);
        // A null entry marks a value without text. The c_str pointers belong to the strings above,
        // which must stay alive until InsertRow has returned.
        const char* const cells[7] = {line.szName,
                                      level.c_str(),
                                      party,
                                      state,
                                      value.c_str(),
                                      first.empty() ? nullptr : first.c_str(),
                                      last.empty() ? nullptr : last.c_str()};
        // A line with a value the window cannot show keeps the cells before
        // it; the lines after it still show (logged).
        int32_t count = 0;
        while (count < 7 && cells[count] != nullptr) ++count;
        // A party of 7, for instance, leaves cell 2 null, so count is 2 and the row shows just
        // name and level, with column 2 named in the log.
        if (count < 7) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Warn("school window: line [%s] has no text for column %d\n", line.szName, count);
        }
        // The line's cell labels are made when it is first shown, so a full
        // page costs per line on screen.
        if (!list.InsertRow(cells, count, color, nullptr, -1, false)) return false;
    }
    return true;
}

// The argument 2 is ignored; any other value switches between open and closed.
void CGSSchoolCltUI::OnToggleSchool(int32_t argument) {
    if (argument == 2) return;
    if (IsVisible()) {
        m_pFrmTeach->Hide();
    } else {
        Open();
    }
}

void CGSSchoolCltUI::OnLClick_TeachNeed(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The button goes through the event and does not open the window itself, so other listeners
    // hear it too. The value 4 is not 2, so this window's own OnToggleSchool acts on it.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evToggleSchool, 4);
}

// Shows the page at once from the data already held, and only then decides whether newer data
// should be requested.
void CGSSchoolCltUI::OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    int32_t page = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (m_apTabs[i] == sender) page = i;
    if (page < 0) return;
    (void)RefreshPage(page);
    // The help page has no data to ask for, and g_llTabTime has just two entries, so going on with
    // this page number would index past its end.
    if (page == PAGE_HELP) return;
    // The first click only remembers the time; a click more than an hour
    // after the remembered time asks the server again.
    const auto now = int64_t(qv_base::qvNowSeconds);
    // A reference, so the assignments below change the stored time of this tab and leave the other
    // tab's time alone.
    int64_t& remembered = g_llTabTime[page];
    if (remembered == 0) {
        remembered = now;
        return;
    }
    // The limit itself still counts as fresh: a click exactly TAB_REFRESH_SECONDS after the
    // remembered time sends nothing, one second later it does.
    if (now - remembered <= TAB_REFRESH_SECONDS) return;
    // The new time is stored before the request and whatever its result, so a request that fails
    // is not repeated by the next click on the tab.
    remembered = now;
    (void)(page == PAGE_TEACHER ? m_System.RefreshTeacherSchool() : m_System.RefreshSelfSchool());
}

// Gives the name in column 0 of the first selected row, or an empty string without a selection.
// The name is the key with which callers find the data line, because hidden offline lines shift
// the row numbers.
std::string CGSSchoolCltUI::FirstSelectedName(ui::QvUiListBox* list) const {
    if (list == nullptr || list->GetSelection().empty()) return {};
    return list->GetCellText(list->GetSelection().front(), 0);
}

// Grades can be reported only from the player's own line and only when its value is not zero. The
// value is read back from the text in column 4; a cell without a number reads as 0 and so keeps
// the button off, which is why read is not looked at.
void CGSSchoolCltUI::OnSelect_TeacherList(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = CGSSchoolClt::LocalUser();
    if (user == nullptr || m_pLstTeacher->GetSelection().empty()) return;
    const int32_t line = m_pLstTeacher->GetSelection().front();
    bool read = false;
    const int32_t grade = ReadNumber(m_pLstTeacher->GetCellText(line, 4), &read);
    SetEnabled(m_pBtHuibao, m_pLstTeacher->GetCellText(line, 0) == user->GetName() && grade != 0);
}

// Only a line with state 0 can be accepted. When the name is not found in the school page, the
// button is left as it was.
void CGSSchoolCltUI::OnSelect_StudentList(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = FirstSelectedName(m_pLstMaster);
    const int32_t index = m_System.FindSelfSchoolLine(name.c_str());
    if (index >= 0) SetEnabled(m_pBtPass, m_System.GetSelfSchool().lines[index].nState == 0);
}

// Finds the column by its translated title, as the event brings the header widget and no number.
// The direction belongs to the page and not to a column: starting from false, a click on the name
// sorts ascending, and a click on the level right after it sorts descending. The sort works on the
// data in m_System; the rows are not touched here.
void CGSSchoolCltUI::HeaderClicked(bool ownPage, ui::QvUiWidget* header) {
    bool& ascending = ownPage ? g_bMasterAscending : g_bTeacherAscending;
    ascending = !ascending;
    if (header == nullptr) return;
    const std::string title = header->GetText();
    const SColumn* columns = ownPage ? MASTER_COLUMNS : TEACHER_COLUMNS;
    for (int32_t column = 0; column < 7; ++column) {
        if (title == Text(columns[column].key)) {
            (void)m_System.SortSchoolPage(ownPage, column, ascending);
            return;
        }
    }
}

void CGSSchoolCltUI::OnClickHeader_TeacherList(ui::QvUiWidget* header, ui::SUiEventArgs*) { HeaderClicked(false, header); }
void CGSSchoolCltUI::OnClickHeader_StudentList(ui::QvUiWidget* header, ui::SUiEventArgs*) { HeaderClicked(true, header); }

// Shared by both lists, so the list is taken from the sender. A press that hits no line is
// ignored; a hit selects the line and starts a private chat with the name in column 0.
void CGSSchoolCltUI::OnLDown_ListLine(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* list = dynamic_cast<ui::QvUiListBox*>(sender);
    if (list == nullptr || args == nullptr) return;
    const int32_t line = list->HitTestLine(args->GetInt(2));
    if (line < 0) return;
    list->SelectLine(line);
    if (ISocialChat* chat = GetSocialChat()) chat->StartPrivateChat(list->GetCellText(line, 0));
}

void CGSSchoolCltUI::OnRDown_ListLine(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* list = dynamic_cast<ui::QvUiListBox*>(sender);
    if (list == nullptr || args == nullptr) return;
    const int32_t line = list->HitTestLine(args->GetInt(2));
    if (line < 0) return;
    list->SelectLine(line);
    // The object lives on this function's stack and goes out as a bare pointer, so listeners may
    // use it only during SendEvent and must copy what they want to keep. The row offers a name but
    // no object id, hence the 0.
    SPopmenuObject target;
    target.nId = 0;
    target.strName = list->GetCellText(line, 0);
    target.nType = SPopmenuObject::TYPE_PLAYER;
    // Online is worked out from the text: the person counts as offline when the last cell holds
    // the suffix that FillLines adds to offline lines.
    target.bOnline = list->GetCellText(line, 6).find(Text("msg_school17")) == std::string::npos;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
}

void CGSSchoolCltUI::OnLClick_RefreshTeacher(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.RefreshTeacherSchool(); }
void CGSSchoolCltUI::OnLClick_RefreshSelf(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.RefreshSelfSchool(); }

// Keeps at most one input box: a former one is closed first. The caller's onOk decides what the
// typed name is used for. The handlers are attached and the pointer stored before Show, so a box
// that closes early is already known to OnInputClosed.
void CGSSchoolCltUI::OpenInput(const char* messageKey, void (CGSSchoolCltUI::*onOk)(ui::QvUiWidget*, ui::SUiEventArgs*)) {
    CloseInput();
    ui::QvUiInputBox* box = m_Desktop.CreateInputBox();
    if (box == nullptr) return;   // the desktop logs why
    box->EventOk.Attach(ui::UiDelegate(this, onOk));
    box->EventClosed.Attach(ui::UiDelegate(this, &CGSSchoolCltUI::OnInputClosed));
    m_pInputBox = box;
    box->Show(Text(messageKey), "", "", true, true);
}

// The member is cleared and the handlers are detached before Close, so closing the box from here
// does not call back into this window. Both OK handlers are detached because it is not recorded
// which of them OpenInput attached. A third kind of input needs its own line here.
void CGSSchoolCltUI::CloseInput() {
    ui::QvUiInputBox* box = m_pInputBox;
    m_pInputBox = nullptr;
    if (box == nullptr) return;
    box->EventClosed.Detach(ui::UiDelegate(this, &CGSSchoolCltUI::OnInputClosed));
    box->EventOk.Detach(ui::UiDelegate(this, &CGSSchoolCltUI::OnRequestTeacherInput));
    box->EventOk.Detach(ui::UiDelegate(this, &CGSSchoolCltUI::OnAddStudentInput));
    box->Close();
}

void CGSSchoolCltUI::OnInputClosed(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // The pointer is compared so that the closing of an older box does not clear the record of a
    // newer one.
    if (args != nullptr && args->GetPointer<ui::QvUiInputBox>(0) == m_pInputBox) m_pInputBox = nullptr;
}

void CGSSchoolCltUI::OnLClick_RequestTeacher(ui::QvUiWidget*, ui::SUiEventArgs*) {
    OpenInput("msg_school11", &CGSSchoolCltUI::OnRequestTeacherInput);
}

void CGSSchoolCltUI::OnLClick_AddStudents(ui::QvUiWidget*, ui::SUiEventArgs*) {
    OpenInput("msg_school12", &CGSSchoolCltUI::OnAddStudentInput);
}

namespace {
// The typed name of an input box when it may be asked for: not empty and not
// the player's own.
std::string TypedName(ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box == nullptr) return {};
    std::string name = box->GetText();
    CGameUser* user = CGSSchoolClt::LocalUser();
    // An empty result means do nothing to both callers, so typing one's own name sends no request.
    // Without a local user this comparison is skipped and the name passes as typed.
    if (user != nullptr && name == user->GetName()) return {};
    return name;
}
}  // namespace

void CGSSchoolCltUI::OnRequestTeacherInput(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string name = TypedName(args);
    if (!name.empty()) (void)m_System.RequestEnterSchool(name.c_str());
}

void CGSSchoolCltUI::OnAddStudentInput(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string name = TypedName(args);
    if (!name.empty()) (void)m_System.InviteStudent(name.c_str());
}

// Sends the id of the teacher's school held by m_System and not anything from the selected row;
// the selection only mattered for enabling the button.
void CGSSchoolCltUI::OnLClick_ReportGrade(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_System.ReportGrade(m_System.GetTeacherSchool().llId);
}

// The text for true names the penalties, the one for false is a plain question. Seconds become
// whole days and hours by integer division, so 604800 seconds show as 7 days, while 5400 seconds
// show as 1 hour. The arguments must stay in the order days, percent, hours that the message
// expects.
std::string CGSSchoolCltUI::LeaveWarning(bool student) const {
    if (!student) return Text("msg_school37");
    char text[2048];
    // The rate is a float: 0.29 is 0.28999..., shown as 28.
    const auto percent = int32_t(double(m_System.GetSchoolExpPunishRate()) * 100.0);
    if (FormatText(text, sizeof text, Text("msg_school36"), int32_t(m_System.GetAlertReportTimeInterval() / 86400), percent,
                   int32_t(m_System.GetUserForbidTimeDuration() / 3600)) < 0)
        return {};
    return text;
}

// Needs a selected line that is still in the teacher's page; its state picks the warning. The
// teacher's id is copied when the question opens, so a refresh of the page before the answer does
// not change which teacher is left.
void CGSSchoolCltUI::OnLClick_LeaveSchool(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = FirstSelectedName(m_pLstTeacher);
    if (name.empty()) return;
    const int32_t index = m_System.FindTeacherSchoolLine(name.c_str());
    if (index < 0 || m_pClientUi == nullptr) return;
    const int64_t teacherId = m_System.GetTeacherSchool().llId;
    (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, LeaveWarning(m_System.GetTeacherSchool().lines[index].nState == 1),
                                       [this, teacherId] { OnLeaveSchoolOk(teacherId); }, {});
}

void CGSSchoolCltUI::OnLeaveSchoolOk(int64_t teacherId) { (void)m_System.LeaveSchool(teacherId); }

void CGSSchoolCltUI::OnLClick_KickStudent(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = FirstSelectedName(m_pLstMaster);
    if (name.empty()) return;
    const int32_t index = m_System.FindSelfSchoolLine(name.c_str());
    if (index < 0 || m_pClientUi == nullptr) return;
    const SSchoolLine& line = m_System.GetSelfSchool().lines[index];
    CGameClient* client = GetGameClient();
    // The server's calendar time is preferred because the line's times are compared with it; the
    // local clock stands in when there is no client or its time is still 0.
    const int64_t now = client != nullptr && client->GetServerCalendarTime() != 0 ? int64_t(client->GetServerCalendarTime())
                                                                                  : int64_t(qv_base::qvNowSeconds);
    // The penalty warning needs state 1 and a second time closer than the interval. With an
    // interval of 259200 seconds, a time 100000 seconds back gives true and one exactly 259200
    // back gives false. The subtraction is done in 64 bits.
    const bool recent = line.nState == 1 && now - int64_t(line.nSecondTime) < m_System.GetAlertReportTimeInterval();
    ui::QvUiListBox* list = m_pLstMaster;
    (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, LeaveWarning(recent), [this, list] { OnKickStudentOk(list); }, {});
}

// OK looks the selected line up again: the list may have changed since.
void CGSSchoolCltUI::OnKickStudentOk(ui::QvUiListBox* list) {
    if (m_pLstMaster != list) return;
    const std::string chosen = FirstSelectedName(list);
    const int32_t found = chosen.empty() ? -1 : m_System.FindSelfSchoolLine(chosen.c_str());
    if (found >= 0) (void)m_System.KickStudent(m_System.GetSelfSchool().lines[found].llId);
}

// Accepts the student by the id found through the selected name. The state is not tested again:
// OnSelect_StudentList has switched the button on for a line with state 0.
void CGSSchoolCltUI::OnLClick_Pass(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const std::string name = FirstSelectedName(m_pLstMaster);
    if (name.empty()) return;
    const int32_t index = m_System.FindSelfSchoolLine(name.c_str());
    if (index >= 0) (void)m_System.AcceptStudent(m_System.GetSelfSchool().lines[index].llId);
}

// Only asks for the list. The window that shows it opens in CReqTeacherListUI when
// g_evRefreshRequestTeacherList arrives.
void CGSSchoolCltUI::OnLClick_NeedTeacher(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.GetRequestTeacherList(); }

// ---- notices ----

void CGSSchoolCltUI::ShowText(const std::string& text) {
    if (!text.empty() && m_pClientUi != nullptr) (void)m_pClientUi->ShowTextBox(EBoxOthers::KeepOpen, text, false, {});
}

// Gives the text for an error code, or an empty string for an unknown one, which ShowText then
// ignores. Codes and message numbers do not run in step below 12: code 3 uses msg_school_err9 and
// code 4 uses msg_school_err3. Some texts get a limit from m_System added at the end; levels 10
// and 40 would appear as "10--40".
std::string CGSSchoolCltUI::ErrorText(int32_t code) const {
    switch (code) {
        case 1: return Text("msg_school_err1");
        case 2: return Text("msg_school_err2");
        case 3: return std::string(Text("msg_school_err9")) + std::to_string(SCHOOL_PAGE_LINES);
        case 4: return std::string(Text("msg_school_err3")) + std::to_string(m_System.GetMaxUngraduateStduentCnt());
        case 5: return Text("msg_school_err4");
        case 6: return Text("msg_school_err10");
        case 7:
            return std::string(Text("msg_school_err5")) + std::to_string(m_System.GetMinStduentReqLev()) + "--" +
                   std::to_string(m_System.GetMaxStduentReqLev());
        case 8: return std::string(Text("msg_school_err6")) + std::to_string(m_System.GetMinTeacherLev());
        case 9: return Text("msg_school_err7");
        case 10: return Text("msg_school_err8");
        case 11: {
            char text[2048];
            if (FormatText(text, sizeof text, Text("msg_school_err11"),
                           int32_t(m_System.GetUserForbidTimeDuration() / 3600)) < 0)
                return {};
            return text;
        }
        default:
            // Here code and message number agree, so 14 gives "msg_school_err14". If that text is
            // missing, Text returns the pointer into the temporary key; the std::string return
            // value copies it before the temporary ends, so the return type must not become a
            // plain pointer.
            if (code >= 12 && code <= 17) return Text(("msg_school_err" + std::to_string(code)).c_str());
            return {};
    }
}

void CGSSchoolCltUI::OnSchoolErrorCode(int32_t code) { ShowText(ErrorText(code)); }

// The name travels in an argument list because the same handler may run now or later from a
// reminder; OnRemindSchoolNotifyInviteStudent takes it out again.
void CGSSchoolCltUI::OnNotifyInviteStudent(const char* teacherName) {
    aide::CArgList args;
    args << teacherName;
    RemindOrRun<CGSSchoolCltUI, &CGSSchoolCltUI::OnRemindSchoolNotifyInviteStudent>(m_System.GetWorld(), "TeachSmall",
                                                                                    this, args);
}

// The box appears at once when no reminder is wanted and also when the reminder could not be
// queued, so the request is not lost in either case.
void CGSSchoolCltUI::OnNotifyRequestEnterSchool(const char* studentName) {
    if (IsRemindWanted("TeachSmall") && QueueRequestReminder(studentName)) return;
    ShowRequestEnterSchoolBox(studentName);
}

bool CGSSchoolCltUI::QueueRequestReminder(const char* studentName) {
    aide::CArgList args;
    args << studentName;
    return AddRemind<CGSSchoolCltUI, &CGSSchoolCltUI::OnRemindSchoolNotifyRequestEnterSchool>(m_System.GetWorld(), this,
                                                                                              args);
}

// Reads the arguments in the order in which they were put in; an empty list is ignored, as there
// would be no name to ask about.
void CGSSchoolCltUI::OnRemindSchoolNotifyInviteStudent(aide::CArgList& args) {
    if (args.IsEmpty()) return;
    std::string name;
    args >> name;
    ShowInviteStudentBox(name.c_str());
}

void CGSSchoolCltUI::OnRemindSchoolNotifyRequestEnterSchool(aide::CArgList& args) {
    if (args.IsEmpty()) return;
    std::string name;
    args >> name;
    ShowRequestEnterSchoolBox(name.c_str());
}

// Both buttons send an answer, true or false. The callbacks hold their own copy of the name,
// because the pointer passed in need not last until the player decides.
void CGSSchoolCltUI::ShowInviteStudentBox(const char* teacherName) {
    if (teacherName == nullptr || m_pClientUi == nullptr) return;
    // The box answers for the teacher it was opened for, whatever opens after it.
    const std::string teacher = teacherName;
    CGSSchoolClt* system = &m_System;
    (void)m_pClientUi->ShowQuestionBox(
        EBoxOthers::KeepOpen, teacher + Text("msg_school13"), [system, teacher] { (void)system->AnswerInviteStudent(teacher.c_str(), true); },
        [system, teacher] { (void)system->AnswerInviteStudent(teacher.c_str(), false); });
}

// Agreeing only opens the student page; the student is accepted there through OnLClick_Pass.
// Declining does nothing here.
void CGSSchoolCltUI::ShowRequestEnterSchoolBox(const char* studentName) {
    if (studentName == nullptr || m_pClientUi == nullptr) return;
    char text[2048];
    if (FormatText(text, sizeof text, Text("msg_school39"), studentName) < 0) return;
    (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, text, [this] { OpenStudentPage(); }, {});
}

// The name must not be null, since a std::string cannot be built from a null pointer; the same
// holds for both names in the next method.
void CGSSchoolCltUI::OnStudentDenyInvite(const char* name) { ShowText(std::string(name) + Text("msg_school14")); }

void CGSSchoolCltUI::OnTeacherAddStudentSuccess(const char* first, const char* second) {
    ShowText(std::string(first) + Text("msg_school15") + second);
}

void CGSSchoolCltUI::OnRequestTeacherSuccess(const char* first, const char*) {
    char text[2048];
    if (FormatText(text, sizeof text, Text("msg_school26"), first) >= 0) ShowText(text);
}

void CGSSchoolCltUI::OnStudentGraduateSuccess(const char* first, const char* second) {
    char text[2048];
    // The names go in swapped, second before first, because the message expects them in that
    // order.
    if (FormatText(text, sizeof text, Text("msg_school33"), second, first) >= 0) ShowText(text);
}

void CGSSchoolCltUI::OnAward(const char* s1, const char* s2, int32_t i3, const char* s4, int32_t i5, int32_t i6) {
    // The chat line is markup: the names are escaped.
    const std::string a = NInteractive::EscapeMarkup(s1), b = NInteractive::EscapeMarkup(s2),
                      d = NInteractive::EscapeMarkup(s4);
    // The escaped names are kept in the variables above because FormatText reads them through
    // c_str; the order of its arguments has to follow the message text.
    char text[2048];
    if (FormatText(text, sizeof text, Text("msg_school21"), a.c_str(), b.c_str(), i3, d.c_str(), i5, i6) >= 0)
        CGSSchoolClt::Announce_(text);
}

void CGSSchoolCltUI::OnDialogTeacherPointChangeNpc(uint32_t objectId) {
    if (m_pTeachPointToCreditUI != nullptr) m_pTeachPointToCreditUI->OnDialogTeacherPointChangeNpc(objectId);
}

// ---- popup entries and checks ----

void CGSSchoolCltUI::OnPopmenuAddItem(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    IUiPopmenu* menu = GetUiPopmenu();
    CGameUser* user = CGSSchoolClt::LocalUser();
    if (object == nullptr || menu == nullptr || user == nullptr) return;
    if (object->nType != SPopmenuObject::TYPE_PLAYER || object->strName == user->GetName()) return;
    using C = CGSSchoolCltUI;
    // "builtin": the popup table's row of the key gives the title and colours.
    if (!m_System.IsUserHasTeacher(true))
        menu->AddItem<C, &C::Event_PopmenueRequestEnterSchool>(this, object, "RequestEnterSchool", "builtin",
                                                               POPUP_ORDER, 0, 0, "", "");
    if (!m_System.IsUserHasTeacher(false))
        menu->AddItem<C, &C::Event_PopmenueInviteStudent>(this, object, "InviteStudent", "builtin", POPUP_ORDER, 0, 0,
                                                          "", "");
}

// The menu calls this with a mode, and only a click may send the request; the other modes are
// ignored.
void CGSSchoolCltUI::Event_PopmenueRequestEnterSchool(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (target != nullptr && mode == IUiPopmenu::PM_CLICK) (void)m_System.RequestEnterSchool(target->strName.c_str());
}

void CGSSchoolCltUI::Event_PopmenueInviteStudent(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (target != nullptr && mode == IUiPopmenu::PM_CLICK) (void)m_System.InviteStudent(target->strName.c_str());
}

void CGSSchoolCltUI::OnUserLevelUp(void* creature) {
    CGameUser* user = CGSSchoolClt::LocalUser();
    // The event brings a void pointer, so the user is first converted to its CGameCreature base:
    // with some class layouts the two addresses differ and comparing directly would fail.
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return;
    const int32_t level = user->GetAttr().Level;
    // Both ends of the range count. With a minimum of 10 and a graduation level of 50, reaching 10
    // or 50 refreshes the teacher's page and reaching 51 does not.
    if (m_System.IsUserHasTeacher(false) && level >= m_System.GetMinStduentReqLev() && level <= m_System.GetGraduateLev())
        (void)m_System.RefreshTeacherSchool();
}

// Posts the check with a delay instead of running it now; it comes back through this window's own
// listener, so after StopListening it no longer arrives here.
void CGSSchoolCltUI::OnSetUser(void*) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        (void)broadcast->PostEvent(&g_evCheckRequestStudent, CHECK_REQUEST_DELAY_MS);
}

// Shows at most one prompt per page, and so two at the most: the inner loop stops at the first
// line with state 0. A prompt hook takes the text when it is set, otherwise the world layer does
// if there is one.
void CGSSchoolCltUI::OnCheckRequestStudent() {
    auto prompt = [](const char* key) {
        if (g_pPrompt != nullptr) {
            g_pPrompt(Text(key));
        } else if (IUiWorldLayer* layer = GetUiWorldLayer()) {
            (void)layer->SetPromptMsg(Text(key));
        }
    };
    for (const SSchoolPage* page : {&m_System.GetTeacherSchool(), &m_System.GetSelfSchool()}) {
        for (int32_t i = 0; i < page->nLineCount && i < SCHOOL_PAGE_LINES; ++i) {
            if (page->lines[i].nState == 0) {
                // The page's address tells which of the two it is, so the loop must go over the
                // pages of m_System itself and not over copies.
                prompt(page == &m_System.GetTeacherSchool() ? "msg_school42" : "msg_school41");
                break;
            }
        }
    }
}

// ---- CReqTeacherListUI ----

CReqTeacherListUI::~CReqTeacherListUI() { Release(); }

bool CReqTeacherListUI::Init() {
    const bool found = BindWidget("layWorld.frmNeedTeach", m_pFrm) &&
                       Bind("layWorld.frmNeedTeach.lstNeedTeach", m_pList) &&
                       BindWidget("layWorld.frmNeedTeach.btAddteacher", m_pBtAddTeacher) &&
                       BindWidget("layWorld.frmNeedTeach.btcheckin", m_pBtCheckIn) &&
                       BindWidget("layWorld.frmNeedTeach.btcheckout", m_pBtCheckOut);
    if (!found) {
        Release();
        return false;
    }
    m_pFrm->Hide();
    JoinEscape(m_pFrm);
    // The last of the five columns, the date, is aligned to the left; the others are centred.
    for (int32_t i = 0; i < 5; ++i)
        (void)m_pList->InsertColumn(Text(REQUEST_COLUMNS[i].key), REQUEST_COLUMNS[i].width, CGSSchoolCltUI::HEADER_COLOR,
                                    -1, i == 4 ? ALIGN_LEFT_CENTRE : ALIGN_CENTRE, false);
    m_pList->UpdateLayout();
    m_pBtAddTeacher->Disable();
    m_pBtCheckIn->Disable();
    using C = CReqTeacherListUI;
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrm); form != nullptr && form->GetCloseButton() != nullptr)
        Hook(form->GetCloseButton()->EventLClick, ui::UiDelegate(this, &C::OnLClick_Close));
    Hook(m_pBtAddTeacher->EventLClick, ui::UiDelegate(this, &C::OnLClick_AddTeacher));
    Hook(m_pBtCheckIn->EventLClick, ui::UiDelegate(this, &C::OnLClick_CheckIn));
    Hook(m_pBtCheckOut->EventLClick, ui::UiDelegate(this, &C::OnLClick_CheckOut));
    Hook(m_pList->EventSelChanged, ui::UiDelegate(this, &C::OnSelect_List));
    Hook(m_pList->EventColumnClick, ui::UiDelegate(this, &C::OnClickHeader_List));
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        Listen(broadcast->AddListener(&g_evRefreshRequestTeacherList, this, &C::OnRefreshRequestTeacherList));
        Listen(broadcast->AddListener(&g_evRefreshSchoolInformation, this, &C::OnRefreshSchoolInformation));
    }
    return true;
}

// Same order as in the main window: listeners, escape list and handlers go while the widgets are
// still held, then the rows and columns that would otherwise stay in the desktop's list, then the
// references.
void CReqTeacherListUI::Release() {
    StopListening();
    LeaveEscape(m_pFrm);
    Unhook();
    if (m_pList != nullptr) {
        m_pList->RemoveAllLines(false);
        m_pList->RemoveAllColumns(false);
    }
    ReleaseRef(m_pFrm);
    ReleaseRef(m_pList);
    ReleaseRef(m_pBtAddTeacher);
    ReleaseRef(m_pBtCheckIn);
    ReleaseRef(m_pBtCheckOut);
}

bool CReqTeacherListUI::IsVisible() const { return m_pFrm != nullptr && m_pFrm->IsVisible(); }

void CReqTeacherListUI::Hide() {
    if (IsVisible()) m_pFrm->Hide();
}

void CReqTeacherListUI::Open() {
    if (m_pFrm == nullptr || IsVisible()) return;
    (void)RefreshList();
    m_pFrm->ShowAndFocus();
}

// Rebuilds the rows and sets the buttons back to their state without a selection. Registering is
// offered to a player without a teacher whose level reaches the minimum for teachers; adding and
// withdrawing wait for OnSelect_List. Returns false, changing nothing, when there is no list or no
// local user.
bool CReqTeacherListUI::RefreshList() {
    if (m_pList == nullptr) return false;
    CGameUser* user = CGSSchoolClt::LocalUser();
    if (user == nullptr) return false;
    m_pBtAddTeacher->Disable();
    if (m_System.IsUserHasTeacher(false) || user->GetAttr().Level < m_System.GetMinTeacherLev()) {
        m_pBtCheckIn->Disable();
    } else {
        m_pBtCheckIn->Enable();
    }
    m_pBtCheckOut->Disable();
    m_pList->RemoveAllLines(false);
    const SReqTeacherPage& page = m_System.GetReqTeacherList();
    int32_t own = -1;
    for (int32_t i = 0; i < page.nLineCount && i < SCHOOL_PAGE_LINES; ++i) {
        const SReqTeacherPageLine& line = page.lines[i];
        const std::string date = DateText(line.nTime);
        const std::string level = std::to_string(line.nLevel), value = std::to_string(line.nValue);
        const char* const cells[5] = {line.szName, level.c_str(), PartyText(line.nParty), value.c_str(),
                                      date.empty() ? nullptr : date.c_str()};
        // List line i shows data line i: a line with a value the window
        // cannot show keeps the cells before it (logged) and the list goes on.
        int32_t count = 0;
        while (count < 5 && cells[count] != nullptr) ++count;
        if (count < 5) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Warn("teacher request list: line [%s] has no text for column %d\n", line.szName, count);
        }
        // Stops at the first refused row and does not skip it. Skipping would break the rule that
        // row i shows data line i, on which SelectedLine and its callers depend.
        if (!m_pList->InsertRow(cells, count, LIST_COLOR, nullptr, -1, false)) break;
        if (user->GetName() == line.szName) own = i;
    }
    m_pList->UpdateLayout();
    if (own >= 0) {
        m_pList->SelectLine(own);
    } else {
        m_pList->ClearSelection();
    }
    return true;
}

// Returns -1 without a selection. Unlike in the school lists, the row number can be used directly
// as the data index, because no line is left out here.
int32_t CReqTeacherListUI::SelectedLine() const {
    if (m_pList == nullptr || m_pList->GetSelection().empty()) return -1;
    return m_pList->GetSelection().front();
}

// Another person's line allows asking that person, provided the player has no teacher yet; the
// player's own line allows withdrawing from the list.
void CReqTeacherListUI::OnSelect_List(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = CGSSchoolClt::LocalUser();
    const SReqTeacherPageLine* line = CGSSchoolClt::Line(m_System.GetReqTeacherList(), SelectedLine());
    if (user == nullptr || line == nullptr) return;
    const bool own = user->GetName() == line->szName;
    if (!m_System.IsUserHasTeacher(true) && !own) m_pBtAddTeacher->Enable();
    if (own) m_pBtCheckOut->Enable();
}

void CReqTeacherListUI::OnLClick_AddTeacher(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const SReqTeacherPageLine* line = CGSSchoolClt::Line(m_System.GetReqTeacherList(), SelectedLine());
    if (line != nullptr) (void)m_System.RequestTeacherFromList(line->llId, line->szName, line->nLevel, line->nParty);
}

void CReqTeacherListUI::OnLClick_CheckIn(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.RegisterRequestTeacherList(); }

void CReqTeacherListUI::OnLClick_CheckOut(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_System.UnregisterRequestTeacherList();
}

// Works like HeaderClicked in the main window, but the direction is a member, so it starts afresh
// with each new window object.
void CReqTeacherListUI::OnClickHeader_List(ui::QvUiWidget* header, ui::SUiEventArgs*) {
    m_bAscending = !m_bAscending;
    if (header == nullptr) return;
    const std::string title = header->GetText();
    for (int32_t column = 0; column < 5; ++column) {
        if (title == Text(REQUEST_COLUMNS[column].key)) {
            (void)m_System.SortRequestTeacherList(column, m_bAscending);
            return;
        }
    }
}

// This is how the window comes up after the player asked for the list: the data is filled in
// first, then a hidden frame is shown and focused. A frame already open is only refilled.
void CReqTeacherListUI::OnRefreshRequestTeacherList() {
    (void)RefreshList();
    if (m_pFrm != nullptr && !IsVisible()) m_pFrm->ShowAndFocus();
}

// ---- CTeachPointToCreditUI ----

CTeachPointToCreditUI::~CTeachPointToCreditUI() { Release(); }

// The exchange window has no list; its two close buttons, the form's optional one and the one in
// the layout, share a handler.
bool CTeachPointToCreditUI::Init() {
    const bool found = BindWidget("layWorld.frmTeachpoint", m_pFrm) &&
                       BindWidget("layWorld.frmTeachpoint.lbCurTeachPoint", m_pLbCurTeachPoint) &&
                       Bind("layWorld.frmTeachpoint.edbTeachpointNumber", m_pEdbNumber) &&
                       BindWidget("layWorld.frmTeachpoint.lbGetCredit", m_pLbGetCredit) &&
                       BindWidget("layWorld.frmTeachpoint.btTeachpointOk", m_pBtOk) &&
                       BindWidget("layWorld.frmTeachpoint.btTeachpointClose", m_pBtClose);
    if (!found) {
        Release();
        return false;
    }
    m_pFrm->Hide();
    JoinEscape(m_pFrm);
    using C = CTeachPointToCreditUI;
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrm); form != nullptr && form->GetCloseButton() != nullptr)
        Hook(form->GetCloseButton()->EventLClick, ui::UiDelegate(this, &C::OnLClick_Close));
    Hook(m_pBtClose->EventLClick, ui::UiDelegate(this, &C::OnLClick_Close));
    Hook(m_pEdbNumber->EventKeyUp, ui::UiDelegate(this, &C::OnKeyUp_Number));
    Hook(m_pBtOk->EventLClick, ui::UiDelegate(this, &C::OnLClick_Ok));
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        Listen(broadcast->AddListener(&g_evRefreshSchoolInformation, this, &C::OnRefreshSchoolInformation));
    return true;
}

void CTeachPointToCreditUI::Release() {
    StopListening();
    LeaveEscape(m_pFrm);
    Unhook();
    ReleaseRef(m_pFrm);
    ReleaseRef(m_pLbCurTeachPoint);
    ReleaseRef(m_pEdbNumber);
    ReleaseRef(m_pLbGetCredit);
    ReleaseRef(m_pBtOk);
    ReleaseRef(m_pBtClose);
}

bool CTeachPointToCreditUI::IsVisible() const { return m_pFrm != nullptr && m_pFrm->IsVisible(); }

void CTeachPointToCreditUI::Hide() {
    if (IsVisible()) m_pFrm->Hide();
}

void CTeachPointToCreditUI::Open() {
    if (m_pFrm == nullptr || IsVisible()) return;
    (void)RefreshLabels();
    m_pFrm->Show();
}

// Number and credit are both set back to 0 so that they agree with each other, whatever was typed
// before; only the available points come from the school page.
bool CTeachPointToCreditUI::RefreshLabels() {
    if (m_pFrm == nullptr || CGSSchoolClt::LocalUser() == nullptr) return false;
    m_pLbCurTeachPoint->SetText(std::to_string(m_System.GetSelfSchool().nTeacherPoint).c_str());
    m_pEdbNumber->SetText("0");
    m_pLbGetCredit->SetText("0");
    return true;
}

// Opens the exchange for the creature the player talks to. Nothing happens unless it is found, is
// an NPC and has an NPC id other than 0, so a former type is not overwritten by a useless one.
void CTeachPointToCreditUI::OnDialogTeacherPointChangeNpc(uint32_t objectId) {
    CGameWorld* world = m_System.GetWorld();
    CGameCreature* creature = world != nullptr ? world->FindCreature(int32_t(objectId)) : nullptr;
    // A creature the scene holds but the world does not (one the server
    // only showed) is looked up there.
    CGameUser* user = CGSSchoolClt::LocalUser();
    if (creature == nullptr && user != nullptr && user->GetScene() != nullptr)
        creature = user->GetScene()->FindCreature(int32_t(objectId));
    if (creature == nullptr || !creature->IsNpc() || creature->GetNpcId() == 0) return;
    // Remembered because OnKeyUp_Number looks up the exchange rate by this type.
    m_nNpcType = creature->GetNpcId();
    if (!IsVisible()) Open();
}

// Corrects the box after each key and works out the credit again. With 100 points available, "250"
// becomes "100", "007" becomes "7" and letters become "0".
void CTeachPointToCreditUI::OnKeyUp_Number(ui::QvUiWidget*, ui::SUiEventArgs*) {
    bool read = false;
    int32_t number = ReadNumber(m_pEdbNumber->GetText(), &read);
    const int32_t available = m_System.GetSelfSchool().nTeacherPoint;
    // A negative balance is treated as 0, so the box does not show a negative number.
    if (number > available) number = available > 0 ? available : 0;
    m_pEdbNumber->SetText(std::to_string(number).c_str());
    // Widened before multiplying: a rate of 3000 and 1000000 points give 3000000000, which does
    // not fit in 32 bits.
    const int64_t credit = int64_t(m_System.GetTeacherPointToCredit(m_nNpcType).second) * number;
    m_pLbGetCredit->SetText(std::to_string(credit).c_str());
}

void CTeachPointToCreditUI::OnLClick_Ok(ui::QvUiWidget*, ui::SUiEventArgs*) {
    bool read = false;
    const int32_t number = ReadNumber(m_pEdbNumber->GetText(), &read);
    // An empty box, text without a number and 0 send nothing. Only the number of points goes out;
    // the credit label is for the player's eyes.
    if (read && number > 0) (void)m_System.ChangeTeacherPoint(number);
}
