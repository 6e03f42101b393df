// The client's creature view on llvmpipe: the sample world through the
// client's scene engine, a creature entered through the presentation's bridge
// and drawn by the creature view over its own actor (the sample character),
// seen from a fixed camera. Once faded in, the creature changes the frame
// where it stands (its chest is covered); faded out, it leaves the frame as
// the scene alone draws it; the hover test answers for its actor's box.
// Every channel may differ by 2.
#include "llvmpipe_world.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_creature_view.h"
#include "present_engine_actor.h"

#include "qv_actor_instance.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int PRESENT_WIDTH = 96, PRESENT_HEIGHT = 72;
constexpr uint32_t CLEAR = 0xff203040;
constexpr float CRE_X = 1000.0f, CRE_Y = 1040.0f;

struct ClientPresentLlvmpipe : qv_test::EventSystemTest {
    // Every creature shows the sample character where its game creature
    // stands; first, so it outlives the presentation.
    present_harness::CPlainCreatures plain{present_harness::CPlainCreatures::EPlace::FollowGame};
    present_harness::CLlvmpipeWorld world;
    qv_base::QvCamera view;
    CPresentCreatureView creatureView;
    qv_base::QvVector3 eye, centre;
    float extent = 0.0f;   // the largest half extent of the creature's world box

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        present_harness::CPlainCreatures::s_Model.act = "hero";
        std::string error;
        const auto started = world.Start(broadcast, {QV_DATA_DIR, PRESENT_WIDTH, PRESENT_HEIGHT, "actor/"}, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error << "\n" << logText;
        CPresent& present = world.Present();
        present.SetCreatureView(&creatureView);
        ASSERT_TRUE(world.StandUserAndCreature(CRE_X, CRE_Y, 400.0f).has_value()) << logText;
        CPresentCreature* cre = present.GetPresentCreature(7);
        auto* actor = dynamic_cast<CPresentEngineActor*>(cre->GetActor());
        ASSERT_NE(actor, nullptr) << "the creature's actor is the engine's";
        // Faded in and placed on its timers.
        for (int i = 0; i < 40; ++i) plain.Advance(100);
        (void)present.Tick(0);
        actor->GetInstance().Update(0);

        // From the south, a little above the creature, looking at the centre
        // of its world box from six half extents away.
        const qv_base::SFrameBox& box = actor->GetInstance().GetWorldRestBox();
        centre = box.m_vCentre;
        extent = std::max({box.m_vSize.x, box.m_vSize.y, box.m_vSize.z});
        const float reach = extent * 6.0f;
        eye = qv_base::QvVector3(centre.x, centre.y - reach, centre.z + reach * 0.3f);
        view.SetProjection(0.7f, float(PRESENT_WIDTH) / float(PRESENT_HEIGHT), 1.0f, 20000.0f);
        view.LookAt(eye, centre, qv_base::QvVector3(0, 0, 1));
        world.LookThrough(view);
    }
    void TearDown() override {
        g_abRenderSwitch[0] = g_abRenderSwitch[1] = 1;
        world.Stop();
        EventSystemTest::TearDown();
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(world.DrawFrame(CLEAR, out));
        return out;
    }
    static bool Close(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 2); }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (!Close(a[i], b[i])) ++count;
        return count;
    }
    // The index of the window pixel a world point projects to (y down).
    size_t PixelOf(const qv_base::QvVector3& p) const {
        const float at[3] = {p.x, p.y, p.z};
        float fx = 0.0f, fy = 0.0f;
        world.Gl().Project(view, at, &fx, &fy);
        const long x = std::lround(fx), y = std::lround(fy);
        return size_t(std::clamp(y, 0L, long(PRESENT_HEIGHT - 1))) * PRESENT_WIDTH + size_t(std::clamp(x, 0L, long(PRESENT_WIDTH - 1)));
    }
};

TEST_F(ClientPresentLlvmpipe, TheCreatureDrawsWhereItStandsAndFadesOut) {
    g_abRenderSwitch[1] = 0;   // "present creoff": the scene alone
    const std::vector<uint32_t> sceneOnly = Frame();
    g_abRenderSwitch[1] = 1;

    // Faded in, the creature stands on its game creature's position and
    // covers its chest, three quarters up its box.
    CPresentCreature* cre = world.Present().GetPresentCreature(7);
    ASSERT_NE(cre, nullptr);
    EXPECT_EQ(cre->GetAlpha(), 1.0f);
    EXPECT_NEAR(centre.x, CRE_X, extent);
    EXPECT_NEAR(centre.y, CRE_Y, extent);
    const std::vector<uint32_t> withCreature = Frame();
    EXPECT_GT(Differing(withCreature, sceneOnly), 20);
    const size_t chest = PixelOf(qv_base::QvVector3(centre.x, centre.y, centre.z + extent * 0.5f));
    EXPECT_FALSE(Close(withCreature[chest], sceneOnly[chest])) << std::hex << withCreature[chest];

    // Leaving, it fades out on its timers: at alpha 0 nothing of it shows.
    cre->SetActive(false);
    for (int i = 0; i < 40; ++i) plain.Advance(100);
    EXPECT_EQ(cre->GetAlpha(), 0.0f);
    EXPECT_LE(Differing(Frame(), sceneOnly), 2);
}

TEST_F(ClientPresentLlvmpipe, TheHoverTestAnswersForTheActor) {
    qv_base::QvVector3 toCentre = centre - eye;
    const float length = std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z);
    toCentre = toCentre * (1.0f / length);
    const CPresentCreature& cre = *world.Present().GetPresentCreature(7);
    float distance = 0.0f;
    ASSERT_TRUE(creatureView.HitTest(cre, eye, toCentre, 20000.0f, &distance));
    // The ray enters the actor's box before its centre, and not before the box's near side.
    EXPECT_LT(distance, length);
    EXPECT_GT(distance, length - 2.0f * extent);
    // Straight up from the eye nothing is hit, nor short of the creature.
    EXPECT_FALSE(creatureView.HitTest(cre, eye, qv_base::QvVector3(0, 0, 1), 20000.0f, &distance));
    EXPECT_FALSE(creatureView.HitTest(cre, eye, toCentre, length * 0.5f, &distance));
}

}  // namespace
