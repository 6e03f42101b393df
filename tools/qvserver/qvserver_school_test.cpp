// Two players on loopback and the scenario's scripted players in the
// scripted server's school: registering as a teacher (Kid, a scripted
// student, then asks to enter), approving him, asking Sage, a scripted
// teacher from the list, and the refusals of levels and second teachers;
// then an invitation between the two players, refused, accepted, left and
// kicked, each answered with the school's events.
#include "qvserver_app.h"
#include "qvserver_friend.h"
#include "qvserver_school.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "gs_school.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// Ids the tests expect for the scenario's two scripted players. SAGE is both sent in requests and
// compared with a page's llId, so these must agree with the ids the server gives the players of
// school.lua.
const int64_t SAGE = QVS_SCRIPTED_PLAYER_ID_BASE + 1, KID = QVS_SCRIPTED_PLAYER_ID_BASE + 2;

// One answer of the school system: its event, its integer and text
// arguments, and its page when it carries one.
struct SSchoolAnswer {
    // Stays null when no message came or the event could not be read. Tests compare it by address
    // with the global event definitions.
    const qv_base::QvEventDef* def = nullptr;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::shared_ptr<SSchoolPage> page;
    std::shared_ptr<SReqTeacherPage> list;
    // A school page gives "name:state", such as "Kid:0" while he waits and "Kid:1" once approved;
    // a teacher list gives bare names. Without either page the result is empty, just as for a
    // school with no students, so the event itself must be checked too, which Expect does.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (page)
            for (int32_t i = 0; i < page->nLineCount; ++i)
                names.push_back(std::string(page->lines[i].szName) + ":" + std::to_string(page->lines[i].nState));
        if (list)
            for (int32_t i = 0; i < list->nLineCount; ++i) names.push_back(list->lines[i].szName);
        return names;
    }
};

// Gives each test its own server, network device and directory of accounts and roles. A test
// writes requests with Ask and reads the answers with Expect or ErrorCode, both built on Next,
// while Pumping supplies the wait that keeps the server running.
struct SchoolLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix keeps runs at the same time from sharing a directory.
        dir = std::filesystem::temp_directory_path() / ("qvserver_school_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before Start is given their paths.
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        // Ann may teach (level 35); Bob may study (level 12).
        std::ofstream(dir / "roles.txt") << "ann 1 Ann 1 0 0 0 35\nbob 2 Bob 2 0 0 0 12\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/school.lua";
        ASSERT_TRUE(device.Init(nullptr));
        // The server's lines are collected so that a failed check can show them.
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        // The clients and the server go before the device they were made with, and the directory
        // goes last, once the server that was given its files is gone.
        ann.reset();
        bob.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    // The returned wait drives the device and the server from the test's own thread, so an answer
    // can arrive only while some wait is running. Eight seconds is the limit passed to it.
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); };
    }
    // Writes message 1017: the message id, the system byte, the event's remote id, then the
    // arguments as raw bytes. Nothing checks these against the event's format, so the caller must
    // write them in the right order and widths. The assertion leaves only this helper; the test
    // itself goes on.
    void Ask(RoadClient& client, const qv_base::QvEventDef& event, const Out& arguments = Out()) {
        Out out;
        out.U16(1017).U8(QVS_SCHOOL_SYSTEM_ID).U16(event.GetRemoteID());
        out.bytes.insert(out.bytes.end(), arguments.bytes.begin(), arguments.bytes.end());
        ASSERT_TRUE(client.Send(out));
    }
    // Waits for the client's next message 1014 whose system byte, at offset 2 after the two-byte
    // id, is the school's. Lines of other systems therefore do not count as answers.
    SSchoolAnswer Next(RoadClient& client) {
        SSchoolAnswer answer;
        std::optional<Message> m = NextOf(client, [](const Message& candidate) {
            return candidate.Id() == 1014 && candidate.bytes.size() > 2 && candidate.bytes[2] == QVS_SCHOOL_SYSTEM_ID;
        }, Pumping());
        if (!m) return answer;
        QvMemPacket in = m->Reader();
        uint8_t system = 0;
        // The system byte was already matched; reading it moves the packet on to the event.
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        // The side is changed for this one read and put back before the null check, so that an
        // unreadable event cannot leave the set on side 0 for later calls.
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        if (event == nullptr) return answer;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        if (qv_base::QvEvent::GetEventArgs(event, words, &answer.def) && answer.def != nullptr) {
            // The format's letters and the argument words run in parallel: 's' is a pointer to
            // text, 'm' a pointer to a packet, and the rest is taken as an integer. Texts are
            // copied and pages parsed here because the event is freed below.
            const std::string format = answer.def->GetFormat();
            for (size_t i = 0; i < format.size(); ++i) {
                if (format[i] == 's') {
                    const char* text = reinterpret_cast<const char*>(words[i]);
                    answer.texts.push_back(text != nullptr ? text : "");
                } else if (format[i] == 'm') {
                    auto* packet = reinterpret_cast<QvMemPacket*>(words[i]);
                    // Only this event carries a teacher list; any other packet is read as a school
                    // page. An event with a third kind of page needs a branch of its own.
                    if (answer.def == &g_evdaz_school_refresh_teacher_list) {
                        answer.list = std::make_shared<SReqTeacherPage>();
                        EXPECT_TRUE(answer.list->Serialize(packet));
                    } else {
                        answer.page = std::make_shared<SSchoolPage>();
                        EXPECT_TRUE(answer.page->Serialize(packet));
                    }
                } else {
                    // Only the low 32 bits are kept, so a 64-bit argument would lose its upper
                    // half.
                    answer.ints.push_back(int32_t(uint32_t(words[i])));
                }
            }
        }
        qv_base::QvEvent::Free(event);
        return answer;
    }
    // The next answer must be this event.
    SSchoolAnswer Expect(RoadClient& client, const qv_base::QvEventDef& event) {
        // The answer is consumed even when it is the wrong one, so one unexpected event shifts the
        // checks after it. The failure is not fatal, which is why tests assert a page before they
        // look into it.
        SSchoolAnswer answer = Next(client);
        EXPECT_EQ(answer.def, &event) << (answer.def != nullptr ? answer.def->GetName() : "nothing") << " instead of "
                                      << event.GetName() << "\n" << printed;
        return answer;
    }
    int32_t ErrorCode(RoadClient& client) {
        const SSchoolAnswer answer = Expect(client, g_evdaz_school_error_code);
        // 0 means that the answer had no integer; Expect has already recorded a failure if the
        // event was another one.
        return answer.ints.empty() ? 0 : answer.ints[0];
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    // Declared before the server and the clients, so destruction in reverse order also drops those
    // first.
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> ann, bob;
};

TEST_F(SchoolLoopTest, ATeacherTakesAScriptedApplicantAndAStudentTakesAScriptedTeacherFromTheList) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;

    // The list holds Sage; Bob (level 12) may not register.
    Ask(*bob, g_evvuv_get_request_teacher_list);
    EXPECT_EQ(Expect(*bob, g_evdaz_school_refresh_teacher_list).Names(), std::vector<std::string>{"Sage"});
    Ask(*bob, g_evvuv_register_request_teacher_list);
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_TEACHER_LEVEL);

    // Ann registers: the list with her, then Kid asks and waits on her page.
    Ask(*ann, g_evvuv_register_request_teacher_list);
    // One request brings Ann three answers, read in the order they are sent: the list, Kid's
    // request and her own page.
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_teacher_list).Names(), (std::vector<std::string>{"Sage", "Ann"}));
    EXPECT_EQ(Expect(*ann, g_evdaz_school_notify_request_enter_school).texts, std::vector<std::string>{"Kid"});
    SSchoolAnswer own = Expect(*ann, g_evdaz_school_refresh_self_school);
    ASSERT_TRUE(own.page);
    EXPECT_STREQ(own.page->szName, "Ann");
    EXPECT_EQ(own.Names(), std::vector<std::string>{"Kid:0"});
    EXPECT_EQ(own.page->lines[0].llId, KID);
    Ask(*ann, g_evvuv_register_request_teacher_list);
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_REGISTERED);

    // Ann approves him.
    Ask(*ann, g_evvuv_accept_student, Out().I64(KID));
    EXPECT_EQ(Expect(*ann, g_evdaz_teacher_add_student_success).texts, (std::vector<std::string>{"Ann", "Kid"}));
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_self_school).Names(), std::vector<std::string>{"Kid:1"});
    // Kid is already in state 1, so there is no waiting applicant left to accept.
    Ask(*ann, g_evvuv_accept_student, Out().I64(KID));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_STUDENT);

    // Bob asks Sage from the list: a scripted teacher takes him at once.
    Ask(*bob, g_evvuv_request_teacher_from_list, Out().I64(SAGE).Str("Sage").U32(60).U32(3));
    EXPECT_EQ(Expect(*bob, g_evdaz_request_teacher_success).texts, (std::vector<std::string>{"Sage", "Bob"}));
    SSchoolAnswer teacher = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(teacher.page);
    EXPECT_EQ(teacher.page->llId, SAGE);
    EXPECT_EQ(teacher.Names(), std::vector<std::string>{"Bob:1"});
    // A second teacher is refused.
    Ask(*bob, g_evvuv_request_enter_school, Out().Str("Ann"));
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_HAS_TEACHER);
    // Ann is no student: the level range refuses her asking; spending
    // points away from the school NPC is refused.
    Ask(*ann, g_evvuv_request_enter_school, Out().Str("Sage"));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_STUDENT_LEVEL);
    Ask(*ann, g_evvuv_change_teacher_point, Out().U32(5));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_STUDENT);

    // Ann leaves the list.
    Ask(*ann, g_evvuv_unregister_request_teacher_list);
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_teacher_list).Names(), std::vector<std::string>{"Sage"});
    Ask(*ann, g_evvuv_unregister_request_teacher_list);
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_REGISTERED);
}

TEST_F(SchoolLoopTest, AnInvitationIsRefusedThenAcceptedAndTheStudentLeavesAndIsKicked) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;

    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_notify_invite_student).texts, std::vector<std::string>{"Ann"});
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(0));
    EXPECT_EQ(Expect(*ann, g_evdaz_student_deny_teacher_invite).texts, std::vector<std::string>{"Bob"});
    // An answer to an invitation that was never sent changes nothing.
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    // The stray answer brings no event of its own, so Bob asks for his teacher's page to give the
    // test something to check; llId 0 there means no teacher.
    Ask(*bob, g_evvuv_refresh_teacher_school);
    SSchoolAnswer none = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(none.page);
    EXPECT_EQ(none.page->llId, 0);

    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_notify_invite_student).texts, std::vector<std::string>{"Ann"});
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    EXPECT_EQ(Expect(*ann, g_evdaz_teacher_add_student_success).texts, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_self_school).Names(), std::vector<std::string>{"Bob:1"});
    SSchoolAnswer mine = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(mine.page);
    EXPECT_STREQ(mine.page->szName, "Ann");
    // Ann's role id from roles.txt, where Bob's is 2; leaving and kicking below name the players
    // by these ids.
    EXPECT_EQ(mine.page->llId, 1);

    // Nothing to report yet; leaving a school of another teacher is refused.
    Ask(*bob, g_evvuv_report_grade, Out().I64(1));
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_NO_GRADE);
    // Bob's teacher is Ann, so Sage's id does not match and he stays in her school.
    Ask(*bob, g_evvuv_leave_school, Out().I64(SAGE));
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_NOT_STUDENT);
    Ask(*bob, g_evvuv_leave_school, Out().I64(1));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_leave_school_success).texts, std::vector<std::string>{"Ann"});
    EXPECT_TRUE(Expect(*ann, g_evdaz_school_refresh_self_school).Names().empty());

    // Invited again and kicked.
    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    (void)Expect(*bob, g_evdaz_school_notify_invite_student);
    // This repeats the acceptance checked above. Its three answers are read only to clear them, so
    // that the kick's events are the next ones in line.
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    (void)Expect(*ann, g_evdaz_teacher_add_student_success);
    (void)Expect(*ann, g_evdaz_school_refresh_self_school);
    (void)Expect(*bob, g_evdaz_school_refresh_teacher_school);
    Ask(*ann, g_evvuv_kick_student, Out().I64(2));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_been_kicked_out_by_teacher).texts, std::vector<std::string>{"Ann"});
    EXPECT_TRUE(Expect(*ann, g_evdaz_school_refresh_self_school).Names().empty());
    Ask(*ann, g_evvuv_kick_student, Out().I64(2));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_STUDENT);
    // A player the server does not know is offline.
    Ask(*ann, g_evvuv_invite_student, Out().Str("Ghost"));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_OFFLINE);
}

}  // namespace
