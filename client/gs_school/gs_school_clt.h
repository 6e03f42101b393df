#pragma once
// CGSSchoolClt: the client side of the school system ("school"). It keeps the
// three lists the server sends (the school the player studies in, the
// player's own school and the list of players who look for students), sends
// the player's requests, answers the windows' questions and sorts the lists
// for display. The server decides everything. The system owns the school
// window object, which owns the request list and the teach-point exchange.
// The server's school events reach only this system; those the windows
// answer are handed on to the window object. Main thread only.
#include "gs_school.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameUser;
class CGSSchoolCltUI;
namespace qv_base {
class QvMemPacket;
}

class CGSSchoolClt : public CGSSchool {
    QV_OBJECT_DECLARE(CGSSchoolClt)

public:
    // Where the system chat lines go; the default is the chat's system messages.
    using Announce = void (*)(const std::string& text, uint32_t flags, uint32_t channel);
    // The local player; the default is the world stage's.
    using UserLookup = CGameUser* (*)();
    static constexpr uint32_t MESSAGE_FLAGS = 0x12;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;
    static constexpr int32_t SCHOOL_COLUMNS = 7;
    static constexpr int32_t REQUEST_COLUMNS = 5;

    CGSSchoolClt();
    ~CGSSchoolClt() override;

    // The shared settings, then (unless "OpenFlag" is 0) the school window
    // object when the interface has a desktop. A window that does not start
    // stops the system's start.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // Requests: true when the event went out; a request that fails its
    // check sends nothing.
    bool InviteStudent(const char* name);
    bool AnswerInviteStudent(const char* teacherName, bool agree);
    bool AcceptStudent(int64_t studentId);
    bool KickStudent(int64_t studentId);
    bool RequestEnterSchool(const char* teacherName);
    bool ReportGrade(int64_t teacherId);
    bool LeaveSchool(int64_t teacherId);
    bool RequestTeacherFromList(int64_t id, const char* name, int32_t level, int32_t party);
    // Empties the page asked for (until the answer comes) and raises
    // "RefreshSchoolInformation".
    bool RefreshTeacherSchool();
    bool RefreshSelfSchool();
    bool GetRequestTeacherList();
    bool RegisterRequestTeacherList();
    bool UnregisterRequestTeacherList();
    // Spends points (> 0): the own page's points drop at once, not below 0.
    bool ChangeTeacherPoint(int32_t points);

    // With includeGraduated: has the player ever had a teacher; without:
    // is the player a student now. False without a local player (logged).
    bool IsUserHasTeacher(bool includeGraduated) const;
    // The first of the 256 slots whose name matches in its first 31
    // characters; -1 for none or a null name.
    int32_t FindTeacherSchoolLine(const char* name) const;
    int32_t FindSelfSchoolLine(const char* name) const;

    // Sorts the valid lines of a page by column (0 name, 1 level, 2 party,
    // 3 status, 4 grade, 5 value 4, 6 last activity) and raises the refresh;
    // false for a column past 6.
    bool SortSchoolPage(bool ownPage, int32_t column, bool ascending);
    // Columns 0 name, 1 level, 2 party, 3 value 2, 4 time; false past 4.
    bool SortRequestTeacherList(int32_t column, bool ascending);

    // The server's answers. A page that does not read keeps what was read
    // and the refresh is raised all the same.
    void OnRefreshTeacherSchool(qv_base::QvMemPacket* packet);
    void OnRefreshSelfSchool(qv_base::QvMemPacket* packet);
    void OnBeenKickedOut(const char* name);
    void OnLeaveSchoolSuccess(const char* name);
    void OnRefreshTeacherList(qv_base::QvMemPacket* packet);
    void OnTeacherPointChange(int32_t change, int32_t total);
    // The events the windows answer, handed on to the window object.
    void OnSchoolErrorCode(int32_t code);
    void OnNotifyInviteStudent(const char* teacherName);
    void OnNotifyRequestEnterSchool(const char* studentName);
    void OnStudentDenyInvite(const char* name);
    void OnTeacherAddStudentSuccess(const char* first, const char* second);
    void OnTeacherGetAward(const char* s1, const char* s2, int32_t i3, int32_t i4, int32_t i5);
    void OnStudentGetAward(const char* s1, const char* s2, int32_t i3, int32_t i4, int32_t i5);
    void OnRequestTeacherSuccess(const char* first, const char* second);
    void OnStudentGraduateSuccess(const char* first, const char* second);
    void OnDialogTeacherPointChangeNpc(uint32_t objectId);

    // Read access for the windows.
    const SSchoolPage& GetTeacherSchool() const { return m_TeacherSchool; }
    const SSchoolPage& GetSelfSchool() const { return m_SelfSchool; }
    const SReqTeacherPage& GetReqTeacherList() const { return m_ReqTeacherList; }
    // A valid line of a page, or null for an index outside its lines.
    static const SSchoolLine* Line(const SSchoolPage& page, int32_t index);
    static const SReqTeacherPageLine* Line(const SReqTeacherPage& page, int32_t index);
    // Whole pages, for tests and the scripted server's fixtures.
    SSchoolPage& TeacherSchoolForTest() { return m_TeacherSchool; }
    SSchoolPage& SelfSchoolForTest() { return m_SelfSchool; }
    SReqTeacherPage& ReqTeacherListForTest() { return m_ReqTeacherList; }

    CGSSchoolCltUI* GetUi() const { return m_pUI.get(); }
    // The process-wide school client (the last made, until it goes), or null.
    static CGSSchoolClt* GetClient();
    static void SetAnnounce(Announce announce);
    static void Announce_(const std::string& text);
    static void SetUserLookup(UserLookup lookup);
    static CGameUser* LocalUser();

private:
    static void RaiseRefresh();
    static void EmptyPage(SSchoolPage& page);
    int32_t FindLine(const SSchoolPage& page, const char* name) const;

    CNetSysEventClient m_Sender;
    std::unique_ptr<CGSSchoolCltUI> m_pUI;
    // The school the player studies in (its owner is the teacher).
    SSchoolPage m_TeacherSchool;
    // The player's own school as a teacher.
    SSchoolPage m_SelfSchool;
    // The players registered as teachers looking for students.
    SReqTeacherPage m_ReqTeacherList;
};
