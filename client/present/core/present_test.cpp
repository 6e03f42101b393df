#include "present.h"

#include "present_camera.h"
#include "qvm_camera.h"
#include "present_cache.h"
#include "present_event.h"
#include "res_model.h"
#include "present_tables.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "minimap_test_util.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "plain_creatures.h"
#include "recording_actors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using present_harness::CRecordingActors;
using present_harness::CRecordingGround;

namespace {

// Records "MouseMoveLeaveCre" by creature id.
class CLeaveRecorder : public qv_base::QvObject {
public:
    std::vector<int32_t> ids;
    void OnLeave(CGameCreature* cre) { ids.push_back(cre != nullptr ? cre->GetId() : -1); }
};

// A creature whose data change can be made to fail.
bool s_bDataChangeFails = false;
class CFailingCreature : public CPresentCreature {
public:
    bool OnDataChange() override { return !s_bDataChangeFails && CPresentCreature::OnDataChange(); }
};
std::unique_ptr<CPresentCreature> MakeFailing(CGameCreature*) { return std::make_unique<CFailingCreature>(); }

// The plain look with the buffers a test gives every creature.
class CBufferedData : public present_harness::CPlainCreatureData {
public:
    CBufferedData() : CPlainCreatureData(nullptr) {}
    int32_t GetBufferCount() const override { return int32_t(s_vecBuffers.size()); }
    const SPresentBuffer* GetBuffer(int32_t index) const override {
        return index >= 0 && size_t(index) < s_vecBuffers.size() ? &s_vecBuffers[size_t(index)] : nullptr;
    }
    static inline std::vector<SPresentBuffer> s_vecBuffers;
};
std::unique_ptr<IPresentCreatureData> MakeBuffered(CGameCreature*) { return std::make_unique<CBufferedData>(); }
SPresentBuffer LoopingBuffer(const char* effect) {
    SPresentBuffer buffer;
    buffer.strEff = effect;
    buffer.strEffLink = "root";
    return buffer;
}

// The engine's timer calls, recorded; start number failAt answers 0.
struct STimers {
    static inline std::vector<std::string> lines;
    static inline int32_t nextId = 0;
    static inline int32_t failAt = -1;
    static int32_t Start(uint32_t interval, int32_t count, qv_base::QvObject*, int32_t user) {
        const int32_t n = nextId++;
        if (n == failAt) return 0;
        lines.push_back("start " + std::to_string(interval) + " " + std::to_string(count) + " " + std::to_string(user));
        return 100 + n;
    }
    static void Stop(int32_t id) { lines.push_back("stop " + std::to_string(id)); }
    static void Reset(int32_t fail = -1) {
        lines.clear();
        nextId = 0;
        failAt = fail;
    }
};

struct PresentTest : qv_test::EventSystemTest {
    present_harness::CPlainCreatures plainCreatures;
    CRecordingActors actors;
    CRecordingGround ground;
    std::unique_ptr<CPresentScene> scene;
    CGameScene gameScene;
    CGameUser user;
    std::vector<std::unique_ptr<CGameCreature>> creatures;
    CLeaveRecorder leaves;
    qv_base::QvIni settings;
    qv_base::QvCameraGame engineCamera;
    CCamera camera;
    std::unique_ptr<CPresent> present;
    std::unique_ptr<qv_test::ScopedLogRecorder> rootLog;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        rootLog = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        rootLog->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        g_dwDisplayFlags = DISPLAY_ALWAYS;
        g_bUse3DHud = false;
        s_bDataChangeFails = false;
        SetPresentCreatureFactory(nullptr);
        user.SetId(1);
        present = std::make_unique<CPresent>();
        STimers::Reset();
        ASSERT_TRUE(present->Init(Env()));
        present->SetLocalUser(&user);
        scene = std::make_unique<CPresentScene>(actors, ground);
        ASSERT_TRUE(scene->Init(present.get()));
        ASSERT_TRUE(present->SetScene(scene.get()));
        broadcast.AddListener(&g_evMouseMoveLeaveCre, &leaves, &CLeaveRecorder::OnLeave);
    }
    void TearDown() override {
        present->SetScene(nullptr);
        present->Shutdown();
        present.reset();
        scene->Shutdown();
        EXPECT_EQ(actors.LiveCount(), 0u);
        SetPresentCreatureFactory(nullptr);
        rootLog.reset();
        EventSystemTest::TearDown();
    }
    SPresentInitEnv Env() {
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_TESTDATA_DIR "/common/";
        env.pStartTimer = &STimers::Start;
        env.pStopTimer = &STimers::Stop;
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        return env;
    }
    CGameCreature* Make(int32_t id) {
        creatures.push_back(std::make_unique<CGameCreature>());
        creatures.back()->SetId(id);
        return creatures.back().get();
    }
    void Enter(CGameCreature* cre) { broadcast.SendEvent(&g_evcre_enter_scene, cre, &gameScene); }
    void Leave(CGameCreature* cre) { broadcast.SendEvent(&g_evcre_leave_scene, cre, &gameScene); }
    // Hovered, pressed and area-marked, as the hit test would leave it.
    void Mark(uint32_t id) {
        CPresentCreature* cre = present->GetPresentCreature(id);
        ASSERT_NE(cre, nullptr);
        present->SetMouseOnCre(cre);
        present->SetPressedCre(cre);
        cre->AddEffect("eff_point", true, "root", 0, false);
        g_setPointCreId.insert(id);
    }
    void ExpectNothingPointsAt() {
        EXPECT_EQ(present->GetMouseOnCre(), nullptr);
        EXPECT_EQ(present->GetPressedCre(), nullptr);
        EXPECT_TRUE(g_setPointCreId.empty());
        EXPECT_EQ(g_dwTargetCreId, 0u);
    }
};

TEST_F(PresentTest, EnterHoverTargetReplaceLeaveAndFadeOut) {
    CGameCreature* wolf = Make(7);
    Enter(wolf);
    plainCreatures.Advance(1000);   // faded in
    Mark(7);
    broadcast.SendEvent(&g_evTargetCreature, 7);
    EXPECT_EQ(g_dwTargetCreId, 7u);
    EXPECT_EQ(present->GetPresentCreature(7)->CountEffects("eff_pitch"), 1u);

    // Entering again with the same id replaces the presentation; nothing may
    // keep pointing at the old one.
    CPresentCreature* first = present->GetPresentCreature(7);
    Enter(wolf);
    EXPECT_EQ(present->GetCreatures().size(), 1u);
    EXPECT_NE(present->GetPresentCreature(7), first);
    ExpectNothingPointsAt();
    EXPECT_EQ(actors.FindLive("eff_point"), nullptr);   // the old marks were released
    EXPECT_EQ(actors.FindLive("eff_pitch"), nullptr);

    plainCreatures.Advance(1000);
    Mark(7);
    Leave(wolf);
    ExpectNothingPointsAt();
    EXPECT_EQ(leaves.ids, std::vector<int32_t>{7});
    Leave(wolf);   // already fading: no second leave
    EXPECT_EQ(leaves.ids.size(), 1u);
    CPresentCreature* fading = present->GetPresentCreature(7);
    ASSERT_NE(fading, nullptr);
    EXPECT_FALSE(fading->IsActive());
    plainCreatures.Advance(600);
    present->Tick(600);
    EXPECT_NE(present->GetPresentCreature(7), nullptr);
    plainCreatures.Advance(600);
    present->Tick(600);
    EXPECT_EQ(present->GetPresentCreature(7), nullptr);
    EXPECT_TRUE(present->SetScene(nullptr));
}

// A creature back in view while its figure fades keeps the figure (actor,
// the model's linked effect, the fade reached) and starts afresh in all it
// did in view (hit effects, kept pose, current pose); a dying one, or one
// whose game creature now makes another kind, gets a new presentation.
TEST_F(PresentTest, ACreatureBackWhileFadingKeepsItsFigureAndStartsAfresh) {
    present_harness::CPlainCreatures::s_Model.linkEffect = "eff_link";
    present_harness::CPlainCreatures::s_Model.linkBone = "root";
    CGameCreature* wolf = Make(7);
    Enter(wolf);
    plainCreatures.Advance(1000);   // faded in
    CPresentCreature* cre = present->GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    IPresentActor* figure = cre->GetActor();
    const present_harness::CRecordingActor* linked = actors.FindLive("eff_link");
    ASSERT_NE(linked, nullptr);
    EXPECT_NE(cre->AddEffect("eff_hit", false, "root", SPresentEffect::FLAG_HIT, true), 0);
    EXPECT_TRUE(cre->PlayPose("walk", true, 1.0f, true));
    Mark(7);
    Leave(wolf);
    plainCreatures.Advance(300);
    const float faded = cre->GetAlpha();
    EXPECT_GT(faded, 0.0f);
    EXPECT_LT(faded, 1.0f);

    // A new game object of the same id comes back.
    CGameCreature* back = Make(7);
    Enter(back);
    ASSERT_EQ(present->GetPresentCreature(7), cre);
    EXPECT_EQ(present->GetCreatures().size(), 1u);
    EXPECT_TRUE(cre->IsActive());
    EXPECT_EQ(cre->GetGameCreature(), back);
    EXPECT_EQ(cre->GetActor(), figure);
    EXPECT_EQ(actors.FindLive("eff_link"), linked);
    EXPECT_EQ(cre->CountEffects("eff_link"), 1u);
    EXPECT_EQ(cre->CountEffects("eff_hit"), 0u);
    EXPECT_EQ(actors.FindLive("eff_hit"), nullptr);
    EXPECT_TRUE(cre->GetKeepPose().empty());
    ExpectNothingPointsAt();
    // It fades in from where it was, as far as a new figure would.
    EXPECT_EQ(cre->GetAlpha(), faded);
    EXPECT_EQ(cre->GetAlphaTarget(), 1.0f);
    present->Tick(33);
    EXPECT_STREQ(cre->GetActor()->GetCurrentPose(), "wait");
    plainCreatures.Advance(1000);
    EXPECT_EQ(cre->GetAlpha(), 1.0f);

    // A creature that died and left comes back as a new presentation.
    EXPECT_TRUE(cre->Die());
    Leave(back);
    Enter(back);
    CPresentCreature* reborn = present->GetPresentCreature(7);
    ASSERT_NE(reborn, nullptr);
    EXPECT_NE(reborn, cre);
    EXPECT_EQ(reborn->GetAlpha(), 0.0f);
    EXPECT_EQ(reborn->GetDeathState(), CPresentCreature::DEATH_ALIVE);

    // One the factory now makes of another class: a new presentation too.
    Leave(back);
    SetPresentCreatureFactory(&MakeFailing);
    Enter(back);
    CPresentCreature* other = present->GetPresentCreature(7);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, reborn);
    EXPECT_NE(dynamic_cast<CFailingCreature*>(other), nullptr);
    EXPECT_TRUE(present->SetScene(nullptr));
}

// A buffer's looping effect is built once and goes on looping while the
// creature has the buffer: a data change, the buffer announced again and a
// return into view keep it. It goes when the buffer does (by the creature's
// next frame), and one that was ending is built anew.
TEST_F(PresentTest, BufferEffectsStayWhileTheBufferLastsAlsoAcrossAReturn) {
    SetPresentCreatureDataFactory(&MakeBuffered);
    const SPresentBuffer guard = LoopingBuffer("eff_guard"), ward = LoopingBuffer("eff_ward");
    CBufferedData::s_vecBuffers = {guard, ward};
    CGameCreature* wolf = Make(7);
    Enter(wolf);
    plainCreatures.Advance(1000);
    CPresentCreature* cre = present->GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    const present_harness::CRecordingActor* shown = actors.FindLive("eff_guard");
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(actors.FindLive("eff_ward"), nullptr);
    auto made = [&] { return std::count(actors.lines.begin(), actors.lines.end(), "create eff_ward") +
                             std::count(actors.lines.begin(), actors.lines.end(), "create eff_guard"); };
    const auto built = made();

    broadcast.SendEvent(&g_evCreatureDataChange, wolf);
    EXPECT_TRUE(cre->OnBuffer(&guard, true));
    EXPECT_EQ(made(), built);
    EXPECT_EQ(actors.FindLive("eff_guard"), shown);
    EXPECT_EQ(cre->CountEffects("eff_guard"), 1u);

    // An ending effect is not shown any more: the refresh builds it again.
    EXPECT_TRUE(cre->ShutdownEffect("eff_ward", 0));
    broadcast.SendEvent(&g_evCreatureDataChange, wolf);
    EXPECT_EQ(made(), built + 1);
    ASSERT_EQ(cre->CountEffects("eff_ward"), 1u);
    EXPECT_FALSE(cre->GetEffect("eff_ward", 0).pGraph->IsEnding());

    // Back in view without the ward: the guard loops on, the ward and what
    // the creature did in view (a hit) are gone.
    EXPECT_NE(cre->AddEffect("eff_hit", false, "root", SPresentEffect::FLAG_HIT, true), 0);
    Leave(wolf);
    plainCreatures.Advance(300);
    CBufferedData::s_vecBuffers = {guard};
    Enter(wolf);
    ASSERT_EQ(present->GetPresentCreature(7), cre);
    EXPECT_EQ(actors.FindLive("eff_guard"), shown);
    EXPECT_EQ(cre->CountEffects("eff_guard"), 1u);
    EXPECT_EQ(cre->CountEffects("eff_ward"), 0u);
    EXPECT_EQ(cre->CountEffects("eff_hit"), 0u);
    EXPECT_EQ(actors.FindLive("eff_hit"), nullptr);
    present->Tick(33);
    EXPECT_EQ(actors.FindLive("eff_ward"), nullptr);
    EXPECT_EQ(actors.FindLive("eff_guard"), shown);

    // A data change after the buffer went takes its effect down; so does a
    // return without it.
    CBufferedData::s_vecBuffers = {ward};
    broadcast.SendEvent(&g_evCreatureDataChange, wolf);
    EXPECT_EQ(cre->CountEffects("eff_guard"), 0u);
    EXPECT_EQ(cre->CountEffects("eff_ward"), 1u);
    present->Tick(33);
    EXPECT_EQ(actors.FindLive("eff_guard"), nullptr);
    Leave(wolf);
    CBufferedData::s_vecBuffers.clear();
    Enter(wolf);
    ASSERT_EQ(present->GetPresentCreature(7), cre);
    EXPECT_EQ(cre->CountEffects("eff_ward"), 0u);
    present->Tick(33);
    EXPECT_EQ(actors.FindLive("eff_ward"), nullptr);
    EXPECT_TRUE(present->SetScene(nullptr));
}

// A looping buffer effect taken down (a return into view, or a data change,
// whose list lacks the buffer) and its buffer announced again before the
// creature's next frame, as one batch of messages brings them, is the same
// effect looping on: nothing is built or destroyed. Announced after that
// frame, it is built anew.
TEST_F(PresentTest, BufferEffectTakenDownAndAnnouncedAgainInOneBatchLoopsOn) {
    SetPresentCreatureDataFactory(&MakeBuffered);
    const SPresentBuffer guard = LoopingBuffer("eff_guard");
    CBufferedData::s_vecBuffers = {guard};
    CGameCreature* wolf = Make(7);
    Enter(wolf);
    plainCreatures.Advance(1000);
    CPresentCreature* cre = present->GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    const present_harness::CRecordingActor* shown = actors.FindLive("eff_guard");
    ASSERT_NE(shown, nullptr);
    auto made = [&] { return std::count(actors.lines.begin(), actors.lines.end(), "create eff_guard"); };
    const auto built = made();
    const int32_t firstId = cre->GetEffect("eff_guard", 0).nId;

    struct Case {
        const char* what;
        bool reenter;     // else a data change takes it down
        bool frameBetween;
    };
    const Case cases[] = {
        {"back in view", true, false},
        {"a data change", false, false},
        {"a data change, a frame before the announcement", false, true},
    };
    auto expected = built;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBufferedData::s_vecBuffers.clear();
        if (c.reenter) {
            Leave(wolf);
            Enter(wolf);
            ASSERT_EQ(present->GetPresentCreature(7), cre);
        } else {
            broadcast.SendEvent(&g_evCreatureDataChange, wolf);
        }
        EXPECT_EQ(cre->CountEffects("eff_guard"), 0u);
        if (c.frameBetween) {
            present->Tick(33);
            EXPECT_EQ(actors.FindLive("eff_guard"), nullptr);
            ++expected;
        }
        CBufferedData::s_vecBuffers = {guard};
        EXPECT_TRUE(cre->OnBuffer(&guard, true));
        EXPECT_EQ(made(), expected);
        ASSERT_EQ(cre->CountEffects("eff_guard"), 1u);
        const SPresentEffect effect = cre->GetEffect("eff_guard", 0);
        EXPECT_NE(effect.nId, firstId);
        EXPECT_EQ(effect.nFlags, SPresentEffect::FLAG_BUFFER);
        EXPECT_EQ(effect.strBone, "root");
        EXPECT_FALSE(effect.pGraph->IsEnding());
        if (!c.frameBetween) {
            EXPECT_EQ(actors.FindLive("eff_guard"), shown);
        }
        // It goes on through frames as any shown effect does.
        present->Tick(33);
        EXPECT_EQ(cre->CountEffects("eff_guard"), 1u);
    }
    EXPECT_TRUE(present->SetScene(nullptr));
}

TEST_F(PresentTest, SetSceneNullLeavesHoverOnceAndEmptiesRegistry) {
    Enter(Make(3));
    Enter(Make(9));
    Mark(9);
    broadcast.SendEvent(&g_evTargetCreature, 3);
    ASSERT_TRUE(present->SetScene(nullptr));
    EXPECT_EQ(leaves.ids, std::vector<int32_t>{9});
    EXPECT_TRUE(present->GetCreatures().empty());
    ExpectNothingPointsAt();
    EXPECT_EQ(present->GetScene(), nullptr);
    // Without a scene, entering is refused.
    Enter(Make(4));
    EXPECT_TRUE(present->GetCreatures().empty());
}

TEST_F(PresentTest, FailedDataChangeDeletesAndClearsHover) {
    SetPresentCreatureFactory(&MakeFailing);
    CGameCreature* cre = Make(5);
    Enter(cre);
    Mark(5);
    broadcast.SendEvent(&g_evCreatureDataChange, cre);
    EXPECT_NE(present->GetPresentCreature(5), nullptr);
    s_bDataChangeFails = true;
    broadcast.SendEvent(&g_evCre_Model_Changed, cre);
    EXPECT_EQ(present->GetPresentCreature(5), nullptr);
    ExpectNothingPointsAt();
    // A later blood refresh or data change for that id finds nothing.
    EXPECT_FALSE(present->_OnCreatureDataChange(5));
    EXPECT_FALSE(present->_OnCreatureDataChange(0));
}

TEST_F(PresentTest, DeathPlaysAtOnceOrWaitsForTheKillersHit) {
    CGameCreature* victim = Make(20);
    CGameCreature* killer = Make(21);
    Enter(victim);
    Enter(killer);
    broadcast.SendEvent(&g_evcre_die, victim, killer, int8_t(0));
    EXPECT_FALSE(present->GetPresentCreature(20)->IsDead());
    ASSERT_EQ(present->GetDieWait().count(20), 1u);
    EXPECT_EQ(present->GetDieWait().find(20)->second.first, 21u);
    broadcast.SendEvent(&g_evcre_die, victim, killer, int8_t(1));   // a reason: now
    EXPECT_TRUE(present->GetPresentCreature(20)->IsDead());
    broadcast.SendEvent(&g_evcre_revive, victim, killer, int8_t(0));
    EXPECT_FALSE(present->GetPresentCreature(20)->IsDead());
    broadcast.SendEvent(&g_evcre_die, victim, static_cast<CGameCreature*>(nullptr), int8_t(0));   // no killer: now
    EXPECT_TRUE(present->GetPresentCreature(20)->IsDead());
}

TEST_F(PresentTest, TargetMarks) {
    Enter(Make(2));
    Enter(Make(3));
    Enter(&user);
    broadcast.SendEvent(&g_evTargetCreature, 2);
    EXPECT_EQ(present->GetPresentCreature(2)->CountEffects("eff_pitch"), 1u);
    broadcast.SendEvent(&g_evTargetCreature, 99);   // unknown: the old mark stays
    EXPECT_EQ(g_dwTargetCreId, 2u);
    broadcast.SendEvent(&g_evClearTarget, 2);       // value 2 keeps the mark
    EXPECT_EQ(g_dwTargetCreId, 2u);
    broadcast.SendEvent(&g_evTargetCreature, 3);
    EXPECT_EQ(present->GetPresentCreature(2)->CountEffects("eff_pitch"), 0u);
    EXPECT_EQ(present->GetPresentCreature(3)->CountEffects("eff_pitch"), 1u);
    broadcast.SendEvent(&g_evTargetCreature, 1);    // oneself: no mark shown
    EXPECT_EQ(g_dwTargetCreId, 1u);
    EXPECT_EQ(present->GetPresentCreature(3)->CountEffects("eff_pitch"), 0u);
    EXPECT_EQ(present->GetPresentCreature(1)->CountEffects("eff_pitch"), 0u);
    broadcast.SendEvent(&g_evTargetCreature, 3);
    broadcast.SendEvent(&g_evClearTarget, 0);
    EXPECT_EQ(g_dwTargetCreId, 0u);
    EXPECT_EQ(present->GetPresentCreature(3)->CountEffects("eff_pitch"), 0u);
}

TEST_F(PresentTest, DisplayOptionsFromSettings) {
    ASSERT_TRUE(settings.LoadFromString("[interface.basic.display]\n"
                                        "Use3DHud=1\nShowName=1\nShowSelfName=0\nShowNpcName=7\nShowLevel=0\n"
                                        "ShowBlood=1\nShowTalk=0\nShowPetMasterName=1\nShowNpcBlood=0\n"
                                        "ShowFaction=1\nShowFactionIcon=0\nShowFactionDuty=-3\n"));
    g_dwDisplayFlags = 0xFFFFFFFFu;
    // A section name that only begins with the display section reloads nothing.
    broadcast.SendEvent(&g_evConfigChange, "interface.basic.display.more");
    EXPECT_EQ(g_dwDisplayFlags, 0xFFFFFFFFu);
    broadcast.SendEvent(&g_evConfigChange, "");
    EXPECT_EQ(g_dwDisplayFlags, 0x1u | 0x8u | 0x20u | 0x400u | 0x40u | 0x100u | 0x1000u | 0x4u | 0xFFFFE000u);
    EXPECT_TRUE(g_bUse3DHud);
    g_dwDisplayFlags = 0;
    broadcast.SendEvent(&g_evConfigChange, "interface.basic.display");
    EXPECT_EQ(g_dwDisplayFlags, 0x1u | 0x8u | 0x20u | 0x400u | 0x40u | 0x100u | 0x1000u);
}

// The display options of a character's settings file: 0 clears a bit, any
// other number sets it, 0x1000 stays set, and a section that only begins with
// the display section's name is neither read nor reloads anything.
TEST_F(PresentTest, DisplayOptionsFromAFixtureSettingsFile) {
    ASSERT_TRUE(settings.LoadFromFile(QV_TESTDATA_DIR "/settings/client_user.ini"));
    g_dwDisplayFlags = 0x20u | 0x40u | 0x4u;   // blood and faction on, an unused bit set
    g_bUse3DHud = true;
    broadcast.SendEvent(&g_evConfigChange, "interface.basic.display.old");
    EXPECT_EQ(g_dwDisplayFlags, 0x20u | 0x40u | 0x4u);
    EXPECT_TRUE(g_bUse3DHud);
    broadcast.SendEvent(&g_evConfigChange, "interface.basic.display");
    // ShowName, ShowNpcName (2), ShowLevel, ShowTalk, ShowNpcBlood (-1), ShowFactionIcon.
    EXPECT_EQ(g_dwDisplayFlags, 0x1u | 0x8u | 0x10u | 0x200u | 0x800u | 0x80u | 0x4u | DISPLAY_ALWAYS);
    EXPECT_FALSE(g_bUse3DHud);
}

TEST_F(PresentTest, ShadowLevelFromTheGraphSection) {
    ASSERT_TRUE(present->Shutdown());
    qv_base::QvIni config;
    SPresentInitEnv env = Env();
    env.pUserConfig = &config;
    ASSERT_TRUE(present->Init(env));
    EXPECT_EQ(present->GetShadowLevel(), 1);
    broadcast.SendEvent(&g_evConfigChange, "Graph");   // no key: the level stays
    EXPECT_EQ(present->GetShadowLevel(), 1);
    ASSERT_TRUE(config.LoadFromString("[Graph]\nShadowLevel=2\n"));
    broadcast.SendEvent(&g_evConfigChange, "Graphics");
    EXPECT_EQ(present->GetShadowLevel(), 1);
    broadcast.SendEvent(&g_evConfigChange, "Graph");
    EXPECT_EQ(present->GetShadowLevel(), 2);
    EXPECT_EQ(g_nPresentShadowLevel, 2) << "the creatures draw at the level read";
    ASSERT_TRUE(config.LoadFromString("[Graph]\nShadowLevel=0\n"));
    broadcast.SendEvent(&g_evConfigChange, "");
    EXPECT_EQ(present->GetShadowLevel(), 0);
    EXPECT_EQ(g_nPresentShadowLevel, 0);
    g_nPresentShadowLevel = 1;
}

TEST(PresentCommand, SwitchesRendering) {
    struct Case {
        const char* word;
        int32_t scene, cre;
    };
    const Case cases[] = {{"creoff", 1, 0}, {"sceneoff", 0, 0}, {"CREON", 0, 0}, {nullptr, 0, 0},
                          {"creon", 0, 1},  {"sceneon", 1, 1},  {"scene", 1, 1}};
    for (const Case& c : cases) {
        EXPECT_TRUE(CPresent::Command(c.word));
        EXPECT_EQ(g_abRenderSwitch[0], c.scene) << (c.word ? c.word : "(null)");
        EXPECT_EQ(g_abRenderSwitch[1], c.cre) << (c.word ? c.word : "(null)");
    }
}

TEST_F(PresentTest, ShutdownDeletesCreaturesAndASecondInitListensAgain) {
    Enter(Make(8));
    Mark(8);
    ASSERT_TRUE(present->Shutdown());
    EXPECT_TRUE(present->GetCreatures().empty());
    ExpectNothingPointsAt();
    Enter(Make(9));   // no longer listening
    EXPECT_TRUE(present->GetCreatures().empty());
    ASSERT_TRUE(present->Init(Env()));
    Enter(Make(9));
    EXPECT_NE(present->GetPresentCreature(9), nullptr);
}

TEST_F(PresentTest, InitStartsTimersLoadsTablesAndShutdownStopsThem) {
    const std::vector<std::string> started = {"start 100 -1 1", "start 100 -1 2", "start 200 -1 3"};
    EXPECT_EQ(STimers::lines, started);
    EXPECT_EQ(g_aRoleHair[4][1][4].strSkin, "hair_f4");
    EXPECT_EQ(g_mapRideInfo["horse"].strRidePose, "ride_horse");
    EXPECT_EQ(present->GetTimer(CPresent::TIMER_DRAG_MOUSE), 102);
    STimers::lines.clear();
    ASSERT_TRUE(present->Shutdown());
    const std::vector<std::string> stopped = {"stop 102", "stop 100", "stop 101"};
    EXPECT_EQ(STimers::lines, stopped);
    EXPECT_TRUE(g_mapRideInfo.empty());
    EXPECT_EQ(present->GetTimer(CPresent::TIMER_HIT_TEST), 0);
}

// Each step failing in turn: its flag is logged, the earlier steps are
// undone (timers stopped, newest first as the undo lists them), and a second
// Init succeeds.
TEST_F(PresentTest, InitFailureAtEachStepUndoesTheEarlierOnes) {
    ASSERT_TRUE(present->Shutdown());
    struct Case {
        const char* flag;
        int32_t failTimer;        // -1: none
        bool badDir;
        std::vector<std::string> stops;
        bool noCamera = false;
    };
    const Case cases[] = {
        {"nLoadResourceFlag", -1, true, {}},
        {"nCameraInitFlag", -1, false, {}, true},
        {"m_dwHitTestTimer", 0, false, {}},
        {"m_dwMousePosWalkableTimer", 1, false, {"stop 100"}},
        {"m_dwDragMouseTimer", 2, false, {"stop 100", "stop 101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        logText.clear();
        STimers::Reset(c.failTimer);
        SPresentInitEnv env = Env();
        if (c.badDir) env.strCommonDir = QV_TESTDATA_DIR "/nowhere/";
        if (c.noCamera) env.pEngineCamera = nullptr;
        EXPECT_FALSE(present->Init(env));
        EXPECT_TRUE(Logged(std::string("LOG_PROCESS_ERROR(") + c.flag + ")")) << logText;
        std::vector<std::string> stops;
        for (const std::string& line : STimers::lines)
            if (line.rfind("stop", 0) == 0) stops.push_back(line);
        EXPECT_EQ(stops, c.stops);
        EXPECT_TRUE(g_mapRideInfo.empty());
        Enter(Make(40));   // no listener was left behind
        EXPECT_TRUE(present->GetCreatures().empty());
    }
    STimers::Reset();
    ASSERT_TRUE(present->Init(Env()));
    Enter(Make(41));
    EXPECT_NE(present->GetPresentCreature(41), nullptr);
}

// A failure injected at each step in turn: the log names the step's flag,
// the steps that had succeeded are undone newest first, nothing is left
// listening or held, and a second Init succeeds.
const char* s_szFailFlag = nullptr;
bool FailStep(const char* flag) { return s_szFailFlag != nullptr && strcmp(flag, s_szFailFlag) == 0; }

class CCountingEvents : public CPresentEvent {
public:
    int32_t inits = 0;
    int32_t shutdowns = 0;
    bool Init(CPresent* present, qv_base::QvEventBroadcast* broadcast) override {
        ++inits;
        return CPresentEvent::Init(present, broadcast);
    }
    bool Shutdown() override {
        ++shutdowns;
        return CPresentEvent::Shutdown();
    }
};

TEST_F(PresentTest, InjectedFailureAtEachStepUndoesTheEarlierStepsInOrder) {
    ASSERT_TRUE(present->Shutdown());
    minimap_test::CFakeMinimapHost host;
    CRecordingActors cacheActors;
    CPresentCache cache(cacheActors);
    const std::vector<const SModel*> noModels;
    SPresentCacheTables tables;
    tables.pModels = &noModels;
    cache.SetTables(tables);
    CCountingEvents events;
    struct Case {
        const char* flag;
        std::vector<std::string> undone;   // newest first
    };
    const std::vector<std::string> beforeCache = {"camera"};
    const std::vector<std::string> beforeEvents = {"user operation", "presentation cache", "camera"};
    const std::vector<std::string> all = {"presentation events", "user operation", "presentation cache", "camera"};
    std::vector<std::string> withTimers = all;
    withTimers.insert(withTimers.begin(), "timers");
    std::vector<std::string> withContainer = withTimers;
    withContainer.insert(withContainer.begin(), "unpick widget container");
    const Case cases[] = {
        {"nLoadResourceFlag", {}},
        {"nDynamicNumberInitFlag", {}},
        {"nCameraInitFlag", {}},
        {"nCacheInitFlag", beforeCache},
        {"nUserOperationInitFlag", {"presentation cache", "camera"}},
        {"nPresentEventInitFlag", beforeEvents},
        {"nSceneMgrInitFlag", all},
        {"m_dwHitTestTimer", all},
        {"m_dwMousePosWalkableTimer", withTimers},
        {"m_dwDragMouseTimer", withTimers},
        {"s_pUnpickUiWidgetContainer", withTimers},
        {"pBroadcast", withContainer},   // a step after the container's: it goes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        logText.clear();
        STimers::Reset();
        s_szFailFlag = c.flag;
        events.inits = events.shutdowns = 0;
        SPresentInitEnv env = Env();
        env.pMinimapHost = &host;
        env.pCache = &cache;
        env.pPresentEvent = &events;
        env.pFailStep = &FailStep;
        EXPECT_FALSE(present->Init(env));
        EXPECT_TRUE(Logged(std::string("LOG_PROCESS_ERROR(") + c.flag + ") at line")) << logText;
        EXPECT_TRUE(Logged("in CPresent::Init")) << logText;
        std::vector<std::string> undone;
        for (size_t at = logText.find("CPresent::Init undoes "); at != std::string::npos;
             at = logText.find("CPresent::Init undoes ", at + 1)) {
            const size_t from = at + strlen("CPresent::Init undoes ");
            undone.push_back(logText.substr(from, logText.find('\n', from) - from));
        }
        EXPECT_EQ(undone, c.undone);
        // Whatever had started has stopped again.
        EXPECT_EQ(cacheActors.HeldDataCount(), 0u);
        EXPECT_EQ(events.GetPresent(), nullptr);
        EXPECT_EQ(events.inits, events.shutdowns);
        EXPECT_TRUE(g_mapRideInfo.empty());
        EXPECT_EQ(present->GetMinimap(), nullptr);
        EXPECT_EQ(CPresent::s_pUnpickUiWidgetContainer, nullptr);
        for (int32_t user : {CPresent::TIMER_HIT_TEST, CPresent::TIMER_MOUSE_WALKABLE, CPresent::TIMER_DRAG_MOUSE})
            EXPECT_EQ(present->GetTimer(user), 0);
        int32_t starts = 0;
        int32_t stops = 0;
        for (const std::string& line : STimers::lines) (line.rfind("start", 0) == 0 ? starts : stops)++;
        EXPECT_EQ(starts, stops);
        Enter(Make(40));   // no listener was left behind
        EXPECT_TRUE(present->GetCreatures().empty());
        broadcast.SendEvent(&g_evdaz_add_creature_effect, 1, "eff_buff", "root");
        EXPECT_FALSE(Logged("CPresentEvent::Event_AddCreEff"));
    }
    s_szFailFlag = nullptr;
    STimers::Reset();
    // The appearance tables stay filled for the program: start from the fixture's alone.
    for (auto* table : {&g_aRoleHair, &g_aRoleHead})
        for (auto& party : *table)
            for (auto& sex : party)
                for (auto& cell : sex) cell = {};
    SPresentInitEnv env = Env();
    env.pCache = &cache;
    env.pPresentEvent = &events;
    env.pFailStep = &FailStep;
    ASSERT_TRUE(present->Init(env));
    // The fixture hair and head tables' three skins, then the twenty fixed effects.
    EXPECT_EQ(cacheActors.HeldDataCount(), 23u);
    EXPECT_EQ(cache.GetRequests().back(), "0:eff_pullcorpse");
    EXPECT_EQ(events.GetPresent(), present.get());
    Enter(Make(41));
    EXPECT_NE(present->GetPresentCreature(41), nullptr);
    ASSERT_TRUE(present->Shutdown());
    EXPECT_EQ(cacheActors.HeldDataCount(), 0u);
    EXPECT_EQ(events.GetPresent(), nullptr);
    ASSERT_TRUE(present->Init(Env()));
}

// Effects asked for by the server: plain names only; a ground effect needs terrain.
TEST_F(PresentTest, ServerEffectsOnCreaturesAndGround) {
    Enter(Make(6));
    ground.m_fHeight = 12.0f;
    ground.m_fSize = 100.0f;
    broadcast.SendEvent(&g_evdaz_add_creature_effect, 6, "eff_buff", "root");
    EXPECT_EQ(present->GetPresentCreature(6)->CountEffects("eff_buff"), 1u);
    broadcast.SendEvent(&g_evdaz_add_creature_effect, 6, "../eff_buff", "root");
    broadcast.SendEvent(&g_evdaz_add_scene_effect, 0, "..\\..\\x", 5.0f, 5.0f);
    EXPECT_TRUE(Logged("refused effect name"));
    EXPECT_EQ(actors.lines.end(), std::find(actors.lines.begin(), actors.lines.end(), "create ../eff_buff"));
    broadcast.SendEvent(&g_evdaz_add_scene_effect, 0, "eff_fire", 5.0f, 5.0f);
    ASSERT_EQ(scene->GetEffectCount(), 1u);
    const auto* actor = actors.FindLive("eff_fire");
    ASSERT_NE(actor, nullptr);
    logText.clear();
    broadcast.SendEvent(&g_evdaz_add_scene_effect, 0, "eff_fire", 500.0f, 5.0f);   // no terrain there
    EXPECT_TRUE(Logged("LOG_PROCESS_ERROR(nRetCode)"));
    EXPECT_EQ(scene->GetEffectCount(), 1u);
    broadcast.SendEvent(&g_evadd_creature_effect, 99, "eff_buff", "root");   // no such creature
    EXPECT_TRUE(Logged("LOG_PROCESS_ERROR(pPresentCre)"));
    scene->RemoveAllEffects();
}

TEST_F(PresentTest, TheMinimapTakesTheMapNotesAndGoesWithAFailedStart) {
    ASSERT_TRUE(present->Shutdown());
    minimap_test::CFakeMinimapHost host;
    SPresentInitEnv env = Env();
    env.pMinimapHost = &host;
    ASSERT_TRUE(present->Init(env));
    ASSERT_NE(present->GetMinimap(), nullptr);
    broadcast.SendEvent(&g_evAddMapNote, int32_t(3), int32_t(4), "well");
    ASSERT_EQ(present->GetMinimap()->GetNotes().size(), 1u);
    EXPECT_EQ(present->GetMinimap()->GetNotes()[0].nCellY, 4);
    broadcast.SendEvent(&g_evClearAllMapNote);
    EXPECT_TRUE(present->GetMinimap()->GetNotes().empty());
    ASSERT_TRUE(present->Shutdown());
    EXPECT_EQ(present->GetMinimap(), nullptr);

    STimers::Reset(0);
    EXPECT_FALSE(present->Init(env));
    EXPECT_EQ(present->GetMinimap(), nullptr) << "a failed start leaves no minimap behind";
    STimers::Reset();
    ASSERT_TRUE(present->Init(Env()));
}

}  // namespace
