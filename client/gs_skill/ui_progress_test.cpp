#include "ui_progress.h"

#include "gs_release_ctrl_clt.h"
#include "gs_release_expr.h"
#include "gs_skill_clt_test_util.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "object_action.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_progress_bar.h"
#include "qvui_recording_device.h"
#include "qvui_widgetcontainer.h"
#include "qv_unicode.h"

#include <gtest/gtest.h>

#include <cmath>

using qv_base::QvMemPacket;
using namespace skill_clt_test;

namespace {

constexpr int32_t CAST = 401;    // pre-act 500 ms, loading 1000 ms
constexpr int32_t BOLT = 402;    // launch only
constexpr int32_t AIM = 403;     // pre-act 500 ms, then the launch
constexpr uint32_t PRE_MS = 500;
constexpr uint32_t LOAD_MS = 1000;

// One "vuv_use_a_skill" as the server reads it.
struct SUse {
    int32_t skill = 0;
    int32_t targetKind = -1;
    uint32_t targetId = 0;
    int32_t sequence = -1;
    int32_t pkArea = -1;
};

class CUseReader : public qv_base::QvObject {
public:
    void OnUse(int32_t skill, QvMemPacket* target, int8_t sequence, int8_t pkArea) {
        SUse use;
        use.skill = skill;
        uint8_t kind = 0;
        uint32_t id = 0;
        if (target != nullptr && target->ReadValue(kind)) {
            use.targetKind = kind;
            if (kind != 2 && kind != 0 && target->ReadValue(id)) use.targetId = id;
        }
        use.sequence = uint8_t(sequence);
        use.pkArea = pkArea;
        uses.push_back(use);
    }
    std::vector<SUse> uses;
};

struct ReleaseTest : SkillCltTest {
    void SetUp() override {
        SkillCltTest::SetUp();
        CSkillClass* cast = AddRow(CAST, 2, 1, 0);
        cast->m_ReleaseParam.m_bHasPreAct = cast->m_ReleaseParam.m_bHasLoading = true;
        cast->m_ReleaseParam.PreTime = ReleaseCompile(std::to_string(PRE_MS));
        cast->m_ReleaseParam.LoadingTime = ReleaseCompile(std::to_string(LOAD_MS));
        bolt = AddRow(BOLT, 2, 1, 0);
        for (int32_t id : {CAST, BOLT}) ASSERT_TRUE(user->GetSkills()->AddSkillById(id, false));
        broadcast.AddListener(&g_evvuv_use_a_skill, &reader, &CUseReader::OnUse);
        bar = system.GetProgress();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(CUiProgress::GetCastingBar(), bar);
        system.OnTimer(CGsSkillClt::TIMER_PK_AREA);   // the user stands in a kind-3 area
    }
    // The requests sent so far, read back through the event set.
    const std::vector<SUse>& Uses() {
        // The server's side of the set reads what the client wrote.
        qv_base::QvEventSet* set = sender.GetEventSet();
        const uint8_t side = set->GetSide();
        set->SetSide(1);
        for (; read < sender.packets.size(); ++read) {
            QvMemPacket in = Reading(sender.packets[read]);
            EXPECT_TRUE(sender.ReceiveEvent(&in, nullptr));
        }
        set->SetSide(side);
        return reader.uses;
    }
    bool Release(int32_t skillId) {
        SReleaseTarget target;
        target.m_nKind = 1;
        target.m_pCreature = wolf;
        return system.GetOperator()->ReleaseSkill(user, skillId, target, false, 0);
    }
    CReleaseAction* Running() const { return user->GetSkills()->GetRunningRelease(); }
    int32_t Phase() const { return Running() != nullptr ? Running()->GetPhase() : -1; }
    void Tick(uint32_t ms) {
        host.now += ms;
        user->GetSkills()->TickRelease(int32_t(ms));
    }
    int32_t ActionType() const { return user->GetObjectAction()->GetActionType(); }

    CSkillClass* bolt = nullptr;
    CUiProgress* bar = nullptr;
    CUseReader reader;
    size_t read = 0;
};

// PrePose then Lead, each with a fresh sequence byte (126 is followed by 1),
// the target and the area kind; the launch after a pre-act sends nothing.
TEST_F(ReleaseTest, PreActAndLoadingSendTwoRequestsWithConsecutiveSequences) {
    while (NextActionSeq(user) != 125) {
    }
    ASSERT_TRUE(Release(CAST));
    EXPECT_EQ(ActionType(), ACT_PrePose);
    Tick(PRE_MS);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT);   // waits for the server
    system.Event_ReleasePreActEnd(1, CAST);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
    EXPECT_EQ(ActionType(), ACT_Lead);
    Tick(LOAD_MS);
    system.Event_ReleaseLoadingEnd(1, CAST);
    EXPECT_TRUE(Running() == nullptr || Running()->IsEnded());
    const std::vector<SUse>& uses = Uses();
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].sequence, 126);
    EXPECT_EQ(uses[1].sequence, 1);
    for (const SUse& use : uses) {
        EXPECT_EQ(use.skill, CAST);
        EXPECT_EQ(use.targetKind, 1);
        EXPECT_EQ(use.targetId, uint32_t(wolf->GetId()));
        EXPECT_EQ(use.pkArea, 3);
    }
}

// A key on the shortcut bar (a direct use) on a creature in range: one tick
// of the user (its AI releases the skill) puts the request among what the
// frame sends, before its network flush.
TEST_F(ReleaseTest, KeyPressOnATargetInRangeSendsWithinOneTick) {
    host.selected = wolf->GetId();
    system.GetOperator()->UseSkill(CAST, 0, 0, 0, 0, true);
    ASSERT_FALSE(user->GetAi()->GetQueue().empty()) << user->GetSkills()->m_strLastError;
    EXPECT_TRUE(Uses().empty());
    user->Tick(33);
    ASSERT_EQ(Uses().size(), 1u);
    EXPECT_EQ(Uses()[0].skill, CAST);
    EXPECT_EQ(Uses()[0].targetId, uint32_t(wolf->GetId()));
    EXPECT_EQ(ActionType(), ACT_PrePose);
}

// The later of the two go-aheads continues the release, in either order.
TEST_F(ReleaseTest, EitherGoAheadMayComeFirst) {
    struct Case {
        const char* name;
        bool serverFirst;
    };
    for (const Case& c : {Case{"server first", true}, Case{"local first", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Release(CAST));
        if (c.serverFirst) {
            Tick(PRE_MS / 2);
            system.Event_ReleasePreActEnd(1, CAST);
            EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT);
            EXPECT_TRUE(bar->HasServerGo());
            Tick(PRE_MS / 2);   // the local end goes on at once
            EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
        } else {
            Tick(PRE_MS);
            Tick(5000);
            EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT);
            EXPECT_TRUE(bar->HasLocalGo());
            system.Event_ReleasePreActEnd(1, CAST);
            EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
        }
        EXPECT_FALSE(bar->HasServerGo() || bar->HasLocalGo());
        user->GetSkills()->TickRelease(0);
        (void)system.GetOperator()->BreakSkillUse(user, 3);
    }
}

// A launch-only skill reports at its launch, by its "graph_Param2".
TEST_F(ReleaseTest, LaunchRequestFollowsGraphParam2) {
    struct Case {
        int32_t graph;
        size_t requests;
        bool sequenceZero;
        int32_t action;
    };
    const Case cases[] = {{-3, 0, false, ACT_None}, {-2, 1, true, ACT_None},  {-1, 1, true, ACT_None},
                          {0, 1, false, ACT_Melee}, {6, 1, false, ACT_Melee}, {5, 1, false, ACT_Range}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        user->GetObjectAction()->Stop();
        bolt->m_ReleaseParam.graph_Param2 = c.graph;
        const size_t before = Uses().size();
        ASSERT_TRUE(Release(BOLT));
        const std::vector<SUse>& uses = Uses();
        ASSERT_EQ(uses.size() - before, c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(uses.back().sequence == 0, c.sequenceZero);
        }
        if (c.action != ACT_None) {
            EXPECT_EQ(ActionType(), c.action);
        }
        user->GetSkills()->TickRelease(0);
    }
}

// A skill with a pre-act shows its blow at the launch under the sequence the
// server knows the use by (the pre-act's), which its damage entries name; it
// sends no second request. A skill with a loading shows none at its launch.
TEST_F(ReleaseTest, LaunchAfterAPreActShowsItsBlowUnderThePreActsSequence) {
    CSkillClass* aim = AddRow(AIM, 2, 1, 0);
    aim->m_ReleaseParam.m_bHasPreAct = true;
    aim->m_ReleaseParam.PreTime = ReleaseCompile(std::to_string(PRE_MS));
    ASSERT_TRUE(user->GetSkills()->AddSkillById(AIM, false));
    struct Case {
        int32_t graph;
        int32_t action;
    };
    for (const Case& c : {Case{0, ACT_Melee}, Case{5, ACT_Range}, Case{-1, ACT_PrePose}}) {
        SCOPED_TRACE(c.graph);
        aim->m_ReleaseParam.graph_Param2 = c.graph;
        user->GetObjectAction()->Stop();
        const size_t before = Uses().size();
        ASSERT_TRUE(Release(AIM));
        ASSERT_EQ(ActionType(), ACT_PrePose);
        const uint8_t sequence = user->GetObjectAction()->GetAction()->m_cSequence;
        Tick(PRE_MS);
        system.Event_ReleasePreActEnd(1, AIM);
        EXPECT_TRUE(Running() == nullptr || Running()->IsEnded());
        ASSERT_EQ(ActionType(), c.action);
        EXPECT_EQ(user->GetObjectAction()->GetAction()->m_cSequence, sequence);
        if (c.action != ACT_PrePose) {
            auto* launch = static_cast<CActionRelease*>(user->GetObjectAction()->GetAction());
            EXPECT_EQ(launch->m_wId, AIM);
            ASSERT_EQ(launch->m_listResults.size(), 1u);
            EXPECT_EQ(launch->m_listResults[0].m_nTargetId, wolf->GetId());
            EXPECT_EQ(launch->m_listResults[0].m_cSequence, sequence);
        }
        const std::vector<SUse>& uses = Uses();
        ASSERT_EQ(uses.size() - before, 1u);
        EXPECT_EQ(uses.back().sequence, sequence);
        user->GetSkills()->TickRelease(0);
    }
    // Pre-act and loading: the lead showed the blows; the launch adds no action.
    user->GetObjectAction()->Stop();
    ASSERT_TRUE(Release(CAST));
    Tick(PRE_MS);
    system.Event_ReleasePreActEnd(1, CAST);
    Tick(LOAD_MS);
    system.Event_ReleaseLoadingEnd(1, CAST);
    EXPECT_EQ(ActionType(), ACT_Lead);
}

// A dash stops with the models touching; at no distance the point stays
// where the target is (no division by zero).
TEST_F(ReleaseTest, DashTrimsThePointOnlyAtADistance) {
    bolt->m_ReleaseParam.graph_Param2 = 7;
    struct Case {
        float x;
        bool trimmed;
    };
    for (const Case& c : {Case{2100.0f, true}, Case{2000.0f, false}}) {
        SCOPED_TRACE(c.x);
        wolf->SetPos(qv_base::QvVector3(c.x, 2000.0f, 0.0f));
        user->GetObjectAction()->Stop();
        ASSERT_TRUE(Release(BOLT));
        auto* melee = dynamic_cast<CActionMelee*>(user->GetObjectAction()->GetAction());
        ASSERT_NE(melee, nullptr);
        EXPECT_TRUE(std::isfinite(melee->m_fTargetX));
        const float r = wolf->GetModelRadius() + user->GetModelRadius();
        EXPECT_NEAR(melee->m_fTargetX, c.trimmed ? c.x - r : c.x, 0.01f);
        ASSERT_EQ(melee->m_listResults.size(), 1u);
        EXPECT_EQ(melee->m_listResults[0].m_nTargetId, wolf->GetId());
        user->GetSkills()->TickRelease(0);
    }
}

// Effects and items are never continued by the bar; a skill is.
TEST_F(ReleaseTest, OnlySkillsAreContinued) {
    ASSERT_TRUE(Release(CAST));
    Tick(PRE_MS);
    bar->SetServerGo();
    ASSERT_TRUE(bar->HasLocalGo());
    for (int32_t kind : {CReleaseAction::KIND_EFFECT, CReleaseAction::KIND_ITEM}) {
        bar->ContinueRelease(kind);
        CReleaseCtrl_Clt control(kind);
        control.OnPreActEnd();
        control.OnLoadingEnd();
        EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT) << kind;
    }
    CReleaseCtrl_Clt(CReleaseAction::KIND_EFFECT).OnLoadingEnd();
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT);
    bar->ContinueRelease(CReleaseAction::KIND_SKILL);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
}

// The marks are flags: a go-ahead at tick 0 counts.
TEST_F(ReleaseTest, GoAheadAtTickZeroIsKept) {
    host.now = 0;
    ASSERT_TRUE(Release(CAST));
    user->GetSkills()->TickRelease(int32_t(PRE_MS));
    EXPECT_EQ(bar->m_nLocalGoTime, 0u);
    system.Event_ReleasePreActEnd(1, CAST);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
}

// Server phase events that fit no release change nothing and are said at
// most once a second; the launch's go-ahead is kept during the pre-act.
TEST_F(ReleaseTest, MisfittingServerEventsAreIgnoredAndRateLimited) {
    logText.clear();
    system.Event_ReleasePreActEnd(1, CAST);   // no release
    system.Event_ReleaseLoadingEnd(1, CAST);
    EXPECT_FALSE(bar->HasServerGo());
    ASSERT_TRUE(Release(CAST));
    system.Event_ReleaseLoadingEnd(1, CAST);   // wrong phase
    system.Event_ReleasePreActEnd(2, CAST);    // wrong kind
    EXPECT_FALSE(bar->HasServerGo());
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_PREACT);
    size_t lines = 0;
    for (size_t at = logText.find("ignored"); at != std::string::npos; at = logText.find("ignored", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << logText;
    host.now += CUiProgress::MISFIT_LOG_PERIOD_MS;
    system.Event_ReleaseLoadingEnd(1, CAST);
    EXPECT_NE(logText.find("in another phase (phase 1)"), std::string::npos) << logText;
    EXPECT_NE(logText.find("3 more left out"), std::string::npos) << logText;
    system.Event_ReleaseLaunchBegin(1, CAST);
    EXPECT_TRUE(bar->HasServerGo());
    Tick(PRE_MS);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
    // The pre-act playback only acts in the pre-act.
    system.Event_ReleasePrePlayback(1, CAST, 100);
    EXPECT_EQ(Phase(), CReleaseAction::PHASE_LOADING);
}

TEST_F(ReleaseTest, PrePlaybackSetsThePreActElapsed) {
    ASSERT_TRUE(Release(CAST));
    system.Event_ReleasePrePlayback(1, CAST, 300);
    EXPECT_EQ(Running()->GetElapsed(), 300u);
    Tick(PRE_MS - 300);
    EXPECT_TRUE(bar->HasLocalGo());
}

TEST_F(ReleaseTest, EnterWorldWithoutSkillsIsLoggedNotAsserted) {
    CGameUser* bare = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(bare, nullptr);
    bare->DropContainers();
    host.user = bare;
    logText.clear();
    EXPECT_NO_THROW(system.Event_CreatureEnterWorld(bare));
    EXPECT_NE(logText.find("no skill container"), std::string::npos) << logText;
    host.user = user;
}

TEST_F(ReleaseTest, ConsoleCommandUsesTheSkillOnTheNamedCreature) {
    auto run = [&](std::vector<std::string> words) {
        qv_base::QvCommandParams params;
        std::vector<std::string> kept = std::move(words);
        params.count = int32_t(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) params.params[i] = kept[i].data();
        return RunSkillCommand(&system, &params, qv_base::SmartPtr<qv_base::QvLog>());
    };
    // Nothing tried is a refusal, so a script can try again.
    EXPECT_FALSE(run({"use", "999"}));        // not the user's
    EXPECT_FALSE(run({"use", "x"}));
    EXPECT_FALSE(run({"use", std::to_string(BOLT), "77777"}));   // no such creature
    EXPECT_TRUE(user->GetAi()->GetQueue().empty());
    EXPECT_TRUE(run({"use", std::to_string(BOLT), std::to_string(wolf->GetId())}));
    ASSERT_FALSE(user->GetAi()->GetQueue().empty()) << user->GetSkills()->m_strLastError;
    auto* attack = dynamic_cast<SACAttack*>(user->GetAi()->GetQueue().back());
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->m_wId, BOLT);
    EXPECT_EQ(attack->m_nTargetId, wolf->GetId());
    EXPECT_TRUE(run({"list"}));
    // "near" finds a hostile creature while one lives, and nothing once all are dead.
    EXPECT_TRUE(run({"use", std::to_string(BOLT), "near"})) << user->GetSkills()->m_strLastError;
    for (const auto& [id, creature] : user->GetScene()->GetCreatures())
        if (creature != static_cast<CGameCreature*>(user)) creature->RestoreDeathState(true, 0, 0, false, false, false);
    EXPECT_FALSE(run({"use", std::to_string(BOLT), "near"}));
}

// A desktop running the sample world layout (its pictures not loaded).
class CLayoutDesktop {
public:
    bool Start() {
        if (!qv_base::qvSetDefaultCodePage("GBK")) return false;
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_scripts.Init(&ini)) return false;
        m_desktop = std::make_unique<ui::QvUiDesktop>();
        m_desktop->SetScriptManager(&m_scripts);
        m_desktop->SetClock(&m_clock);
        const std::string start = m_dir / "start.xml";
        const char* const text =
            "<Ui>\n"
            "  <Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntDefault\" Size=\"12\" RenderSize=\"16\"/>"
            "<Font TextFace=\"Test Sans\" Name=\"fntTitle\" Size=\"16\" RenderSize=\"20\"/></Fonts></Config>\n"
            "  <Loader><File Name=\"layout/world.xml\"/></Loader>\n"
            "</Ui>\n";
        if (!qv_test::WriteFile(start, text)) return false;
        return m_desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<ui::QvUiNoImageFactory>(),
                               std::make_unique<ui::QvUiTestFontManager>(), QV_DATA_DIR "/ui/", "",
                               QV_DATA_DIR "/ui/theme/", start.c_str());
    }
    ~CLayoutDesktop() {
        if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) (void)m_desktop->Shutdown();
        m_desktop.reset();
        m_scripts.Shutdown();
    }
    ui::QvUiDesktop& Get() { return *m_desktop; }
    void Update(int32_t ms) {
        m_clock.Step(ms);
        m_desktop->Update(ms);
    }

private:
    qv_base::QvSteppedClock m_clock{100000, 0};
    qv_base::QvScriptMgr m_scripts;
    qv_test::ScratchDir m_dir{"skill_bar_desktop"};
    std::unique_ptr<ui::QvUiDesktop> m_desktop;
};

struct BarTest : ReleaseTest {
    void SetUp() override {
        ASSERT_TRUE(desktop.Start());
        ReleaseTest::SetUp();
        ASSERT_NE(bar->GetFrame(), nullptr);
    }
    bool Shown(ui::QvUiWidget* widget) const { return widget != nullptr && widget->IsVisible(); }
    CLayoutDesktop desktop;
};

TEST_F(BarTest, FindsItsWidgetsHiddenAndDrawnOnTop) {
    EXPECT_FALSE(bar->IsVisible());
    ui::QvUiWidget* found = nullptr;
    ASSERT_TRUE(desktop.Get().GetTopRenderWidgets()->FindWidgetById(bar->GetFrame()->GetId(), &found, false));
    if (found != nullptr) found->Release();
}

// The tick follows the release: mode 1 with the pre-act rising, mode 2 with
// the loading falling.
TEST_F(BarTest, TickShowsThePhaseAndItsProgress) {
    ASSERT_TRUE(Release(CAST));
    Tick(PRE_MS / 5);
    system.Tick(0);
    EXPECT_EQ(bar->GetMode(), CUiProgress::MODE_PREACT);
    EXPECT_TRUE(Shown(bar->GetPreActBar()));
    EXPECT_FALSE(Shown(bar->GetLoadingBar()));
    EXPECT_NEAR(bar->GetPreActBar()->GetValue(), 0.2, 1e-6);
    system.Event_ReleasePreActEnd(1, CAST);
    Tick(PRE_MS - PRE_MS / 5);
    Tick(LOAD_MS / 4);
    system.Tick(0);
    EXPECT_EQ(bar->GetMode(), CUiProgress::MODE_LOADING);
    EXPECT_TRUE(Shown(bar->GetLoadingBar()));
    EXPECT_FALSE(Shown(bar->GetPreActBar()));
    EXPECT_NEAR(bar->GetLoadingBar()->GetValue(), 0.75, 1e-6);
    bar->SetProgress(std::nanf(""));
    EXPECT_EQ(bar->GetLoadingBar()->GetValue(), 0.0);
}

// Use end with reason 1 closes the bar, any other reason shows the fail bar
// while the frame fades out; the user's own move hides it.
TEST_F(BarTest, UseEndAndTheUsersMoveCloseOrFail) {
    struct Case {
        int8_t reason;
        bool fail;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}, Case{2, true}}) {
        SCOPED_TRACE(int(c.reason));
        bar->SetMode(CUiProgress::MODE_LOADING);
        ASSERT_TRUE(bar->IsVisible());
        system.Event_SkillUseEnd(BOLT, c.reason, false);
        EXPECT_EQ(bar->GetMode(), CUiProgress::MODE_NONE);
        EXPECT_EQ(Shown(bar->GetFailBar()), c.fail);
        EXPECT_FALSE(Shown(bar->GetLoadingBar()));
        EXPECT_EQ(bar->GetFrame()->IsFadingOut(), c.fail);
        desktop.Update(1000);
        EXPECT_FALSE(bar->IsVisible());
    }
    bar->SetMode(CUiProgress::MODE_PREACT);
    CAction move;
    move.m_cType = ACT_MoveTo;
    system.Event_CreatureActionBegin(user, &move);
    EXPECT_TRUE(bar->GetFrame()->IsFadingOut());
}

// The compose's calls: shown in mode 1, finished as a close, cancelled as a failure.
TEST_F(BarTest, ComposeShowsFinishesAndCancels) {
    bar->Show(CUiProgress::MODE_PREACT);
    bar->SetProgress(0.4f);
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_TRUE(Shown(bar->GetPreActBar()));
    EXPECT_NEAR(bar->GetPreActBar()->GetValue(), 0.4, 1e-6);
    bar->Finish();
    EXPECT_FALSE(bar->IsVisible());
    bar->Show(CUiProgress::MODE_PREACT);
    bar->Cancel();
    EXPECT_TRUE(Shown(bar->GetFailBar()));
    EXPECT_FALSE(Shown(bar->GetPreActBar()));
    // The game-window Show hides the highlight only.
    bar->Show();
    EXPECT_TRUE(bar->IsVisible());
}

}  // namespace
