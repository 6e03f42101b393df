// A presented scene on llvmpipe: the sample world through the client's scene
// engine, one creature entered through the presentation's bridge and drawn
// by a creature view, seen from a fixed camera. What must hold follows from
// the drawing rules: the scene covers the frame; the creature changes only
// pixels inside the screen rectangle its box projects to, and covers the
// point at its chest; "present creoff" takes exactly those changes away, and
// "present sceneoff" leaves the cleared frame. Every channel may differ by 2.
#include "present.h"

#include "game_creature.h"
#include "llvmpipe_world.h"
#include "present_engine_actor.h"
#include "plain_creatures.h"
#include "qv_actor_instance.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int PRESENT_WIDTH = 96, PRESENT_HEIGHT = 72;
constexpr uint32_t PRESENT_CLEAR = 0xff203040;
constexpr float PRESENT_CRE_X = 1000.0f, PRESENT_CRE_Y = 1040.0f;
constexpr float HEIGHT_OF_PERSON = 90.0f;

// Draws each creature as the sample character standing on its game
// creature's position, a person's height tall.
class CHeroView final : public IPresentCreatureView {
public:
    explicit CHeroView(IPresentActorSystem& actors) : m_Actors(actors) {}
    bool HitTest(const CPresentCreature&, const qv_base::QvVector3&, const qv_base::QvVector3&, float,
                 float*) const override {
        return false;
    }
    void Render(CPresentCreature& cre, qv_graph::QvgDevice& device, uint32_t flags) override {
        (void)device;
        CPresentEngineActor* actor = Actor(cre);
        if (actor == nullptr || (flags & 2u) == 0) return;
        actor->Render(2);
    }
    // The world box of the creature's actor as placed (half extents, centre).
    CPresentEngineActor* Actor(CPresentCreature& cre) {
        auto it = m_mapActor.find(cre.m_dwCreatureId);
        if (it != m_mapActor.end()) return static_cast<CPresentEngineActor*>(it->second.get());
        std::unique_ptr<IPresentActor> made = m_Actors.CreateInstance("hero");
        if (!made || !made->Build()) return nullptr;
        auto* actor = static_cast<CPresentEngineActor*>(made.get());
        qv_base::QV_ActorInstance& instance = actor->GetInstance();
        const qv_base::SFrameBox& box = instance.GetRestBox();
        const float scale = HEIGHT_OF_PERSON / (2.0f * box.m_vSize.z);
        instance.SetScale(scale, scale, scale);
        const qv_base::QvVector3& p = cre.GetGameCreature()->GetPos();
        const float lift = -(box.m_vCentre.z - box.m_vSize.z) * scale;
        const float pos[3] = {p.x, p.y, p.z + lift};
        actor->SetPlacement(pos, pos);
        instance.Update(0);
        m_mapActor.emplace(cre.m_dwCreatureId, std::move(made));
        return actor;
    }

private:
    IPresentActorSystem& m_Actors;
    std::map<uint32_t, std::unique_ptr<IPresentActor>> m_mapActor;
};

struct PresentLlvmpipe : qv_test::EventSystemTest {
    // Creatures read a plain model row (the game creatures here have none) and
    // fade on timers this test does not run; first, so it outlives the presentation.
    present_harness::CPlainCreatures plainCreatures;
    present_harness::CLlvmpipeWorld world;
    qv_base::QvCamera view;
    std::unique_ptr<CHeroView> heroView;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        // The creature stands as the sample character (the view below draws it).
        present_harness::CPlainCreatures::s_Model.act = "hero";
        std::string error;
        const auto started = world.Start(broadcast, {QV_DATA_DIR, PRESENT_WIDTH, PRESENT_HEIGHT, "actor/"}, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error << "\n" << logText;
        heroView = std::make_unique<CHeroView>(world.Scene().GetActors());
        world.Present().SetCreatureView(heroView.get());
        const std::optional<float> ground = world.StandUserAndCreature(PRESENT_CRE_X, PRESENT_CRE_Y, 300.0f);
        ASSERT_TRUE(ground.has_value()) << logText;

        // From the south, a little above the creature's head, looking at its chest.
        view.SetProjection(0.7f, float(PRESENT_WIDTH) / float(PRESENT_HEIGHT), 10.0f, 5000.0f);
        view.LookAt(qv_base::QvVector3(PRESENT_CRE_X, PRESENT_CRE_Y - 220.0f, *ground + 110.0f),
                    qv_base::QvVector3(PRESENT_CRE_X, PRESENT_CRE_Y, *ground + 50.0f), qv_base::QvVector3(0, 0, 1));
        world.LookThrough(view);
    }
    void TearDown() override {
        g_abRenderSwitch[0] = g_abRenderSwitch[1] = 1;
        // The view's actors go before the actor engine does.
        world.StopPresent();
        heroView.reset();
        world.Stop();
        EventSystemTest::TearDown();
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(world.DrawFrame(PRESENT_CLEAR, out));
        return out;
    }
    static bool Close(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 2); }
    // The window pixel a world point projects to (y down).
    void Project(const qv_base::QvVector3& p, float* x, float* y) const {
        const float at[3] = {p.x, p.y, p.z};
        world.Gl().Project(view, at, x, y);
    }
};

TEST_F(PresentLlvmpipe, TheSceneAndTheCreatureDrawWhereTheyStand) {
    const std::vector<uint32_t> withCreature = Frame();
    g_abRenderSwitch[1] = 0;   // "present creoff"
    const std::vector<uint32_t> sceneOnly = Frame();
    g_abRenderSwitch[0] = 0;   // "present sceneoff"
    const std::vector<uint32_t> nothing = Frame();
    ASSERT_EQ(withCreature.size(), size_t(PRESENT_WIDTH) * PRESENT_HEIGHT);

    // The scene covers the frame: no pixel keeps the clear colour.
    const size_t cleared = size_t(std::count_if(sceneOnly.begin(), sceneOnly.end(),
                                                [](uint32_t p) { return Close(p, PRESENT_CLEAR & 0xffffff); }));
    EXPECT_EQ(cleared, 0u);
    for (uint32_t p : nothing) ASSERT_TRUE(Close(p, PRESENT_CLEAR & 0xffffff)) << std::hex << p;

    // The creature's screen rectangle from the corners of its world box.
    CPresentEngineActor* actor = heroView->Actor(*world.Present().GetPresentCreature(7));
    ASSERT_NE(actor, nullptr);
    const qv_base::SFrameBox& box = actor->GetInstance().GetWorldRestBox();
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        const qv_base::QvVector3 p(box.m_vCentre.x + ((corner & 1) ? 1 : -1) * box.m_vSize.x,
                                   box.m_vCentre.y + ((corner & 2) ? 1 : -1) * box.m_vSize.y,
                                   box.m_vCentre.z + ((corner & 4) ? 1 : -1) * box.m_vSize.z);
        float x = 0, y = 0;
        Project(p, &x, &y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    int changed = 0, outside = 0;
    for (int y = 0; y < PRESENT_HEIGHT; ++y)
        for (int x = 0; x < PRESENT_WIDTH; ++x) {
            const size_t i = size_t(y) * PRESENT_WIDTH + size_t(x);
            if (Close(withCreature[i], sceneOnly[i])) continue;
            ++changed;
            // Two pixels of slack: the pose moves the figure a little beyond its rest box.
            if (float(x) < x0 - 2 || float(x) > x1 + 2 || float(y) < y0 - 2 || float(y) > y1 + 2) ++outside;
        }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(outside, 0) << "rect " << x0 << "," << y0 << " .. " << x1 << "," << y1;
    // The chest, 60 units above the feet, is covered by the creature.
    float cx = 0, cy = 0;
    const float feet = box.m_vCentre.z - box.m_vSize.z;
    Project(qv_base::QvVector3(PRESENT_CRE_X, PRESENT_CRE_Y, feet + 60.0f), &cx, &cy);
    const size_t chest = size_t(std::lround(cy)) * PRESENT_WIDTH + size_t(std::lround(cx));
    EXPECT_FALSE(Close(withCreature[chest], sceneOnly[chest])) << cx << "," << cy;
}

}  // namespace
