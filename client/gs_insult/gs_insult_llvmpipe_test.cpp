// The corpse-pulling effect drawn on llvmpipe: the sample world with a wolf's
// corpse (creature 7) bound to a wolf 200 units east of it (creature 8), the
// engine's "eff_pullcorpse" on the corpse stretched toward the binder by the
// insult system's tick. What must hold: the effect changes the frame, and the
// frame matches the reviewed reference testdata/pullcorpse.ppm (every pixel;
// every channel may differ by 3). After a reviewed change of the effect or
// the sample world it is made again with
//   QV_PULLCORPSE_REFERENCE=$PWD/client/gs_insult/testdata/pullcorpse.ppm
//   qv_client_gs_insult_tests --gtest_filter='InsultLlvmpipe.*'
// on one line.
#include "gs_insult_clt.h"

#include "game_creature.h"
#include "game_scene.h"
#include "llvmpipe_device.h"
#include "llvmpipe_world.h"
#include "pixel_reference.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_creature.h"
#include "present_creature_view.h"
#include "qv_engine_actor.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 160, HEIGHT = 120;
constexpr uint32_t CLEAR = 0xff203040;
constexpr float CORPSE_X = 1000.0f, CORPSE_Y = 1040.0f, BINDER_EAST = 200.0f;

struct InsultLlvmpipe : qv_test::EventSystemTest {
    present_harness::CPlainCreatures plainCreatures{present_harness::CPlainCreatures::EPlace::FollowGame};
    present_harness::CLlvmpipeWorld world;
    qv_base::QvCamera view;
    CGameScene gameScene;
    CGameCreature binder;
    CGSInsultClt insult;
    CPresentCreatureView creatureView;   // the client's look: actors, effects and shadows
    std::string savedAct;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        savedAct = present_harness::CPlainCreatures::s_Model.act;
        present_harness::CPlainCreatures::s_Model.act = "wolf";
        std::string error;
        const auto started = world.Start(broadcast, {QV_DATA_DIR, WIDTH, HEIGHT, "model/actor/"}, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error << "\n" << logText;
        world.Present().SetCreatureView(&creatureView);
        const std::optional<float> ground = world.StandUserAndCreature(CORPSE_X, CORPSE_Y, 300.0f);
        ASSERT_TRUE(ground.has_value()) << logText;
        float binderGround = *ground;
        ASSERT_TRUE(world.Scene().GetGroundHeight(CORPSE_X + BINDER_EAST, CORPSE_Y, &binderGround));
        binder.SetId(8);
        binder.SetPos(qv_base::QvVector3(CORPSE_X + BINDER_EAST, CORPSE_Y, binderGround));
        broadcast.SendEvent(&g_evcre_enter_scene, &binder, &gameScene);
        ASSERT_NE(world.Present().GetPresentCreature(8), nullptr);
        CGSInsultClt::SetPresent(&world.Present());
        // From the south, above the middle of the pair.
        view.SetProjection(0.6f, float(WIDTH) / float(HEIGHT), 10.0f, 5000.0f);
        const float midX = CORPSE_X + BINDER_EAST / 2;
        view.LookAt(qv_base::QvVector3(midX, CORPSE_Y - 260.0f, *ground + 120.0f),
                    qv_base::QvVector3(midX, CORPSE_Y, *ground + 20.0f), qv_base::QvVector3(0, 0, 1));
        world.LookThrough(view);
    }
    void TearDown() override {
        CGSInsultClt::SetPresent(nullptr);
        world.Present().SetCreatureView(nullptr);
        world.StopPresent();
        world.Stop();
        present_harness::CPlainCreatures::s_Model.act = savedAct;
        EventSystemTest::TearDown();
    }
    // Frames of the game loop: faded in and placed, the effect stretched.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            qv_base::qvNowTick += 33;
            plainCreatures.Advance(33);
            (void)world.Present().Tick(33);
            insult.Tick(33);
            world.Actors().Update(33);
        }
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(world.DrawFrame(CLEAR, out));
        return out;
    }
};

TEST_F(InsultLlvmpipe, TheStretchedEffectLooksAsTheReferenceShows) {
    Run(30);
    CPresentCreature* corpse = world.Present().GetPresentCreature(7);
    ASSERT_NE(corpse, nullptr);
    CGameCreature* game = corpse->GetGameCreature();
    game->SetBinder(8);
    insult.Event_CreSetBinder(game);
    ASSERT_EQ(corpse->CountEffects(CGSInsultClt::EFFECT), 1u) << logText;
    Run(10);
    const std::vector<uint32_t> pulled = Frame();
    ASSERT_EQ(pulled.size(), size_t(WIDTH) * HEIGHT);
    const present_harness::SPixelSamples samples = present_harness::SampleRects(pulled, WIDTH, {{0, 0, WIDTH, HEIGHT}}, 1);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_INSULT_TESTDATA "/pullcorpse.ppm",
                                                        "QV_PULLCORPSE_REFERENCE", 3, report);
    // Released at the same moment (no time step between the frames): the
    // pixels that change are the effect's.
    game->SetBinder(0);
    insult.Event_CreSetBinder(game);
    EXPECT_EQ(corpse->CountEffects(CGSInsultClt::EFFECT), 0u);
    const std::vector<uint32_t> released = Frame();
    int changed = 0;
    for (size_t i = 0; i < released.size(); ++i)
        if (!present_harness::PixelsClose(released[i], pulled[i], 3)) ++changed;
    EXPECT_GT(changed, 20) << "the effect drew nothing";
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
