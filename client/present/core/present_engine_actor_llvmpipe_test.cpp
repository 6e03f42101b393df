// A presentation creature of the sample data walking on llvmpipe: the wolf
// row of the sample model table shown through the engine's actors in the
// sample world, drawn by the client's creature view from a fixed camera.
// Its walk moves its legs, so two frames 200 ms apart differ, and only
// inside the screen rectangle its posed box projects to. Every channel may
// differ by 2.
#include "present_engine_actor.h"

#include "llvmpipe_world.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_creature.h"
#include "present_creature_view.h"
#include "qv_actor_instance.h"
#include "qv_declarations.h"
#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qvm_camera.h"
#include "res_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int ACTOR_WIDTH = 96, ACTOR_HEIGHT = 72;
constexpr uint32_t ACTOR_CLEAR = 0xff203040;
constexpr float CRE_X = 1000.0f, CRE_Y = 1040.0f;
constexpr int32_t WOLF_MODEL = 11;

struct WalkingCreatureLlvmpipe : qv_test::EventSystemTest {
    // First, so it outlives the presentation: the creatures read the wolf's
    // row and stand where their game creatures stand.
    present_harness::CPlainCreatures plainCreatures{present_harness::CPlainCreatures::EPlace::FollowGame};
    present_harness::CLlvmpipeWorld world;
    qv_base::QvCamera view;
    CPresentCreatureView creatureView;
    int32_t previousShadowLevel = g_nPresentShadowLevel;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        CGameResTableModel models;
        ASSERT_TRUE(models.LoadResTable(QV_DATA_DIR "/local/common/table/model.csv"));
        const SModel* wolf = models.Find(WOLF_MODEL);
        ASSERT_NE(wolf, nullptr);
        present_harness::CPlainCreatures::s_Model = *wolf;
        // No blob shadow: the creature alone draws (the real-time one needs a
        // shadow device, which this test does not install).
        g_nPresentShadowLevel = 2;

        std::string error;
        const auto started = world.Start(broadcast, {QV_DATA_DIR, ACTOR_WIDTH, ACTOR_HEIGHT, "model/actor/"}, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error << "\n" << logText;
        world.Present().SetCreatureView(&creatureView);
        // The local player stands behind the camera, out of the picture; the
        // wolf faces east: its legs swing across the camera's view.
        const qv_base::QvVector3 east(1.0f, 0.0f, 0.0f);
        const std::optional<float> ground = world.StandUserAndCreature(CRE_X, CRE_Y, 600.0f, &east);
        ASSERT_TRUE(ground.has_value()) << logText;

        // From the south, a little above the wolf, looking at its middle.
        view.SetProjection(0.7f, float(ACTOR_WIDTH) / float(ACTOR_HEIGHT), 10.0f, 5000.0f);
        view.LookAt(qv_base::QvVector3(CRE_X, CRE_Y - 220.0f, *ground + 90.0f),
                    qv_base::QvVector3(CRE_X, CRE_Y, *ground + 30.0f), qv_base::QvVector3(0, 0, 1));
        world.LookThrough(view);
    }
    void TearDown() override {
        world.Stop();
        g_nPresentShadowLevel = previousShadowLevel;
        EventSystemTest::TearDown();
    }
    // The creature's tick places its actor; the actor engine then moves its pose.
    void Step(uint32_t ms) {
        CPresentCreature* cre = world.Present().GetPresentCreature(7);
        ASSERT_NE(cre, nullptr);
        ASSERT_TRUE(cre->Tick(int32_t(ms))) << logText;
        world.Actors().Update(int32_t(ms));
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(world.DrawFrame(ACTOR_CLEAR, out));
        return out;
    }
    static bool Close(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 2); }
    // Widens the screen rectangle by the corners of the actor's posed box,
    // placed as the actor stands (turned with it).
    void Grow(const qv_base::QV_ActorInstance& instance, float rect[4]) const {
        const qv_base::SFrameBox& box = instance.GetBoundingBox();
        const qv_base::QvMatrix12 placement = instance.GetWorldMatrix();
        for (int corner = 0; corner < 8; ++corner) {
            const qv_base::QvVector3 local(box.m_vCentre.x + ((corner & 1) ? 1 : -1) * box.m_vSize.x,
                                           box.m_vCentre.y + ((corner & 2) ? 1 : -1) * box.m_vSize.y,
                                           box.m_vCentre.z + ((corner & 4) ? 1 : -1) * box.m_vSize.z);
            qv_base::QvVector3 p;
            qv_base::qvmTransformPoint12(p, local, placement);
            float x = 0, y = 0;
            const float at[3] = {p.x, p.y, p.z};
            world.Gl().Project(view, at, &x, &y);
            rect[0] = std::min(rect[0], x), rect[1] = std::min(rect[1], y);
            rect[2] = std::max(rect[2], x), rect[3] = std::max(rect[3], y);
        }
    }
};

TEST_F(WalkingCreatureLlvmpipe, TwoFramesOfTheWalkDifferOnlyInsideTheCreaturesBox) {
    plainCreatures.Advance(1000);   // faded in
    CPresentCreature* cre = world.Present().GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    EXPECT_FLOAT_EQ(cre->GetAlpha(), 1.0f);
    ASSERT_NE(cre->GetActor(), nullptr);
    ASSERT_TRUE(cre->PlayPose("walk", true, 1.0f, false)) << logText;
    EXPECT_STREQ(cre->GetActor()->GetCurrentPose(), "walk");
    const qv_base::QV_ActorInstance& instance = static_cast<CPresentEngineActor*>(cre->GetActor())->GetInstance();

    Step(0);
    float rect[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    Grow(instance, rect);
    const std::vector<uint32_t> first = Frame();
    Step(200);
    EXPECT_STREQ(cre->GetActor()->GetCurrentPose(), "walk");
    Grow(instance, rect);
    const std::vector<uint32_t> second = Frame();
    ASSERT_EQ(first.size(), size_t(ACTOR_WIDTH) * ACTOR_HEIGHT);
    ASSERT_EQ(second.size(), first.size());

    int changed = 0, outside = 0;
    for (int y = 0; y < ACTOR_HEIGHT; ++y)
        for (int x = 0; x < ACTOR_WIDTH; ++x) {
            const size_t i = size_t(y) * ACTOR_WIDTH + size_t(x);
            if (Close(first[i], second[i])) continue;
            ++changed;
            if (float(x) < rect[0] - 2 || float(x) > rect[2] + 2 || float(y) < rect[1] - 2 || float(y) > rect[3] + 2)
                ++outside;
        }
    EXPECT_GT(changed, 10) << "rect " << rect[0] << "," << rect[1] << " .. " << rect[2] << "," << rect[3];
    EXPECT_EQ(outside, 0) << "rect " << rect[0] << "," << rect[1] << " .. " << rect[2] << "," << rect[3];
    // The box lies inside the picture, so what changed was seen.
    EXPECT_GT(rect[0], 0.0f);
    EXPECT_LT(rect[2], float(ACTOR_WIDTH));
}

}  // namespace
