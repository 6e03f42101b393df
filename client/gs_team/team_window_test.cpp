// The team window on the sample interface: member frames filled from the
// team in slot order (the player never in a slot), the captain marks, the
// offline portrait, the bars, the effect icons, the clicks and the loot
// panels.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_team_clt.h"

#include "client_globals.h"
#include "game_user.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "qv_decl_client_events.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_progress_bar.h"
#include "qvui_widget.h"
#include "res_loader.h"

#include "llvmpipe_device.h"
#include "qvg_device_d3d8.h"
#include "pixel_reference.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemTeamClt::s_classType};

// Effect rows 1..30: 5 and 6 hidden from the list.
constexpr int32_t EFFECTS = 30;

// What "TargetCreature" and "PopPopmenu" carried.
class CClickListener : public qv_base::QvObject {
public:
    void OnTarget(int32_t id) { targets.push_back(id); }
    void OnPop(void* object) {
        const auto* o = static_cast<SPopmenuObject*>(object);
        pops.push_back(o->strName + ":" + std::to_string(o->nId) + ":" + std::to_string(o->nType) + ":" +
                       std::to_string(int(o->bOnline)));
    }
    std::vector<int32_t> targets;
    std::vector<std::string> pops;
};

struct TeamWindowTest : gs_harness::GsHarnessTest {
    // After the sample desktop started, before the team finds its window.
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        CGsSkill* skills = GetSkillSystem();
        ASSERT_NE(skills, nullptr);
        skills->ClearClasses();
        for (int32_t id = 1; id <= EFFECTS; ++id) {
            auto row = std::make_unique<CEffectClass>();
            row->ID = uint16_t(id);
            row->Icon = "ic_1.bmp";
            row->m_bHide = id == 5 || id == 6;
            ASSERT_NE(skills->AddEffectClass(std::move(row)), nullptr);
        }
        ASSERT_TRUE(Start("team = CGameSystemTeamClt"));
        ASSERT_TRUE(ShowWorldLayer());
        // The player's frame shows once the player is in a scene.
        ASSERT_NE(Widget("layWorld.frmMainChar"), nullptr);
        Widget("layWorld.frmMainChar")->Show();
        // Portraits by model (after the user entered: the user's own model
        // comes from the harness's tables).
        std::filesystem::create_directories("res/table");
        std::ofstream("res/table/model.csv") << "ID,headIcon\r\n3,icon/head_3.tga\r\n";
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables("res/", "res/", "res/", options);
        ASSERT_NE(GetModelRes(3), nullptr);
        team = dynamic_cast<CGameSystemTeamClt*>(System("team"));
        ASSERT_NE(team, nullptr);
        user->SetName("me");
        user->SetDbId(100);
        broadcast.SendEvent(&g_evSetUser, static_cast<CGameCreature*>(user));
        using L = CClickListener;
        m_vecListeners = {broadcast.AddListener(&g_evTargetCreature, &clicks, &L::OnTarget),
                          broadcast.AddListener(&g_evPopPopmenu, &clicks, &L::OnPop)};
    }
    void TearDown() override {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast.RemoveListener(listener);
        if (CGsSkill* skills = GetSkillSystem()) skills->ClearClasses();
        GsHarnessTest::TearDown();
        ReleaseAllResTables();
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "team window")) ADD_FAILURE() << failure;
    }
    // A team of these ids in order (all online), each named "p<id>" with
    // object id id, model 3, level id, HP 1000 at 128/255 and MP 500 full.
    void MakeTeam(std::initializer_list<int64_t> ids) {
        std::string script;
        for (int64_t id : ids) script += "sysevent team s2c_add_team_member " + std::to_string(id) + "\n";
        Run(script);
        CTeam& t = team->GetManager().GetTeam();
        for (int32_t i = 0; i < t.GetMemberCount(); ++i) {
            CKyvoTeamData* r = t.GetRecord(i);
            r->m_strName = r->m_nDbId == 100 ? "me" : "p" + std::to_string(r->m_nDbId);
            r->m_nObjectId = int32_t(r->m_nDbId == 100 ? user->GetId() : r->m_nDbId);
            r->m_wModelId = 3;
            r->m_wLevel = uint16_t(r->m_nDbId);
            r->m_nMaxHp = 1000;
            r->m_byHpRatio = 128;
            r->m_nMaxMp = 500;
            r->m_byMpRatio = 255;
        }
        team->GetManager().RefreshWindow();
    }
    static std::string Member(int32_t slot, const char* part = "") {
        return "layWorld.frmTeam.frmMember" + std::to_string(slot) + part;
    }
    bool Shown(const std::string& path) {
        ui::QvUiWidget* widget = Widget(path.c_str());
        return widget != nullptr && widget->IsVisible();
    }
    std::string Text(const std::string& path) {
        ui::QvUiWidget* widget = Widget(path.c_str());
        return widget != nullptr ? widget->GetText() : "<missing>";
    }
    // The effect icons a slot shows.
    int32_t ShownIcons(int32_t slot) {
        int32_t shown = 0;
        for (int32_t i = 1; i <= CKyvoTeamClient::EFFECT_ICONS; ++i)
            shown += Shown(Member(slot, ".lbByfuTitle.lbByfu") + std::to_string(i)) ? 1 : 0;
        return shown;
    }

    CGameSystemTeamClt* team = nullptr;
    CClickListener clicks;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};

TEST_F(TeamWindowTest, OthersTakeTheSlotsInTeamOrderAndTheMarksFollowTheCaptain) {
    MakeTeam({7, 100, 8});
    CKyvoTeamClient& manager = team->GetManager();
    EXPECT_EQ(manager.GetSlotUserId(0), 7);
    EXPECT_EQ(manager.GetSlotUserId(1), 8);
    EXPECT_EQ(manager.GetSlotUserId(2), 0);
    EXPECT_TRUE(Shown(Member(0)));
    EXPECT_TRUE(Shown(Member(1)));
    EXPECT_FALSE(Shown(Member(2)));
    EXPECT_FALSE(Shown(Member(3)));
    EXPECT_EQ(Text(Member(0, ".lbName")), "p7");
    EXPECT_EQ(Text(Member(1, ".lbLev")), "8");
    // 7 leads: its mark, not the player's.
    EXPECT_TRUE(Shown(Member(0, ".lbLeader")));
    EXPECT_FALSE(Shown(Member(1, ".lbLeader")));
    EXPECT_FALSE(Shown("layWorld.frmMainChar.lbLeader"));

    // 7 goes offline: the captaincy passes to the player (the portrait turns
    // grey, which the picture test sees).
    Run("sysevent team s2c_offline_member 7\n");
    EXPECT_EQ(manager.GetSlotUserId(0), 7) << "an offline member keeps its slot";
    EXPECT_FALSE(Shown(Member(0, ".lbLeader")));
    EXPECT_TRUE(Shown("layWorld.frmMainChar.lbLeader"));

    // 7 leaves: 8 moves up to slot 0 and slot 1 empties.
    Run("sysevent team s2c_del_team_member 7\n");
    EXPECT_EQ(manager.GetSlotUserId(0), 8);
    EXPECT_FALSE(Shown(Member(1)));
    // The frame around the members is as tall as the one shown (it would
    // take the clicks under it otherwise).
    EXPECT_EQ(Widget("layWorld.frmTeam")->GetRect().bottom, Widget(Member(0).c_str())->GetRect().bottom);
    Run("sysevent team s2c_team_clear_all\n");
    EXPECT_FALSE(Shown("layWorld.frmTeam"));
    EXPECT_FALSE(Shown(Member(0)));
    EXPECT_FALSE(Shown("layWorld.frmMainChar.lbLeader"));
}

TEST_F(TeamWindowTest, BarsShowTheirValuesAndAnEmptyMaximumShowsAnEmptyBar) {
    MakeTeam({100, 7, 8});
    auto* hp = dynamic_cast<ui::QvUiProgressBar*>(Widget(Member(0, ".pbHP").c_str()));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->GetText(), "501 / 1000");
    EXPECT_NEAR(hp->GetValue(), 0.501, 1e-9);
    EXPECT_EQ(Text(Member(0, ".pbMP")), "500 / 500");
    EXPECT_TRUE(Shown(Member(0, ".pbMP")));
    EXPECT_FALSE(Shown(Member(0, ".prgFm")));

    // Bar kind 2 (a mana-like resource) shows the second bar; a maximum of 0 is empty.
    CTeam& t = team->GetManager().GetTeam();
    t.GetRecord(2)->m_byBarKind = 2;
    t.GetRecord(2)->m_nMaxHp = 0;
    team->GetManager().RefreshWindow();
    EXPECT_FALSE(Shown(Member(1, ".pbMP")));
    EXPECT_TRUE(Shown(Member(1, ".prgFm")));
    EXPECT_EQ(Text(Member(1, ".prgFm")), "500 / 500");
    auto* empty = dynamic_cast<ui::QvUiProgressBar*>(Widget(Member(1, ".pbHP").c_str()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetText(), "0 / 0");
    EXPECT_EQ(empty->GetValue(), 0.0);
}

TEST_F(TeamWindowTest, TheFirstSixteenVisibleEffectsTakeIcons) {
    MakeTeam({100, 7});
    CKyvoTeamData* record = team->GetManager().GetTeam().GetRecord(1);
    struct Case {
        std::vector<uint32_t> effects;
        int32_t shown;
    };
    std::vector<uint32_t> twenty, hiddenAndUnknown{5, 6, 999, 1};
    for (uint32_t id = 1; id <= 22; ++id) twenty.push_back(id);   // 5 and 6 hidden: 20 visible
    const Case cases[] = {{{}, 0}, {{1, 2, 3}, 3}, {twenty, 16}, {hiddenAndUnknown, 1}};
    for (const Case& c : cases) {
        record->m_vecEffects = c.effects;
        team->GetManager().RefreshWindow();
        EXPECT_EQ(ShownIcons(0), c.shown) << c.effects.size() << " effects";
    }
}

TEST_F(TeamWindowTest, ClicksTargetOnlineMembersAndOpenTheirMenu) {
    MakeTeam({100, 7, 8});
    ASSERT_TRUE(Click(Member(0, ".btHead").c_str()));
    EXPECT_EQ(clicks.targets, std::vector<int32_t>{7});
    // The right click opens the member's menu, online or not.
    team->GetManager().OnRClick_Member(Widget(Member(1).c_str()), nullptr);
    Run("sysevent team s2c_offline_member 8\n");
    team->GetManager().OnRClick_Member(Widget(Member(1, ".btHead").c_str()), nullptr);
    EXPECT_EQ(clicks.pops, (std::vector<std::string>{"p8:8:1:1", "p8:8:1:0"}));
    // A click on the offline member does nothing; neither does one from elsewhere.
    ASSERT_TRUE(Click(Member(1).c_str()));
    team->GetManager().OnLClick_Member(Widget("layWorld.frmMainChar"), nullptr);
    EXPECT_EQ(clicks.targets, std::vector<int32_t>{7});
}

TEST_F(TeamWindowTest, APickOptionAsksTheServerAndClosesThePanel) {
    MakeTeam({100, 7});
    Run("sysevent team s2c_team_set_attrib 1 3\n");
    CKyvoTeamClient& manager = team->GetManager();
    manager.ShowPickModePanel();
    ASSERT_TRUE(Shown("layWorld.frmPickMode"));
    auto* random = dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmPickMode.ckbRandomMode"));
    auto* captain = dynamic_cast<ui::QvUiCheckButton*>(Widget("layWorld.frmPickMode.ckbCaptainMode"));
    ASSERT_TRUE(random != nullptr && captain != nullptr);
    EXPECT_TRUE(captain->IsChecked()) << "the team's setting";
    EXPECT_FALSE(random->IsChecked());

    const size_t sends = sent.size();
    manager.OnLDown_PickOption(random, nullptr);
    ASSERT_EQ(sent.size(), sends + 1);
    // "c2s_team_set_attrib" with key 1 and value 2.
    const std::string hex = sent.back().Hex();
    EXPECT_EQ(hex.substr(hex.size() - 23), "01 00 00 00 02 00 00 00") << hex;
    EXPECT_FALSE(Shown("layWorld.frmPickMode"));
    EXPECT_TRUE(captain->IsChecked()) << "the boxes wait for the server's answer";

    manager.ShowPickLevelPanel();
    EXPECT_TRUE(Shown("layWorld.frmPickLevel"));
    manager.OnLDown_PickOption(Widget("layWorld.frmPickLevel.ckbGoldLevel"), nullptr);
    EXPECT_EQ(sent.back().Hex().substr(sent.back().Hex().size() - 23), "02 00 00 00 03 00 00 00");
    EXPECT_FALSE(Shown("layWorld.frmPickLevel"));
}

TEST_F(TeamWindowTest, FourOthersFillEverySlotAndShutdownLetsTheWidgetsGo) {
    // A full team: the four others fill the slots.
    MakeTeam({100, 2, 3, 4, 5});
    CKyvoTeamClient& manager = team->GetManager();
    for (int32_t k = 0; k < CKyvoTeamClient::WINDOW_SLOTS; ++k) EXPECT_EQ(manager.GetSlotUserId(k), k + 2);
    team->Shutdown();
    manager.RefreshWindow();   // no widget is touched any more
    EXPECT_EQ(manager.GetSlotUserId(0), 2);
}

// The window with three others (the captain, an offline member, one with
// three effects) drawn by the real UI render device on llvmpipe, read back
// and compared with the reviewed reference testdata/team_window.ppm: the
// member frames' area, every second pixel each way; every channel may differ
// by 3. The test fonts draw no glyphs, so the reference holds the frames,
// portraits, marks, bars and icons. After a reviewed change of the layout or
// the pictures it is made again with
//   QV_TEAM_WINDOW_REFERENCE=$PWD/client/gs_team/testdata/team_window.ppm
//   qv_client_gs_team_tests --gtest_filter='TeamWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder).
using TeamWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<TeamWindowTest>;

TEST_F(TeamWindowLlvmpipe, TheMemberFramesLookAsTheReferenceShows) {
    MakeTeam({7, 100, 8, 9});
    CTeam& t = team->GetManager().GetTeam();
    t.GetRecord(3)->m_vecEffects = {1, 5, 2, 3};   // 5 is hidden: three icons
    t.GetRecord(3)->m_byHpRatio = 51;
    Run("sysevent team s2c_offline_member 8\n");
    EXPECT_EQ(team->GetManager().GetSlotUserId(1), 8);
    ui::QvUiWidget* frames = Widget("layWorld.frmTeam");
    ASSERT_NE(frames, nullptr);
    ASSERT_TRUE(frames->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // The offline portrait is grey (its three channels alike), the online
    // captain's is not.
    const auto at = [&](const char* path, int32_t dx, int32_t dy) {
        const ui::SUiRect r = Widget(path)->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    const uint32_t offline = at("layWorld.frmTeam.frmMember1.btHead", 16, 24);
    EXPECT_EQ(offline >> 16, offline & 0xff) << std::hex << offline;
    EXPECT_EQ((offline >> 8) & 0xff, offline & 0xff) << std::hex << offline;
    EXPECT_GT(offline & 0xff, 0x60u) << std::hex << offline;

    const ui::SUiRect r = frames->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_TEAM_TESTDATA "/team_window.ppm",
                                                        "QV_TEAM_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
