// Two players on loopback and the scenario's scripted players in the
// scripted server's school: registering as a teacher (Kid, a scripted
// student, then asks to enter), approving him, asking Sage, a scripted
// teacher from the list, and the refusals of levels and second teachers;
// then an invitation between the two players, refused, accepted, left and
// kicked, each answered with the school's events.
#include "game_user_rules_test_util.h"
#include "qvserver_app.h"
#include "qvserver_friend.h"
#include "qvserver_school.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "gs_school.h"
#include "qv_decl_shared_events.h"
#include "game_user.h"
#include "qv_event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <map>
#include <random>
#include <utility>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The tests count on Sage and Kid having the first and second ids above the base; the page checks
// and the approval below compare or send exactly these numbers.
const int64_t SAGE = QVS_SCRIPTED_PLAYER_ID_BASE + 1, KID = QVS_SCRIPTED_PLAYER_ID_BASE + 2;

// One answer of the school system: its event, its integer and text
// arguments, and its page when it carries one.
struct SSchoolAnswer {
    // Stays null when no answer arrived or the event could not be read, which is how Expect tells
    // silence from a wrong event.
    const qv_base::QvEventDef* def = nullptr;
    // Holds every argument that is neither text nor a packet, cut to its low 32 bits, in the order
    // of the event's format. Texts are collected apart, so an index here is not the argument's
    // position in the event.
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::shared_ptr<SSchoolPage> page;
    std::shared_ptr<SReqTeacherPage> list;
    // Flattens whichever page came into strings that compare in one line. A school page gives name
    // and state, so a waiting Kid reads "Kid:0" and an approved one "Kid:1"; the teacher list
    // gives bare names. The order is the page's own, and without a page the result is empty.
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

// Runs a whole server and up to two clients over loopback in one process. A test sends requests
// with Ask and takes the answers one at a time with Expect, so it has to name the events for each
// client in the order that client receives them.
struct SchoolLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix keeps runs that share a temporary directory apart, and the removal
        // that follows clears leftovers should a number come up again.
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
        // The callback writes into the fixture's own string, so that string has to outlive the
        // server. The text collected here is shown when an expectation fails.
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    // Takes things down in the reverse of their dependence: the clients, then the server that was
    // built on the device, then the device itself. The directory goes last, when nothing that was
    // given its paths is left.
    void TearDown() override {
        ann.reset();
        bob.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    // Returns the wait that the test helpers call with their own condition. It drives the device
    // and the server together with a limit of eight seconds, so a missing answer ends in a failed
    // check instead of a hang.
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); };
    }
    // Builds the request by hand: message id, system id, the event's remote id, then the
    // arguments' bytes unchanged. The caller must therefore write the arguments with the widths
    // and order the event expects. A failed send ends only this method; the test goes on to its
    // next line.
    void Ask(RoadClient& client, const qv_base::QvEventDef& event, const Out& arguments = Out()) {
        Out out;
        out.U16(1017).U8(QVS_SCHOOL_SYSTEM_ID).U16(event.GetRemoteID());
        out.bytes.insert(out.bytes.end(), arguments.bytes.begin(), arguments.bytes.end());
        ASSERT_TRUE(client.Send(out));
    }
    // Waits for the next message of the school system and decodes it the way a client would. An
    // answer with a null def comes back on a timeout or when the event cannot be read, so callers
    // check before they use a page.
    SSchoolAnswer Next(RoadClient& client) {
        SSchoolAnswer answer;
        std::optional<Message> m = NextOf(client, [](const Message& candidate) {
            return candidate.Id() == 1014 && candidate.bytes.size() > 2 && candidate.bytes[2] == QVS_SCHOOL_SYSTEM_ID;
        }, Pumping());
        if (!m) return answer;
        QvMemPacket in = m->Reader();
        uint8_t system = 0;
        // The system byte was already tested in the filter, but it must be consumed here because
        // the event starts right behind it.
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        // The set reads as side 0 for this one call and goes back to side 1 before the null check,
        // so no way out of the method leaves it switched.
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(1);
        if (event == nullptr) return answer;
        qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
        if (qv_base::QvEvent::GetEventArgs(event, words, &answer.def) && answer.def != nullptr) {
            const std::string format = answer.def->GetFormat();
            // Letter i of the format describes word i, so the letter decides how the word is read:
            // as a text pointer, a packet pointer or a plain number.
            for (size_t i = 0; i < format.size(); ++i) {
                if (format[i] == 's') {
                    const char* text = reinterpret_cast<const char*>(words[i]);
                    // The text is copied, since the event is freed below; a null pointer becomes
                    // an empty string so that positions in texts still match.
                    answer.texts.push_back(text != nullptr ? text : "");
                } else if (format[i] == 'm') {
                    auto* packet = reinterpret_cast<QvMemPacket*>(words[i]);
                    // Both kinds of page travel as the same packet argument, and only the event
                    // tells them apart. An event that carries another layout would need its own
                    // branch here, or it would be read as a school page.
                    if (answer.def == &g_evdaz_school_refresh_teacher_list) {
                        answer.list = std::make_shared<SReqTeacherPage>();
                        EXPECT_TRUE(answer.list->Serialize(packet));
                    } else {
                        answer.page = std::make_shared<SSchoolPage>();
                        EXPECT_TRUE(answer.page->Serialize(packet));
                    }
                } else {
                    answer.ints.push_back(int32_t(uint32_t(words[i])));
                }
            }
        }
        qv_base::QvEvent::Free(event);
        return answer;
    }
    // The next answer must be this event.
    SSchoolAnswer Expect(RoadClient& client, const qv_base::QvEventDef& event) {
        // Consumes one answer whether or not it matches, so one unexpected event also shifts the
        // checks after it. The mismatch is not fatal, which is why tests assert that a page is
        // there before they dereference it.
        SSchoolAnswer answer = Next(client);
        EXPECT_EQ(answer.def, &event) << (answer.def != nullptr ? answer.def->GetName() : "nothing") << " instead of "
                                      << event.GetName() << "\n" << printed;
        return answer;
    }
    // Returns 0 when the answer carried no number, for example after a timeout; the failed
    // expectation inside Expect has then already been reported.
    int32_t ErrorCode(RoadClient& client) {
        const SSchoolAnswer answer = Expect(client, g_evdaz_school_error_code);
        return answer.ints.empty() ? 0 : answer.ints[0];
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    // Declared before the server, which is built on it, so that even without TearDown the members
    // would be destroyed in a workable order: clients, server, device.
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> ann, bob;
};

// Follows one school through its life with scripted partners. The steps build on each other: Ann
// has to be on the list before Kid applies, and Bob has to have Sage as teacher before his second
// request can be refused.
TEST_F(SchoolLoopTest, ATeacherTakesAScriptedApplicantAndAStudentTakesAScriptedTeacherFromTheList) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;

    // The list holds Sage; Bob (level 12) may not register.
    Ask(*bob, g_evvuv_get_request_teacher_list);
    // Kid is a scripted player too but is missing here: the list names teachers who take students,
    // not every scripted player.
    EXPECT_EQ(Expect(*bob, g_evdaz_school_refresh_teacher_list).Names(), std::vector<std::string>{"Sage"});
    Ask(*bob, g_evvuv_register_request_teacher_list);
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_TEACHER_LEVEL);

    // Ann registers: the list with her, then Kid asks and waits on her page.
    Ask(*ann, g_evvuv_register_request_teacher_list);
    // A newly registered teacher is added behind those already listed, and the exact order is part
    // of the check.
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_teacher_list).Names(), (std::vector<std::string>{"Sage", "Ann"}));
    EXPECT_EQ(Expect(*ann, g_evdaz_school_notify_request_enter_school).texts, std::vector<std::string>{"Kid"});
    SSchoolAnswer own = Expect(*ann, g_evdaz_school_refresh_self_school);
    ASSERT_TRUE(own.page);
    EXPECT_STREQ(own.page->szName, "Ann");
    // State 0 marks an applicant who still waits for the teacher's answer.
    EXPECT_EQ(own.Names(), std::vector<std::string>{"Kid:0"});
    EXPECT_EQ(own.page->lines[0].llId, KID);
    Ask(*ann, g_evvuv_register_request_teacher_list);
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_REGISTERED);

    // Ann approves him.
    Ask(*ann, g_evvuv_accept_student, Out().I64(KID));
    EXPECT_EQ(Expect(*ann, g_evdaz_teacher_add_student_success).texts, (std::vector<std::string>{"Ann", "Kid"}));
    // Approval turns the same line from state 0 to state 1; no second line is added.
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_self_school).Names(), std::vector<std::string>{"Kid:1"});
    Ask(*ann, g_evvuv_accept_student, Out().I64(KID));
    // Kid is already a student, so there is no application left to accept and the repeated request
    // is refused.
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_STUDENT);

    // Bob asks Sage from the list: a scripted teacher takes him at once.
    Ask(*bob, g_evvuv_request_teacher_from_list, Out().I64(SAGE).Str("Sage").U32(60).U32(3));
    EXPECT_EQ(Expect(*bob, g_evdaz_request_teacher_success).texts, (std::vector<std::string>{"Sage", "Bob"}));
    SSchoolAnswer teacher = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(teacher.page);
    EXPECT_EQ(teacher.page->llId, SAGE);
    // Bob appears with state 1 straight away, without the waiting state Kid went through on Ann's
    // page.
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
    // The first request took her off the list, so the second finds nothing to remove and is
    // answered with an error instead of the list.
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_REGISTERED);
}

// Takes one invitation through each of its ends. Both clients are checked at every step, because
// most changes to the relation send different events to teacher and student.
TEST_F(SchoolLoopTest, AnInvitationIsRefusedThenAcceptedAndTheStudentLeavesAndIsKicked) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    bob = EnterKeepingEntry(device, *server, Pumping(), "bob", "Bob");
    ASSERT_TRUE(ann && bob) << printed;

    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_notify_invite_student).texts, std::vector<std::string>{"Ann"});
    // The number after the name is the answer: 0 refuses and 1 accepts.
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(0));
    EXPECT_EQ(Expect(*ann, g_evdaz_student_deny_teacher_invite).texts, std::vector<std::string>{"Bob"});
    // An answer to an invitation that was never sent changes nothing.
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    Ask(*bob, g_evvuv_refresh_teacher_school);
    // This also proves the stray acceptance was silent for Bob: had it sent him a school event,
    // Expect would have met that one first. The earlier invitation was used up by his refusal, so
    // it cannot be accepted afterwards.
    SSchoolAnswer none = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(none.page);
    // Id 0 on the page stands for having no teacher.
    EXPECT_EQ(none.page->llId, 0);

    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_notify_invite_student).texts, std::vector<std::string>{"Ann"});
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    EXPECT_EQ(Expect(*ann, g_evdaz_teacher_add_student_success).texts, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Expect(*ann, g_evdaz_school_refresh_self_school).Names(), std::vector<std::string>{"Bob:1"});
    SSchoolAnswer mine = Expect(*bob, g_evdaz_school_refresh_teacher_school);
    ASSERT_TRUE(mine.page);
    EXPECT_STREQ(mine.page->szName, "Ann");
    // Id 1 is Ann's from roles.txt, just as the kick below names Bob by his id 2.
    EXPECT_EQ(mine.page->llId, 1);

    // Nothing to report yet; leaving a school of another teacher is refused.
    Ask(*bob, g_evvuv_report_grade, Out().I64(1));
    // Bob's level has not changed since he joined, so there is no gain to report.
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_NO_GRADE);
    Ask(*bob, g_evvuv_leave_school, Out().I64(SAGE));
    // The request names the teacher to leave, and Bob's teacher is Ann, not Sage. The refusal
    // leaves the relation in place, as the successful request after it shows.
    EXPECT_EQ(ErrorCode(*bob), CQvSchool::ERR_NOT_STUDENT);
    Ask(*bob, g_evvuv_leave_school, Out().I64(1));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_leave_school_success).texts, std::vector<std::string>{"Ann"});
    EXPECT_TRUE(Expect(*ann, g_evdaz_school_refresh_self_school).Names().empty());

    // Invited again and kicked.
    Ask(*ann, g_evvuv_invite_student, Out().Str("Bob"));
    (void)Expect(*bob, g_evdaz_school_notify_invite_student);
    // The three answers that follow are read without looking at their contents, but they must be
    // read: otherwise the check after the kick would meet one of them instead of the kick's own
    // event.
    Ask(*bob, g_evvuv_answer_invite_student, Out().Str("Ann").U32(1));
    (void)Expect(*ann, g_evdaz_teacher_add_student_success);
    (void)Expect(*ann, g_evdaz_school_refresh_self_school);
    (void)Expect(*bob, g_evdaz_school_refresh_teacher_school);
    Ask(*ann, g_evvuv_kick_student, Out().I64(2));
    EXPECT_EQ(Expect(*bob, g_evdaz_school_been_kicked_out_by_teacher).texts, std::vector<std::string>{"Ann"});
    EXPECT_TRUE(Expect(*ann, g_evdaz_school_refresh_self_school).Names().empty());
    Ask(*ann, g_evvuv_kick_student, Out().I64(2));
    // The kick removed the relation, so repeating it finds no student.
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_NOT_STUDENT);
    // A player the server does not know is offline.
    Ask(*ann, g_evvuv_invite_student, Out().Str("Ghost"));
    EXPECT_EQ(ErrorCode(*ann), CQvSchool::ERR_OFFLINE);
}

}  // namespace

namespace {

// The school on a fake world: users by name, the events each hears, an NPC
// of the first merchant's type, and a force table that caps credit at 100.
class CFakeSchoolHost final : public IQvSchoolHost {
public:
    // Looks users up by object id, while the map is keyed by name; null means nobody present has
    // that id.
    CGameUser* FindUser(int32_t objectId) override {
        for (auto& [name, user] : users)
            if (user->GetId() == objectId) return user.get();
        return nullptr;
    }
    // The result's user pointer is borrowed from the map, which keeps ownership. Only players
    // added to the map can be found, and the name has to match exactly.
    std::optional<SQvSchoolPerson> FindPerson(std::string_view name) override {
        const auto found = users.find(std::string(name));
        if (found == users.end()) return std::nullopt;
        SQvSchoolPerson person;
        person.id = found->second->GetDbId();
        person.name = found->first;
        person.level = found->second->GetAttr().Level;
        person.user = found->second.get();
        return person;
    }
    // Turns each event into one readable line: the hearer, the event's name, then the arguments.
    // Packets are left out, so a list event shows only its name. Other numbers are printed as
    // signed 32-bit values, which is why spending three points reads "-3". The count must not
    // exceed the length of the event's format, since both are walked with one index.
    bool SendSchoolEvent(CGameUser& user, const qv_base::QvEventDef& event, int count,
                         const qv_base::QvArg* args) override {
        std::string line = user.GetName() + " " + event.GetName();
        for (int i = 0; i < count; ++i) {
            if (event.GetFormat()[size_t(i)] == 's') {
                line += std::string(" ") + reinterpret_cast<const char*>(args[i].m_word);
            } else if (event.GetFormat()[size_t(i)] != 'm') {
                line += " " + std::to_string(int32_t(uint32_t(args[i].m_word)));
            }
        }
        heard.push_back(line);
        return true;
    }
    int32_t NpcType(int32_t objectId) override { return objectId == MERCHANT ? 1 : 0; }
    bool SendAttributes(CGameUser&) override { return true; }
    // The clock stands still, so no result in these tests can come from time passing.
    uint32_t Now() override { return 1700000000; }
    void Warn(const std::string&) override {}
    void OnRegister(CGameUser&) override {}

    // Takes the object id and the database id separately; the tests give Ann 1 and 11 and Bob 2
    // and 12, so code that mixes the two up fails. The reference holds as long as the map keeps
    // the entry: adding the same name again destroys the earlier user.
    CGameUser& Add(const std::string& name, int32_t objectId, int64_t dbId, int32_t level) {
        auto user = std::make_unique<CGameUser>();
        user->SetName(name);
        user->SetId(objectId);
        user->SetDbId(dbId);
        user->GetAttr().Level = int16_t(level);
        return *(users[name] = std::move(user));
    }
    // Empties the log as it returns it, so each check sees just the events since the last call.
    std::vector<std::string> Take() { return std::exchange(heard, {}); }

    static constexpr int32_t MERCHANT = 500;
    std::map<std::string, std::unique_ptr<CGameUser>> users;
    std::vector<std::string> heard;
};

// Knows a single force, number 1, with room for 100 credit. For other numbers it returns false and
// leaves both outputs untouched.
struct SForceRules final : CUserRulesFake {
    bool GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) override {
        if (forceId != 1) return false;
        *maxCredit = 100;
        *name = "school";
        return true;
    }
};

// Calls the school directly, without network or server, and starts each test with Bob already
// Ann's student at level 12. Checks read the fake host's log, so a test calls Take before a step
// whose events it wants to see alone.
struct SchoolRulesTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The rules are installed by address and belong to this fixture, so TearDown has to
        // withdraw them before the fixture is destroyed.
        SetUserRules(&rules);
        school.SetDirs(std::string(QV_DATA_DIR) + "/local/cn/", std::string(QV_DATA_DIR) + "/local/common/");
        ann = &host.Add("Ann", 1, 11, 35);
        bob = &host.Add("Bob", 2, 12, 12);
        // Bob becomes Ann's student through an invitation.
        Ask(*ann, g_evvuv_invite_student, {Text("Bob")});
        // The invitation has to be sent first, as an answer without one changes nothing. The 1
        // accepts it.
        Ask(*bob, g_evvuv_answer_invite_student, {Text("Ann"), 1});
        (void)host.Take();
    }
    void TearDown() override {
        SetUserRules(nullptr);
        GameTest::TearDown();
    }
    static uint64_t Text(const char* text) { return uint64_t(reinterpret_cast<uintptr_t>(text)); }
    // 64-bit ids are handed over by address, like the texts. Each number gets its own allocation,
    // so its address stays good when the vector grows, and it lives until the fixture ends.
    uint64_t Id(int64_t id) {
        ids.push_back(std::make_unique<int64_t>(id));
        return uint64_t(reinterpret_cast<uintptr_t>(ids.back().get()));
    }
    void Ask(CGameUser& user, const qv_base::QvEventDef& event, std::vector<uint64_t> words) {
        // Fills the missing words with zeros, so the school can read any of the eight without
        // running past the end.
        words.resize(8);
        // True only says that the event belongs to the school; a refused request returns true as
        // well and shows up as an error event in the log.
        EXPECT_TRUE(school.Receive(user, &event, words.data())) << event.GetName();
    }

    SForceRules rules;
    CFakeSchoolHost host;
    // Built from the host, which therefore has to be declared above it.
    CQvSchool school{host};
    CGameUser* ann = nullptr;
    CGameUser* bob = nullptr;
    std::vector<std::unique_ptr<int64_t>> ids;
};

TEST_F(SchoolRulesTest, GradesReportedBecomeTeacherPointsThatBuyCreditAtTheMerchantOnly) {
    // Nothing gained since joining: nothing to report.
    Ask(*bob, g_evvuv_report_grade, {Id(11)});
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Bob daz_school_error_code 15"});
    bob->GetAttr().Level = 17;
    Ask(*bob, g_evvuv_report_grade, {Id(11)});
    std::vector<std::string> heard = host.Take();
    ASSERT_GE(heard.size(), 1u);
    // Bob rose from level 12 to 17, and the five levels became five points. The first number is
    // the change and the second is the new total.
    EXPECT_EQ(heard[0], "Ann daz_teacher_point_change 5 5");
    EXPECT_EQ(school.GetTeacherPoints("Ann"), 5);

    // Away from the merchant the points buy nothing.
    Ask(*ann, g_evvuv_change_teacher_point, {3});
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Ann daz_school_error_code 6"});
    // The exchange's link opens the window at the merchant it was talked at.
    school.Talked(ann->GetId(), CFakeSchoolHost::MERCHANT);
    EXPECT_TRUE(school.Gurl(*ann, "tptc:NA?NA=0"));
    heard = host.Take();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], "Ann daz_dialog_teacher_point_change_npc 500");
    // 3 points at 10 credit each; more than held is refused.
    Ask(*ann, g_evvuv_change_teacher_point, {3});
    heard = host.Take();
    ASSERT_GE(heard.size(), 1u);
    // Five points less three leaves two, and three points at 10 each make the 30 credit checked
    // next.
    EXPECT_EQ(heard[0], "Ann daz_teacher_point_change -3 2");
    EXPECT_EQ(ann->GetCredit(1), 30u);
    Ask(*ann, g_evvuv_change_teacher_point, {3});
    // Three are asked for and two are held. The request is refused whole; the two are not spent in
    // part.
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Ann daz_school_error_code 14"});
    // Credit at its maximum keeps the points.
    ann->AddCredit(1, 70);
    // The 30 credit earned and the 70 added reach the force's limit of 100, so another exchange
    // could add nothing. It is refused before points are taken, and Ann still holds 2.
    Ask(*ann, g_evvuv_change_teacher_point, {2});
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Ann daz_school_error_code 17"});
    EXPECT_EQ(school.GetTeacherPoints("Ann"), 2);
}

TEST_F(SchoolRulesTest, AStudentGraduatesAtTheGraduationLevelAndBothHearIt) {
    EXPECT_TRUE(school.Gurl(*bob, "graduate:NA?NA=0"));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Bob daz_school_error_code 16"});
    // The level is asked of the school, so the test follows the game data instead of a fixed
    // number.
    bob->GetAttr().Level = int16_t(school.GetGraduateLev());
    EXPECT_TRUE(school.Gurl(*bob, "graduate:NA?NA=0"));
    const std::vector<std::string> heard = host.Take();
    ASSERT_GE(heard.size(), 2u);
    // Both hear the same texts, the student's name first and the teacher's second.
    EXPECT_EQ(heard[0], "Bob daz_student_graduate_success Bob Ann");
    EXPECT_EQ(heard[1], "Ann daz_student_graduate_success Bob Ann");
    ASSERT_EQ(school.GetRelations().size(), 1u);
    // The relation is not deleted on graduation but kept with state 2, and a second attempt is
    // then refused with a different code than a level that is too low.
    EXPECT_EQ(school.GetRelations()[0].state, 2);
    // A graduate can be invited again by another teacher's school, but not
    // graduate twice; the teacher list link answers with the list.
    EXPECT_TRUE(school.Gurl(*bob, "graduate:NA?NA=0"));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Bob daz_school_error_code 6"});
    EXPECT_TRUE(school.Gurl(*bob, "rtl:NA?NA=0"));
    EXPECT_EQ(host.Take(), std::vector<std::string>{"Bob daz_school_refresh_teacher_list"});
    // False tells the caller that the link is not one of the school's. The links above return true
    // even where the request itself is refused.
    EXPECT_FALSE(school.Gurl(*bob, "bank:show"));
}

}  // namespace
