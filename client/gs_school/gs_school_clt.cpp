/*
 * Holds the player's view of the school system between server answers. A request is checked, then
 * sent with SendRemoteEvent, and its result comes back later through the event map as a handler
 * call. Page answers are read into m_TeacherSchool, m_SelfSchool or m_ReqTeacherList, and a
 * broadcast then tells listeners to read the lists again; sorts change the stored lines in place
 * and broadcast the same way. Notices go straight to m_pUI, which is null in a client without a
 * desktop, so each of those handlers tests it. The lookup for the local player and the chat output
 * are process-wide function pointers that a caller can swap.
 */
#include "gs_school_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "gs_school_clt_ui.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "res_language.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kLogName = CGSSchool::LOG_NAME;

// Set by the constructor and cleared by the destructor, but only when it still points at the
// object that goes. If a second client was made in between, destroying the first leaves the
// pointer to the second alone.
CGSSchoolClt* g_pSchoolClt = nullptr;
CGSSchoolClt::UserLookup g_pUser = &GetUser;

// Without a chat system the line goes to the log instead, and without a logger it is dropped. The
// flags and the channel matter only on the chat path.
void ChatAnnounce(const std::string& text, uint32_t flags, uint32_t channel) {
    if (GetChatSystem() != nullptr) {
        SystemChat(text, int32_t(flags), int32_t(channel), nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("system message %s\n", text.c_str());
    }
}

CGSSchoolClt::Announce s_pAnnounce = &ChatAnnounce;

bool NonEmpty(const char* text) { return text != nullptr && text[0] != 0; }

// The sort key of a school line's column (1..6; 0 is the name).
int32_t SchoolValue(const SSchoolLine& line, int32_t column) {
    switch (column) {
        case 1: return line.nLevel;
        case 2: return line.nParty;
        case 3: return line.nState;
        case 4: return line.nValue;
        case 5: return line.nFirstTime;
        default: return line.nSecondTime;   // 6: the last activity, not the online flag
    }
}

// Serves columns 1 to 4 of the request list, where the default stands for 4, the time. Column 0
// never gets here because SortLines compares names itself, and SortRequestTeacherList refuses
// anything past 4.
int32_t RequestValue(const SReqTeacherPageLine& line, int32_t column) {
    switch (column) {
        case 1: return line.nLevel;
        case 2: return line.nParty;
        case 3: return line.nValue;
        default: return line.nTime;
    }
}

// One sort for both line types; the value argument supplies the number to compare for columns
// above 0. std::sort promises no order among equal lines, so two lines of the same level may swap
// places from one sort to the next.
template <class Line, class Value>
void SortLines(Line* lines, int32_t count, int32_t column, bool ascending, Value value) {
    std::sort(lines, lines + count, [&](const Line& a, const Line& b) {
        int compared = 0;
        if (column == 0) {
            compared = std::strncmp(a.szName, b.szName, SCHOOL_NAME_SIZE);
        } else {
            // The two numbers are compared and not subtracted, since a difference of two int32_t
            // values can overflow and turn the order round.
            const int32_t x = value(a, column), y = value(b, column);
            compared = x < y ? -1 : (x > y ? 1 : 0);
        }
        // Both directions use a strict comparison, so equal lines give false either way. Negating
        // the ascending result would give true for equal lines, which breaks the ordering
        // std::sort requires.
        return ascending ? compared < 0 : compared > 0;
    });
}

}  // namespace

// Ties each school event to its member function. A new server event needs a row here besides its
// handler. The refresh events hand over a packet to read, the others ready-made names and numbers.
QV_EVENT_MAP_BEGIN(CGSSchoolClt)
QV_EVENT_HANDLER(g_evdaz_school_refresh_teacher_school, &CGSSchoolClt::OnRefreshTeacherSchool)
QV_EVENT_HANDLER(g_evdaz_school_refresh_self_school, &CGSSchoolClt::OnRefreshSelfSchool)
QV_EVENT_HANDLER(g_evdaz_school_been_kicked_out_by_teacher, &CGSSchoolClt::OnBeenKickedOut)
QV_EVENT_HANDLER(g_evdaz_school_leave_school_success, &CGSSchoolClt::OnLeaveSchoolSuccess)
QV_EVENT_HANDLER(g_evdaz_school_refresh_teacher_list, &CGSSchoolClt::OnRefreshTeacherList)
QV_EVENT_HANDLER(g_evdaz_teacher_point_change, &CGSSchoolClt::OnTeacherPointChange)
QV_EVENT_HANDLER(g_evdaz_school_error_code, &CGSSchoolClt::OnSchoolErrorCode)
QV_EVENT_HANDLER(g_evdaz_school_notify_invite_student, &CGSSchoolClt::OnNotifyInviteStudent)
QV_EVENT_HANDLER(g_evdaz_school_notify_request_enter_school, &CGSSchoolClt::OnNotifyRequestEnterSchool)
QV_EVENT_HANDLER(g_evdaz_student_deny_teacher_invite, &CGSSchoolClt::OnStudentDenyInvite)
QV_EVENT_HANDLER(g_evdaz_teacher_add_student_success, &CGSSchoolClt::OnTeacherAddStudentSuccess)
QV_EVENT_HANDLER(g_evdaz_teacher_get_award, &CGSSchoolClt::OnTeacherGetAward)
QV_EVENT_HANDLER(g_evdaz_student_get_award, &CGSSchoolClt::OnStudentGetAward)
QV_EVENT_HANDLER(g_evdaz_request_teacher_success, &CGSSchoolClt::OnRequestTeacherSuccess)
QV_EVENT_HANDLER(g_evdaz_student_graduate_success, &CGSSchoolClt::OnStudentGraduateSuccess)
QV_EVENT_HANDLER(g_evdaz_dialog_teacher_point_change_npc, &CGSSchoolClt::OnDialogTeacherPointChangeNpc)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGSSchoolClt, CGSSchool, 0);

// The base class sends through m_Sender, a member of this object, so the destructor has to take
// the pointer back before the member is destroyed.
CGSSchoolClt::CGSSchoolClt() : m_Sender(this) {
    SetRemoteSender(&m_Sender);
    g_pSchoolClt = this;
}

// The global pointer goes first, so GetClient() no longer returns this object while the window
// object is torn down. The sender is detached last, after the window object is gone.
CGSSchoolClt::~CGSSchoolClt() {
    if (g_pSchoolClt == this) g_pSchoolClt = nullptr;
    m_pUI.reset();
    SetRemoteSender(nullptr);
}

CGSSchoolClt* CGSSchoolClt::GetClient() { return g_pSchoolClt; }
// Null puts the default back, so a caller that swapped the function needs no copy of the old one.
// SetUserLookup works the same way.
void CGSSchoolClt::SetAnnounce(Announce announce) { s_pAnnounce = announce != nullptr ? announce : &ChatAnnounce; }
void CGSSchoolClt::Announce_(const std::string& text) { s_pAnnounce(text, MESSAGE_FLAGS, SYSTEM_CHANNEL); }
void CGSSchoolClt::SetUserLookup(UserLookup lookup) { g_pUser = lookup != nullptr ? lookup : &GetUser; }
CGameUser* CGSSchoolClt::LocalUser() { return g_pUser(); }

bool CGSSchoolClt::Init(qv_base::QvIni* ini) {
    constexpr const char* kFunction = "CGSSchoolClt::Init";
    // Must come before CGSSchool::Init, which reads the settings through the script manager. A
    // manager of another type is not handed on.
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    const bool nGSSchoolInitFlag = CGSSchool::Init(ini);
    QV_CONFIG_CHECK(nGSSchoolInitFlag, false);
    // With the system switched off there is no window to build. An existing m_pUI means an earlier
    // Init already made it, and a second call keeps that one.
    if (GetOpenFlag() == 0 || m_pUI != nullptr) return true;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    // Without a desktop (a headless client) the lists are kept and asked for
    // without a window.
    if (desktop == nullptr) return true;
    m_pUI = std::make_unique<CGSSchoolCltUI>(*desktop, *this, clientUi);
    const bool nGSSchoolCltUIInitFlag = m_pUI->Init();
    // A window object that did not start is released and dropped before the base is shut down, so
    // a failed Init leaves no half-built window behind and GetUi() returns null again.
    if (!nGSSchoolCltUIInitFlag) {
        m_pUI->Release();
        m_pUI.reset();
        CGSSchool::Shutdown();
    }
    QV_CONFIG_CHECK(nGSSchoolCltUIInitFlag, false);
    return true;
}

// The window object goes before the base class because it was built on this system. The null test
// makes the call harmless for a client without a window and on a second call.
void CGSSchoolClt::Shutdown() {
    if (m_pUI != nullptr) {
        m_pUI->Release();
        m_pUI.reset();
    }
    CGSSchool::Shutdown();
}

bool CGSSchoolClt::InviteStudent(const char* name) {
    return NonEmpty(name) && SendRemoteEvent(0, &g_evvuv_invite_student, name);
}

// The answer travels as an int32_t of 1 or 0, four bytes on the wire, and not as a bool.
bool CGSSchoolClt::AnswerInviteStudent(const char* teacherName, bool agree) {
    return NonEmpty(teacherName) &&
           SendRemoteEvent(0, &g_evvuv_answer_invite_student, teacherName, int32_t(agree ? 1 : 0));
}

// Id 0 stands for no student and is refused here. KickStudent, ReportGrade and LeaveSchool treat
// their ids the same way.
bool CGSSchoolClt::AcceptStudent(int64_t studentId) {
    return studentId != 0 && SendRemoteEvent(0, &g_evvuv_accept_student, &studentId);
}

bool CGSSchoolClt::KickStudent(int64_t studentId) {
    return studentId != 0 && SendRemoteEvent(0, &g_evvuv_kick_student, &studentId);
}

bool CGSSchoolClt::RequestEnterSchool(const char* teacherName) {
    return NonEmpty(teacherName) && SendRemoteEvent(0, &g_evvuv_request_enter_school, teacherName);
}

bool CGSSchoolClt::ReportGrade(int64_t teacherId) {
    return teacherId != 0 && SendRemoteEvent(0, &g_evvuv_report_grade, &teacherId);
}

bool CGSSchoolClt::LeaveSchool(int64_t teacherId) {
    return teacherId != 0 && SendRemoteEvent(0, &g_evvuv_leave_school, &teacherId);
}

bool CGSSchoolClt::RequestTeacherFromList(int64_t id, const char* name, int32_t level, int32_t party) {
    return id != 0 && name != nullptr && SendRemoteEvent(0, &g_evvuv_request_teacher_from_list, &id, name, level, party);
}

bool CGSSchoolClt::RefreshTeacherSchool() {
    // The send comes before the emptying, so a request that could not go out leaves the old page
    // on display. RefreshSelfSchool keeps the same order.
    if (!SendRemoteEvent(0, &g_evvuv_refresh_teacher_school)) return false;
    EmptyPage(m_TeacherSchool);
    RaiseRefresh();
    return true;
}

bool CGSSchoolClt::RefreshSelfSchool() {
    if (!SendRemoteEvent(0, &g_evvuv_refresh_self_school)) return false;
    EmptyPage(m_SelfSchool);
    RaiseRefresh();
    return true;
}

bool CGSSchoolClt::GetRequestTeacherList() {
    (void)SendRemoteEvent(0, &g_evvuv_get_request_teacher_list);
    return true;
}

bool CGSSchoolClt::RegisterRequestTeacherList() { return SendRemoteEvent(0, &g_evvuv_register_request_teacher_list); }

bool CGSSchoolClt::UnregisterRequestTeacherList() {
    return SendRemoteEvent(0, &g_evvuv_unregister_request_teacher_list);
}

bool CGSSchoolClt::ChangeTeacherPoint(int32_t points) {
    if (points <= 0 || !SendRemoteEvent(0, &g_evvuv_change_teacher_point, points)) return false;
    // Takes the points off ahead of the server's answer. With 100 points, spending 30 leaves 70,
    // and spending 500 after that gives 0, as the comparison comes before the subtraction. Only
    // the page's figure changes; the player object's own points are set in OnTeacherPointChange.
    m_SelfSchool.nTeacherPoint = m_SelfSchool.nTeacherPoint > points ? m_SelfSchool.nTeacherPoint - points : 0;
    RaiseRefresh();
    return true;
}

bool CGSSchoolClt::IsUserHasTeacher(bool includeGraduated) const {
    constexpr const char* kFunction = "CGSSchoolClt::IsUserHasTeacher";
    CGameUser* pUser = g_pUser();
    QV_CONFIG_CHECK(pUser, false);
    const std::string& own = pUser->GetName();
    // The second bound keeps the index inside the 256 slots whatever the count says.
    for (int32_t i = 0; i < m_TeacherSchool.nLineCount && i < SCHOOL_PAGE_LINES; ++i) {
        const SSchoolLine& line = m_TeacherSchool.lines[i];
        if (own != line.szName) continue;
        // State 2 is a graduate, who counts only with includeGraduated. The loop goes on after
        // such a line, so a later line with the same name and another state still gives true.
        if (includeGraduated || line.nState != 2) return true;
    }
    return false;
}

// Compares at most 31 characters, since a slot of SCHOOL_NAME_SIZE keeps its last place for the
// terminating zero. A sought name of 33 characters therefore still finds the slot holding its
// first 31.
int32_t CGSSchoolClt::FindLine(const SSchoolPage& page, const char* name) const {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < SCHOOL_PAGE_LINES; ++i) {
        if (std::strncmp(page.lines[i].szName, name, SCHOOL_NAME_SIZE - 1) == 0) return i;
    }
    return -1;
}

int32_t CGSSchoolClt::FindTeacherSchoolLine(const char* name) const { return FindLine(m_TeacherSchool, name); }
int32_t CGSSchoolClt::FindSelfSchoolLine(const char* name) const { return FindLine(m_SelfSchool, name); }

bool CGSSchoolClt::SortSchoolPage(bool ownPage, int32_t column, bool ascending) {
    if (column < 0 || column >= SCHOOL_COLUMNS) return false;
    SSchoolPage& page = ownPage ? m_SelfSchool : m_TeacherSchool;
    // std::sort needs an end that is neither before the start nor past the array, so the count is
    // held to 0 to 256 here and not taken from the page as it stands.
    const int32_t count = std::clamp(page.nLineCount, 0, SCHOOL_PAGE_LINES);
    SortLines(page.lines, count, column, ascending, &SchoolValue);
    RaiseRefresh();
    return true;
}

bool CGSSchoolClt::SortRequestTeacherList(int32_t column, bool ascending) {
    if (column < 0 || column >= REQUEST_COLUMNS) return false;
    const int32_t count = std::clamp(m_ReqTeacherList.nLineCount, 0, SCHOOL_PAGE_LINES);
    SortLines(m_ReqTeacherList.lines, count, column, ascending, &RequestValue);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRefreshRequestTeacherList);
    return true;
}

// A null packet changes nothing on the page, yet the refresh is still raised, so listeners redraw
// from what is there. The other two page handlers follow the same rule.
void CGSSchoolClt::OnRefreshTeacherSchool(qv_base::QvMemPacket* packet) {
    if (packet != nullptr) (void)m_TeacherSchool.Serialize(packet);
    RaiseRefresh();
}

void CGSSchoolClt::OnRefreshSelfSchool(qv_base::QvMemPacket* packet) {
    if (packet != nullptr) (void)m_SelfSchool.Serialize(packet);
    RaiseRefresh();
}

void CGSSchoolClt::OnBeenKickedOut(const char*) {
    EmptyPage(m_TeacherSchool);
    RaiseRefresh();
}

void CGSSchoolClt::OnLeaveSchoolSuccess(const char*) {
    EmptyPage(m_TeacherSchool);
    RaiseRefresh();
}

void CGSSchoolClt::OnRefreshTeacherList(qv_base::QvMemPacket* packet) {
    if (packet != nullptr) (void)m_ReqTeacherList.Serialize(packet);
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRefreshRequestTeacherList);
}

// The total goes to the player object, while the change is what the chat line reports. Without a
// local player neither happens and no refresh is raised.
void CGSSchoolClt::OnTeacherPointChange(int32_t change, int32_t total) {
    CGameUser* user = g_pUser();
    if (user == nullptr) return;
    user->SetTeacherPoint(total);
    RaiseRefresh();
    const char* format = GetMessageText("msg_school40");
    char text[2048];
    // A key with no text is used as its own format, so the line shows the key. If formatting fails
    // nothing is announced.
    if (FormatText(text, sizeof text, format != nullptr ? format : "msg_school40", change) >= 0) Announce_(text);
}

void CGSSchoolClt::OnSchoolErrorCode(int32_t code) {
    if (m_pUI != nullptr) m_pUI->OnSchoolErrorCode(code);
}

void CGSSchoolClt::OnNotifyInviteStudent(const char* teacherName) {
    if (m_pUI != nullptr && teacherName != nullptr) m_pUI->OnNotifyInviteStudent(teacherName);
}

void CGSSchoolClt::OnNotifyRequestEnterSchool(const char* studentName) {
    if (m_pUI != nullptr && studentName != nullptr) m_pUI->OnNotifyRequestEnterSchool(studentName);
}

void CGSSchoolClt::OnStudentDenyInvite(const char* name) {
    if (m_pUI != nullptr && name != nullptr) m_pUI->OnStudentDenyInvite(name);
}

void CGSSchoolClt::OnTeacherAddStudentSuccess(const char* first, const char* second) {
    if (m_pUI != nullptr && first != nullptr && second != nullptr) m_pUI->OnTeacherAddStudentSuccess(first, second);
}

// The fourth argument of OnAward names the one who gets the award: s2 here, s1 in
// OnStudentGetAward. The rest is passed in the same order by both.
void CGSSchoolClt::OnTeacherGetAward(const char* s1, const char* s2, int32_t i3, int32_t i4, int32_t i5) {
    if (m_pUI != nullptr && s1 != nullptr && s2 != nullptr) m_pUI->OnAward(s1, s2, i3, s2, i4, i5);
}

void CGSSchoolClt::OnStudentGetAward(const char* s1, const char* s2, int32_t i3, int32_t i4, int32_t i5) {
    if (m_pUI != nullptr && s1 != nullptr && s2 != nullptr) m_pUI->OnAward(s1, s2, i3, s1, i4, i5);
}

void CGSSchoolClt::OnRequestTeacherSuccess(const char* first, const char* second) {
    if (m_pUI != nullptr && first != nullptr && second != nullptr) m_pUI->OnRequestTeacherSuccess(first, second);
}

void CGSSchoolClt::OnStudentGraduateSuccess(const char* first, const char* second) {
    if (m_pUI != nullptr && first != nullptr && second != nullptr) m_pUI->OnStudentGraduateSuccess(first, second);
}

void CGSSchoolClt::OnDialogTeacherPointChangeNpc(uint32_t objectId) {
    if (m_pUI != nullptr) m_pUI->OnDialogTeacherPointChangeNpc(objectId);
}

// Both limits count: a line past nLineCount is not valid even though its slot exists, and an index
// from 256 on has no slot. Callers get null and must test for it.
const SSchoolLine* CGSSchoolClt::Line(const SSchoolPage& page, int32_t index) {
    return index >= 0 && index < page.nLineCount && index < SCHOOL_PAGE_LINES ? &page.lines[index] : nullptr;
}

const SReqTeacherPageLine* CGSSchoolClt::Line(const SReqTeacherPage& page, int32_t index) {
    return index >= 0 && index < page.nLineCount && index < SCHOOL_PAGE_LINES ? &page.lines[index] : nullptr;
}

void CGSSchoolClt::RaiseRefresh() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRefreshSchoolInformation);
}

void CGSSchoolClt::EmptyPage(SSchoolPage& page) {
    // The line slots stay as they are; the count says none is valid.
    page.llId = 0;
    page.szName[0] = 0;
    page.nLevel = page.nParty = page.nTotalReportGrade = page.nTeacherPoint = page.nLineCount = 0;
}
