// The rank client in the client-system harness: its requests on the wire,
// the equipment groups' page cache, the answers it reads and the rank window
// on the sample interface (tabs, paging, the search, error boxes and the
// equipment registration dialog).
#include "gs_harness.h"
#include "gs_rank_clt.h"
#include "gs_rank_clt_ui.h"

#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rank_client_test {

using qv_base::QvMemPacket;

std::vector<std::string>* s_pAnnounced = nullptr;
void Record(const std::string& text, uint32_t flags, uint32_t channel) {
    s_pAnnounced->push_back(text + " " + std::to_string(flags) + "/" + std::to_string(channel));
}

// A text as the window looks it up (the sample interface brings the sample
// texts; without them the keys show).
std::string T(const char* key) { return GetMessageText(key); }

CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }

// The bytes of message 1017 for an event of the rank system (system id 1).
std::string Sent(const qv_base::QvEventDef& event, const std::string& argumentsHex) {
    const uint16_t id = event.GetRemoteID();
    return gs_harness::ToHex(std::vector<uint8_t>{0xf9, 0x03, 0x01, uint8_t(id), uint8_t(id >> 8)}.data(), 5) +
           (argumentsHex.empty() ? "" : " " + argumentsHex);
}

// A packet to read, written by fill.
template <class F>
QvMemPacket Answer(F fill) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    fill(out);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
    return in;
}

// A group of empty pages with these numbers and the asked page.
QvMemPacket GroupOf(const std::vector<int32_t>& pages, int32_t asked) {
    return Answer([&](QvMemPacket& out) {
        int32_t count = int32_t(pages.size());
        out.Serialize(count);
        for (int32_t page : pages) {
            int32_t id = page, lines = 0;
            out.Serialize(id);
            out.Serialize(lines);
        }
        out.Serialize(asked);
    });
}

struct LevLine {
    std::string name;
    int32_t level;
    int32_t party;
};

QvMemPacket LevPageOf(int32_t page, const std::vector<LevLine>& lines, int32_t count = -1) {
    return Answer([&](QvMemPacket& out) {
        int32_t id = page, n = count < 0 ? int32_t(lines.size()) : count;
        out.Serialize(id);
        out.Serialize(n);
        for (const LevLine& line : lines) {
            EXPECT_TRUE(out.WriteString(line.name.c_str()));
            int32_t level = line.level, party = line.party;
            out.Serialize(level);
            out.Serialize(party);
        }
    });
}

struct RankClientTest : gs_harness::GsHarnessTest {
    std::vector<std::string> announced;
    CGSRankClt* rank = nullptr;

    virtual bool WithDesktop() const { return false; }
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            // In the world, as the interface shows it there: the other layers hidden.
            for (const char* layer : {"layLogin", "laySelectChar", "layCreateChar"})
                if (ui::QvUiWidget* widget = Widget(layer)) widget->Hide();
            ASSERT_NE(Widget("layWorld"), nullptr);
            Widget("layWorld")->Show();
        } else {
            m_pDir = std::make_unique<qv_test::ScratchDir>("rank_client");
            m_cwd.emplace(m_pDir->Path());
        }
        // The rankings' lengths, short enough to reach their ends.
        std::filesystem::create_directories(m_pDir->Path() / "config");
        std::ofstream(m_pDir->Path() / "config" / "rank.ini")
            << "[rank]\nmaxlevrank = 50\nmaxgodlevrank = 40\nmaxmaintrumprank = 100\nmaxdefendequiprank = 30\n";
        // The texts show their keys; the point line has its format.
        std::ofstream(m_pDir->Path() / "message.csv") << "STRID,LAN\r\nmsg_rank8,point %d\r\n";
        ASSERT_TRUE(AddLanguageTable((m_pDir->Path() / "message.csv").string().c_str(), nullptr));
        ResShowMissingKeys() = true;
        s_pAnnounced = &announced;
        CGSRankClt::SetAnnounce(&Record);
        CGSRankCltUI::ResetFirstShowing();
        CGSRankCltUI::ResetGuildQueryTime();
        ASSERT_TRUE(Start("rank = CGSRankClt"));
        rank = GetRankClient(&world);
        ASSERT_NE(rank, nullptr);
        ASSERT_EQ(rank->GetIndex(), 1);
        s_pUser = user;
        user->SetName("Hero");
        CGSRankCltUI::SetUserLookup(&TestUser);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
        ResShowMissingKeys() = false;
        CGSRankClt::SetAnnounce(nullptr);
        CGSRankCltUI::SetUserLookup(nullptr);
        CGSRankCltUI::SetSlotItemLookup(nullptr);
        s_pUser = nullptr;
    }
    void ExpectSent(const std::string& hex) {
        std::string error;
        // Through the harness's own check so a failure names both sides.
        EXPECT_TRUE(RunLine("expect send " + hex, error)) << error;
    }
    void ExpectNothingSent() {
        std::string error;
        EXPECT_TRUE(RunLine("expect nosend", error)) << error;
    }
};

// QvEventBroadcast listeners need a QvObject; the fixture is not one, so a
// small object counts the refreshes.
struct RefreshCounter : qv_base::QvObject {
    void OnRefresh() { ++count; }
    int count = 0;
};

TEST_F(RankClientTest, RequestsGoOutAsTheirEventsAndANegativeIndexSendsNothing) {
    EXPECT_FALSE(rank->RequestLevRankPage(-1));
    EXPECT_FALSE(rank->RequestGodLevRankPage(-1));
    EXPECT_FALSE(rank->RequestLevRankByName(nullptr));
    ExpectNothingSent();

    EXPECT_TRUE(rank->RequestLevRankPage(22));
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, "16 00 00 00"));
    EXPECT_TRUE(rank->RequestGodLevRankPage(0));
    ExpectSent(Sent(g_evvuv_get_god_lev_rank_page_by_rank, "00 00 00 00"));
    EXPECT_TRUE(rank->RequestLevRankByName("Ann"));
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_name, "04 00 41 6e 6e 00"));
    EXPECT_TRUE(rank->RegisterEquipment(0x1234, true, false));
    ExpectSent(Sent(g_evvuv_register_equipment, "34 12 00 00 01 00"));
    ExpectNothingSent();
}

TEST_F(RankClientTest, EquipmentPagesTheGroupHoldsAreShownWithoutTraffic) {
    RefreshCounter counter;
    (void)broadcast.AddListener(&g_evRefreshRankResult, &counter, &RefreshCounter::OnRefresh);

    // Before any answer: index 0 is "held" by the empty group; the empty page stays on show.
    EXPECT_TRUE(rank->RequestMainTrumpRank(0, false));
    ExpectNothingSent();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(rank->GetEquipPage(0).nPageId, -1);
    EXPECT_EQ(rank->GetEquipPage(0).nLineCount, 0);
    // Forced, the request goes out.
    EXPECT_TRUE(rank->RequestMainTrumpRank(0, true));
    ExpectSent(Sent(g_evvuv_get_main_trump_rank, "00 00 00 00"));
    // Outside the ranking's length (100) or negative: nothing.
    EXPECT_FALSE(rank->RequestMainTrumpRank(100, true));
    EXPECT_FALSE(rank->RequestMainTrumpRank(-1, false));
    EXPECT_FALSE(rank->RequestDefendEquipRank(30, true));
    ExpectNothingSent();

    // The server sends pages 1 to 3, the asked one 2: page 2 is on show.
    QvMemPacket group = GroupOf({1, 2, 3}, 2);
    rank->OnMainTrumpRankGroupRet(&group);
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(rank->GetShownEquipPage(0), 1);
    EXPECT_EQ(rank->GetEquipPage(0).nPageId, 2);
    EXPECT_TRUE(announced.empty());

    struct Case {
        int32_t index;
        bool force;
        bool sends;
        int32_t shownPage;   // the page on show after the request
    };
    const Case cases[] = {
        {22, false, false, 1},  // page 1: held
        {3 * 22 + 21, false, false, 3},  // page 3's last line: held
        {4 * 22, false, true, 3},  // page 4: past the last held page
        {21, false, true, 3},  // page 0: before the first held page
        {2 * 22, true, true, 3},  // held, but forced
        {2 * 22 + 5, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_TRUE(rank->RequestMainTrumpRank(c.index, c.force));
        if (c.sends) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&c.index);
            ExpectSent(Sent(g_evvuv_get_main_trump_rank, gs_harness::ToHex(b, 4)));
        } else {
            ExpectNothingSent();
        }
        EXPECT_EQ(rank->GetEquipPage(0).nPageId, c.shownPage);
    }
    // The defend group has its own pages.
    EXPECT_EQ(rank->GetEquipPage(1).nPageId, -1);
}

TEST_F(RankClientTest, AGroupWithoutTheAskedPageSaysSoAndShowsItsFirstPage) {
    QvMemPacket group = GroupOf({0, 1}, -1);
    rank->OnDefendEquipRankGroupRet(&group);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], "msg_rank14 18/7");
    EXPECT_EQ(rank->GetShownEquipPage(1), 0);
    EXPECT_EQ(rank->GetEquipPage(1).nPageId, 0);
    // The main-trump group is untouched.
    EXPECT_EQ(rank->GetEquipGroup(0).nPageCount, 0);
}

TEST_F(RankClientTest, ALevelPageIsReadWithItsCountClampedAndACutPageKeepsItsReadLines) {
    RefreshCounter counter;
    (void)broadcast.AddListener(&g_evRefreshRankResult, &counter, &RefreshCounter::OnRefresh);
    std::vector<LevLine> lines;
    for (int i = 0; i < 22; ++i) lines.push_back({"P" + std::to_string(i), 90 - i, i % 5});
    // A count of 1000 is read as 22.
    QvMemPacket full = LevPageOf(3, lines, 1000);
    rank->OnLevRankPageRet(&full);
    EXPECT_EQ(rank->GetLevPage().nPageId, 3);
    EXPECT_EQ(rank->GetLevPage().nLineCount, 22);
    EXPECT_STREQ(CGSRankClt::LevLine(rank->GetLevPage(), 21)->szName, "P21");
    EXPECT_EQ(CGSRankClt::LevLine(rank->GetLevPage(), 22), nullptr);
    EXPECT_EQ(CGSRankClt::LevLine(rank->GetLevPage(), -1), nullptr);

    // Says 3 lines; the third does not read: the two before it stay and the
    // refresh is still raised.
    QvMemPacket cut = Answer([](QvMemPacket& out) {
        int32_t id = 0, count = 3;
        out.Serialize(id);
        out.Serialize(count);
        for (const char* name : {"Ann", "Bob"}) {
            EXPECT_TRUE(out.WriteString(name));
            int32_t level = 50, party = 1;
            out.Serialize(level);
            out.Serialize(party);
        }
        const uint8_t junk[12] = {0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};   // a name longer than the packet
        out.WriteData(junk, sizeof junk);
    });
    rank->OnGodLevRankPageRet(&cut);
    EXPECT_EQ(rank->GetGodLevPage().nLineCount, 2);
    ASSERT_NE(CGSRankClt::LevLine(rank->GetGodLevPage(), 1), nullptr);
    EXPECT_STREQ(CGSRankClt::LevLine(rank->GetGodLevPage(), 1)->szName, "Bob");
    EXPECT_EQ(counter.count, 2);
    // A count the bytes cannot hold is refused whole.
    QvMemPacket lying = LevPageOf(0, {{"Cid", 30, 0}}, 20);
    rank->OnGodLevRankPageRet(&lying);
    EXPECT_EQ(rank->GetGodLevPage().nLineCount, 0);
    EXPECT_EQ(counter.count, 3);
    // The level page is its own.
    EXPECT_EQ(rank->GetLevPage().nLineCount, 22);
}

// The window on the sample interface.
struct RankWindowTest : RankClientTest {
    bool WithDesktop() const override { return true; }
    CGSRankCltUI* Ui() { return rank->GetUi(); }
    ui::QvUiListBox* List() { return dynamic_cast<ui::QvUiListBox*>(Widget("layWorld.frmRank.frmRanklist.ltRank")); }
    ui::QvUiEditBox* Edit(const char* path) { return dynamic_cast<ui::QvUiEditBox*>(Widget(path)); }
    std::vector<std::string> Row(int32_t line) {
        std::vector<std::string> cells;
        for (int32_t c = 0; c < List()->GetColumnCount(); ++c) cells.push_back(List()->GetCellText(line, c));
        return cells;
    }
    void Toggle(int32_t argument) { broadcast.SendEvent(&g_evToggleRank, argument); }
};

TEST_F(RankWindowTest, OpeningAsksForTheFirstPageAndItsAnswerDrawsTheLevelTab) {
    ASSERT_NE(Ui(), nullptr);
    EXPECT_FALSE(Ui()->IsShown());
    Toggle(2);   // ignored
    EXPECT_FALSE(Ui()->IsShown());
    ASSERT_TRUE(Click("layWorld.frmMiniMap.btTop100"));
    ASSERT_TRUE(Ui()->IsShown());
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, "00 00 00 00"));
    ExpectNothingSent();
    ASSERT_EQ(List()->GetColumnCount(), 4);
    EXPECT_EQ(List()->GetColumn(0)->title, T("msg_rank1"));
    EXPECT_EQ(List()->getLineCount(), 0);
    EXPECT_EQ(Edit("layWorld.frmRank.edtName")->GetText(), "Hero");
    EXPECT_TRUE(dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmRank.btnLev"))->IsChecked());

    // The page arrives: 22 lines from rank 1; the searched rank 0 is selected.
    std::vector<LevLine> lines;
    for (int i = 0; i < 22; ++i) lines.push_back({i == 4 ? "Hero" : "P" + std::to_string(i), 90 - i, i % 5});
    QvMemPacket page = LevPageOf(0, lines);
    rank->OnLevRankPageRet(&page);
    ASSERT_EQ(List()->getLineCount(), 22);
    EXPECT_EQ(Row(0)[0], "1");
    EXPECT_EQ(Row(0)[1], "P0");
    EXPECT_EQ(Row(0)[2], "90");
    EXPECT_EQ(List()->GetSelection(), std::vector<int32_t>{0});

    // Next page asks for rank index 22; previous page from page 0 asks nothing.
    ASSERT_TRUE(Click("layWorld.frmRank.btNextPage"));
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, "16 00 00 00"));
    ASSERT_TRUE(Click("layWorld.frmRank.btPrePage"));
    ExpectNothingSent();

    // Page 2 (ranks 45..66) stops at the ranking's length of 50.
    QvMemPacket last = LevPageOf(2, lines);
    rank->OnLevRankPageRet(&last);
    EXPECT_EQ(List()->getLineCount(), 6);
    EXPECT_EQ(Row(5)[0], "50");

    // The rank box: "0" and "-3" search rank 1, "7" rank 7, junk rank 1.
    for (const auto& [typed, wanted] : std::vector<std::pair<std::string, std::string>>{
             {"0", "00 00 00 00"}, {"-3", "00 00 00 00"}, {"7", "06 00 00 00"}, {"x9", "00 00 00 00"}}) {
        SCOPED_TRACE(typed);
        Edit("layWorld.frmRank.edtRank")->SetText(typed.c_str());
        ASSERT_TRUE(Click("layWorld.frmRank.btFind"));
        ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, wanted));
    }
    // Find myself searches by the player's name.
    ASSERT_TRUE(Click("layWorld.frmRank.btFindSelf"));
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_name, "05 00 48 65 72 6f 00"));
    QvMemPacket mine = LevPageOf(0, lines);
    rank->OnLevRankPageRet(&mine);
    EXPECT_EQ(List()->GetSelection(), std::vector<int32_t>{4});

    Toggle(1);
    EXPECT_FALSE(Ui()->IsShown());
}

TEST_F(RankWindowTest, TabsShowTheirColumnsAndTheGuildQueryWaitsHalfAMinute) {
    Toggle(4);
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, "00 00 00 00"));
    ASSERT_TRUE(Click("layWorld.frmRank.btMainTrump"));
    ExpectSent(Sent(g_evvuv_get_main_trump_rank, "00 00 00 00"));
    EXPECT_EQ(List()->GetColumnCount(), 5);
    EXPECT_FALSE(Widget("layWorld.frmRank.edtRank")->IsVisible());
    EXPECT_TRUE(dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmRank.btMainTrump"))->IsChecked());
    EXPECT_FALSE(dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmRank.btnLev"))->IsChecked());
    // A second visit draws from what is held.
    ASSERT_TRUE(Click("layWorld.frmRank.btnLev"));
    ASSERT_TRUE(Click("layWorld.frmRank.btMainTrump"));
    ExpectNothingSent();
    // The god tab's first visit, then its columns.
    ASSERT_TRUE(Click("layWorld.frmRank.btngod"));
    ExpectSent(Sent(g_evvuv_get_god_lev_rank_page_by_rank, "00 00 00 00"));
    EXPECT_EQ(List()->GetColumn(2)->title, T("msg_rank15"));
    // The guild tab: no columns of its own; the harness's world has no guild
    // client, so its query has nowhere to go, and nothing is sent.
    ASSERT_TRUE(Click("layWorld.frmRank.btnGuild"));
    EXPECT_EQ(List()->GetColumnCount(), 0);
    EXPECT_EQ(Ui()->GetCurTab(), CGSRankCltUI::TAB_GUILD);
    ExpectNothingSent();
}

TEST_F(RankWindowTest, ErrorCodesShowTheirBoxesAndCodeFiveAsksForTheFirstPage) {
    struct Case {
        int32_t code;
        std::string box;   // empty: no box
    };
    const Case cases[] = {{1, T("msg_rank_err1")},        {4, T("msg_rank_err4")},
                          {5, T("msg_rank_err5")},        {6, T("msg_rank_err6") + "50"},
                          {7, T("msg_rank_err8") + "40"}, {8, ""},
                          {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes.clear();
        rank->OnRankErrorCode(c.code);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_FALSE(boxes[0].cancel);
        }
    }
    ExpectSent(Sent(g_evvuv_get_lev_rank_page_by_rank, "00 00 00 00"));
    ExpectNothingSent();
}

TEST_F(RankWindowTest, RegistrationTakesASlotsItemAndHidingThePointSendsNothing) {
    rank->OnRegisterEquipment();
    EXPECT_TRUE(Widget("layWorld.frmItemPoint")->IsVisible());
    // Nothing placed: OK registers nothing and closes the dialog.
    ASSERT_TRUE(Click("layWorld.frmItemPoint.btOK"));
    EXPECT_FALSE(Widget("layWorld.frmItemPoint")->IsVisible());
    ExpectNothingSent();
    EXPECT_EQ(Ui()->GetItemPointId(), 0u);
    // A drag from a widget that is not a bag slot places nothing.
    rank->OnRegisterEquipment();
    ui::QvUiWidget* slot = Widget("layWorld.frmItemPoint.btItemPoint");
    ui::SUiEventArgs drag(0);
    drag.SetPointer(0, Widget("layWorld.frmRank"));
    slot->EventDragIn.Fire(slot, &drag);
    EXPECT_EQ(Ui()->GetItemPointId(), 0u);
    ASSERT_TRUE(Click("layWorld.frmItemPoint.btCancel"));
    EXPECT_FALSE(Widget("layWorld.frmItemPoint")->IsVisible());
}

}  // namespace rank_client_test
