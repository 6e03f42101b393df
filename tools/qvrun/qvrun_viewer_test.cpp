// The viewer's logic without a drawing device: the character's walk over walk
// cells (paths from the scene's path finder, goals of its own, ground
// height), the third-person camera with its screen rays, and the viewer's
// world on the sample scene with the recording device (clicks on the ground,
// wandering, streaming).
#include "kbx_scene_graph.h"
#include "kbx_scene_graph_mgr.h"
#include "kbxb_test_scene.h"
#include "qv_event_test_util.h"
#include "qvg_device_null.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qvm_camera.h"
#include "qvm_matrix.h"
#include "qvrun_orbit.h"
#include "qvrun_viewer.h"
#include "qvrun_viewer_world.h"
#include "qvrun_walker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using qv_base::QvVector3;

namespace {

// One 256 x 256-cell block at the grid's origin: cell (x, y) covers world
// [20x, 20x + 20) x [20y, 20y + 20).
struct WalkWorld {
    KbxTestScene t{1, 1, 0, 0};
    // The ground rises 0.5 units per unit eastward.
    QvRunWalker walker{t.scene, [](float x, float, float* z) {
                           *z = 0.5f * x;
                           return true;
                       }};
    static float Centre(int32_t cell) { return 20.0f * float(cell) + 10.0f; }
    bool Blocked(float x, float y) const {
        const uint8_t* cell = t.scene.GetCellAt(x, y);
        return cell == nullptr || (*cell & QvRunWalker::BLOCK_MASK) != 0;
    }
    // Walks in small steps until the walker stands; false when it enters an
    // obstacle or does not arrive within the step budget.
    bool WalkOut(int32_t maxSteps, float step = 0.02f) {
        for (int32_t i = 0; i < maxSteps; ++i) {
            const bool on = walker.Update(step);
            if (Blocked(walker.GetX(), walker.GetY())) return false;
            if (!on) return true;
        }
        return false;
    }
};

}  // namespace

TEST(QvRunWalker, WalkToAnswersWhyItStays) {
    struct Case {
        const char* name;
        float x, y;
        QvRunWalk expected;
    };
    WalkWorld w;
    // A closed room of walls around cells 100..104 x 100..104.
    w.t.Row(99, 99, 105, 0x01);
    w.t.Row(105, 99, 105, 0x01);
    w.t.Column(99, 99, 105, 0x01);
    w.t.Column(105, 99, 105, 0x01);
    w.t.Set(40, 12, 0x03);
    w.walker.Place(WalkWorld::Centre(10), WalkWorld::Centre(10));
    const Case cases[] = {
        {"open ground", WalkWorld::Centre(30) + 3.0f, WalkWorld::Centre(12) - 4.0f, QvRunWalk::Started},
        {"own cell", WalkWorld::Centre(10) + 5.0f, WalkWorld::Centre(10), QvRunWalk::Here},
        {"obstacle", WalkWorld::Centre(40), WalkWorld::Centre(12), QvRunWalk::Blocked},
        {"off the grid", -50.0f, 100.0f, QvRunWalk::Outside},
        {"past the grid", 6000.0f, 100.0f, QvRunWalk::Outside},
        {"closed room", WalkWorld::Centre(102), WalkWorld::Centre(102), QvRunWalk::NoPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.walker.Place(WalkWorld::Centre(10), WalkWorld::Centre(10));
        EXPECT_EQ(w.walker.WalkTo(c.x, c.y), c.expected) << w.walker.GetReason();
        if (c.expected == QvRunWalk::Started || c.expected == QvRunWalk::Here) {
            ASSERT_TRUE(w.walker.IsWalking());
            // The walk ends on the point asked for, not on its cell's centre.
            EXPECT_FLOAT_EQ(w.walker.GetRemainingPath().back().x, c.x);
            EXPECT_FLOAT_EQ(w.walker.GetRemainingPath().back().y, c.y);
            EXPECT_TRUE(w.walker.GetReason().empty());
        } else {
            // Refused: it stands where it stood and says why in one line.
            EXPECT_FALSE(w.walker.IsWalking());
            EXPECT_FLOAT_EQ(w.walker.GetX(), WalkWorld::Centre(10));
            EXPECT_NE(w.walker.GetReason().find("no walk to"), std::string::npos);
            EXPECT_EQ(w.walker.GetReason().find('\n'), std::string::npos);
        }
    }
}

TEST(QvRunWalker, FollowsTheFoundPathAroundAWallAtItsSpeed) {
    WalkWorld w;
    // A wall across x = 20 from y = 4 to 16; the goal lies behind it. (The
    // greedy search gives up in wide pockets: its node budget is small.)
    w.t.Column(20, 4, 16, 0x01);
    w.walker.Place(WalkWorld::Centre(10), WalkWorld::Centre(10));
    EXPECT_FLOAT_EQ(w.walker.GetZ(), 0.5f * WalkWorld::Centre(10));
    const float goalX = WalkWorld::Centre(30), goalY = WalkWorld::Centre(10);
    ASSERT_EQ(w.walker.WalkTo(goalX, goalY), QvRunWalk::Started);
    // Not straight through the wall: the path turns at least once.
    EXPECT_GE(w.walker.GetRemainingPath().size(), 2u);

    // One step covers speed x seconds while no turn point is passed.
    const float x0 = w.walker.GetX(), y0 = w.walker.GetY();
    ASSERT_TRUE(w.walker.Update(0.05f));
    const float moved = std::hypot(w.walker.GetX() - x0, w.walker.GetY() - y0);
    EXPECT_NEAR(moved, QvRunWalker::DEFAULT_SPEED * 0.05f, 0.01f);
    // The heading points along the step.
    EXPECT_NEAR(std::cos(w.walker.GetHeading()), (w.walker.GetX() - x0) / moved, 1e-4f);
    EXPECT_NEAR(std::sin(w.walker.GetHeading()), (w.walker.GetY() - y0) / moved, 1e-4f);

    // It arrives on the goal without ever standing in the wall, its height
    // from the ground all the way.
    ASSERT_TRUE(w.WalkOut(2000));
    EXPECT_FALSE(w.walker.IsWalking());
    EXPECT_FLOAT_EQ(w.walker.GetX(), goalX);
    EXPECT_FLOAT_EQ(w.walker.GetY(), goalY);
    EXPECT_FLOAT_EQ(w.walker.GetZ(), 0.5f * goalX);
    EXPECT_TRUE(w.walker.GetRemainingPath().empty());

    // A large step passes several turn points at once and still ends on the goal.
    w.walker.Place(WalkWorld::Centre(10), WalkWorld::Centre(10));
    ASSERT_EQ(w.walker.WalkTo(goalX, goalY), QvRunWalk::Started);
    EXPECT_FALSE(w.walker.Update(100.0f));
    EXPECT_FLOAT_EQ(w.walker.GetX(), goalX);
    // Standing, an update moves nothing; a negative time never walks backward.
    EXPECT_FALSE(w.walker.Update(1.0f));
    ASSERT_EQ(w.walker.WalkTo(WalkWorld::Centre(30), WalkWorld::Centre(40)), QvRunWalk::Started);
    const float before = w.walker.GetY();
    EXPECT_TRUE(w.walker.Update(-1.0f));
    EXPECT_FLOAT_EQ(w.walker.GetY(), before);
}

TEST(QvRunWalker, PicksReachableGoalsWithinItsRadius) {
    WalkWorld w;
    // Obstacles scattered over the open ground.
    std::mt19937 scatter(7);
    for (int32_t i = 0; i < 900; ++i) w.t.Set(int32_t(scatter() % 120), int32_t(scatter() % 120), 0x01);
    w.walker.Place(WalkWorld::Centre(60), WalkWorld::Centre(60));
    w.t.Set(60, 60, 0x00);
    std::mt19937 random(3);
    for (int32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        QvRunWalkPoint goal;
        ASSERT_TRUE(w.walker.PickGoal(random, 200.0f, 500.0f, 16, &goal));
        const float d = std::hypot(goal.x - w.walker.GetX(), goal.y - w.walker.GetY());
        // Cell centres: within the radii give or take a cell's diagonal.
        EXPECT_GE(d, 200.0f - 15.0f);
        EXPECT_LE(d, 500.0f + 15.0f);
        EXPECT_FALSE(w.Blocked(goal.x, goal.y));
        // The goal is one the walker then reaches.
        ASSERT_EQ(w.walker.WalkTo(goal.x, goal.y), QvRunWalk::Started) << w.walker.GetReason();
        ASSERT_TRUE(w.WalkOut(5000, 0.05f));
    }
    // The same seed picks the same goals.
    std::mt19937 a(11), b(11);
    QvRunWalkPoint ga, gb;
    ASSERT_TRUE(w.walker.PickGoal(a, 100.0f, 300.0f, 16, &ga));
    ASSERT_TRUE(w.walker.PickGoal(b, 100.0f, 300.0f, 16, &gb));
    EXPECT_EQ(ga.x, gb.x);
    EXPECT_EQ(ga.y, gb.y);

    // Walled in a 3 x 3 room, no goal that far is reachable; off the grid
    // there is no goal at all.
    WalkWorld room;
    room.t.Row(48, 48, 52, 0x01);
    room.t.Row(52, 48, 52, 0x01);
    room.t.Column(48, 48, 52, 0x01);
    room.t.Column(52, 48, 52, 0x01);
    room.walker.Place(WalkWorld::Centre(50), WalkWorld::Centre(50));
    EXPECT_FALSE(room.walker.PickGoal(random, 200.0f, 400.0f, 16, nullptr));
    room.walker.Place(-300.0f, -300.0f);
    EXPECT_FALSE(room.walker.PickGoal(random, 10.0f, 100.0f, 16, nullptr));
}

TEST(QvRunOrbit, TurnsAndZoomsWithinItsLimits) {
    QvRunOrbit orbit;
    orbit.target = QvVector3(100, 200, 50);
    orbit.distance = 500.0f;
    const QvVector3 eye = orbit.Eye();
    EXPECT_NEAR(QvVector3::Distance(eye, orbit.target), 500.0f, 0.01f);
    EXPECT_GT(eye.z, orbit.target.z);   // above the target
    orbit.Turn(0.0f, 10.0f);
    EXPECT_FLOAT_EQ(orbit.pitch, QvRunOrbit::MAX_PITCH);
    orbit.Turn(0.0f, -10.0f);
    EXPECT_FLOAT_EQ(orbit.pitch, QvRunOrbit::MIN_PITCH);
    orbit.Turn(100.0f, 0.0f);   // the yaw stays a small angle
    EXPECT_LE(std::fabs(orbit.yaw), 3.1416f);
    orbit.Zoom(0.001f);
    EXPECT_FLOAT_EQ(orbit.distance, QvRunOrbit::MIN_DISTANCE);
    orbit.Zoom(1000.0f);
    EXPECT_FLOAT_EQ(orbit.distance, QvRunOrbit::MAX_DISTANCE);
    orbit.Zoom(0.0f);   // no factor: unchanged
    orbit.Zoom(-2.0f);
    EXPECT_FLOAT_EQ(orbit.distance, QvRunOrbit::MAX_DISTANCE);
}

TEST(QvRunOrbit, ScreenRaysLandUnderTheWindowPoint) {
    struct Case {
        float x, y;
    };
    const float width = 640.0f, height = 480.0f;
    QvRunOrbit orbit;
    orbit.target = QvVector3(1000, 1000, 80);
    orbit.yaw = 0.7f;
    orbit.pitch = 0.5f;
    qv_base::QvCamera camera;
    orbit.Apply(camera, 0.9f, width / height, 10.0f, 20000.0f);
    // The centre ray runs from the eye through the target.
    QvVector3 toTarget = orbit.target - orbit.Eye();
    toTarget.Normalize();
    const QvVector3 centre = qvRunScreenRay(camera, width / 2, height / 2, width, height);
    EXPECT_NEAR(centre.Dot(toTarget), 1.0f, 1e-5f);
    // A point along each ray projects back onto its window point.
    const Case cases[] = {{0, 0}, {width, height}, {100, 400}, {600, 30}, {320, 479}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const QvVector3 ray = qvRunScreenRay(camera, c.x, c.y, width, height);
        EXPECT_NEAR(ray.Length(), 1.0f, 1e-5f);
        const QvVector3 p = camera.GetEye() + ray * 300.0f;
        const float* m = camera.GetViewProjection().m;
        float clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
        ASSERT_GT(clip[3], 0.0f);
        EXPECT_NEAR((clip[0] / clip[3] + 1.0f) * 0.5f * width, c.x, 0.05f);
        EXPECT_NEAR((1.0f - clip[1] / clip[3]) * 0.5f * height, c.y, 0.05f);
    }
}

TEST(QvRunPlaceActor, StandsTheActorOnThePointWhateverItsTurn) {
    // The instance turns and scales its translation with it: a naive
    // placement lands elsewhere for any turn but 0 or any scale but 1.
    struct Case {
        float turn, scale;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.5f, 1.0f}, Case{-1.2f, 0.53f}, Case{3.0f, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << c.turn << " " << c.scale);
        const float turn = c.turn;
        qv_base::QV_ActorInstance actor;
        actor.SetScale(c.scale, c.scale, c.scale);
        const QvVector3 place(1010.0f, -2450.0f, 586.0f);
        qvRunPlaceActor(actor, place, turn);
        actor.UpdateTransform();
        qv_base::QvMatrix12 world = actor.GetWorldMatrix();
        EXPECT_NEAR(world.Row(3).x, place.x, 0.05f);
        EXPECT_NEAR(world.Row(3).y, place.y, 0.05f);
        EXPECT_NEAR(world.Row(3).z, place.z, 0.05f);
        // The turn is counter-clockwise seen from above: the model's +x axis
        // points at angle turn, its +y (where it faces) a quarter turn on.
        EXPECT_NEAR(world.Row(0).x, c.scale * std::cos(turn), 1e-4f);
        EXPECT_NEAR(world.Row(0).y, c.scale * std::sin(turn), 1e-4f);
        EXPECT_NEAR(world.Row(1).x, -c.scale * std::sin(turn), 1e-4f);
        EXPECT_NEAR(world.Row(1).y, c.scale * std::cos(turn), 1e-4f);
    }
}

namespace {

constexpr float VIEW_W = 640.0f;
constexpr float VIEW_H = 480.0f;

// The viewer's world on the sample scene of the data folder, drawn on the
// recording device (the scene culls; nothing is drawn).
struct SampleWorld : qv_test::EventSystemTest {
    KbxSceneGraphMgr scenes;
    qv_graph::QvgDeviceNull device;
    std::unique_ptr<QvRunViewerWorld> world;
    long frame = 0;

    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(scenes.Init(nullptr));
        qv_graph::QvgDevice::SetDevice(&device);
        world = std::make_unique<QvRunViewerWorld>(5);
        ASSERT_TRUE(world->LoadScene(scenes, device, QV_DATA_DIR "/scene/sample/sample.scn")) << logText;
    }
    void TearDown() override {
        world.reset();
        qv_graph::QvgDevice::SetDevice(nullptr);
        scenes.Shutdown();
        EventSystemTest::TearDown();
    }
    void Frame(float seconds = 1.0f / 30.0f) {
        world->Step(seconds, false, ++frame, 0.0f, 0.0f, VIEW_W / VIEW_H);
        world->Draw(device);
    }
    // The window point a world point projects to.
    void Project(const QvVector3& p, float* x, float* y) {
        const float* m = world->GetCamera().GetViewProjection().m;
        float clip[4];
        for (int j = 0; j < 4; ++j) clip[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
        *x = (clip[0] / clip[3] + 1.0f) * 0.5f * VIEW_W;
        *y = (1.0f - clip[1] / clip[3]) * 0.5f * VIEW_H;
    }
};

}  // namespace

TEST_F(SampleWorld, AClickSendsTheCharacterToTheGroundUnderIt) {
    QvRunWalker& walker = *world->GetWalker();
    world->SetWander(false);
    // It starts standing on a free walk cell, on the ground.
    EXPECT_FALSE(walker.IsWalking());
    const uint8_t* start = world->GetScene()->GetCellAt(walker.GetX(), walker.GetY());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(*start & QvRunWalker::BLOCK_MASK, 0);
    EXPECT_FLOAT_EQ(walker.GetZ(), world->GroundHeight(walker.GetX(), walker.GetY()));
    EXPECT_GT(walker.GetZ(), 0.0f);
    Frame();

    // Below the character on the screen lies ground between it and the camera.
    const float clickX = VIEW_W * 0.45f, clickY = VIEW_H * 0.8f;
    ASSERT_TRUE(world->WalkToScreenPoint(clickX, clickY, VIEW_W, VIEW_H)) << logText;
    ASSERT_TRUE(walker.IsWalking());
    const QvRunWalkPoint goal = walker.GetRemainingPath().back();
    float gx = 0.0f, gy = 0.0f;
    Project(QvVector3(goal.x, goal.y, world->GroundHeight(goal.x, goal.y)), &gx, &gy);
    EXPECT_NEAR(gx, clickX, 3.0f);
    EXPECT_NEAR(gy, clickY, 3.0f);
    EXPECT_NE(logText.find("the character walks to the picked point"), std::string::npos);
    for (int i = 0; i < 600 && walker.IsWalking(); ++i) Frame();
    EXPECT_FALSE(walker.IsWalking());
    EXPECT_FLOAT_EQ(walker.GetX(), goal.x);
    EXPECT_FLOAT_EQ(walker.GetY(), goal.y);
    EXPECT_FLOAT_EQ(walker.GetZ(), world->GroundHeight(goal.x, goal.y));

    // Looking up from low down, the top of the window is sky: nothing is hit,
    // a line says so and the character stays.
    world->GetOrbit().pitch = QvRunOrbit::MIN_PITCH;
    Frame();
    const float x = walker.GetX();
    logText.clear();
    EXPECT_FALSE(world->WalkToScreenPoint(VIEW_W / 2, 1.0f, VIEW_W, VIEW_H));
    EXPECT_FALSE(walker.IsWalking());
    EXPECT_EQ(walker.GetX(), x);
    EXPECT_NE(logText.find("hits no ground"), std::string::npos) << logText;

    // Without an actor engine the world is shown without the character.
    EXPECT_FALSE(world->LoadCharacter(QV_DATA_DIR "/actor/hero.qva"));
    EXPECT_EQ(world->GetCharacter(), nullptr);
}

TEST_F(SampleWorld, WandersBetweenGoalsOfItsOwnOnDryWalkableGround) {
    QvRunWalker& walker = *world->GetWalker();
    int walks = 0;
    bool walking = false;
    // Half a minute of walking at 30 frames a second; every stop is on a
    // free, dry walk cell, and the scene's viewer follows.
    for (int i = 0; i < 900; ++i) {
        Frame();
        if (walker.IsWalking() && !walking) ++walks;
        walking = walker.IsWalking();
        if (walking) continue;
        const uint8_t* cell = world->GetScene()->GetCellAt(walker.GetX(), walker.GetY());
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(*cell & QvRunWalker::BLOCK_MASK, 0) << walker.GetX() << ", " << walker.GetY();
        ASSERT_FALSE(world->IsWater(walker.GetX(), walker.GetY()));
    }
    EXPECT_GE(walks, 4);
    EXPECT_FLOAT_EQ(world->GetScene()->GetViewPosition().x, walker.GetX());
    EXPECT_FLOAT_EQ(world->GetScene()->GetViewPosition().y, walker.GetY());
}

TEST_F(SampleWorld, AMissingSceneFileIsRefusedWithALine) {
    QvRunViewerWorld other(1);
    EXPECT_FALSE(other.LoadScene(scenes, device, QV_DATA_DIR "/scene/sample/no_such.scn"));
    EXPECT_EQ(other.GetScene(), nullptr);
    EXPECT_NE(logText.find("no scene file"), std::string::npos) << logText;
}

TEST_F(SampleWorld, TheViewerTurnsZoomsAndSendsTheCharacterOnInput) {
    device.ResizeToWindow();   // 640 x 480
    QvRunViewer viewer;
    viewer.m_pDevice = &device;
    QvRunViewerWorld& w = *world;
    viewer.SetWorld(std::move(world));
    w.SetWander(false);
    auto frames = [&](int count, float seconds) {
        for (int i = 0; i < count; ++i) {
            viewer.OnFrameMove(seconds);
            viewer.OnRenderScene();
        }
    };
    frames(1, 0.05f);
    QvRunOrbit& orbit = w.GetOrbit();

    // Held keys turn and zoom by their rates; released, nothing moves.
    struct Key {
        char key;
        float turn, zoom;   // directions: + turns left to right, + goes farther
    };
    for (const Key k : {Key{'D', 1, 0}, Key{'\x25', -1, 0}, Key{'W', 0, -1}, Key{'\x28', 0, 1}}) {
        SCOPED_TRACE(int(uint8_t(k.key)));
        const float yaw = orbit.yaw, distance = orbit.distance;
        viewer.OnKeyDown(k.key);
        frames(5, 0.1f);
        viewer.OnKeyUp(k.key);
        EXPECT_NEAR(std::remainder(orbit.yaw - yaw - k.turn * 0.8f, 6.2831853f), 0.0f, 1e-3f);
        EXPECT_NEAR(orbit.distance, distance * std::pow(1.8f, k.zoom * 0.5f), 0.5f);
        const float after = orbit.yaw;
        frames(3, 0.1f);
        EXPECT_FLOAT_EQ(orbit.yaw, after);
    }
    // A wheel notch toward the screen comes 15 % closer.
    const float distance = orbit.distance;
    viewer.OnMouseWheel(120, 320, 240);
    EXPECT_NEAR(orbit.distance, distance * 0.85f, 0.01f);

    // A drag turns the camera and sends nobody; a press and release that
    // wobbles a pixel or two is a click, which sends the character.
    const float yaw = orbit.yaw;
    viewer.OnLButtonDown(300, 400);
    viewer.OnLDrag(340, 400, 40, 0);
    viewer.OnLButtonUp(340, 400);
    EXPECT_NE(orbit.yaw, yaw);
    EXPECT_FALSE(w.GetWalker()->IsWalking());
    frames(1, 0.05f);
    viewer.OnLButtonDown(300, 400);
    viewer.OnLDrag(302, 401, 2, 1);
    viewer.OnLButtonUp(302, 401);
    EXPECT_TRUE(w.GetWalker()->IsWalking()) << logText;
}

TEST_F(SampleWorld, CreaturesStandOnTheGroundAroundTheCharacterFacingIt) {
    // Without an actor engine nothing can be made: none stands.
    EXPECT_EQ(world->LoadCreatures(), 0);
    qv_base::QvEngineActor actors;
    ASSERT_TRUE(actors.Init(nullptr));
    ASSERT_EQ(world->LoadCreatures(), 4) << logText;
    const QvRunWalker& walker = *world->GetWalker();
    const char* const names[] = {"npc_merchant", "wolf", "user_xq", "horse"};
    for (size_t i = 0; i < world->GetCreatures().size(); ++i) {
        const QvRunCreature& creature = world->GetCreatures()[i];
        SCOPED_TRACE(creature.name);
        EXPECT_EQ(creature.name, names[i]);
        ASSERT_NE(creature.actor->GetCurPose(), nullptr);
        // Within a few cells of its place, on the ground: its lowest point at the ground's height.
        const float dx = creature.feet.x - walker.GetX(), dy = creature.feet.y - walker.GetY();
        EXPECT_GT(std::sqrt(dx * dx + dy * dy), 60.0f);
        EXPECT_LT(std::sqrt(dx * dx + dy * dy), 320.0f);
        const qv_base::SFrameBox& box = creature.actor->GetWorldRestBox();
        EXPECT_NEAR(box.m_vCentre.z - box.m_vSize.z, world->GroundHeight(creature.feet.x, creature.feet.y), 1.0f);
        // It faces the character: its forward axis (+y of the model) points at the start.
        const qv_base::QvMatrix12 m = creature.actor->GetWorldMatrix();
        const float fx = m.Row(1).x, fy = m.Row(1).y;
        EXPECT_GT((fx * -dx + fy * -dy) / (std::sqrt(fx * fx + fy * fy) * std::sqrt(dx * dx + dy * dy)), 0.99f);
    }
    // The rider sits on the horse's seat in its ride pose; the bow hangs from
    // the archer's hand and a buffer glows on its chest.
    const QvRunCreature& horse = world->GetCreatures()[3];
    ASSERT_NE(horse.linked, nullptr);
    EXPECT_STREQ(horse.linked->GetCurPose()->m_strName.c_str(), "ride_horse");
    EXPECT_NE(world->GetCreatures()[2].linked, nullptr);
    ASSERT_NE(world->GetCreatures()[2].buffer, nullptr);
    EXPECT_STREQ(world->GetCreatures()[2].buffer->GetCurPose()->m_strName.c_str(), "effect");
    EXPECT_EQ(world->GetCreatures()[0].linked, nullptr);
    // Loading again replaces them.
    EXPECT_EQ(world->LoadCreatures(), 4);
    EXPECT_EQ(world->GetCreatures().size(), 4u);
    world->Unload();
    EXPECT_TRUE(world->GetCreatures().empty());
    actors.Shutdown();
}
