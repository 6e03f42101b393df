// The corpse-pulling effect on the headless presentation (recording actors):
// attached when a corpse is bound or a bound corpse enters the view, stretched
// toward the binder's mid-body point each tick, frozen while the binder is
// out of view, removed when the corpse is released, never shown with the
// system closed.
#include "gs_insult_clt.h"

#include "game_creature.h"
#include "gs_npc.h"
#include "game_scene.h"
#include "game_user.h"
#include "present.h"
#include "present_camera.h"
#include "present_creature.h"
#include "present_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "plain_creatures.h"
#include "qvm_camera.h"
#include "recording_actors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using present_harness::CRecordingActor;
using present_harness::CRecordingActors;
using present_harness::CRecordingGround;

constexpr int32_t CORPSE = 10, BINDER = 11, NPC_CORPSE = 12, AWAY = 99;

// The plain look of a dead creature: the presentation plays "dead" only on
// the dead.
class CCorpseData final : public present_harness::CPlainCreatureData {
public:
    using CPlainCreatureData::CPlainCreatureData;
    bool IsDead() const override { return true; }
};
std::unique_ptr<IPresentCreatureData> MakeCorpseData(CGameCreature* cre) { return std::make_unique<CCorpseData>(cre); }

struct InsultClientTest : qv_test::EventSystemTest {
    present_harness::CPlainCreatures plainCreatures;
    CRecordingActors actors;
    CRecordingGround ground;
    std::unique_ptr<CPresentScene> scene;
    CGameScene gameScene;
    CGameUser user;
    std::vector<std::unique_ptr<CGameCreature>> creatures;
    qv_base::QvIni settings;
    qv_base::QvCameraGame engineCamera;
    CCamera camera;
    std::unique_ptr<CPresent> present;
    qv_base::QvScriptMgr scripts;
    qv_test::ScratchDir dir{"qv_client_gs_insult"};
    std::unique_ptr<CGSInsultClt> insult;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        SetPresentCreatureFactory(nullptr);
        user.SetId(1);
        present = std::make_unique<CPresent>();
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_PRESENT_TESTDATA "/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t) { return 1; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        ASSERT_TRUE(present->Init(env));
        present->SetLocalUser(&user);
        scene = std::make_unique<CPresentScene>(actors, ground);
        ASSERT_TRUE(scene->Init(present.get()));
        ASSERT_TRUE(present->SetScene(scene.get()));
        CGSInsultClt::SetPresent(present.get());
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini));
    }
    void TearDown() override {
        insult.reset();
        CGSInsultClt::SetPresent(nullptr);
        present->SetScene(nullptr);
        present->Shutdown();
        present.reset();
        scene->Shutdown();
        EXPECT_EQ(actors.LiveCount(), 0u);
        EventSystemTest::TearDown();
    }
    void StartInsult(const char* script = "OpenFlag = 1\n") {
        qv_test::WriteFile(dir / "common/config/insult.lua", script);
        insult = std::make_unique<CGSInsultClt>();
        insult->SetScriptMgr(&scripts);
        insult->SetDirs(dir.Path().string() + "/cn/", dir.Path().string() + "/common/");
        ASSERT_TRUE(insult->Init(nullptr));
    }
    template <class C = CGameCreature>
    C* Make(int32_t id) {
        auto made = std::make_unique<C>();
        made->SetId(id);
        C* raw = made.get();
        creatures.push_back(std::move(made));
        return raw;
    }
    CGameCreature* Find(int32_t id) {
        for (auto& c : creatures)
            if (c->GetId() == id) return c.get();
        return nullptr;
    }
    void Enter(CGameCreature* cre) { broadcast.SendEvent(&g_evcre_enter_scene, cre, &gameScene); }
    CPresentCreature* Shown(int32_t id) { return present->GetPresentCreature(uint32_t(id)); }
    CRecordingActor* Effect(int32_t id) {
        CPresentCreature* cre = Shown(id);
        const SPresentEffect effect = cre != nullptr ? cre->GetEffect(CGSInsultClt::EFFECT, 0) : SPresentEffect{};
        return dynamic_cast<CRecordingActor*>(effect.pGraph.get());
    }
    // Puts the corpse's figure `distance` units west of the binder's mid-body point.
    void PlaceCorpse(int32_t corpse, int32_t binder, float distance) {
        float mid[3] = {};
        Shown(binder)->GetBodyPos(mid, CGSInsultClt::BODY_HEIGHT, true);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, mid[0] - distance, mid[1], mid[2], 1};
        Shown(corpse)->GetActor()->SetMatrix(m);
    }
};

TEST_F(InsultClientTest, ABoundCorpseStretchesTowardItsBinderAndLetsGoWhenReleased) {
    StartInsult();
    Enter(Make(BINDER));
    Enter(Make(CORPSE));
    ASSERT_NE(Shown(CORPSE), nullptr);
    EXPECT_EQ(Effect(CORPSE), nullptr) << "unbound: no effect";
    Find(CORPSE)->SetBinder(BINDER);
    CRecordingActor* effect = Effect(CORPSE);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetParentBone(), CGSInsultClt::BONE);
    EXPECT_EQ(Shown(CORPSE)->CountEffects(CGSInsultClt::EFFECT), 1u);
    // 300 units from the binder's mid-body point: twice the effect's length.
    PlaceCorpse(CORPSE, BINDER, 300.0f);
    float before[16];
    effect->GetMatrix(before);
    insult->Tick(30);
    EXPECT_FLOAT_EQ(effect->GetScale()[0], 1.0f);
    EXPECT_NEAR(effect->GetScale()[1], 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(effect->GetScale()[2], 1.0f);
    EXPECT_FLOAT_EQ(effect->GetPoseSpeed(), 1.0f);
    // The placement: turned toward the binder, its second axis stretched by
    // the length, its translation kept.
    const float* rows = effect->GetMatrixRows();
    EXPECT_NEAR(std::sqrt(rows[4] * rows[4] + rows[5] * rows[5] + rows[6] * rows[6]), 2.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(rows[0] * rows[0] + rows[1] * rows[1] + rows[2] * rows[2]), 1.0f, 1e-4f);
    for (int i = 12; i < 15; ++i) EXPECT_FLOAT_EQ(rows[i], before[i]) << i;
    // Closer, shorter; binding again keeps one effect.
    PlaceCorpse(CORPSE, BINDER, 75.0f);
    insult->Tick(30);
    EXPECT_NEAR(effect->GetScale()[1], 0.5f, 1e-4f);
    Find(CORPSE)->SetBinder(BINDER);
    EXPECT_EQ(Shown(CORPSE)->CountEffects(CGSInsultClt::EFFECT), 1u);
    // Released: gone at once.
    Find(CORPSE)->SetBinder(0);
    EXPECT_EQ(Effect(CORPSE), nullptr);
    insult->Tick(30);   // nothing left to stretch
}

TEST_F(InsultClientTest, TheEffectFreezesWhileTheBinderIsOutOfViewAndFollowsWhenBack) {
    StartInsult();
    Enter(Make(CORPSE));
    Find(CORPSE)->SetBinder(AWAY);
    CRecordingActor* effect = Effect(CORPSE);
    ASSERT_NE(effect, nullptr) << "the effect stays while the binder is away";
    insult->Tick(30);
    EXPECT_FLOAT_EQ(effect->GetPoseSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(effect->GetScale()[1], 1.0f) << "not stretched toward nothing";
    // The binder comes into view: it follows from the next tick.
    Enter(Make(AWAY));
    PlaceCorpse(CORPSE, AWAY, 450.0f);
    insult->Tick(30);
    EXPECT_FLOAT_EQ(effect->GetPoseSpeed(), 1.0f);
    EXPECT_NEAR(effect->GetScale()[1], 3.0f, 1e-4f);
    // Released while the binder is away again: removed all the same.
    present->SetScene(nullptr);   // every figure out of view
    ASSERT_TRUE(present->SetScene(scene.get()));
    Enter(Find(CORPSE));
    ASSERT_NE(Effect(CORPSE), nullptr) << "a bound corpse entering the view gets its effect";
    Find(CORPSE)->SetBinder(0);
    EXPECT_EQ(Effect(CORPSE), nullptr);
}

TEST_F(InsultClientTest, ADraggedNpcCorpseLiesDeadAPlayerCorpseKeepsItsPose) {
    StartInsult();
    SetPresentCreatureDataFactory(&MakeCorpseData);   // the fixture's plain looks put it back
    // Bound before it is seen: the effect comes with it into the view.
    CGameNpc* npc = Make<CGameNpc>(NPC_CORPSE);
    npc->SetBinder(BINDER);
    Enter(npc);
    ASSERT_NE(Shown(NPC_CORPSE), nullptr);
    EXPECT_NE(Effect(NPC_CORPSE), nullptr);
    // Bound in view while showing another pose: an NPC corpse is put back to
    // "dead", a player's corpse keeps what it shows.
    CGameNpc* other = Make<CGameNpc>(NPC_CORPSE + 1);
    CGameCreature* player = Make(CORPSE);
    for (CGameCreature* cre : {static_cast<CGameCreature*>(other), player}) {
        Enter(cre);
        ASSERT_NE(Shown(cre->GetId()), nullptr);
        (void)Shown(cre->GetId())->GetActor()->PlayPose("lying", true, 1.0f);
        cre->SetBinder(BINDER);
        EXPECT_NE(Effect(cre->GetId()), nullptr);
    }
    EXPECT_STREQ(Shown(NPC_CORPSE + 1)->GetActor()->GetCurrentPose(), CGSInsultClt::DEAD_POSE);
    EXPECT_STREQ(Shown(CORPSE)->GetActor()->GetCurrentPose(), "lying");
    // An effect the actor system cannot make: no effect, no pose, no crash.
    actors.m_setMissing.insert(CGSInsultClt::EFFECT);
    CGameNpc* third = Make<CGameNpc>(NPC_CORPSE + 2);
    Enter(third);
    (void)Shown(NPC_CORPSE + 2)->GetActor()->PlayPose("lying", true, 1.0f);
    third->SetBinder(BINDER);
    EXPECT_EQ(Effect(NPC_CORPSE + 2), nullptr);
    EXPECT_STREQ(Shown(NPC_CORPSE + 2)->GetActor()->GetCurrentPose(), "lying");
    // Null events are refused without harm.
    insult->Event_CreSetBinder(nullptr);
    insult->Event_PresentCreEnterScene(nullptr);
}

TEST_F(InsultClientTest, WithTheSystemClosedABoundCorpseShowsNothing) {
    StartInsult("OpenFlag = 0\n");
    Enter(Make(BINDER));
    Enter(Make(CORPSE));
    Find(CORPSE)->SetBinder(BINDER);
    ASSERT_NE(Shown(CORPSE), nullptr);
    EXPECT_EQ(Effect(CORPSE), nullptr);
    insult->Tick(30);
    EXPECT_EQ(Shown(CORPSE)->CountEffects(CGSInsultClt::EFFECT), 0u);
    // Without its script the system does not start.
    insult = std::make_unique<CGSInsultClt>();
    insult->SetScriptMgr(&scripts);
    insult->SetDirs(dir.Path().string() + "/none/", dir.Path().string() + "/none/");
    EXPECT_FALSE(insult->Init(nullptr));
}

}  // namespace
