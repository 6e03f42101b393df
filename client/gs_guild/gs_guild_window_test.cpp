// The guild main and founding windows on the sample interface: the member
// list in its fixed order, offline members counted but hidden, the buttons
// by rank, the bulletin throttle, dissolving and its cancel, "ToggleGuild",
// the founding checks; and the list drawn on llvmpipe against a reference.
#include "gs_guild_clt.h"
#include "gs_guild_sort.h"
#include "gs_guild_windows.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"

#include "game_user.h"
#include "guild.h"
#include "qv_decl_client_events.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "qvui_check_button.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsGuildClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

SGuildMember Member(int64_t id, int32_t official, bool online, uint8_t level) {
    SGuildMember m;
    m.m_llUserId = id;
    m.m_nOfficial = official;
    m.m_bOnline = online;
    m.m_cLevel = level;
    return m;
}

// The order as a table of pairs: (a, household of a) before (b, household of b).
TEST(GuildMemberOrder, LeadersAndSenatorsFirstThenHouseholdsThenOnlineLevelAndId) {
    struct Case {
        SGuildMember a;
        int32_t hhA;
        SGuildMember b;
        int32_t hhB;
        bool before;
        const char* why;
    };
    const Case cases[] = {
        {Member(9, 4, false, 1), -1, Member(1, 3, true, 99), 0, true, "the leader before a senator"},
        {Member(9, 3, false, 1), 5, Member(1, 2, true, 99), 0, true, "a senator before any household"},
        {Member(9, 1, false, 1), 0, Member(1, 2, true, 99), 1, true, "household 0 before household 1"},
        {Member(1, 2, true, 99), -1, Member(9, 0, false, 1), 3, false, "no household after every household"},
        {Member(9, 0, false, 1), 3, Member(1, 2, true, 99), -1, true, "a household before none"},
        {Member(9, 2, false, 1), 1, Member(1, 1, true, 99), 1, true, "in a household: rank first"},
        {Member(9, 1, true, 1), 1, Member(1, 1, false, 99), 1, true, "then online first"},
        {Member(9, 1, true, 50), -1, Member(1, 1, true, 20), -1, true, "then the higher level"},
        {Member(1, 1, true, 20), -1, Member(9, 1, true, 20), -1, true, "then the smaller id"},
        {Member(3, 3, true, 20), -1, Member(2, 3, true, 20), -1, false, "two senators: by id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareGuildMembers(c.a, c.hhA, c.b, c.hhB), c.before) << c.why;
        EXPECT_EQ(CompareGuildMembers(c.b, c.hhB, c.a, c.hhA), !c.before) << c.why << " (reversed)";
    }
}

struct GuildWindowTest : gs_harness::GsHarnessTest {
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nguild = CGsGuildClt"));
        ASSERT_TRUE(ShowWorldLayer());
        guild = dynamic_cast<CGsGuildClt*>(System("guild"));
        ASSERT_NE(guild, nullptr);
        ASSERT_NE(guild->GetWindows(), nullptr);
        user->SetName("me");
        user->SetDbId(100);
        user->GetAttr().Level = 40;
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "guild window")) ADD_FAILURE() << failure;
    }
    // Guild 7 "Lotus": the player (rank given) and a mix of ranks,
    // households, online states and levels; households 1 ("East") and 2
    // ("West").
    void SendGuild(int32_t playerRank) {
        CGuild record;
        record.SetId(7);
        record.SetName("Lotus");
        record.SetLeaderId(playerRank == GUILD_OFFICIAL_LEADER ? 100 : 1);
        record.SetLevel(3);
        struct Spec {
            int64_t id;
            const char* name;
            int32_t official;
            bool online;
            uint8_t level;
        };
        const Spec specs[] = {
            {100, "me", playerRank, true, 40},  {1, "chief", playerRank == 4 ? 3 : 4, false, 60},
            {2, "sage", 3, true, 30},           {3, "east1", 1, true, 20},
            {4, "east2", 2, true, 10},          {5, "west1", 1, false, 50},
            {6, "loner", 1, true, 70},          {7, "loner2", 0, true, 70},
            {8, "east3", 1, true, 20},
        };
        for (const Spec& s : specs) {
            auto m = std::make_unique<SGuildMember>();
            m->m_llUserId = s.id;
            m->m_strName = s.name;
            m->m_nOfficial = s.official;
            m->m_bOnline = s.online;
            m->m_cLevel = s.level;
            (void)record.AddMember(m, false);
        }
        const int32_t east = record.AddHousehold("East");
        const int32_t west = record.AddHousehold("West");
        for (int64_t id : {3, 4, 8}) record.GetHousehold(east)->m_Members.push_back(id);
        record.GetHousehold(west)->m_Members.push_back(5);
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteValue(int64_t(7));
        ASSERT_TRUE(record.Serialize(&packet));
        const QvArg arg(&packet);
        ASSERT_TRUE(ServerEvent("guild", "daz_guild_data", 1, &arg));
    }
    CUiGuild& Main() { return guild->GetWindows()->Main(); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        ui::QvUiListBox* list = Main().GetList();
        for (int32_t i = 0; i < list->getLineCount(); ++i) names.push_back(list->GetCellText(i, 0));
        return names;
    }
    bool Enabled(const char* name) {
        ui::QvUiWidget* w = Widget((std::string("layWorld.frmGuildIndexPage.") + name).c_str());
        return w != nullptr && w->IsEnabled();
    }
    void Toggle(int32_t kind) { broadcast.SendEvent(&g_evToggleGuild, kind); }
    void SelectName(const std::string& name) {
        const std::vector<std::string> names = Names();
        const auto it = std::find(names.begin(), names.end(), name);
        ASSERT_NE(it, names.end()) << name;
        Main().GetList()->SelectLine(int32_t(it - names.begin()));
    }

    CGsGuildClt* guild = nullptr;
};

using List = std::vector<std::string>;

TEST_F(GuildWindowTest, TheListFollowsTheOrderAndTheOfflineBox) {
    SendGuild(GUILD_OFFICIAL_MANAGER);
    Toggle(1);
    ASSERT_TRUE(Main().IsShown());
    EXPECT_EQ(Names(), (List{"chief", "sage", "east2", "east1", "east3", "west1", "me", "loner", "loner2"}));
    ui::QvUiListBox* list = Main().GetList();
    // Column 1: the household, a dash, then the rank; the offline leader is grey.
    EXPECT_EQ(list->GetCellText(2, 1).substr(0, 5), "East-");
    EXPECT_EQ(list->GetCellText(2, 4), "10");
    ASSERT_NE(list->GetCell(0, 0), nullptr);
    ASSERT_NE(list->GetCell(0, 0)->pWidget, nullptr);
    EXPECT_EQ(list->GetCell(0, 0)->pWidget->GetTextColor(), CUiGuild::OFFLINE_COLOR);
    EXPECT_EQ(list->GetCell(1, 0)->pWidget->GetTextColor(), CUiGuild::ONLINE_COLOR);

    // Unticked: offline members are not listed (but still counted).
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.ckbShowOline"));
    EXPECT_EQ(Names(), (List{"sage", "east2", "east1", "east3", "me", "loner", "loner2"}));
    auto* counts = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmGuildIndexPage.edbGuildPlayerNumber"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->GetText().substr(0, 1), "9");
    EXPECT_NE(counts->GetText().find("(7"), std::string::npos) << counts->GetText();

    // A manager: title, add, remove and household; no bulletin, leader or dissolve.
    for (const char* on : {"btPlayerNameSet", "btAddPlayer", "btMovePlayer", "btLocalGuildName", "btGuildManger"})
        EXPECT_TRUE(Enabled(on)) << on;
    for (const char* off : {"btGuideNews", "btGuildMaster", "btGuildOver"}) EXPECT_FALSE(Enabled(off)) << off;

    // Kinds 2 and 3 leave the window as it is; 4 toggles it.
    Toggle(2);
    Toggle(3);
    EXPECT_TRUE(Main().IsShown());
    Toggle(4);
    EXPECT_FALSE(Main().IsShown());
}

TEST_F(GuildWindowTest, LeaderPublishesOnceInTenMinutesAndDissolvesOrCancels) {
    SendGuild(GUILD_OFFICIAL_LEADER);
    Main().Show();
    for (const char* on : {"btGuildMaster", "btGuildOver"}) EXPECT_TRUE(Enabled(on)) << on;
    auto* bulletin = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmGuildIndexPage.edbGuildInfo"));
    ASSERT_NE(bulletin, nullptr);
    bulletin->SetText("drill at dawn");
    const size_t before = sent.size();
    Main().OnPublishClick(nullptr, nullptr);
    EXPECT_EQ(sent.size(), before + 1) << "the first bulletin after start goes";
    Main().OnPublishClick(nullptr, nullptr);
    EXPECT_EQ(sent.size(), before + 1);
    Run("expect chat 7 17 " + Text("GUILD_BULLETIN_TLIMIT") + "\n");
    Tick(int32_t(CGsGuildClt::BULLETIN_INTERVAL_MS));
    Main().OnPublishClick(nullptr, nullptr);
    EXPECT_EQ(sent.size(), before + 2);

    // Dissolving asks for 1; once pending, the same button cancels with 0.
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.btGuildOver"));
    Run("box ok\n");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Hex().substr(sent.back().Hex().size() - 2), "01");
    const int64_t id = 7;
    const QvArg args[] = {QvArg(&id), QvArg(int32_t(99))};
    ASSERT_TRUE(ServerEvent("guild", "daz_guild_to_destroy", 2, args));
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.btGuildOver"));
    Run("box ok\n");
    EXPECT_EQ(sent.back().Hex().substr(sent.back().Hex().size() - 2), "00");
}

TEST_F(GuildWindowTest, FoundingChecksTheNameBeforeAsking) {
    GetGuildSettings().GuildCreateNeedMoney = 0;
    Run("sysevent guild daz_guild_ui_create_show 0\nexpect shown layWorld.frmNewGuild\n");
    auto* name = dynamic_cast<ui::QvUiEditBox*>(Widget("layWorld.frmNewGuild.edtGuildName"));
    ASSERT_NE(name, nullptr);
    // The box takes at most 16 bytes: a 17th is refused as it is typed.
    name->SetText("seventeen_bytes_x");
    EXPECT_EQ(name->GetText(), "seventeen_bytes_");
    for (const char* bad : {"", "two words", "bad!name"}) {
        name->SetText(bad);
        const size_t before = sent.size();
        ASSERT_TRUE(Click("layWorld.frmNewGuild.btSpendInfo"));
        EXPECT_EQ(sent.size(), before) << bad;
        Run("expect chat 7 17 " + Text("GUILD_NAME_INVALID") + "\nexpect shown layWorld.frmNewGuild\n");
    }
    name->SetText("Lotus");
    ASSERT_TRUE(Click("layWorld.frmNewGuild.btSpendInfo"));
    Run("expect hidden layWorld.frmNewGuild\n");
    ASSERT_FALSE(sent.empty());
    const std::string hex = sent.back().Hex();
    EXPECT_NE(hex.find("4c 6f 74 75 73 00"), std::string::npos) << hex;
    GetGuildSettings().GuildCreateNeedMoney = 500000;
}

// The main page with the sample guild drawn by the real UI render device on
// llvmpipe, read back and compared with the reviewed reference
// testdata/guild_window.ppm: the page's area, every second pixel each way;
// every channel may differ by 3. The test fonts draw no glyphs, so the
// reference holds the frame, the list and its selection, the boxes and the
// buttons (enabled and disabled). After a reviewed change it is made again with
//   QV_GUILD_WINDOW_REFERENCE=$PWD/client/gs_guild/testdata/guild_window.ppm
//   qv_client_gs_guild_tests --gtest_filter='GuildWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using GuildWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<GuildWindowTest>;

TEST_F(GuildWindowLlvmpipe, TheMainPageLooksAsTheReferenceShows) {
    SendGuild(GUILD_OFFICIAL_MANAGER);
    Main().Show();
    Main().GetList()->SelectLine(2);
    ui::QvUiWidget* page = Widget("layWorld.frmGuildIndexPage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    const ui::SUiRect r = page->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_GUILD_TESTDATA "/guild_window.ppm",
                                                        "QV_GUILD_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace

namespace {

// Households as a table: which household a move sends a member to.
TEST(GuildHouseholdMoves, ManagersSkipHouseholdsThatHaveOne) {
    CGuild guild;
    // Households 0..3; 0, 1 and 2 have managers (ids 10, 11, 12), 3 none.
    for (int32_t i = 0; i < 4; ++i) (void)guild.AddHousehold("h" + std::to_string(i));
    for (int64_t id : {10, 11, 12, 20, 21}) {
        auto m = std::make_unique<SGuildMember>();
        m->m_llUserId = id;
        m->m_strName = "m" + std::to_string(id);
        m->m_nOfficial = id < 20 ? GUILD_OFFICIAL_MANAGER : GUILD_OFFICIAL_MASS;
        (void)guild.AddMember(m, false);
    }
    for (int64_t id : {10, 11, 12}) guild.GetHousehold(int32_t(id - 10))->m_Members.push_back(id);
    guild.GetHousehold(0)->m_Members.push_back(20);
    const SGuildMember& manager = *guild.FindMemberById(10);
    const SGuildMember& plain = *guild.FindMemberById(20);
    const SGuildMember& loose = *guild.FindMemberById(21);
    struct Case {
        const SGuildMember* member;
        int32_t from;
        bool next;
        bool moves;
        int32_t to;
        const char* why;
    };
    const Case cases[] = {
        {&manager, 0, true, true, 3, "a manager goes on to the first household without one"},
        {&plain, 0, true, true, 1, "a member goes on by one"},
        {&plain, 0, false, true, -1, "back from household 0: no household"},
        {&loose, -1, false, false, 0, "no household: cannot go back"},
        {&loose, -1, true, true, 0, "no household: on to household 0"},
        {&plain, 3, true, false, 0, "past the last household: no move"},
        {&plain, 7, false, false, 0, "an index outside the guild: no move"},
    };
    for (const Case& c : cases) {
        int32_t to = -99;
        EXPECT_EQ(GuildHouseholdMoveTarget(guild, *c.member, c.from, c.next, to), c.moves) << c.why;
        if (c.moves) {
            EXPECT_EQ(to, c.to) << c.why;
        }
    }
    // With household 3 taken too, a manager on from 0 goes to 1.
    guild.GetHousehold(3)->m_Members.push_back(11);
    guild.GetHousehold(1)->m_Members.clear();
    guild.GetHousehold(1)->m_Members.push_back(12);
    int32_t to = -99;
    ASSERT_TRUE(GuildHouseholdMoveTarget(guild, manager, 0, true, to));
    EXPECT_EQ(to, 1);
}

TEST_F(GuildWindowTest, MemberWindowRanksMovesAndHouseholdRenames) {
    SendGuild(GUILD_OFFICIAL_LEADER);   // "chief" and "sage" are the two senators
    CGuildWindows& windows = *guild->GetWindows();
    // The main window's info button shows the selected member.
    Main().Show();
    SelectName("east2");   // household East, a manager
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.btGuildManger"));
    ASSERT_TRUE(windows.MemberWindow().IsShown());
    EXPECT_EQ(windows.MemberWindow().GetMemberId(), 4);
    EXPECT_EQ(Widget("layWorld.frmGMemberInfo.lbPlayerName")->GetText(), "east2");
    EXPECT_EQ(Widget("layWorld.frmGMemberInfo.lbChangeLocalGuild")->GetText(), "East");

    // A third senator is refused with the guild's reason; nothing is sent.
    sentRead = sent.size();
    ASSERT_TRUE(Click("layWorld.frmGMemberInfo.btright"));
    Run("expect chat 7 17 " + Text("GUILD_OFF_ERR2") + "\nexpect nosend\n");
    // A manager of East moved on goes to West (no manager there): index 1.
    ASSERT_TRUE(Click("layWorld.frmGMemberInfo.btLocalGuildRight"));
    ASSERT_FALSE(sent.empty());
    std::string hex = sent.back().Hex();
    EXPECT_EQ(hex.substr(hex.size() - 35), "04 00 00 00 00 00 00 00 01 00 00 00") << hex;
    // Moved back from East (index 0): no household.
    ASSERT_TRUE(Click("layWorld.frmGMemberInfo.btLocalGuildLeft"));
    hex = sent.back().Hex();
    EXPECT_EQ(hex.substr(hex.size() - 11), "ff ff ff ff") << hex;

    // The household window hides the member window and renames only a selected household.
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.btLocalGuildName"));
    EXPECT_TRUE(windows.HouseholdWindow().IsShown());
    EXPECT_FALSE(windows.MemberWindow().IsShown());
    ASSERT_EQ(windows.HouseholdWindow().GetList()->getLineCount(), 2);
    sentRead = sent.size();
    ASSERT_TRUE(Click("layWorld.frmLocalGuildManger.btRenameLocalGuild"));
    Run("expect nosend\n");
    windows.HouseholdWindow().GetList()->SelectLine(1);
    EXPECT_EQ(Widget("layWorld.frmLocalGuildManger.edbRenameLocalGuild")->GetText(), "West");
    Widget("layWorld.frmLocalGuildManger.edbRenameLocalGuild")->SetText("North");
    ASSERT_TRUE(Click("layWorld.frmLocalGuildManger.btRenameLocalGuild"));
    ASSERT_EQ(sent.size(), sentRead + 1);
    hex = sent.back().Hex();
    EXPECT_NE(hex.find("01 00 00 00 06 00 4e 6f 72 74 68 00"), std::string::npos) << hex;

    // The member leaving hides the member window that shows him.
    SelectName("east2");
    ASSERT_TRUE(Click("layWorld.frmGuildIndexPage.btGuildManger"));
    ASSERT_TRUE(windows.MemberWindow().IsShown());
    const int64_t id = 4;
    const QvArg args[] = {QvArg(&id), QvArg(uint8_t(0))};
    ASSERT_TRUE(ServerEvent("guild", "daz_guild_user_left", 2, args));
    EXPECT_FALSE(windows.MemberWindow().IsShown());
}

}  // namespace

namespace {

TEST_F(GuildWindowTest, TheGuildRankingFillsTheRankListOnlyWhileItShows) {
    auto rows = [] {
        auto packet = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet->BeginWrite();
        packet->WriteValue(int16_t(2));
        for (const char* name : {"Lotus", "Crane"}) {
            SGuildRankEntry row;
            row.m_strName = name;
            row.m_cLevel = 3;
            row.m_nPoints = 700;
            row.m_strLeader = "chief";
            EXPECT_TRUE(row.Serialize(packet.get()));
        }
        return packet;
    };
    auto* list = dynamic_cast<ui::QvUiListBox*>(Widget("layWorld.frmRank.frmRanklist.ltRank"));
    ASSERT_NE(list, nullptr);
    auto hidden = rows();
    const QvArg first(hidden.get());
    ASSERT_TRUE(ServerEvent("guild", "daz_guild_rank_data", 1, &first));
    EXPECT_EQ(list->getLineCount(), 0) << "the rank window is hidden";
    EXPECT_EQ(guild->GetRankList().size(), 2u);

    Widget("layWorld.frmRank")->Show();
    auto shown = rows();
    const QvArg second(shown.get());
    ASSERT_TRUE(ServerEvent("guild", "daz_guild_rank_data", 1, &second));
    ASSERT_EQ(list->getLineCount(), 2);
    EXPECT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->GetCellText(1, 0), "2");
    EXPECT_EQ(list->GetCellText(1, 1), "Crane");
    EXPECT_EQ(list->GetCellText(1, 3), "700");
    EXPECT_EQ(list->GetCellText(1, 4), "chief");
}

}  // namespace
