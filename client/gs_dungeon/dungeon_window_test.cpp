// The dungeon client on the client-system harness with the sample interface:
// the team rules as tables, the server events that keep the teams and
// dungeons, the message window's quit button, the battle list's order, the
// dungeon-team window's buttons, the dungeon list's entry checks and the top
// ten's query throttle.
#include "dungeon_team_operator_clt.h"
#include "dungeon_ui_util.h"
#include "gs_dungeon_clt.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qv_unicode.h"
#include "ui_dungeon_select.h"
#include "ui_dungeon_team.h"
#include "ui_dungeons.h"

#include "client_globals.h"
#include "client_remind.h"
#include "game_client.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qvui_check_button.h"
#include "qvui_listbox.h"
#include "qvui_editbox.h"
#include "qv_decl_client_events.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The font matcher keeps its configuration to the process's end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace dungeon_window_test {

using qv_base::QvMemPacket;

// Three classes: a shown training class of 3-5 players, a closed one, a
// hidden one, and a battle (Type 3) class whose limits are both 0.
const char* const TABLE =
    "ID,Name,bOpen,bShow,Type,PvType,ActorEnterPos1,CreatureCountLimit\r\n"
    "1,Trial,1,1,1,1,1 1 1,3;5\r\n"
    "2,Closed,0,1,2,0,1 1 1,1;1\r\n"
    "3,Hidden,1,0,1,0,1 1 1,1;1\r\n"
    "4,Arena,1,1,3,0,1 1 1,0;0\r\n";

// The texts are the sample interface's (data/local/cn/language/message.csv).

// A text as the client shows it (the sample texts, else the key).
std::string T(const char* key) { return CGsDungeonClt::Text(key); }

// A packet to read, written by fill.
template <class F>
QvMemPacket Packet(F fill) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    fill(out);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

struct SMember {
    uint64_t id;
    const char* name;
    uint8_t official;
    uint8_t online;
    uint8_t level;
    uint8_t joining;
    uint16_t joinCount;
};

struct DungeonWindowTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(ShowWorldLayer());
        std::filesystem::create_directories("table");
        std::filesystem::create_directories("config");
        std::ofstream("table/dungeon.csv") << TABLE;
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        std::ofstream("config/dungeon.lua") << "DungeonEnable = true\nDungeonDebug = true\nDungeonTeamCreateNeedLevel = 5\n";
        std::ofstream("banned_chat_and_name.csv") << "ID,Banned\n1,bad\n";
        ResShowMissingKeys() = true;
        SetEntryObjects(&outPacket, client.get(), &m_uiScripts);
        CUiDungeonRank::ResetQueryTime();
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt\ndungeon = CGsDungeonClt")) << logText;
        dungeon = GetDungeonClt(&world);
        ASSERT_NE(dungeon, nullptr);
        ASSERT_NE(dungeon->GetOperator(), nullptr);
        ASSERT_NE(dungeon->GetUiDungeons(), nullptr);
        user->SetName("me");
        user->SetDbId(100);
        CGsDungeonClt::SetUserLookup(&TestUser);
        s_pUser = user;
    }
    void TearDown() override {
        CGsDungeonClt::SetUserLookup(nullptr);
        s_pUser = nullptr;
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
        ResShowMissingKeys() = false;
    }
    // Before the systems start: a fixture may give the desktop another device.
    virtual void OnDesktopStarted() {}
    static CGameUser* TestUser() { return s_pUser; }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "dungeon")) ADD_FAILURE() << failure;
    }
    std::vector<std::string> SentEvents() {
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) out.push_back(sent[sentRead].Hex());
        return out;
    }
    // The team record as "daz_dungeon_team_data" carries it: the id, then the team.
    void GiveTeam(uint64_t teamId, uint64_t boss, const std::vector<SMember>& members, uint32_t pvp = 4,
                  uint32_t pve = 6) {
        CDungeonTeam team;
        team.m_qwId = teamId;
        team.m_strName = "Wolves";
        team.m_qwBoss = boss;
        team.m_dwPvpCount = pvp;
        team.m_dwPveCount = pve;
        for (const SMember& m : members) {
            auto* record = new SDungeonTeamMember;
            record->m_qwId = m.id;
            record->m_strName = m.name;
            record->m_byOfficial = m.official;
            record->m_byOnline = m.online;
            record->m_byLevel = m.level;
            record->m_byJoinState = m.joining;
            record->m_wJoinCount = m.joinCount;
            ASSERT_NE(team.AddMember(record, false), nullptr);
        }
        QvMemPacket packet = Packet([&](QvMemPacket& out) {
            uint64_t id = teamId;
            out.Serialize(id);
            EXPECT_TRUE(team.Serialize(&out));
        });
        dungeon->OnDungeonTeamData(&packet);
    }
    CUiDungeonTeam* TeamWindow() { return dungeon->GetOperator()->GetTeamWindow(); }
    ui::QvUiListBox* List(const char* path) { return dynamic_cast<ui::QvUiListBox*>(Widget(path)); }
    std::vector<std::string> Column(const char* path, int32_t column) {
        std::vector<std::string> cells;
        for (int32_t i = 0; i < List(path)->getLineCount(); ++i) cells.push_back(List(path)->GetCellText(i, column));
        return cells;
    }
    std::string LastChat() { return chats.empty() ? "" : chats.back(); }

    static inline CGameUser* s_pUser = nullptr;
    CGsDungeonClt* dungeon = nullptr;
};

// ---- the team rules ----

TEST(DungeonTeamRules, LevelsJoinRatesAndNames) {
    const std::pair<uint32_t, int32_t> levels[] = {{1000, 1}, {1499, 1}, {1500, 2}, {2000, 3}, {0, 1}};
    for (const auto& [score, level] : levels) EXPECT_EQ(DungeonTeamScoreToLevel(score), level) << score;

    struct Rate {
        uint32_t joins, pvp, pve;
        int32_t percent;
    };
    const Rate rates[] = {{3, 4, 6, 30}, {7, 10, 0, 70}, {5, 0, 0, 0}, {12, 4, 6, 100}, {1, 3, 0, 33},
                          {0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}};
    for (const Rate& r : rates) EXPECT_EQ(DungeonTeamJoinPercent(r.joins, r.pvp, r.pve), r.percent) << r.joins;
}

TEST_F(DungeonWindowTest, TeamNamesFollowTheSharedRule) {
    user->GetAttr().Level = 10;
    struct Name {
        std::string name;
        bool passes;
    };
    const Name names[] = {
        {std::string(16, 'a'), true},
        {std::string(17, 'a'), false},
        {"two words", false},
        {"\xB6\xD3\xB6\xD3\xB6\xD3\xB6\xD3\xB6\xD3\xB6\xD3\xB6\xD3\xB6\xD3", true},   // 8 double-byte characters
        {"ab\xB6", false},   // ends in a lone lead byte
        {"ok_1", true},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(dungeon->CanCreateDungeonTeam(n.name.c_str(), user), n.passes);
        if (!n.passes) {
            EXPECT_EQ(dungeon->GetErrorText(), T("dteam_create_nameinvalid"));
        }
    }
    // Through the window: a refused name says why and sends nothing; a
    // banned word is masked and refused; a good one goes out.
    TeamWindow()->OnCreateOk(std::string(17, 'a'));
    EXPECT_EQ(LastChat(), "7 17 " + T("dteam_create_nameinvalid"));
    TeamWindow()->OnCreateOk("bad");
    EXPECT_EQ(LastChat(), "7 17 " + T("msg_invalid_language"));
    EXPECT_TRUE(SentEvents().empty());
    TeamWindow()->OnCreateOk("Wolves");
    ASSERT_EQ(SentEvents().size(), 1u);
}

// ---- the events ----

TEST_F(DungeonWindowTest, TeamDataMakesTheTeamAndTheLeaveOfThePlayerDropsIt) {
    GiveTeam(55, 100, {{100, "me", 20, 1, 30, 1, 3}, {7, "Bo", 0, 1, 20, 0, 1}});
    EXPECT_EQ(user->GetDungeonTeam(), 55);
    ASSERT_NE(GetUserDungeonTeam(user), nullptr);
    EXPECT_EQ(dungeon->GetOwnedTeamCount(), 1);

    // Another team's end leaves the player's id alone.
    Run("sysevent dungeon daz_dungeon_team_destroy 77\n");
    EXPECT_EQ(user->GetDungeonTeam(), 55);

    Run("sysevent dungeon daz_dungeon_team_user_left 7 0\n");
    EXPECT_NE(LastChat().find("Bo"), std::string::npos) << LastChat();
    EXPECT_EQ(GetUserDungeonTeam(user)->GetMemberCount(), 1);
    Run("sysevent dungeon daz_dungeon_team_user_left 100 1\n");
    EXPECT_EQ(user->GetDungeonTeam(), 0);
    EXPECT_EQ(dungeon->FindDungeonTeam(55), nullptr);
    EXPECT_EQ(dungeon->GetOwnedTeamCount(), 0);

    // The player's own team dissolved: his id is cleared and the team goes.
    GiveTeam(56, 100, {{100, "me", 20, 1, 30, 1, 3}});
    Run("sysevent dungeon daz_dungeon_team_destroy 56\n");
    EXPECT_EQ(user->GetDungeonTeam(), 0);
    EXPECT_EQ(dungeon->GetOwnedTeamCount(), 0);
}

TEST_F(DungeonWindowTest, InvitationsWaitAsRemindersWhenAskedAndAnswerWithTheirOwnName) {
    Run("sysevent dungeon daz_dungeon_team_invite Ann Wolves\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, dungeon_ui::Format("dteam_other_invite", "Ann", "Wolves"));
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nDungeonTeamSmall = 1\n"));
    const size_t boxesBefore = boxes.size();
    Run("sysevent dungeon daz_dungeon_team_invite Cid Bears\nexpect reminders 1\n");
    EXPECT_EQ(boxes.size(), boxesBefore);
    // The older box answers for Ann, whatever came after it.
    boxes[0].onOk();
    const std::vector<std::string> answers = SentEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("41 6e 6e 00 01"), std::string::npos) << answers[0];
    ASSERT_TRUE(FindRemindQueue(&world)->Execute(0));
    EXPECT_EQ(boxes.back().text, dungeon_ui::Format("dteam_other_invite", "Cid", "Bears"));
}

TEST_F(DungeonWindowTest, EachRoomBoxAnswersForItsOwnRoom) {
    Run("sysevent dungeon daz_dungeon_room_request 9 99 1\n");   // no such class: no box
    EXPECT_TRUE(boxes.empty());
    Run("sysevent dungeon daz_dungeon_room_request 11 1 1\nsysevent dungeon daz_dungeon_room_request 12 2 1\n");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, dungeon_ui::Format("msg_dungeon_room_request", "Trial"));
    boxes[0].onOk();
    const std::vector<std::string> answers = SentEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("0b 00 00 00 01"), std::string::npos) << answers[0];
    // A box without a room, or an invitation without an inviter, answers nothing.
    dungeon->OnRoomRequestOk(0, 1);
    dungeon->OnRoomRequestOk(11, 0);
    dungeon->OnAcceptDungeonTeam("");
    dungeon->OnRefuseDungeonTeam("");
    EXPECT_TRUE(SentEvents().empty());
}

// ---- the message window and the battle list ----

TEST_F(DungeonWindowTest, TwoQuitClicksWithinTwoSecondsSendOneQuit) {
    user->SetDungeon(7, 1);
    Run("sysevent dungeon daz_dungeon_msg_show 0 <UiRichText/> 0 1\n");
    ASSERT_TRUE(Widget("layWorld.frmDungeonMsg")->IsVisible());
    ASSERT_TRUE(Click("layWorld.frmDungeonMsg.btnQuit"));
    Tick(1000);
    ASSERT_TRUE(Click("layWorld.frmDungeonMsg.btnQuit"));
    EXPECT_EQ(SentEvents().size(), 1u);
    Tick(2000);
    ASSERT_TRUE(Click("layWorld.frmDungeonMsg.btnQuit"));
    EXPECT_EQ(SentEvents().size(), 1u);
    // Outside any dungeon the window closes at the next second.
    user->SetDungeon(0, 255);
    Tick(1000);
    EXPECT_FALSE(Widget("layWorld.frmDungeonMsg")->IsVisible());
}

TEST(DungeonBattleList, TheOrderIsStrictAndWeak) {
    std::vector<SDungeonActor> actors;
    const int32_t stats[][3] = {{5, 1, 9}, {5, 1, 3}, {2, 0, 4}, {7, 9, 8}, {5, 0, 7}, {0, 0, 1}};
    for (const auto& s : stats) {
        SDungeonActor actor(0, uint32_t(s[2]), "a" + std::to_string(s[2]));
        actor.SetDataInt("k", s[0]);
        actor.SetDataInt("bk", s[1]);
        actors.push_back(actor);
    }
    for (const SDungeonActor& a : actors) {
        EXPECT_FALSE(BattleListBefore(a, a));
        for (const SDungeonActor& b : actors) {
            if (&a != &b) {
                EXPECT_NE(BattleListBefore(a, b), BattleListBefore(b, a));
            }
        }
    }
    std::sort(actors.begin(), actors.end(), &BattleListBefore);
    std::vector<uint32_t> order;
    for (const SDungeonActor& a : actors) order.push_back(a.m_dwObjectId);
    EXPECT_EQ(order, (std::vector<uint32_t>{8, 7, 3, 9, 4, 1}));
}

TEST(DungeonMarkup, PicturesMustStayInsideTheDataFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"<UiRichText><Line><Items><Item type=\"TEXT\" text=\"hi\"/></Items></Line></UiRichText>", true},
        {"<UiRichText><Line><Items><Item type=\"IMAGE\"><Image File=\"ui/a.tga\"/></Item></Items></Line></UiRichText>",
         true},
        {"<UiRichText><Line><Items><Item type=\"IMAGE\"><Image File=\"../x.tga\"/></Item></Items></Line></UiRichText>",
         false},
        {"<UiRichText><Line><Items><Item type=\"IMAGE\"><Image File=\"/etc/x\"/></Item></Items></Line></UiRichText>",
         false},
        {"<UiRichText><Line", false},
    };
    for (const auto& [xml, safe] : cases) EXPECT_EQ(IsDungeonMarkupSafe(xml), safe) << xml;
}

TEST_F(DungeonWindowTest, AMessageNamingAPictureOutsideTheDataIsShownAsText) {
    user->SetDungeon(7, 1);
    const std::string bad =
        "<UiRichText><Line><Items><Item type=\"IMAGE\"><Image File=\"../../etc/x.tga\"/></Item></Items></Line></UiRichText>";
    dungeon->OnDungeonMsgShow(7, bad.c_str(), false, true);
    auto* content = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmDungeonMsg.edtContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetText(), bad);
    EXPECT_TRUE(Logged("shown as plain text"));
    // Good markup replaces it; a second message to the open window keeps its quit button.
    dungeon->OnDungeonMsgShow(7, "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"Go\"/></Items></Line></UiRichText>",
                              true, false);
    EXPECT_EQ(content->GetText(), "Go");
    EXPECT_TRUE(Widget("layWorld.frmDungeonMsg.btnQuit")->IsVisible());
}

// ---- the dungeon-team window ----

TEST_F(DungeonWindowTest, WithoutATeamOnlyCreatingAndTrainingAreOffered) {
    ASSERT_TRUE(Click("layWorld.frmMiniMap.bt3C"));
    ASSERT_TRUE(TeamWindow()->IsShown());
    EXPECT_EQ(Widget("layWorld.frmGroup3C.btNewTeam")->GetText(), T("dteam_create_new"));
    EXPECT_EQ(Widget("layWorld.frmGroup3C.edtPairState")->GetText(), T("msg_dungeon_pair_state0"));
    for (const char* off : {"bt3CMatch", "btAccept3C", "btCancelPlayer", "btGoSet", "btAway", "btSetTeamLeader"})
        EXPECT_FALSE(Widget((std::string("layWorld.frmGroup3C.") + off).c_str())->IsEnabled()) << off;
    for (const char* on : {"btNewTeam", "btTrainMatch"})
        EXPECT_TRUE(Widget((std::string("layWorld.frmGroup3C.") + on).c_str())->IsEnabled()) << on;
    EXPECT_EQ(Widget("layWorld.frmGroup3C.lbPVPLevel")->GetText(), "0");
}

TEST_F(DungeonWindowTest, MembersAreSortedKickingOneselfIsRefusedAndTheLeaderCannotLeave) {
    GiveTeam(55, 100,
             {{100, "me", 20, 1, 30, 1, 3}, {8, "Cy", 0, 1, 40, 1, 7}, {7, "Bo", 0, 1, 40, 0, 12},
              {9, "Di", 10, 0, 50, 0, 0}});
    TeamWindow()->Show();
    EXPECT_EQ(Column("layWorld.frmGroup3C.lsDefender", 0), (std::vector<std::string>{"me", "Di", "Bo", "Cy"}));
    EXPECT_EQ(Column("layWorld.frmGroup3C.lsDefender", 6), (std::vector<std::string>{"30", "0", "100", "70"}));
    EXPECT_EQ(Widget("layWorld.frmGroup3C.btNewTeam")->GetText(), T("dteam_delete_this"));
    EXPECT_TRUE(Widget("layWorld.frmGroup3C.btSetTeamLeader")->IsEnabled());

    List("layWorld.frmGroup3C.lsDefender")->SelectLine(0);
    ASSERT_TRUE(Click("layWorld.frmGroup3C.btCancelPlayer"));
    EXPECT_EQ(LastChat(), "7 17 " + T("dteam_error1"));
    const size_t boxesBefore = boxes.size();
    ASSERT_TRUE(Click("layWorld.frmGroup3C.btAway"));
    EXPECT_EQ(LastChat(), "7 17 " + T("dteam_leaderleave_makesure"));
    EXPECT_EQ(boxes.size(), boxesBefore);
    EXPECT_TRUE(SentEvents().empty());

    // Kicking another asks first and sends the member's id.
    List("layWorld.frmGroup3C.lsDefender")->SelectLine(2);
    ASSERT_TRUE(Click("layWorld.frmGroup3C.btCancelPlayer"));
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    boxes.back().onOk();
    const std::vector<std::string> kick = SentEvents();
    ASSERT_EQ(kick.size(), 1u);
    EXPECT_NE(kick[0].find("07 00 00 00 00 00 00 00"), std::string::npos) << kick[0];
    // The selection survives a refresh.
    dungeon->OnDungeonTeamAttribData(nullptr);
    EXPECT_EQ(List("layWorld.frmGroup3C.lsDefender")->GetSelection(), std::vector<int32_t>{2});
}

TEST_F(DungeonWindowTest, AnOfficerManagesButNeitherNamesOfficersNorDissolves) {
    GiveTeam(55, 7, {{7, "Bo", 20, 1, 40, 1, 0}, {100, "me", 10, 1, 30, 1, 0}, {8, "Cy", 0, 0, 20, 0, 0}});
    TeamWindow()->Show();
    for (const char* off : {"btSetTeamLeader", "btNewTeam"})
        EXPECT_FALSE(Widget((std::string("layWorld.frmGroup3C.") + off).c_str())->IsEnabled()) << off;
    for (const char* on : {"bt3CMatch", "btAccept3C", "btCancelPlayer", "btGoSet", "btAway", "btTrainMatch"})
        EXPECT_TRUE(Widget((std::string("layWorld.frmGroup3C.") + on).c_str())->IsEnabled()) << on;
    // The join flag of the selected (offline, grey) member is switched on.
    EXPECT_EQ(Column("layWorld.frmGroup3C.lsDefender", 0), (std::vector<std::string>{"Bo", "me", "Cy"}));
    EXPECT_EQ(List("layWorld.frmGroup3C.lsDefender")->GetLine(2)->textColor, dungeon_ui::GREY_COLOR);
    List("layWorld.frmGroup3C.lsDefender")->SelectLine(2);
    ASSERT_TRUE(Click("layWorld.frmGroup3C.btGoSet"));
    const std::vector<std::string> set = SentEvents();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NE(set[0].find("08 00 00 00 00 00 00 00 01 00 00 00"), std::string::npos) << set[0];
    // Opening with a team id the client holds no team for asks for it and the pairing.
    TeamWindow()->Hide();
    user->SetDungeonTeam(999);
    TeamWindow()->Show();
    EXPECT_EQ(SentEvents().size(), 2u);
}

// ---- the dungeon list and the top ten ----

TEST_F(DungeonWindowTest, TheListShowsItsClassesAndChecksTheJoiningCount) {
    CUiDungeonSelect* list = dungeon->GetOperator()->GetSelectWindow();
    list->SetMode(0);
    list->Show();
    EXPECT_EQ(Column("layWorld.frm3CList.lst3CStyle", 0), (std::vector<std::string>{"Trial", "Closed", "Arena"}));
    EXPECT_EQ(Column("layWorld.frm3CList.lst3CStyle", 2), (std::vector<std::string>{"3-5", "1-1", "1-1"}));
    EXPECT_EQ(Widget("layWorld.frm3CList.802")->GetText(), T("msg_dungeon_mode1"));
    // The list is as tall as three lines and its header: a click at its
    // middle (as the window test's drive clicks) picks the third class.
    ASSERT_TRUE(Click("layWorld.frm3CList.lst3CStyle"));
    EXPECT_EQ(List("layWorld.frm3CList.lst3CStyle")->GetSelection(), std::vector<int32_t>{2});
    List("layWorld.frm3CList.lst3CStyle")->ClearSelection();

    list->Enter();
    EXPECT_EQ(LastChat(), "7 17 " + T("msg_dungeon_selamap"));
    // A match without a team says why instead of doing nothing.
    List("layWorld.frm3CList.lst3CStyle")->SelectLine(0);
    list->Enter();
    EXPECT_EQ(LastChat(), "7 17 " + T("dteam_no_team"));
    EXPECT_TRUE(SentEvents().empty());
    List("layWorld.frm3CList.lst3CStyle")->SelectLine(1);
    list->Enter();
    EXPECT_EQ(LastChat(), "7 17 " + T("msg_dungeon_notopen"));

    // Three members, two joining, for a class of 3-5.
    GiveTeam(55, 100, {{100, "me", 20, 1, 30, 1, 0}, {7, "Bo", 0, 1, 40, 1, 0}, {8, "Cy", 0, 1, 40, 0, 0}});
    List("layWorld.frm3CList.lst3CStyle")->SelectLine(0);
    list->Enter();
    EXPECT_EQ(LastChat(), "7 17 " + dungeon_ui::Format("dteam_enter_actorcount_invalid", "Trial", 3, 5));
    EXPECT_TRUE(SentEvents().empty());
    // Training alone: out it goes with class 1 and mode 1.
    dungeon->OnDungeonTeamDestroy(nullptr);
    Run("sysevent dungeon daz_dungeon_team_destroy 55\n");
    list->SetMode(1);
    list->Enter();
    const std::vector<std::string> enter = SentEvents();
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_NE(enter[0].find("01 00 00 00 01"), std::string::npos) << enter[0];
}

TEST_F(DungeonWindowTest, TheTopTenAsksAtMostEveryThirtySecondsAndSwitchesWithoutAsking) {
    QvMemPacket pvp = Packet([](QvMemPacket& out) {
        uint16_t count = 1;
        out.Serialize(count);
        EXPECT_TRUE(out.WriteString("Wolves"));
        EXPECT_TRUE(out.WriteString("me"));
        uint32_t score = 1500;
        uint8_t level = 33;
        out.Serialize(score);
        out.Serialize(level);
    });
    dungeon->OnDungeonTeamRankData(0, &pvp);
    CUiDungeonRank* rank = dungeon->GetOperator()->GetRankWindow();
    rank->Show();
    EXPECT_EQ(SentEvents().size(), 2u);
    EXPECT_EQ(Column("layWorld.frm3CTop10.lst3CTop", 3), std::vector<std::string>{"2"});
    rank->Hide();
    Tick(10000);
    rank->Show();
    EXPECT_TRUE(SentEvents().empty());
    ASSERT_TRUE(Click("layWorld.frm3CTop10.ckbPVE"));
    EXPECT_EQ(rank->GetMode(), 1);
    EXPECT_EQ(List("layWorld.frm3CTop10.lst3CTop")->GetColumn(3)->title, T("msg_dungeon_col_level_pve"));
    EXPECT_EQ(List("layWorld.frm3CTop10.lst3CTop")->getLineCount(), 0);
    EXPECT_TRUE(SentEvents().empty());
}

TEST_F(DungeonWindowTest, EndedDungeonsGoOnceThePlayerHasLeftThem) {
    CDungeon made(7, 507, 4);
    made.GetFaction(1)->m_listActors.push_back(SDungeonActor(0, uint32_t(user->GetId()), "me"));
    QvMemPacket data = Packet([&](QvMemPacket& out) { EXPECT_TRUE(made.Serialize(&out)); });
    user->SetDungeon(7, 1);
    dungeon->OnDungeonData(7, &data);
    ASSERT_NE(dungeon->GetDungeon(7), nullptr);
    dungeon->OnDungeonEnd(7, 1);
    Tick(1000);
    ASSERT_NE(dungeon->GetDungeon(7), nullptr);   // the player still sees the result
    EXPECT_TRUE(Widget("layWorld.btn3C")->IsVisible());
    user->SetDungeon(0, 255);
    Tick(1000);
    EXPECT_EQ(dungeon->GetDungeon(7), nullptr);
    EXPECT_EQ(dungeon->GetOwnedCount(), 0);
    EXPECT_FALSE(Widget("layWorld.btn3C")->IsVisible());
}

// A dungeon of the class the player is in (faction 1 with him and an ally,
// faction 2 with two enemies), begun at the server time given.
void GiveDungeon(CGsDungeonClt& dungeon, CGameUser& me, int32_t classId, int32_t begin) {
    CDungeon made(7, 507, classId);
    made.SetBeginTime(begin);
    const std::pair<int32_t, const char*> actors[] = {{me.GetId(), "me"}, {9001, "Ally"}};
    for (const auto& [id, name] : actors) {
        SDungeonActor actor(0, uint32_t(id), name);
        actor.m_byState = 1;
        made.GetFaction(1)->m_listActors.push_back(actor);
    }
    for (uint32_t id : {9101u, 9102u}) {
        SDungeonActor actor(0, id, "Foe" + std::to_string(id));
        actor.m_byState = id == 9101 ? 1 : 0;
        made.GetFaction(2)->m_listActors.push_back(actor);
    }
    QvMemPacket data = Packet([&](QvMemPacket& out) { EXPECT_TRUE(made.Serialize(&out)); });
    me.SetDungeon(7, 1);
    dungeon.OnDungeonData(7, &data);
}

QvMemPacket IntValue(int32_t number) {
    return Packet([&](QvMemPacket& out) {
        qv_base::QvDictValue value;
        value.SetInt(number);
        EXPECT_TRUE(value.Serialize(&out));
    });
}

TEST_F(DungeonWindowTest, TheKindWindowsFollowTheDungeonEverySecond) {
    // Protection (class 1): the NPC's level from the dungeon's data; a
    // bulletin is written and fades to half after ten seconds.
    GiveDungeon(*dungeon, *user, 1, 100);
    QvMemPacket level = IntValue(42);
    dungeon->OnDungeonDictUpdate(0, &level, "lev");
    Tick(1000);
    EXPECT_TRUE(Widget("layWorld.frmDungeonProtect")->IsVisible());
    EXPECT_FALSE(Widget("layWorld.frmDungeonHuSong")->IsVisible());
    EXPECT_EQ(Widget("layWorld.frmDungeonProtect.lbNpcLev")->GetText(), dungeon_ui::Format("msg_dungeon_protect_lev", 42));
    Run("sysevent dungeon daz_dungeon_bulletin Hold!\n");
    EXPECT_EQ(Widget("layWorld.frmDungeonProtect.edbAtcInfo")->GetText(), "Hold!");
    Tick(11000);
    dungeon->Tick(16);
    EXPECT_NEAR(Widget("layWorld.frmDungeonProtect.edbAtcInfo")->GetAlpha(), 0.75f, 0.01f);
    Tick(5000);
    dungeon->Tick(16);
    EXPECT_NEAR(Widget("layWorld.frmDungeonProtect.edbAtcInfo")->GetAlpha(), 0.5f, 0.01f);

    // Escort (class 2): 3725 seconds in shows 1, 2 and 5; a bulletin is kept, not written.
    user->SetDungeon(0, 255);
    Tick(1000);
    EXPECT_FALSE(Widget("layWorld.frmDungeonProtect")->IsVisible());
    dungeon->Tick(16);   // the ended-or-left sweep
    const int32_t now = int32_t(client->GetServerTime());
    GiveDungeon(*dungeon, *user, 2, now - 3725);
    Tick(1000);
    EXPECT_TRUE(Widget("layWorld.frmDungeonHuSong")->IsVisible());
    EXPECT_EQ(Widget("layWorld.frmDungeonHuSong.lbTime")->GetText(), dungeon_ui::Format("msg_husong_usetime", 1, 2, 5));
    EXPECT_EQ(Widget("layWorld.frmDungeonHuSong.lbDungeonName")->GetText(), "Closed");
}

TEST_F(DungeonWindowTest, TheBattleListSortsBothSidesAndFollowsItsChecks) {
    GiveDungeon(*dungeon, *user, 4, 100);
    Tick(1000);
    ASSERT_TRUE(Widget("layWorld.btn3C")->IsVisible());
    ASSERT_TRUE(Widget("layWorld.frmDungeon3C")->IsVisible());
    // The ally kills twice: the list is rebuilt at the next second.
    QvMemPacket kills = IntValue(2);
    dungeon->OnDungeonActorDictUpdate(9001, &kills, "k");
    EXPECT_TRUE(dungeon->GetUiDungeons()->IsBattleListDirty());
    Tick(1000);
    EXPECT_FALSE(dungeon->GetUiDungeons()->IsBattleListDirty());
    EXPECT_EQ(Column("layWorld.frmDungeon3C.lstInfo", 0),
              (std::vector<std::string>{T("msg_3c_selfteam"), "Ally", "me", T("msg_3c_otherteam"), "Foe9101", "Foe9102"}));
    EXPECT_EQ(List("layWorld.frmDungeon3C.lstInfo")->GetLine(1)->textColor, CUiDungeons::SELF_COLOR);
    EXPECT_EQ(List("layWorld.frmDungeon3C.lstInfo")->GetLine(5)->textColor, dungeon_ui::GREY_COLOR);
    EXPECT_EQ(List("layWorld.frmDungeon3C.lstInfo")->GetLine(4)->textColor, CUiDungeons::OTHER_COLOR);
    // Without the own side the other side's heading comes first.
    dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.btn3C.chkSelfTeam"))->SetChecked(false);
    dungeon->GetUiDungeons()->RefreshBattleList(*dungeon->GetDungeon(7));
    EXPECT_EQ(List("layWorld.frmDungeon3C.lstInfo")->GetCellText(0, 0), T("msg_3c_otherteam"));
    // The drop-down hides the list and keeps it hidden every second after.
    ASSERT_TRUE(Click("layWorld.btn3C.wgtDropDown"));
    EXPECT_FALSE(Widget("layWorld.frmDungeon3C")->IsVisible());
    Tick(1000);
    EXPECT_FALSE(Widget("layWorld.frmDungeon3C")->IsVisible());
    // A whole dictionary (empty key) replaces the actor's data.
    QvMemPacket whole = Packet([](QvMemPacket& out) {
        qv_base::QvDict dict;
        dict.GetOrAdd("bk")->SetInt(4);
        EXPECT_TRUE(dict.Serialize(&out));
    });
    dungeon->OnDungeonActorDictUpdate(9001, &whole, "");
    const SDungeonActor* ally = dungeon->GetDungeon(7)->FindActor(9001);
    EXPECT_EQ(ally->GetDataInt("k"), 0);
    EXPECT_EQ(ally->GetDataInt("bk"), 4);
}

CGameCreature* s_pProjected = nullptr;
bool StubProjector(CGameCreature* creature, int32_t& x, int32_t& y) {
    s_pProjected = creature;
    x = 400;
    y = 300;
    return true;
}

TEST_F(DungeonWindowTest, AKillOfAPlayerInsideADungeonRaisesTheTipThatRisesAndFades) {
    CUiDungeons::SetScreenProjector(&StubProjector);
    CGameCreature* npc = AddNpc(5001, 1, 1010.0f, 1000.0f);
    auto* other = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    // Outside a dungeon: nothing.
    broadcast.SendEvent(&g_evcre_kill, static_cast<CGameCreature*>(user), static_cast<CGameCreature*>(other));
    EXPECT_FALSE(Widget("layWorld.labKiller")->IsVisible());
    user->SetDungeon(7, 1);
    broadcast.SendEvent(&g_evcre_kill, static_cast<CGameCreature*>(user), npc);
    EXPECT_FALSE(Widget("layWorld.labKiller")->IsVisible());
    broadcast.SendEvent(&g_evcre_kill, static_cast<CGameCreature*>(other), static_cast<CGameCreature*>(user));
    EXPECT_FALSE(Widget("layWorld.labKiller")->IsVisible());
    broadcast.SendEvent(&g_evcre_kill, static_cast<CGameCreature*>(user), static_cast<CGameCreature*>(other));
    ASSERT_TRUE(Widget("layWorld.labKiller")->IsVisible());
    EXPECT_EQ(s_pProjected, user);
    const ui::SUiRect start = Widget("layWorld.labKiller")->GetRect();
    EXPECT_EQ(start.left + start.Width() / 2, 400);
    EXPECT_EQ(start.bottom + 1, 300);
    // It rises about 80 pixels a second and is gone within about a second.
    for (int i = 0; i < 10 && Widget("layWorld.labKiller")->IsVisible(); ++i) {
        Tick(100);
        dungeon->Tick(100);
    }
    EXPECT_FALSE(Widget("layWorld.labKiller")->IsVisible());
    EXPECT_LT(Widget("layWorld.labKiller")->GetRect().top, start.top - 40);
    CUiDungeons::SetScreenProjector(nullptr);
}

TEST_F(DungeonWindowTest, TheDebugNoticeGreetsOnlyThePlayersOwnCreature) {
    chats.clear();
    CGameCreature* npc = AddNpc(5001, 1, 1010.0f, 1000.0f);
    broadcast.SendEvent(&g_evcre_enter_world, npc);
    EXPECT_TRUE(chats.empty());
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], std::string("7 18 ") + CDungeonTeamOperator_Clt::DEBUG_NOTICE);
}

TEST_F(DungeonWindowTest, ARankListOfAnotherKindChangesNothingButRefreshes) {
    QvMemPacket empty = Packet([](QvMemPacket& out) { out.WriteValue(uint16_t(0)); });
    dungeon->GetRankList(0).push_back({"Keep", "Me", 1, 1});
    dungeon->OnDungeonTeamRankData(2, &empty);
    EXPECT_EQ(dungeon->GetRankList(0).size(), 1u);
    dungeon->OnDungeonTeamRankData(0, &empty);
    EXPECT_TRUE(dungeon->GetRankList(0).empty());
    // A count the bytes cannot hold keeps nothing.
    QvMemPacket lying = Packet([](QvMemPacket& out) { out.WriteValue(uint16_t(5000)); });
    dungeon->OnDungeonTeamRankData(1, &lying);
    EXPECT_TRUE(dungeon->GetRankList(1).empty());
}

// The battle list of a team battle and a kill tip, drawn by the real UI
// render device with the interface's fonts on llvmpipe, read back and
// compared with the reviewed reference testdata/battle_list.ppm: the list's
// frame, its button and the tip's area, every second pixel each way; every
// channel may differ by 3. The tip stands where the projection puts the
// player's head (a fixed point here: the harness presents no creature).
// After a reviewed change it is made again with
//   QV_DUNGEON_BATTLE_REFERENCE=$PWD/client/gs_dungeon/testdata/battle_list.ppm
//   qv_client_gs_dungeon_tests --gtest_filter='DungeonWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
struct DungeonWindowLlvmpipe : gs_harness::LlvmpipeDesktopTest<DungeonWindowTest> {
    void OnDesktopStarted() override {
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));   // the texts' double-byte characters
        gs_harness::RestartDesktopOnLlvmpipe(*this, m_gl, TexturePaths(), gs_harness::EDesktopFonts::Game);
    }
    void TearDown() override {
        CUiDungeons::SetScreenProjector(nullptr);
        LlvmpipeDesktopTest::TearDown();
    }
};

bool TipPoint(CGameCreature*, int32_t& x, int32_t& y) {
    x = 300;
    y = 260;
    return true;
}

TEST_F(DungeonWindowLlvmpipe, TheBattleListAndTheKillTipLookAsTheReferenceShows) {
    GiveDungeon(*dungeon, *user, 4, 100);
    QvMemPacket kills = IntValue(3);
    dungeon->OnDungeonActorDictUpdate(9001, &kills, "k");
    Tick(1000);
    ASSERT_TRUE(Widget("layWorld.frmDungeon3C")->IsVisible());
    ASSERT_EQ(List("layWorld.frmDungeon3C.lstInfo")->getLineCount(), 6);
    CUiDungeons::SetScreenProjector(&TipPoint);
    auto* other = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    broadcast.SendEvent(&g_evcre_kill, static_cast<CGameCreature*>(user), static_cast<CGameCreature*>(other));
    ui::QvUiWidget* tip = Widget("layWorld.labKiller");
    ASSERT_TRUE(tip->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The tip's text is lit in its red (more red than green or blue somewhere).
    const ui::SUiRect t = tip->GetRect();
    bool red = false;
    for (int32_t y = t.top; y <= t.bottom && !red; ++y)
        for (int32_t x = t.left; x <= t.right && !red; ++x) {
            const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
            red = ((p >> 16) & 0xff) > 0xa0 && ((p >> 8) & 0xff) < 0x80;
        }
    EXPECT_TRUE(red);
    const ui::SUiRect list = Widget("layWorld.frmDungeon3C")->GetRect();
    const ui::SUiRect button = Widget("layWorld.btn3C")->GetRect();
    const present_harness::SPixelSamples samples = present_harness::SampleRects(
        pixels, WIDTH,
        {{list.left, list.top, list.right, list.bottom}, {button.left, button.top, button.right, button.bottom},
         {t.left, t.top, t.right, t.bottom}},
        2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_DUNGEON_TESTDATA "/battle_list.ppm",
                                                        "QV_DUNGEON_BATTLE_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace dungeon_window_test
