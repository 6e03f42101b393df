#pragma once
// The school's windows, layout "layout/school.xml", all starting hidden and
// joining the world layer's Escape set through the client's interface:
// - CGSSchoolCltUI, "layWorld.frmTeach": three pages (the player's teacher
//   and fellow students, the player's own students and applicants, help),
//   seven-column lists sorted by header clicks, the offline switch and the
//   student's and teacher's buttons; it also shows the server's school
//   notices, the two popup entries of a player and the invitation and
//   applicant questions (asked at once or parked as reminders).
// - CReqTeacherListUI, "layWorld.frmNeedTeach": the players registered as
//   teachers; register, unregister, ask one of them.
// - CTeachPointToCreditUI, "layWorld.frmTeachpoint": teacher points into
//   credit at an NPC.
// The windows read the school only through the school client and ask only
// through its requests. Main thread only.
#include "client_popmenu.h"
#include "client_remind.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGSSchoolClt;
class IClientUi;
struct SSchoolPage;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiInputBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

// Binding helpers the three windows share.
class CSchoolWindowBase : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CSchoolWindowBase)

public:
    CSchoolWindowBase(ui::QvUiDesktop& desktop, CGSSchoolClt& system, IClientUi* clientUi)
        : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

protected:
    // The widget at the path, of kind T; a missing one or one of another
    // kind is logged and answers false.
    template <class T>
    bool Bind(const char* path, T*& slot);
    bool BindWidget(const char* path, ui::QvUiWidget*& slot);
    void JoinEscape(ui::QvUiWidget* frame);
    void LeaveEscape(ui::QvUiWidget* frame);
    void Listen(qv_base::QvEventListener* listener);
    void StopListening();
    // Attaches a handler to a widget's event, remembered so that Unhook
    // detaches it again (and no other system's handler), while the widget
    // references are still held.
    void Hook(ui::QvUiEvent& event, const ui::SUiDelegate& handler);
    void Unhook();

    ui::QvUiDesktop& m_Desktop;
    CGSSchoolClt& m_System;
    IClientUi* m_pClientUi;
    bool m_bEscapeJoined = false;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    std::vector<std::pair<ui::QvUiEvent*, ui::SUiDelegate>> m_vecHooks;
};

class CReqTeacherListUI final : public CSchoolWindowBase {
    QV_OBJECT_DECLARE(CReqTeacherListUI)

public:
    using CSchoolWindowBase::CSchoolWindowBase;
    ~CReqTeacherListUI() override;

    [[nodiscard]] bool Init() override;
    void Release();
    void Refresh() override { (void)RefreshList(); }
    void Show() override { Open(); }
    void Hide() override;
    bool RefreshList();
    void Open();
    bool IsVisible() const;

    void OnRefreshRequestTeacherList();
    void OnRefreshSchoolInformation() { (void)RefreshList(); }

private:
    void OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }
    void OnLClick_AddTeacher(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_CheckIn(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_CheckOut(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnSelect_List(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnClickHeader_List(ui::QvUiWidget* header, ui::SUiEventArgs*);
    int32_t SelectedLine() const;

    ui::QvUiWidget* m_pFrm = nullptr;
    ui::QvUiListBox* m_pList = nullptr;
    ui::QvUiWidget* m_pBtAddTeacher = nullptr;
    ui::QvUiWidget* m_pBtCheckIn = nullptr;
    ui::QvUiWidget* m_pBtCheckOut = nullptr;
    bool m_bAscending = false;
};

class CTeachPointToCreditUI final : public CSchoolWindowBase {
    QV_OBJECT_DECLARE(CTeachPointToCreditUI)

public:
    using CSchoolWindowBase::CSchoolWindowBase;
    ~CTeachPointToCreditUI() override;

    [[nodiscard]] bool Init() override;
    void Release();
    void Refresh() override { (void)RefreshLabels(); }
    void Show() override { Open(); }
    void Hide() override;
    bool RefreshLabels();
    void Open();
    bool IsVisible() const;
    int32_t GetNpcType() const { return m_nNpcType; }

    void OnDialogTeacherPointChangeNpc(uint32_t objectId);
    void OnRefreshSchoolInformation() { (void)RefreshLabels(); }

private:
    void OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }
    void OnKeyUp_Number(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_Ok(ui::QvUiWidget*, ui::SUiEventArgs*);

    ui::QvUiWidget* m_pFrm = nullptr;
    ui::QvUiWidget* m_pLbCurTeachPoint = nullptr;
    ui::QvUiEditBox* m_pEdbNumber = nullptr;
    ui::QvUiWidget* m_pLbGetCredit = nullptr;
    ui::QvUiWidget* m_pBtOk = nullptr;
    ui::QvUiWidget* m_pBtClose = nullptr;
    int32_t m_nNpcType = 0;
};

class CGSSchoolCltUI final : public CSchoolWindowBase {
    QV_OBJECT_DECLARE(CGSSchoolCltUI)

public:
    enum EPage : int32_t { PAGE_TEACHER = 0, PAGE_MASTER = 1, PAGE_HELP = 2 };
    static constexpr uint32_t HEADER_COLOR = 0xFFFFFF00;
    static constexpr uint32_t ONLINE_COLOR = 0xFFFFFFFF;
    static constexpr uint32_t WAITING_COLOR = 0xFFFF0000;
    static constexpr uint32_t OFFLINE_COLOR = 0xFF6F6F6F;
    // Seconds after which a tab click asks the server again.
    static constexpr int64_t TAB_REFRESH_SECONDS = 3600;
    // Milliseconds after entering the world before the waiting lines are checked.
    static constexpr int32_t CHECK_REQUEST_DELAY_MS = 60000;

    // Where the prompts after entering the world go instead of the world
    // layer's help panel (for tests; null: the world layer's).
    using PromptHook = void (*)(const char* text);

    using CSchoolWindowBase::CSchoolWindowBase;
    ~CGSSchoolCltUI() override;

    // Binds the widgets (a missing one fails, logged), adds the columns,
    // makes both small windows and subscribes to the events.
    [[nodiscard]] bool Init() override;
    void Release();
    void Refresh() override { (void)RefreshPage(m_nCurPage); }
    void Show() override { Open(); }
    void Hide() override;

    // Selects and rebuilds a page; false, nothing changed, without a local player.
    bool RefreshPage(int32_t page);
    void Open();
    void OpenStudentPage();
    bool IsVisible() const;
    int32_t GetCurPage() const { return m_nCurPage; }
    CReqTeacherListUI* GetReqTeacherListUI() const { return m_pReqTeacherListUI.get(); }
    CTeachPointToCreditUI* GetTeachPointToCreditUI() const { return m_pTeachPointToCreditUI.get(); }

    // Local events.
    void OnToggleSchool(int32_t argument);
    void OnRefreshSchoolInformation() { (void)RefreshPage(m_nCurPage); }
    void OnPopmenuAddItem(void* target);
    void OnUserLevelUp(void* creature);
    void OnSetUser(void* user);
    void OnCheckRequestStudent();
    // The server's events, handed on by the school client.
    void OnSchoolErrorCode(int32_t code);
    void OnNotifyInviteStudent(const char* teacherName);
    void OnNotifyRequestEnterSchool(const char* studentName);
    // The applicant parked as a reminder; false when the world has no reminder queue.
    bool QueueRequestReminder(const char* studentName);
    void OnStudentDenyInvite(const char* name);
    void OnTeacherAddStudentSuccess(const char* first, const char* second);
    // An award chat line: "msg_school21" with the six values in order.
    void OnAward(const char* s1, const char* s2, int32_t i3, const char* s4, int32_t i5, int32_t i6);
    void OnRequestTeacherSuccess(const char* first, const char* second);
    void OnStudentGraduateSuccess(const char* first, const char* second);
    void OnDialogTeacherPointChangeNpc(uint32_t objectId);

    // The question boxes; each box answers for the name it was opened for.
    void ShowInviteStudentBox(const char* teacherName);
    void ShowRequestEnterSchoolBox(const char* studentName);
    void OnRemindSchoolNotifyInviteStudent(aide::CArgList& args);
    void OnRemindSchoolNotifyRequestEnterSchool(aide::CArgList& args);
    // Popup entries.
    void Event_PopmenueRequestEnterSchool(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void Event_PopmenueInviteStudent(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);

    // The text of a server error code; empty for a code without one.
    std::string ErrorText(int32_t code) const;
    // The warning of the leave and kick confirmations.
    std::string LeaveWarning(bool student) const;

    // Appends the page's lines to the list in the colours of their state
    // (offline lines only with showOffline); a line with a value the window
    // cannot show keeps the cells set before it (logged). False when the list
    // refuses a line.
    static bool FillLines(ui::QvUiListBox& list, const SSchoolPage& page, bool showOffline);

    static void SetPromptHook(PromptHook hook);
    // The tab refresh times and the header directions (the process keeps
    // them; tests set them again).
    static void ResetProcessState();

private:
    void OnLClick_TeachNeed(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_Close(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }
    void OnLClick_Tab(ui::QvUiWidget* sender, ui::SUiEventArgs*);
    void OnLClick_ShowOffline(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)RefreshPage(m_nCurPage); }
    void OnSelect_TeacherList(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnSelect_StudentList(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnClickHeader_TeacherList(ui::QvUiWidget* header, ui::SUiEventArgs*);
    void OnClickHeader_StudentList(ui::QvUiWidget* header, ui::SUiEventArgs*);
    void OnLDown_ListLine(ui::QvUiWidget* list, ui::SUiEventArgs* args);
    void OnRDown_ListLine(ui::QvUiWidget* list, ui::SUiEventArgs* args);
    void OnLClick_RefreshTeacher(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_RefreshSelf(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_RequestTeacher(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_ReportGrade(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_LeaveSchool(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLeaveSchoolOk(int64_t teacherId);
    void OnLClick_AddStudents(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_Pass(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLClick_KickStudent(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnKickStudentOk(ui::QvUiListBox* list);
    void OnLClick_NeedTeacher(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRequestTeacherInput(ui::QvUiWidget*, ui::SUiEventArgs* args);
    void OnAddStudentInput(ui::QvUiWidget*, ui::SUiEventArgs* args);
    void OnInputClosed(ui::QvUiWidget*, ui::SUiEventArgs* args);

    void OpenInput(const char* messageKey, void (CGSSchoolCltUI::*onOk)(ui::QvUiWidget*, ui::SUiEventArgs*));
    void CloseInput();
    void HeaderClicked(bool ownPage, ui::QvUiWidget* header);
    void ShowText(const std::string& text);
    std::string FirstSelectedName(ui::QvUiListBox* list) const;
    void SetEnabled(ui::QvUiWidget* widget, bool enabled);

    ui::QvUiWidget* m_pBtTeachNeed = nullptr;
    ui::QvUiWidget* m_pFrmTeach = nullptr;
    ui::QvUiCheckButton* m_apTabs[3] = {};
    ui::QvUiCheckButton* m_pBtShowOffline = nullptr;
    ui::QvUiWidget* m_pFrmTeacher = nullptr;
    ui::QvUiWidget* m_pLbTeacherName = nullptr;
    ui::QvUiWidget* m_pLbTeacherLev = nullptr;
    ui::QvUiWidget* m_pLbParty2 = nullptr;
    ui::QvUiWidget* m_pLbTeacherTotalGrade = nullptr;
    ui::QvUiWidget* m_pLbTeachNum = nullptr;
    ui::QvUiListBox* m_pLstTeacher = nullptr;
    ui::QvUiWidget* m_pBtYuding = nullptr;
    ui::QvUiWidget* m_pBtHuibao = nullptr;
    ui::QvUiWidget* m_pBtTuishi = nullptr;
    ui::QvUiWidget* m_pBtTeacherFresh = nullptr;
    ui::QvUiWidget* m_pFrmMaster = nullptr;
    ui::QvUiWidget* m_pLbMasterName = nullptr;
    ui::QvUiWidget* m_pLbMasterLev = nullptr;
    ui::QvUiWidget* m_pLbTeacherPoint = nullptr;
    ui::QvUiWidget* m_pLbMasterNum = nullptr;
    ui::QvUiWidget* m_pLbMasterTotalGrade = nullptr;
    ui::QvUiListBox* m_pLstMaster = nullptr;
    ui::QvUiWidget* m_pBtAddStudents = nullptr;
    ui::QvUiWidget* m_pBtPass = nullptr;
    ui::QvUiWidget* m_pBtKickStudent = nullptr;
    ui::QvUiWidget* m_pBtMasterFresh = nullptr;
    ui::QvUiWidget* m_pFrmTeachHelp = nullptr;
    ui::QvUiWidget* m_pBtNeedTeacher = nullptr;
    ui::QvUiInputBox* m_pInputBox = nullptr;   // the open name input (the desktop owns it)

    int32_t m_nCurPage = PAGE_TEACHER;
    std::unique_ptr<CReqTeacherListUI> m_pReqTeacherListUI;
    std::unique_ptr<CTeachPointToCreditUI> m_pTeachPointToCreditUI;
};
