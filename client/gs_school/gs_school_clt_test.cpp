// The school client in the client-system harness: its requests on the wire,
// the pages it reads, its queries and sorts, and the school windows on the
// sample interface (the pages and their lists, the teacher request list, the
// teach-point exchange, the notices, popup entries and reminders).
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_misc_clt.h"
#include "gs_school_clt.h"
#include "gs_school_clt_ui.h"

#include "client_globals.h"
#include "client_popmenu.h"
#include "client_remind.h"
#include "game_client.h"
#include "game_user.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "res_language.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace school_client_test {

// Start names the two classes only as text, so nothing else here may refer to their class objects.
// This table does, which makes the linker bring them in, and the attribute keeps the table
// although no code reads it.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGSSchoolClt::s_classType,
                                                               &CGameSystemMiscClt::s_classType};

using qv_base::QvMemPacket;

// The hooks are plain function pointers and cannot carry a fixture along, so they reach the
// running test's vectors through these globals. SetUp points them at the fixture before it
// installs the hooks.
std::vector<std::string>* s_pAnnounced = nullptr;
// Puts text, flags and channel into one string that a test can compare at once. With MESSAGE_FLAGS
// 0x12, which is 18, and channel 7, a line reads like "points 15 18/7".
void Record(const std::string& text, uint32_t flags, uint32_t channel) {
    s_pAnnounced->push_back(text + " " + std::to_string(flags) + "/" + std::to_string(channel));
}
std::vector<std::string>* s_pPrompts = nullptr;
void Prompt(const char* text) { s_pPrompts->push_back(text); }

// Falls back to the key for a text that is not in the table, the same thing the client shows once
// ResShowMissingKeys is on, so expected and shown texts agree for every key.
std::string T(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// A text formatted as the windows format it (the sample interface brings
// its own formats).
template <class... A>
std::string Fmt(const char* key, const A&... args) {
    char text[2048];
    return FormatText(text, sizeof text, T(key).c_str(), args...) >= 0 ? text : "";
}

// Null plays a client without a local player. Tests set it to null in mid-run to reach those
// branches.
CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }

// The tests fill this by position, so the order of the fields matters: {"Hero", 20, 0, 2} is level
// 20, party 0 and state 2. State 0 is waiting, 1 a student and 2 a graduate. The defaults give a
// student who is online. Id 0 lets PageOf number the line itself.
struct SLine {
    std::string name;
    int32_t level = 10;
    int32_t party = 0;
    int32_t state = 1;
    int32_t value = 0;
    int32_t online = 1;
    int32_t last = 1700000000;
    int64_t id = 0;
};

// A page on the wire: owner, its values, the count as sent (-1: the lines'
// count) and the lines.
QvMemPacket PageOf(const std::string& owner, int32_t points, const std::vector<SLine>& lines, int32_t count = -1) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    // An owner with a name gets id 77, which is 0x4d; the leave request is later expected to carry
    // exactly this id. Without a name the id is 0.
    out.WriteValue(int64_t(owner.empty() ? 0 : 77));
    EXPECT_TRUE(out.WriteString(owner.c_str()));
    // The last of these four values comes back as nTeacherPoint. The other three are fixed, as no
    // test varies them.
    for (int32_t v : {40, 1, 9, points}) out.WriteValue(v);
    // A count given by the caller is written as it is, so a test can claim more lines than follow,
    // such as 200 with a single line.
    out.WriteValue(count < 0 ? int32_t(lines.size()) : count);
    // Only lines without an id of their own use up a number, so such lines get 1000, 1001 and so
    // on, whatever ids stand between them.
    int64_t next = 1000;
    for (const SLine& line : lines) {
        out.WriteValue(line.id != 0 ? line.id : next++);
        EXPECT_TRUE(out.WriteString(line.name.c_str()));
        // The fixed 1600000000 fills the time between the grade and the online flag. It is the
        // same on each line, so it can't influence a sort by another column.
        for (int32_t v : {line.level, line.party, line.state, line.value, 1600000000, line.online, line.last})
            out.WriteValue(v);
    }
    // The written bytes are loaded into a second packet, so the handler reads from the start of a
    // received packet and not from one that is still open for writing.
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0));
    return in;
}

struct SReq {
    std::string name;
    int32_t level = 40;
    int32_t party = 0;
};

// Ids count up from 500 in the order of the lines, so the first line is 500, or f4 01 in the bytes
// of a request, and the second 501. Name, level and party come from the caller, the other two
// values are fixed.
QvMemPacket RequestListOf(const std::vector<SReq>& lines) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    out.WriteValue(int32_t(lines.size()));
    int64_t id = 500;
    for (const SReq& line : lines) {
        out.WriteValue(id++);
        EXPECT_TRUE(out.WriteString(line.name.c_str()));
        for (int32_t v : {line.level, line.party, 3, 1600000000}) out.WriteValue(v);
    }
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), nullptr, 0));
    return in;
}

// QvEventBroadcast listeners need a QvObject.
struct RefreshCounter : qv_base::QvObject {
    void OnRefresh() { ++count; }
    int count = 0;
};

// Stands in for the popup menu and keeps what the school window adds. Entry i of keys belongs to
// entry i of listeners, so a test that empties one must empty the other.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        keys.push_back(text);
        EXPECT_EQ(cmd, "builtin");
        EXPECT_EQ(order, 100);
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return true; }
    // Runs the listener of the entry as a click on the given target. A key that was not added runs
    // nothing, and the missing request then shows in the test's next check.
    void Choose(const std::string& key, SPopmenuObject& target) {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) listeners[i]->Invoke(&target, PM_CLICK, "");
    }
    std::vector<std::string> keys;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

// Starts the school client with settings and texts written into a scratch folder, with the chat,
// the prompts and the local player replaced by hooks. Derived fixtures turn on the desktop through
// WithDesktop(); without it the client has no window object, and the tests look at pages and sent
// bytes alone.
struct SchoolClientTest : gs_harness::GsHarnessTest {
    std::vector<std::string> announced;
    std::vector<std::string> prompts;
    CGSSchoolClt* school = nullptr;
    // The client's script manager, on which the school reads its settings.
    qv_base::QvScriptMgr scripts;

    virtual bool WithDesktop() const { return false; }
    // After the sample interface started (a drawing test puts a real device under it).
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            OnDesktopStarted();
            // An ASSERT or a skip inside OnDesktopStarted() leaves only that function, so SetUp
            // has to look for it and stop by itself.
            if (HasFatalFailure() || IsSkipped()) return;
            ASSERT_TRUE(ShowWorldLayer());
        } else {
            // Without StartDesktop the fixture makes the scratch folder itself and moves into it.
            // The files below are written under m_pDir in both cases.
            m_pDir = std::make_unique<qv_test::ScratchDir>("school_client");
            m_cwd.emplace(m_pDir->Path());
        }
        // The misc system (the reminders) reads its actor table.
        std::filesystem::create_directories(m_pDir->Path() / "table");
        std::ofstream(m_pDir->Path() / "table" / "actor.csv") << "ID,AddShortcut\n1,\n";
        qv_base::QvIni ini;
        // The script manager has to be running and handed over before Start, because the school
        // client fetches it in its Init and reads school.lua through it.
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini));
        SetEntryObjects(GetMemPacket(), GetGameClient(), &scripts);
        std::filesystem::create_directories(m_pDir->Path() / "config");
        // The window tests count on these numbers. Asking for a teacher is open from level 10 to
        // 40 and teaching starts at 30. The report interval of 604800 seconds is 7 days and the
        // ban of 86400 seconds is 24 hours. An NPC of type 7 pays 10 credit for each point.
        std::ofstream(m_pDir->Path() / "config" / "school.lua")
            << "OpenFlag = 1\nMinStduentReqLev = 10\nMaxStduentReqLev = 40\nMinTeacherLev = 30\n"
               "MaxUngraduateStduentCnt = 5\nGraduateLev = 30\nAlertReportTimeInterval = 604800\n"
               "SchoolExpPunishRate = 0.29\nUserForbidTimeDuration = 86400\n"
               "TeacherPointToCredit = { [7] = { CreditId = 1, PerTeacherPointToCredit = 10 } }\n";
        // The formats the tests read back; every other text shows its key.
        std::ofstream(m_pDir->Path() / "message.csv")
            << "STRID,LAN\r\nmsg_school40,points %d\r\nmsg_school16,%d/%d/%d\r\n"
               "msg_school36,%d days %d%% %d hours\r\nmsg_school39,%s asks\r\nmsg_school26,teacher %s\r\n"
               "msg_school33,%s graduated from %s\r\nmsg_school21,%s %s %d %s %d %d\r\nmsg_school_err11,%d hours\r\n"
               "msg_school17,(off)\r\n";
        // The table holds only texts whose arguments the tests want to read back. Any other key
        // shows itself through the switch on the next line, so a test can still tell which text
        // was used.
        ASSERT_TRUE(AddLanguageTable((m_pDir->Path() / "message.csv").string().c_str(), nullptr));
        ResShowMissingKeys() = true;
        s_pAnnounced = &announced;
        s_pPrompts = &prompts;
        // The hooks go in before Start, so nothing the systems say while starting can bypass the
        // recorders.
        CGSSchoolClt::SetAnnounce(&Record);
        CGSSchoolCltUI::SetPromptHook(&Prompt);
        CGSSchoolCltUI::ResetProcessState();
        s_pUser = nullptr;
        CGSSchoolClt::SetUserLookup(&TestUser);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt\nschool = CGSSchoolClt")) << logText;
        school = dynamic_cast<CGSSchoolClt*>(System("school"));
        ASSERT_NE(school, nullptr);
        // The local player is set only after Start, so the systems start up without one.
        s_pUser = user;
        user->SetName("Hero");
        // Level 20 lies inside the range for students and below 30, the level for teachers. Tests
        // that need another level set it themselves.
        user->GetAttr().Level = 20;
    }
    // The popup menu goes first, since a test's menu is a local object that is already gone by
    // now. The script manager is shut down only after the base fixture has taken down the systems
    // that used it. Passing null to the setters brings back their defaults, so the next test
    // starts from the same state.
    void TearDown() override {
        SetUiPopmenu(nullptr);
        GsHarnessTest::TearDown();
        scripts.Shutdown();
        ReleaseLanguageTables();
        ResShowMissingKeys() = false;
        CGSSchoolClt::SetAnnounce(nullptr);
        CGSSchoolClt::SetUserLookup(nullptr);
        CGSSchoolCltUI::SetPromptHook(nullptr);
        s_pUser = nullptr;
    }
    // The bytes of message 1017 for an event of the school system.
    std::string Sent(const qv_base::QvEventDef& event, const std::string& argumentsHex) {
        // Message 1017 is 0x03f9 and goes low byte first, hence f9 03. After it come one byte with
        // the school system's index and the event's id in two bytes, again low byte first. The
        // arguments follow as the test wrote them.
        const uint16_t id = event.GetRemoteID();
        const auto index = uint8_t(school->GetIndex());
        return gs_harness::ToHex(std::vector<uint8_t>{0xf9, 0x03, index, uint8_t(id), uint8_t(id >> 8)}.data(), 5) +
               (argumentsHex.empty() ? "" : " " + argumentsHex);
    }
    void ExpectSent(const std::string& hex) {
        std::string error;
        EXPECT_TRUE(RunLine("expect send " + hex, error)) << error;
    }
    void ExpectNothingSent() {
        std::string error;
        EXPECT_TRUE(RunLine("expect nosend", error)) << error;
    }
    // Feeds the page through the same handler the server's event calls, so reading, clamping and
    // the refresh all take part. The owner is "Master" with id 77 unless a test says otherwise.
    void Teacher(const std::vector<SLine>& lines, const std::string& owner = "Master") {
        QvMemPacket page = PageOf(owner, 0, lines);
        school->OnRefreshTeacherSchool(&page);
    }
    void Self(const std::vector<SLine>& lines, int32_t points = 0) {
        QvMemPacket page = PageOf("Hero", points, lines);
        school->OnRefreshSelfSchool(&page);
    }
    std::vector<std::string> Names(const SSchoolPage& page) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < page.nLineCount; ++i) names.push_back(page.lines[i].szName);
        return names;
    }
};

// Each request is first given the arguments it must refuse, with a check that not one byte went
// out. Then the same requests run with good arguments, and each is compared with its bytes.
TEST_F(SchoolClientTest, RequestsGoOutAsTheirEventsAndFailedChecksSendNothing) {
    EXPECT_FALSE(school->InviteStudent(nullptr));
    EXPECT_FALSE(school->InviteStudent(""));
    EXPECT_FALSE(school->AnswerInviteStudent("", true));
    EXPECT_FALSE(school->AcceptStudent(0));
    EXPECT_FALSE(school->KickStudent(0));
    EXPECT_FALSE(school->RequestEnterSchool(nullptr));
    EXPECT_FALSE(school->ReportGrade(0));
    EXPECT_FALSE(school->LeaveSchool(0));
    EXPECT_FALSE(school->RequestTeacherFromList(0, "Ann", 1, 1));
    EXPECT_FALSE(school->RequestTeacherFromList(5, nullptr, 1, 1));
    EXPECT_FALSE(school->ChangeTeacherPoint(0));
    EXPECT_FALSE(school->ChangeTeacherPoint(-3));
    ExpectNothingSent();

    // A text goes out as a two-byte length that counts the closing zero, then the characters and
    // the zero. "Ann" has 3 characters, so the length is 4.
    const std::string ann = "04 00 41 6e 6e 00";
    // The id 0x109 takes eight bytes, low byte first. It fills two of them, so an id cut down to
    // one byte would show.
    const std::string id = "09 01 00 00 00 00 00 00";
    EXPECT_TRUE(school->InviteStudent("Ann"));
    ExpectSent(Sent(g_evvuv_invite_student, ann));
    EXPECT_TRUE(school->AnswerInviteStudent("Ann", false));
    ExpectSent(Sent(g_evvuv_answer_invite_student, ann + " 00 00 00 00"));
    EXPECT_TRUE(school->AcceptStudent(0x109));
    ExpectSent(Sent(g_evvuv_accept_student, id));
    EXPECT_TRUE(school->KickStudent(0x109));
    ExpectSent(Sent(g_evvuv_kick_student, id));
    EXPECT_TRUE(school->RequestEnterSchool("Ann"));
    ExpectSent(Sent(g_evvuv_request_enter_school, ann));
    EXPECT_TRUE(school->ReportGrade(0x109));
    ExpectSent(Sent(g_evvuv_report_grade, id));
    EXPECT_TRUE(school->LeaveSchool(0x109));
    ExpectSent(Sent(g_evvuv_leave_school, id));
    EXPECT_TRUE(school->RequestTeacherFromList(0x109, "Ann", 45, 3));
    // Id, name, level and party follow one another: 45 is 2d and 3 is 03, each in four bytes.
    ExpectSent(Sent(g_evvuv_request_teacher_from_list, id + " " + ann + " 2d 00 00 00 03 00 00 00"));
    EXPECT_TRUE(school->GetRequestTeacherList());
    ExpectSent(Sent(g_evvuv_get_request_teacher_list, ""));
    EXPECT_TRUE(school->RegisterRequestTeacherList());
    ExpectSent(Sent(g_evvuv_register_request_teacher_list, ""));
    EXPECT_TRUE(school->UnregisterRequestTeacherList());
    ExpectSent(Sent(g_evvuv_unregister_request_teacher_list, ""));
    // Each good request was matched above, so anything still waiting here would be a second
    // message from one of them.
    ExpectNothingSent();
}

TEST_F(SchoolClientTest, PagesKeepAtMost256LinesAndACutPageKeepsWhatWasRead) {
    RefreshCounter counter;
    (void)broadcast.AddListener(&g_evRefreshSchoolInformation, &counter, &RefreshCounter::OnRefresh);
    std::vector<SLine> many(300);
    for (size_t i = 0; i < many.size(); ++i) many[i].name = "s" + std::to_string(i);
    // 300 on the wire, 300 lines sent: 256 kept.
    QvMemPacket page = PageOf("Master", 0, many, 300);
    school->OnRefreshTeacherSchool(&page);
    EXPECT_EQ(school->GetTeacherSchool().nLineCount, 256);
    // The lines that stay are the first 256, from s0 to s255; the 44 after them are dropped.
    EXPECT_STREQ(school->GetTeacherSchool().lines[255].szName, "s255");
    // Index 256 is the first one past the page, so the lookup has to give null although the server
    // sent such a line.
    EXPECT_EQ(CGSSchoolClt::Line(school->GetTeacherSchool(), 256), nullptr);
    EXPECT_EQ(counter.count, 1);
    // A count the bytes cannot hold is refused whole; the refresh is raised all the same.
    QvMemPacket lying = PageOf("Master", 0, {{"a"}}, 200);
    school->OnRefreshSelfSchool(&lying);
    EXPECT_EQ(school->GetSelfSchool().nLineCount, 0);
    // One refresh for each answer, whether the page could be read or not.
    EXPECT_EQ(counter.count, 2);
    // The request list the same way: the count clamps, the lines are read.
    std::vector<SReq> teachers(260, SReq{"t"});
    QvMemPacket list = RequestListOf(teachers);
    school->OnRefreshTeacherList(&list);
    EXPECT_EQ(school->GetReqTeacherList().nLineCount, 256);
}

TEST_F(SchoolClientTest, TheTeacherQueriesTellAStudentFromAGraduate) {
    // The ever flag is the expected answer with graduates included, the now flag the one without
    // them. They differ only for state 2; a waiting line counts as having a teacher in both.
    struct Case {
        const char* what;
        std::vector<SLine> lines;
        bool ever;
        bool now;
    };
    const Case cases[] = {
        {"no line", {{"Ann"}}, false, false},
        {"a student", {{"Ann"}, {"Hero", 20, 0, 1}}, true, true},
        {"waiting", {{"Hero", 20, 0, 0}}, true, true},
        {"graduated", {{"Hero", 20, 0, 2}}, true, false},
        {"a longer name", {{"Hero2"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the whole page, so a line of the case before can't answer for this
        // one.
        Teacher(c.lines);
        EXPECT_EQ(school->IsUserHasTeacher(true), c.ever);
        EXPECT_EQ(school->IsUserHasTeacher(false), c.now);
    }
    s_pUser = nullptr;
    EXPECT_FALSE(school->IsUserHasTeacher(true));
    // The finders look at every slot by the name's first 31 characters.
    Teacher({{"Ann"}, {std::string(31, 'x')}});
    // The sought name has 33 characters and the stored one 31. They agree in the 31 that are
    // compared, so the second slot, index 1, is found.
    EXPECT_EQ(school->FindTeacherSchoolLine((std::string(31, 'x') + "yz").c_str()), 1);
    EXPECT_EQ(school->FindTeacherSchoolLine("Bob"), -1);
    EXPECT_EQ(school->FindTeacherSchoolLine(nullptr), -1);
}

TEST_F(SchoolClientTest, RefreshesEmptyTheirPageAndSpentPointsDropAtOnce) {
    Teacher({{"Ann"}, {"Hero"}});
    Self({{"Bob"}}, 100);
    EXPECT_TRUE(school->RefreshTeacherSchool());
    ExpectSent(Sent(g_evvuv_refresh_teacher_school, ""));
    EXPECT_EQ(school->GetTeacherSchool().nLineCount, 0);
    EXPECT_EQ(school->GetTeacherSchool().llId, 0);
    EXPECT_STREQ(school->GetTeacherSchool().szName, "");
    // Only the page that was asked for is emptied. The player's own page keeps its line.
    EXPECT_EQ(school->GetSelfSchool().nLineCount, 1);

    EXPECT_TRUE(school->ChangeTeacherPoint(30));
    // 30 is 1e. The page held 100 points and shows 70 before any answer has come.
    ExpectSent(Sent(g_evvuv_change_teacher_point, "1e 00 00 00"));
    EXPECT_EQ(school->GetSelfSchool().nTeacherPoint, 70);
    EXPECT_TRUE(school->ChangeTeacherPoint(500));
    // The request carries the full 500, or 01f4, although the page had only 70 left. Just the
    // local figure stops at 0.
    ExpectSent(Sent(g_evvuv_change_teacher_point, "f4 01 00 00"));
    EXPECT_EQ(school->GetSelfSchool().nTeacherPoint, 0);

    EXPECT_TRUE(school->RefreshSelfSchool());
    ExpectSent(Sent(g_evvuv_refresh_self_school, ""));
    EXPECT_EQ(school->GetSelfSchool().nLineCount, 0);
    // A kick or a leave empties the teacher page.
    Teacher({{"Hero"}});
    school->OnBeenKickedOut("Master");
    EXPECT_EQ(school->GetTeacherSchool().nLineCount, 0);
    Teacher({{"Hero"}});
    school->OnLeaveSchoolSuccess("Master");
    EXPECT_EQ(school->GetTeacherSchool().nLineCount, 0);
}

TEST_F(SchoolClientTest, SortingOrdersByTheColumnAndColumnSixIsTheLastActivity) {
    RefreshCounter counter;
    (void)broadcast.AddListener(&g_evRefreshSchoolInformation, &counter, &RefreshCounter::OnRefresh);
    // After the name come level, party, state, grade, the online flag and the last activity. Each
    // line has its own value in the columns sorted below, so each order has only one right answer.
    Self({{"Cid", 30, 2, 1, 0, 1, 300}, {"Ann", 10, 4, 0, 5, 0, 100}, {"Bob", 20, 0, 2, 9, 1, 200}});
    // Reading the page raised a refresh of its own, which must not count among those of the sorts.
    counter.count = 0;
    struct Case {
        int32_t column;
        bool ascending;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, true, {"Ann", "Bob", "Cid"}}, {0, false, {"Cid", "Bob", "Ann"}}, {1, true, {"Ann", "Bob", "Cid"}},
        {2, false, {"Ann", "Cid", "Bob"}}, {3, true, {"Ann", "Cid", "Bob"}}, {4, false, {"Bob", "Ann", "Cid"}},
        // The online flags (1, 0, 1) would put Ann first or last; the times order it.
        {6, false, {"Cid", "Bob", "Ann"}}, {6, true, {"Ann", "Bob", "Cid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_TRUE(school->SortSchoolPage(true, c.column, c.ascending));
        EXPECT_EQ(Names(school->GetSelfSchool()), c.order);
    }
    // One refresh for each accepted sort. The two refused columns after this, 7 and -1, must leave
    // the number as it is.
    EXPECT_EQ(counter.count, int(std::size(cases)));
    EXPECT_FALSE(school->SortSchoolPage(true, 7, true));
    EXPECT_FALSE(school->SortSchoolPage(false, -1, true));
    EXPECT_EQ(counter.count, int(std::size(cases)));

    RefreshCounter lists;
    (void)broadcast.AddListener(&g_evRefreshRequestTeacherList, &lists, &RefreshCounter::OnRefresh);
    QvMemPacket list = RequestListOf({{"Zed", 50}, {"Amy", 60}});
    school->OnRefreshTeacherList(&list);
    EXPECT_TRUE(school->SortRequestTeacherList(1, false));
    EXPECT_STREQ(school->GetReqTeacherList().lines[0].szName, "Amy");
    EXPECT_FALSE(school->SortRequestTeacherList(5, true));
    // One event for the list's arrival and one for the sort by level, where Amy with 60 comes
    // before Zed with 50. The refused column 5 adds none.
    EXPECT_EQ(lists.count, 2);
}

TEST_F(SchoolClientTest, ATeacherPointChangeSetsThePlayersPointsAndSaysSo) {
    // The first number is the change, which the chat line shows, and the second the new total,
    // which the player gets.
    school->OnTeacherPointChange(15, 220);
    EXPECT_EQ(user->GetTeacherPoint(), 220);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], "points 15 18/7");
    // The windows' points are the own page's, not the player's value.
    EXPECT_EQ(school->GetSelfSchool().nTeacherPoint, 0);
    s_pUser = nullptr;
    // Without a local player the handler returns before it announces anything, so the list of
    // lines stays at one.
    school->OnTeacherPointChange(1, 1);
    EXPECT_EQ(announced.size(), 1u);
}

// ---- the windows on the sample interface ----

struct SchoolWindowTest : SchoolClientTest {
    // Turns on the desktop branch of SetUp, so the school client finds a desktop in its Init and
    // builds its window object.
    bool WithDesktop() const override { return true; }
    CGSSchoolCltUI* Ui() { return school->GetUi(); }
    // Gives null when the path names no widget or one that is not a list box.
    ui::QvUiListBox* List(const char* path) { return dynamic_cast<ui::QvUiListBox*>(Widget(path)); }
    ui::QvUiListBox* TeacherList() { return List("layWorld.frmTeach.frmTeacher.lstMaster"); }
    ui::QvUiListBox* MasterList() { return List("layWorld.frmTeach.frmMaster.lstMaster"); }
    std::vector<std::string> Column(ui::QvUiListBox* list, int32_t column) {
        std::vector<std::string> cells;
        for (int32_t i = 0; i < list->getLineCount(); ++i) cells.push_back(list->GetCellText(i, column));
        return cells;
    }
    // Reads the text colour of a line's first cell, which the tests take as the colour of the
    // line. A cell that doesn't exist gives 0.
    uint32_t Colour(ui::QvUiListBox* list, int32_t line) {
        ui::SUiListCell* cell = list->GetCell(line, 0);
        return cell != nullptr && cell->pWidget != nullptr ? cell->pWidget->GetTextColor() : 0;
    }
    // A widget that doesn't exist counts as disabled, so this can be asked of any path without a
    // null test first.
    bool Enabled(const char* path) { return Widget(path) != nullptr && Widget(path)->IsEnabled(); }
    bool Checked(const char* path) { return dynamic_cast<ui::QvUiCheckButton*>(Widget(path))->IsChecked(); }
    // Fires the column event directly with the header's widget as the sender, so no mouse position
    // has to be worked out for each column.
    void ClickHeader(ui::QvUiListBox* list, int32_t column) {
        ui::QvUiWidget* header = reinterpret_cast<ui::QvUiWidget*>(list->GetColumnWidget(column));
        list->EventColumnClick.Fire(header, nullptr);
    }
};

TEST_F(SchoolWindowTest, TheWindowStartsHiddenAndTheMinimapButtonOpensTheTeacherPage) {
    ASSERT_NE(Ui(), nullptr);
    for (const char* form : {"layWorld.frmTeach", "layWorld.frmNeedTeach", "layWorld.frmTeachpoint"})
        EXPECT_FALSE(Widget(form)->IsVisible()) << form;
    EXPECT_TRUE(Checked("layWorld.frmTeach.btShowOffline"));
    EXPECT_EQ(TeacherList()->GetColumnCount(), 7);
    EXPECT_EQ(TeacherList()->GetColumn(6)->title, T("msg_school38"));
    EXPECT_EQ(MasterList()->GetColumn(0)->title, T("msg_school6"));
    // The toggle event carries a number saying which window is meant. 2 must leave the school
    // window hidden, while 4 closes it further down.
    broadcast.SendEvent(&g_evToggleSchool, 2);
    EXPECT_FALSE(Ui()->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmMiniMap.btTeachneed"));
    ASSERT_TRUE(Ui()->IsVisible());
    EXPECT_EQ(Ui()->GetCurPage(), CGSSchoolCltUI::PAGE_TEACHER);
    EXPECT_TRUE(Widget("layWorld.frmTeach.frmTeacher")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmTeach.frmMaster")->IsVisible());
    // Without a teacher: ask one, not leave; invite students.
    EXPECT_TRUE(Enabled("layWorld.frmTeach.frmTeacher.btyuding"));
    EXPECT_FALSE(Enabled("layWorld.frmTeach.frmTeacher.bttuishi"));
    EXPECT_TRUE(Enabled("layWorld.frmTeach.frmMaster.btaddstudents"));
    ExpectNothingSent();
    broadcast.SendEvent(&g_evToggleSchool, 4);
    EXPECT_FALSE(Ui()->IsVisible());
    // The system goes: its handlers leave the widgets, which stay with the desktop.
    school->Shutdown();
    // From here on the window object is gone while its widgets still stand on the desktop. The
    // click and the toggle event below must therefore find no handler left; one still bound would
    // call into a destroyed object.
    EXPECT_EQ(school->GetUi(), nullptr);
    ASSERT_TRUE(Click("layWorld.frmMiniMap.btTeachneed"));
    broadcast.SendEvent(&g_evToggleSchool, 4);
    EXPECT_FALSE(Widget("layWorld.frmTeach")->IsVisible());
    ExpectNothingSent();
}

TEST_F(SchoolWindowTest, OfflineLinesHideWithTheSwitchWhileTheCountsStayAndLinesTakeTheirColours) {
    // Ann is online, the player and Bob are not. The player's line sits in the middle, so being
    // selected can't be mistaken for being first or last.
    Teacher({{"Ann", 11, 0, 1, 0, 1}, {"Hero", 20, 1, 1, 3, 0}, {"Bob", 12, 2, 1, 0, 0}});
    // New and Old are both waiting, but Old is offline and takes the offline colour, so that one
    // wins over the colour for waiting. Kid is an online student.
    Self({{"New", 8, 3, 0, 0, 1}, {"Old", 9, 4, 0, 0, 0}, {"Kid", 9, 4, 1, 0, 1}}, 40);
    Ui()->Open();
    ASSERT_EQ(TeacherList()->getLineCount(), 3);
    EXPECT_EQ(Column(TeacherList(), 0), (std::vector<std::string>{"Ann", "Hero", "Bob"}));
    EXPECT_EQ(TeacherList()->GetCellText(1, 2), T("party_fm"));
    EXPECT_EQ(TeacherList()->GetCellText(1, 3), T("msg_school19"));
    // The mark for offline is part of the text in the last-activity column. It has to be there for
    // the player's line and missing for Ann's.
    EXPECT_NE(TeacherList()->GetCellText(1, 6).find(T("msg_school17")), std::string::npos);
    EXPECT_EQ(TeacherList()->GetCellText(0, 6).find(T("msg_school17")), std::string::npos);
    // The player's own line is selected; its unreported grade enables the report.
    EXPECT_EQ(TeacherList()->GetSelection(), std::vector<int32_t>{1});
    EXPECT_EQ(Widget("layWorld.frmTeach.frmTeacher.lbTeachNum")->GetText(), "3");
    // With a teacher the buttons turn round: no asking for one, leaving is possible, and inviting
    // students is closed to someone who is still a student.
    EXPECT_FALSE(Enabled("layWorld.frmTeach.frmTeacher.btyuding"));
    EXPECT_TRUE(Enabled("layWorld.frmTeach.frmTeacher.bttuishi"));
    EXPECT_FALSE(Enabled("layWorld.frmTeach.frmMaster.btaddstudents"));

    ASSERT_TRUE(Click("layWorld.frmTeach.btnmaster"));
    ASSERT_EQ(MasterList()->getLineCount(), 3);
    EXPECT_EQ(Colour(MasterList(), 0), CGSSchoolCltUI::WAITING_COLOR);
    EXPECT_EQ(Colour(MasterList(), 1), CGSSchoolCltUI::OFFLINE_COLOR);
    EXPECT_EQ(Colour(MasterList(), 2), CGSSchoolCltUI::ONLINE_COLOR);
    EXPECT_EQ(Widget("layWorld.frmTeach.frmMaster.lbTeacherPoint")->GetText(), "40");
    // 20 is the level SetUp gave the player. The page itself carries 40, 1, 9 and the points, so
    // this label is not filled from it.
    EXPECT_EQ(Widget("layWorld.frmTeach.frmMaster.lbMasterLev")->GetText(), "20");

    // The switch off: the offline lines go, the counts stay.
    ASSERT_TRUE(Click("layWorld.frmTeach.btShowOffline"));
    ASSERT_FALSE(Checked("layWorld.frmTeach.btShowOffline"));
    EXPECT_EQ(Column(MasterList(), 0), (std::vector<std::string>{"New", "Kid"}));
    EXPECT_EQ(Widget("layWorld.frmTeach.frmMaster.lbMasterNum")->GetText(), "3");
    ASSERT_TRUE(Click("layWorld.frmTeach.btteacher"));
    // The switch holds for both pages and spares no one: the player's own offline line goes too.
    // The count below it still speaks of all three lines.
    EXPECT_EQ(Column(TeacherList(), 0), (std::vector<std::string>{"Ann"}));
    EXPECT_EQ(Widget("layWorld.frmTeach.frmTeacher.lbTeachNum")->GetText(), "3");
}

// Party 9 has no name to show. Filling the line stops at that cell, but the loop over the lines
// must go on, so Bob after it is complete again.
TEST_F(SchoolWindowTest, ALineWithAnUnknownPartyShowsNameAndLevelAndTheLinesAfterItStillShow) {
    Teacher({{"Ann", 11, 0}, {"Odd", 12, 9}, {"Bob", 13, 1}});
    Ui()->Open();
    ASSERT_EQ(TeacherList()->getLineCount(), 3);
    EXPECT_EQ(TeacherList()->GetCellText(1, 0), "Odd");
    EXPECT_EQ(TeacherList()->GetCellText(1, 1), "12");
    EXPECT_EQ(TeacherList()->GetCellText(1, 2), "");
    EXPECT_EQ(TeacherList()->GetCellText(2, 0), "Bob");
    EXPECT_EQ(TeacherList()->GetCellText(2, 2), T("party_fm"));
}

TEST_F(SchoolWindowTest, AHeaderClickedTwiceReversesTheOrderAndAnotherHeaderFollowsTheDirection) {
    Self({{"Bob", 20}, {"Ann", 30}, {"Cid", 10}});
    Ui()->OpenStudentPage();
    // The first click sorts upwards, the next one on the same header downwards.
    ClickHeader(MasterList(), 0);
    EXPECT_EQ(Column(MasterList(), 0), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    ClickHeader(MasterList(), 0);
    EXPECT_EQ(Column(MasterList(), 0), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
    // The direction belongs to the list and not to the single header, so this third click sorts
    // upwards again. By level that is Cid 10, Bob 20, Ann 30, which happens to equal the names in
    // falling order; the next click shows that the level does decide.
    ClickHeader(MasterList(), 1);   // ascending again, by level
    EXPECT_EQ(Column(MasterList(), 0), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
    ClickHeader(MasterList(), 1);
    EXPECT_EQ(Column(MasterList(), 0), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    // Sorting works on the lines already held and asks the server for nothing.
    ExpectNothingSent();
}

TEST_F(SchoolWindowTest, TheFirstTabClickAsksNothingAndAClickOverAnHourLaterAsksAgain) {
    Ui()->Open();
    // The first click only starts the page's clock.
    ASSERT_TRUE(Click("layWorld.frmTeach.btteacher"));
    ExpectNothingSent();
    // 1800 seconds after the first click is still within the hour. The next step brings the sum to
    // 3601 seconds, just past 3600, and only then does the click ask.
    Tick(1800 * 1000);
    ASSERT_TRUE(Click("layWorld.frmTeach.btteacher"));
    ExpectNothingSent();
    Tick(1801 * 1000);
    ASSERT_TRUE(Click("layWorld.frmTeach.btteacher"));
    ExpectSent(Sent(g_evvuv_refresh_teacher_school, ""));
    // The own page keeps its own time; the refresh buttons ask at once.
    ASSERT_TRUE(Click("layWorld.frmTeach.btnmaster"));
    ExpectNothingSent();
    ASSERT_TRUE(Click("layWorld.frmTeach.btteacher"));
    ASSERT_TRUE(Click("layWorld.frmTeach.frmTeacher.btFresh"));
    ExpectSent(Sent(g_evvuv_refresh_teacher_school, ""));
}

TEST_F(SchoolWindowTest, LeaveAndKickAskFirstWithTheWarningOfAStudent) {
    // Fixes the server time, against which the last activity of each line is measured.
    client->SyncServerTime(0, 1700000000);
    // The player was active at this very moment, so leaving falls within the report interval. The
    // id 0x55 belongs to the line, while the leave request must carry the id of the page's owner.
    Teacher({{"Hero", 20, 0, 1, 0, 1, 1700000000, 0x55}});
    // Kid was last active at second 1, far outside the 7 days, and Fresh 600 seconds ago, well
    // inside. Their ids differ, so the bytes show which of the two was kicked.
    Self({{"Kid", 9, 0, 1, 0, 1, 1, 0x66}, {"Fresh", 9, 0, 1, 0, 1, 1700000000 - 600, 0x67}});
    Ui()->Open();
    // 0.29 as a float times 100 is 28.99...: 28.
    EXPECT_EQ(Ui()->LeaveWarning(true), Fmt("msg_school36", 7, 28, 24));
    // The text for leaving without a penalty; the numbers in the other one are 604800 seconds as 7
    // days and 86400 seconds as 24 hours.
    EXPECT_EQ(Ui()->LeaveWarning(false), T("msg_school37"));
    ASSERT_TRUE(Click("layWorld.frmTeach.frmTeacher.bttuishi"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Fmt("msg_school36", 7, 28, 24));
    // Nothing goes out before the box is confirmed. The id sent is 4d, the 77 that PageOf gives
    // the owner.
    boxes[0].onOk();
    ExpectSent(Sent(g_evvuv_leave_school, "4d 00 00 00 00 00 00 00"));
    // The student's last activity is long past: the plain warning.
    ASSERT_TRUE(Click("layWorld.frmTeach.btnmaster"));
    MasterList()->SelectLine(0);
    ASSERT_TRUE(Click("layWorld.frmTeach.frmMaster.btKickStudent"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, T("msg_school37"));
    boxes[1].onOk();
    ExpectSent(Sent(g_evvuv_kick_student, "66 00 00 00 00 00 00 00"));
    // A student active within the report interval: the warning.
    MasterList()->SelectLine(1);
    ASSERT_TRUE(Click("layWorld.frmTeach.frmMaster.btKickStudent"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, Fmt("msg_school36", 7, 28, 24));
    // Cancel sends nothing.
    if (boxes[2].onCancel) boxes[2].onCancel();
    ExpectNothingSent();
}

TEST_F(SchoolWindowTest, TheRequestListButtonsFollowLevelAndGraduation) {
    CReqTeacherListUI* list = Ui()->GetReqTeacherListUI();
    ASSERT_NE(list, nullptr);
    // Sage gets id 500 and the player's own registration 501.
    QvMemPacket page = RequestListOf({{"Sage", 50, 1}, {"Hero", 35, 2}});
    // Level 20, below 30: no registering. The list opens on its arrival.
    school->OnRefreshTeacherList(&page);
    EXPECT_TRUE(list->IsVisible());
    EXPECT_FALSE(Enabled("layWorld.frmNeedTeach.btcheckin"));
    // The own registration is selected: unregistering, not asking oneself.
    ui::QvUiListBox* lines = List("layWorld.frmNeedTeach.lstNeedTeach");
    ASSERT_EQ(lines->getLineCount(), 2);
    // The list picks out the player's own line by itself when it arrives; the test has selected
    // nothing so far.
    EXPECT_EQ(lines->GetSelection(), std::vector<int32_t>{1});
    // The states of the buttons follow the selection event. The test fires it by hand here and
    // after each SelectLine.
    lines->EventSelChanged.Fire(lines, nullptr);
    EXPECT_TRUE(Enabled("layWorld.frmNeedTeach.btcheckout"));
    EXPECT_FALSE(Enabled("layWorld.frmNeedTeach.btAddteacher"));
    // Another teacher selected: ask him.
    lines->SelectLine(0);
    lines->EventSelChanged.Fire(lines, nullptr);
    EXPECT_TRUE(Enabled("layWorld.frmNeedTeach.btAddteacher"));
    ASSERT_TRUE(Click("layWorld.frmNeedTeach.btAddteacher"));
    // The request repeats the selected line: id 500 as f4 01, the name with its length of 5, level
    // 50 as 32 and party 1.
    ExpectSent(Sent(g_evvuv_request_teacher_from_list,
                    "f4 01 00 00 00 00 00 00 05 00 53 61 67 65 00 32 00 00 00 01 00 00 00"));

    struct Case {
        const char* what;
        int32_t level;
        int32_t state;   // the player's line on the teacher page; -1 none
        bool checkIn;
    };
    // Registering needs level 30 and no present teacher. Level 29 fails by one, a student fails
    // even at 50, and a graduate of the same level may register.
    const Case cases[] = {{"level 30, no teacher", 30, -1, true},
                          {"level 29", 29, -1, false},
                          {"level 50 student", 50, 1, false},
                          {"level 50 graduated", 50, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        user->GetAttr().Level = c.level;
        std::vector<SLine> own;
        if (c.state >= 0) own.push_back({"Hero", c.level, 0, c.state});
        Teacher(own);   // the school refresh redraws the list's buttons
        EXPECT_EQ(Enabled("layWorld.frmNeedTeach.btcheckin"), c.checkIn);
    }
    // A graduate never gets to ask a listed teacher.
    lines->SelectLine(0);
    lines->EventSelChanged.Fire(lines, nullptr);
    EXPECT_FALSE(Enabled("layWorld.frmNeedTeach.btAddteacher"));
    // The last case left the player at level 50 as a graduate, so the button is enabled and the
    // click goes through.
    ASSERT_TRUE(Click("layWorld.frmNeedTeach.btcheckin"));
    ExpectSent(Sent(g_evvuv_register_request_teacher_list, ""));
}

TEST_F(SchoolWindowTest, TheExchangeClampsTheTypedPointsPricesThemAndSpendsAtOnce) {
    Self({{"Kid"}}, 120);
    // The NPC's type 7 is the key of the only entry in TeacherPointToCredit, which sets the price
    // of 10 credit for a point.
    CGameCreature* npc = AddNpc(9001, 7, 1010.0f, 1010.0f);
    ASSERT_NE(npc, nullptr);
    school->OnDialogTeacherPointChangeNpc(424242);   // no such creature
    EXPECT_FALSE(Widget("layWorld.frmTeachpoint")->IsVisible());
    school->OnDialogTeacherPointChangeNpc(9001);
    ASSERT_TRUE(Widget("layWorld.frmTeachpoint")->IsVisible());
    EXPECT_EQ(Ui()->GetTeachPointToCreditUI()->GetNpcType(), 7);
    EXPECT_EQ(Widget("layWorld.frmTeachpoint.lbCurTeachPoint")->GetText(), "120");
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmTeachpoint.edbTeachpointNumber"));
    ASSERT_NE(edit, nullptr);
    // Setting the text alone doesn't run the window's check; the key-up event does, as it would
    // after real typing.
    auto type = [&](const char* text) {
        edit->SetText(text);
        edit->EventKeyUp.Fire(edit, nullptr);
    };
    struct Case {
        const char* typed;
        const char* shown;
        const char* credit;
    };
    // With 120 points on the page, 500 is cut to 120 and priced at 1200. Text that is no number
    // and a negative number both become 0. 12 stays and gives 120.
    const Case cases[] = {{"500", "120", "1200"}, {"abc", "0", "0"}, {"-5", "0", "0"}, {"12", "12", "120"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        EXPECT_EQ(edit->GetText(), c.shown);
        EXPECT_EQ(Widget("layWorld.frmTeachpoint.lbGetCredit")->GetText(), c.credit);
    }
    type("0");
    ASSERT_TRUE(Click("layWorld.frmTeachpoint.btTeachpointOk"));
    // The field is emptied without the key event, so OK meets the raw empty text and has to treat
    // it as nothing to spend.
    edit->SetText("");
    ASSERT_TRUE(Click("layWorld.frmTeachpoint.btTeachpointOk"));
    ExpectNothingSent();
    type("50");
    ASSERT_TRUE(Click("layWorld.frmTeachpoint.btTeachpointOk"));
    ExpectSent(Sent(g_evvuv_change_teacher_point, "32 00 00 00"));
    // 120 less 50 is 70, shown at once without an answer from the server. The field goes back to 0
    // and the window stays open for another exchange.
    EXPECT_EQ(Widget("layWorld.frmTeachpoint.lbCurTeachPoint")->GetText(), "70");
    EXPECT_EQ(edit->GetText(), "0");
    EXPECT_TRUE(Widget("layWorld.frmTeachpoint")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmTeachpoint.btTeachpointClose"));
    EXPECT_FALSE(Widget("layWorld.frmTeachpoint")->IsVisible());
}

TEST_F(SchoolWindowTest, ErrorCodesShowTheirTextsWithTheLimitsAppended) {
    struct Case {
        int32_t code;
        std::string box;   // empty: none
    };
    // The added numbers come from school.lua: 5 students at most, levels 10 to 40, level 30 for
    // teachers, and 86400 seconds shown as 24 hours. 0 and 18 lie just outside the codes that have
    // a text and open no box.
    const Case cases[] = {{1, T("msg_school_err1")},
                          {3, T("msg_school_err9") + "256"},
                          {4, T("msg_school_err3") + "5"},
                          {7, T("msg_school_err5") + "10--40"},
                          {8, T("msg_school_err6") + "30"},
                          {11, Fmt("msg_school_err11", 24)},
                          {17, T("msg_school_err17")},
                          {0, ""},
                          {18, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes.clear();
        std::string error;
        // Sends the event by its name, so it takes the way through the event map and not a direct
        // call of the handler.
        ASSERT_TRUE(RunLine("sysevent school daz_school_error_code " + std::to_string(c.code), error)) << error;
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_FALSE(boxes[0].cancel);
        }
    }
}

TEST_F(SchoolWindowTest, EachInvitationBoxAnswersForItsOwnTeacher) {
    school->OnNotifyInviteStudent("Sage");
    // The second invitation comes while the first box is still open. Each box has to keep its own
    // teacher's name; with one shared name, confirming the first box would answer Monk.
    school->OnNotifyInviteStudent("Monk");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Sage" + T("msg_school13"));
    boxes[0].onOk();
    ExpectSent(Sent(g_evvuv_answer_invite_student, "05 00 53 61 67 65 00 01 00 00 00"));
    boxes[1].onCancel();
    // The same event as for Sage, with 0 in the last four bytes for a refusal.
    ExpectSent(Sent(g_evvuv_answer_invite_student, "05 00 4d 6f 6e 6b 00 00 00 00 00"));
    // An applicant's box opens the own page on OK and answers nothing.
    school->OnNotifyRequestEnterSchool("Kid");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, Fmt("msg_school39", "Kid"));
    boxes[2].onOk();
    EXPECT_TRUE(Ui()->IsVisible());
    EXPECT_EQ(Ui()->GetCurPage(), CGSSchoolCltUI::PAGE_MASTER);
    ExpectNothingSent();
}

TEST_F(SchoolWindowTest, WithTeachSmallRequestsWaitAsRemindersAndEachAsksItsOwnQuestion) {
    // The switch sits in the player's role settings. With it on, a request adds a reminder and
    // opens no box until that reminder is used.
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nTeachSmall = 1\n"));
    school->OnNotifyInviteStudent("Sage");
    school->OnNotifyRequestEnterSchool("Kid");
    school->OnNotifyInviteStudent("Monk");
    EXPECT_TRUE(boxes.empty());
    IRemindQueue* queue = FindRemindQueue(&world);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->GetCount(), 3u);
    for (int i = 1; i <= 3; ++i) {
        const std::string path = "layWorld.frmRemind.btRemind" + std::to_string(i);
        // The interface may have fewer than three reminder buttons, so only those that exist are
        // checked. The queue's count above covers all three.
        if (Widget(path.c_str()) != nullptr) {
            EXPECT_TRUE(Widget(path.c_str())->IsVisible()) << path;
        }
    }
    // Entries count from 0, so this runs the second one, Kid's application. It leaves the queue
    // when used, Monk moves up to index 1, and the same call then opens his invitation.
    ASSERT_TRUE(queue->Execute(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Fmt("msg_school39", "Kid"));
    ASSERT_TRUE(queue->Execute(1));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Monk" + T("msg_school13"));
}

TEST_F(SchoolWindowTest, AnswersShowTheirBoxesAndAwardsGoToTheChatWithTheNamesEscaped) {
    school->OnStudentDenyInvite("Kid");
    school->OnTeacherAddStudentSuccess("Sage", "Kid");
    school->OnRequestTeacherSuccess("Sage", "Kid");
    school->OnStudentGraduateSuccess("Sage", "Kid");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Kid" + T("msg_school14"));
    EXPECT_EQ(boxes[1].text, "Sage" + T("msg_school15") + "Kid");
    EXPECT_EQ(boxes[2].text, Fmt("msg_school26", "Sage"));
    EXPECT_EQ(boxes[3].text, Fmt("msg_school33", "Kid", "Sage"));
    // The name holds a character that has a meaning in the chat's markup. The next check wants the
    // raw "K<d" gone from the line, which shows that it was escaped.
    school->OnTeacherGetAward("Sage", "K<d", 1, 2, 3);
    school->OnStudentGetAward("Sage", "Kid", 4, 5, 6);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].find("K<d"), std::string::npos) << announced[0];
    // The fourth value is "Sage", the first name of the event, because the student's award passes
    // s1 there. The teacher's award passes the second name instead.
    EXPECT_EQ(announced[1], Fmt("msg_school21", "Sage", "Kid", 4, "Sage", 5, 6) + " 18/7");
}

TEST_F(SchoolWindowTest, PopupEntriesFollowThePlayersTeacherState) {
    CRecordingPopmenu menu;
    SetUiPopmenu(&menu);
    SPopmenuObject target;
    target.strName = "Sage";
    target.nType = SPopmenuObject::TYPE_PLAYER;
    // Asks for the entries as a right click would, by the broadcast. Keys and listeners are
    // cleared together, so a later Choose can't run the listener of an earlier menu.
    auto entries = [&] {
        menu.keys.clear();
        menu.listeners.clear();
        broadcast.SendEvent(&g_evPopmenuAddItem, static_cast<void*>(&target));
        return menu.keys;
    };
    // Someone without a teacher may ask to enter a school or invite a student. A graduate may only
    // invite, and a present student gets neither entry.
    EXPECT_EQ(entries(), (std::vector<std::string>{"RequestEnterSchool", "InviteStudent"}));
    Teacher({{"Hero", 20, 0, 2}});
    EXPECT_EQ(entries(), (std::vector<std::string>{"InviteStudent"}));
    Teacher({{"Hero", 20, 0, 1}});
    EXPECT_TRUE(entries().empty());
    // A page without lines makes the player free again, so both entries return and can be chosen.
    Teacher({});
    (void)entries();
    menu.Choose("RequestEnterSchool", target);
    ExpectSent(Sent(g_evvuv_request_enter_school, "05 00 53 61 67 65 00"));
    menu.Choose("InviteStudent", target);
    ExpectSent(Sent(g_evvuv_invite_student, "05 00 53 61 67 65 00"));
    // Not for oneself, nor for an NPC.
    target.strName = "Hero";
    EXPECT_TRUE(entries().empty());
    target.strName = "Sage";
    target.nType = SPopmenuObject::TYPE_NPC;
    EXPECT_TRUE(entries().empty());
}

TEST_F(SchoolWindowTest, ALevelUpInsideTheStudentRangeAsksForTheTeacherPage) {
    Teacher({{"Hero", 20, 0, 1}});
    struct Case {
        int32_t level;
        bool asks;
    };
    // The levels lie on both sides of each limit. The range starts at 10, the lowest level for
    // students, and ends at 30, not at the 40 of MaxStduentReqLev.
    for (const Case& c : {Case{9, false}, Case{10, true}, Case{30, true}, Case{31, false}}) {
        SCOPED_TRACE(c.level);
        Teacher({{"Hero", c.level, 0, 1}});
        user->GetAttr().Level = c.level;
        // A void pointer carries no type, so the player is first turned into a CGameCreature
        // pointer. Under inheritance the two addresses can differ, and a receiver that reads a
        // creature needs that one.
        broadcast.SendEvent(&g_evCre_LevelUp, static_cast<void*>(static_cast<CGameCreature*>(user)));
        if (c.asks) {
            ExpectSent(Sent(g_evvuv_refresh_teacher_school, ""));
        } else {
            ExpectNothingSent();
        }
    }
}

TEST_F(SchoolWindowTest, TheCheckAfterEnteringPromptsForWaitingLinesOnBothPages) {
    Teacher({{"Ann", 10, 0, 1}, {"Hero", 20, 0, 0}});
    Self({{"Kid", 9, 0, 1}, {"New", 8, 0, 0}});
    broadcast.SendEvent(&g_evCheckRequestStudent);
    // The player's own waiting line on the teacher page gives the first prompt, the waiting New on
    // the own page the second. Ann and Kid are in state 1 and give none.
    EXPECT_EQ(prompts, (std::vector<std::string>{T("msg_school42"), T("msg_school41")}));
    prompts.clear();
    // With no one waiting on the own page its prompt must stay away, while the one for the teacher
    // page comes again.
    Self({{"Kid", 9, 0, 1}});
    broadcast.SendEvent(&g_evCheckRequestStudent);
    EXPECT_EQ(prompts, (std::vector<std::string>{T("msg_school42")}));
}

// The school window's own page with an online student, an online applicant
// (red) and an offline student (grey) drawn by the real UI render device on
// llvmpipe, read back and compared with the reviewed reference
// testdata/school_window.ppm: the window's area, every second pixel each
// way; every channel may differ by 3. The test fonts draw no glyphs, so the
// reference holds the frame, the tabs, the list's lines and the buttons.
// After a reviewed change of the layout it is made again with
//   QV_SCHOOL_WINDOW_REFERENCE=$PWD/client/gs_school/testdata/school_window.ppm
//   qv_client_gs_school_tests --gtest_filter='SchoolWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using SchoolWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<SchoolWindowTest>;

TEST_F(SchoolWindowLlvmpipe, TheOwnPageLooksAsTheReferenceShows) {
    Self({{"Kid", 9, 0, 1, 2, 1}, {"New", 8, 3, 0, 0, 1}, {"Old", 12, 4, 1, 0, 0}}, 40);
    Ui()->OpenStudentPage();
    ASSERT_TRUE(Ui()->IsVisible());
    ASSERT_EQ(MasterList()->getLineCount(), 3);
    // The applicant's line selected: its highlight marks the second line.
    MasterList()->SelectLine(1);
    // The new selection has to be laid out before the frame is drawn, or the picture could still
    // show the list without it.
    MasterList()->UpdateLayout();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // Only the window's own rectangle is compared, so changes elsewhere on the desktop don't touch
    // this test. The 2 takes every second pixel, the 3 further down is the allowed difference per
    // channel.
    const ui::SUiRect r = Widget("layWorld.frmTeach")->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_SCHOOL_TESTDATA "/school_window.ppm",
                                                        "QV_SCHOOL_WINDOW_REFERENCE", 3, report);
    // A run that has just written the reference compared nothing, so it is reported as skipped and
    // not as passed.
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace school_client_test
