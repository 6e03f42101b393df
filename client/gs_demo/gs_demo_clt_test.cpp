// The demo client in the client-system harness: the six key commands and
// their requests on the wire, the cycling of presets, dresses, weapons and
// points, the lists too short for a request, and the server's answer.
#include "gs_demo_clt.h"
#include "gs_harness.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records "MainShortcutPage" and "ChangeUser" in order.
class CDemoListener : public qv_base::QvObject {
public:
    // Both handlers write to one list, so a test can check the order between the two events as
    // well as their arguments.
    void OnPage(int32_t a, int32_t b) { events.push_back("page " + std::to_string(a) + " " + std::to_string(b)); }
    void OnChangeUser() { events.push_back("ChangeUser"); }
    std::vector<std::string> events;
};

// Each row covers a different case: preset 1 has full lists, preset 2 a single dress, no weapon
// and a shortcut of an unknown kind, preset 3 two dresses but one glove.
const char* const DEMO_CSV =
    "ID,ModelID,Dress,Glove,Shoes,Weapon,Skill,NormalSkill,AddShortcut,PartyID,Readme\n"
    "1,1,101;102,201;202,301;302,401;402;403,5,6,item:2001;12;misc:3,2,first preset\n"
    "2,2,111,211,311,,7,8,magic:5;14,3,second preset\n"
    "3,3,121;122,221,321;322,431,9,10,,4,third preset\n";
const char* const POINT_CSV = "ID,PointX,PointY\n1,100,200\n2,110,210\n3,120,220\n";

// Starts a world with the demo system on tables written to a scratch directory. Users and Points
// are virtual so that a derived fixture can swap the tables before the system reads them.
struct DemoHarnessTest : gs_harness::GsHarnessTest {
    virtual const char* Users() const { return DEMO_CSV; }
    virtual const char* Points() const { return POINT_CSV; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_demo");
        // The working directory must change before the files are written, as the paths below are
        // relative.
        m_cwd.emplace(m_pDir->Path());
        std::filesystem::create_directories("table");
        std::ofstream("table/demo.csv") << Users();
        std::ofstream("table/demo_point.csv") << Points();
        std::ofstream("demo_lan.csv") << "STRID,LAN\nmsg_table_wrong_flag1,<\nmsg_table_wrong_flag2,kind \n"
                                         "msg_table_wrong_flag3,>\n";
        // The three texts frame the name of an unknown shortcut kind: "<", "kind " and ">" around
        // magic give the "<kind magic>" expected below.
        ASSERT_TRUE(AddLanguageTable("demo_lan.csv", nullptr));
        // The indices are process-wide, so without this a test would begin at the preset where the
        // previous one stopped.
        CGameSystemDemoClt::ResetIndices();
        qv_base::QvEventBroadcast* engine = qv_base::qvGetEngineBroadcast();
        ASSERT_NE(engine, nullptr);
        listeners.push_back(engine->AddListener(&g_evMainShortcutPage, &heard, &CDemoListener::OnPage));
        listeners.push_back(engine->AddListener(&g_evChangeUser, &heard, &CDemoListener::OnChangeUser));
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\ndemo = CGameSystemDemoClt"));
        demo = dynamic_cast<CGameSystemDemoClt*>(System("demo"));
        ASSERT_NE(demo, nullptr);
    }
    void TearDown() override {
        // The listeners point at heard, a member of this fixture, and must be removed before it is
        // destroyed.
        for (qv_base::QvEventListener* listener : listeners)
            if (listener != nullptr) qv_base::qvGetEngineBroadcast()->RemoveListener(listener);
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
        CGameSystemDemoClt::ResetIndices();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "demo")) ADD_FAILURE() << failure;
    }
    // The unread requests, as "name arg..." (the event's name by its id).
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        // sentRead is kept between calls, so each call returns just what was sent since the last
        // one.
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            // Byte 2 holds the system's index, bytes 3 and 4 the event id, and the arguments start
            // at 5. Anything else is listed as "other", so an unexpected message fails the
            // comparison instead of being lost.
            if (m.id != 1017 || m.bytes.size() < 5 || m.bytes[2] != uint8_t(demo->GetIndex())) {
                out.push_back("other " + m.Describe());
                continue;
            }
            const uint16_t id = uint16_t(m.bytes[3] | m.bytes[4] << 8);
            // Stays "?" when the id belongs to none of the six requests.
            std::string line = "?";
            for (const qv_base::QvEventDef* e : {&g_evc2s_change_user, &g_evc2s_change_dress, &g_evc2s_change_dress_level,
                                                 &g_evc2s_change_weapon, &g_evc2s_change_weapon_level, &g_evc2s_change_point}) {
                if (e->GetRemoteID() == id) line = e->GetName();
            }
            // Arguments are four bytes each, low byte first: 6F 00 00 00 reads as 111. Fewer than
            // four bytes at the end are not read.
            for (size_t at = 5; at + 4 <= m.bytes.size(); at += 4) {
                const int32_t v = int32_t(m.bytes[at] | m.bytes[at + 1] << 8 | m.bytes[at + 2] << 16 | uint32_t(m.bytes[at + 3]) << 24);
                line += " " + std::to_string(v);
            }
            out.push_back(line);
        }
        return out;
    }

    CGameSystemDemoClt* demo = nullptr;
    CDemoListener heard;
    std::vector<qv_base::QvEventListener*> listeners;
};

using Texts = std::vector<std::string>;

// Four other values are tried on each command first, then the acting value, so the second list
// also shows that the refused calls moved no index.
TEST_F(DemoHarnessTest, CommandsActOnlyOnTwoAndSendTheirRequests) {
    const char* const commands[] = {"RequestChangeUser",   "RequestChangeDress",       "RequestChangeDressLevel",
                                    "RequestChangeWeapon", "RequestChangeWeaponLevel", "RequestChangePoint"};
    for (const char* command : commands) {
        for (const char* value : {"0", "1", "3", "-2"}) Run(std::string("event ") + command + " " + value + "\n");
    }
    EXPECT_EQ(Requests(), Texts{});
    for (const char* command : commands) Run(std::string("event ") + command + " 2\n");
    // The second preset has one dress and no weapon: the dress is sent again, no weapon at all.
    EXPECT_EQ(Requests(), (Texts{"c2s_change_user 1", "c2s_change_dress 111 211 311", "c2s_change_dress_level",
                                 "c2s_change_weapon_level", "c2s_change_point 110 210"}));
    EXPECT_NE(logText.find("preset 2 has no weapon"), std::string::npos);
}

TEST_F(DemoHarnessTest, IndicesCycleAndAPresetChangeStartsItsDressesAndWeaponsAgain) {
    // Four presses over three presets wrap once: index 0 goes to 1, 2, 0 and 1.
    Run("event RequestChangeUser 2\nevent RequestChangeUser 2\nevent RequestChangeUser 2\nevent RequestChangeUser 2\n");
    EXPECT_EQ(Requests(), (Texts{"c2s_change_user 1", "c2s_change_user 2", "c2s_change_user 0", "c2s_change_user 1"}));
    // Preset 2 (index 1) has one dress: it stays on it; no weapon: nothing is sent.
    Run("event RequestChangeDress 2\nevent RequestChangeWeapon 2\nevent RequestChangeUser 2\nevent RequestChangeUser 2\n");
    // The two preset changes go from index 1 to 2 and back to 0, which puts the next steps on
    // preset 1.
    EXPECT_EQ(Requests(), (Texts{"c2s_change_dress 111 211 311", "c2s_change_user 2", "c2s_change_user 0"}));
    EXPECT_NE(logText.find("preset 2 has no weapon"), std::string::npos);
    // Preset 1: its second dress with its glove and shoes first, then the first again.
    Run("event RequestChangeDress 2\nevent RequestChangeDress 2\n"
        "event RequestChangeWeapon 2\nevent RequestChangeWeapon 2\nevent RequestChangeWeapon 2\n"
        "event RequestChangePoint 2\nevent RequestChangePoint 2\nevent RequestChangePoint 2\n");
    // The index moves before it is used, so from entry 0 the first weapon sent is 402, then 403,
    // and the third press wraps to 401. The points run the same way.
    EXPECT_EQ(Requests(), (Texts{"c2s_change_dress 102 202 302", "c2s_change_dress 101 201 301", "c2s_change_weapon 402",
                                 "c2s_change_weapon 403", "c2s_change_weapon 401", "c2s_change_point 110 210",
                                 "c2s_change_point 120 220", "c2s_change_point 100 200"}));
}

TEST_F(DemoHarnessTest, AGloveListShorterThanTheDressesSendsNothing) {
    // Index 1 exists among preset 3's dresses and shoes but not among its gloves, which refuses
    // the whole set.
    Run("event RequestChangeUser 2\nevent RequestChangeUser 2\n");   // preset 3: two dresses, one glove
    (void)Requests();
    Run("event RequestChangeDress 2\n");
    EXPECT_EQ(Requests(), Texts{});
    EXPECT_NE(logText.find("2 dresses, 1 gloves and 2 shoes"), std::string::npos);
}

// The first answer comes without a request and so uses preset 1; the second follows a change to
// preset 2. A shortcut without a kind, as the 12 in preset 1, is placed as a skill.
TEST_F(DemoHarnessTest, ChangeUserSetsThePartyFillsTheBarsAndShowsTheText) {
    Run(R"(
        sysevent demo s2c_change_user 3
        expect shortcut item 2001 1 1
        expect shortcut skill 12 1 2
        expect shortcut misc 3 1 3
        expect noshortcut
        expect chat 7 18 first preset
        expect nochat
        event RequestChangeUser 2
        sysevent demo s2c_change_user 4
        expect chat 7 18 <kind magic>
        expect chat 7 18 second preset
    )");
    // The unknown magic:5 still uses up the first place, which is why skill 14 is tried at the
    // second.
    EXPECT_EQ(user->GetAttr().Party, 4);
    // Preset 2's skill 14 took the second place, which preset 1 holds.
    EXPECT_EQ(shortcuts.refused, Texts{"skill 14 1 2"});
    EXPECT_EQ(heard.events, (Texts{"page 2 1", "ChangeUser", "page 2 1", "ChangeUser"}));
    // A party past the schools is refused; the rest of the answer goes on.
    Run("sysevent demo s2c_change_user 200\nexpect log party 200 is no school\nexpect chat 7 18 <kind magic>\n");
    EXPECT_EQ(user->GetAttr().Party, 4);
    // The refused party still brought its two broadcasts, after four from the earlier answers.
    EXPECT_EQ(heard.events.size(), 6u);
}

// Tables with a heading and no rows are read successfully, so the world starts and the lists are
// empty.
struct EmptyDemoTest : DemoHarnessTest {
    const char* Users() const override { return "ID,ModelID,Dress\n"; }
    const char* Points() const override { return "ID,PointX,PointY\n"; }
};

TEST_F(EmptyDemoTest, WithoutPresetsOrPointsNothingIsSentAndTheAnswerStillSetsTheParty) {
    Run("event RequestChangeUser 2\nevent RequestChangeDress 2\nevent RequestChangeWeapon 2\nevent RequestChangePoint 2\n"
        "event RequestChangeDressLevel 2\n");
    // The level request is the one that depends on no list, so it alone reaches the wire.
    EXPECT_EQ(Requests(), Texts{"c2s_change_dress_level"});
    EXPECT_NE(logText.find("there is no demo preset"), std::string::npos);
    EXPECT_NE(logText.find("there is no demo point"), std::string::npos);
    Run("sysevent demo s2c_change_user 1\nexpect noshortcut\nexpect nochat\n");
    EXPECT_EQ(user->GetAttr().Party, 1);
    EXPECT_EQ(heard.events, (Texts{"page 2 1", "ChangeUser"}));
}

// Built on the plain harness, since DemoHarnessTest writes both tables and asserts that the start
// succeeds.
struct NoPointsTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_demo_nopoints");
        m_cwd.emplace(m_pDir->Path());
        std::filesystem::create_directories("table");
        std::ofstream("table/demo.csv") << DEMO_CSV;
    }
};

TEST_F(NoPointsTest, WithoutThePointTableTheWorldDoesNotStart) {
    EXPECT_FALSE(Start("demo = CGameSystemDemoClt"));
    EXPECT_NE(logText.find("demo system: 'table/demo_point.csv' cannot be read"), std::string::npos) << logText;
    // Init reads the presets first into the process-wide state, so they outlast the failed start.
    EXPECT_EQ(CGameSystemDemoClt::GetUsers().size(), 3u);   // the presets read stay
}

// The readers are static and need no world. A missing file is a failure, while a table of headings
// alone is a success with no entries.
TEST(DemoTables, MissingTablesFailAndEmptyOnesCycleNowhere) {
    qv_test::ScratchDir dir("gs_demo_tables");
    std::vector<SDemoUser> users;
    std::vector<SDemoPoint> points;
    EXPECT_FALSE(CGameSystemDemoClt::ReadUsers(dir / "none.csv", users));
    EXPECT_FALSE(CGameSystemDemoClt::ReadPoints(dir / "none.csv", points));
    std::ofstream(dir / "users.csv") << "ID,ModelID,Dress\n";
    ASSERT_TRUE(CGameSystemDemoClt::ReadUsers(dir / "users.csv", users));
    EXPECT_TRUE(users.empty());
    std::ofstream(dir / "points.csv") << "ID,PointX,PointY\n7,-5,9\n";
    ASSERT_TRUE(CGameSystemDemoClt::ReadPoints(dir / "points.csv", points));
    ASSERT_EQ(points.size(), 1u);
    // A negative coordinate is read with its sign.
    EXPECT_EQ(points[0].x, -5);
    EXPECT_EQ(points[0].y, 9);
}

}  // namespace
