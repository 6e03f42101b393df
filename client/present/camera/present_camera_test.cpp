/*
 * Checks the camera's orbit arithmetic with a hand-driven clock, an engine camera and a
 * presentation root, mostly without a scene. The fixture connects no broadcast, so tests call the
 * event handlers directly, then read the orbit back through the getters. Those about easing add an
 * empty scene, because _CollisionDetect returns before the easing when there is none. The last
 * test goes through a fully initialised presentation to reach the "camera" command.
 */
#include "present_camera.h"

#include "present.h"
#include "present_user_operation.h"
#include "qv_command.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_ini.h"
#include "qvm_camera.h"
#include "recording_actors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Shared by the tests and reset in SetUp. It is a global because SetClock takes a plain function
// pointer, which cannot carry state.
uint32_t s_now = 0;
uint32_t StepClock() { return s_now; }

struct CameraTest : ::testing::Test {
    void SetUp() override {
        // This is 256 ms before the 32-bit clock returns to 0.
        s_now = 0xFFFFFF00u;   // the easing runs across the clock's wrap
        camera.SetClock(&StepClock);
        ASSERT_TRUE(camera.Init(&present, &engineCamera, nullptr));
    }
    void TearDown() override {
        // Runs while the engine camera and the root still exist. It also saves, so a test must
        // take its local settings back before it ends.
        camera.Shutdown();
        (void)present.SetScene(nullptr);
    }
    qv_base::QvCameraGame engineCamera;
    CPresent present;
    CCamera camera;
};

TEST_F(CameraTest, WheelWithTheLockCouplesPitchToDistance) {
    struct Case {
        bool lock, free;
        float distance, pitch;
        int32_t delta;
        float wantDistance, wantPitch;
    };
    // The second row moves 1500 * 0.2 = 300 units, the full range, and so gains the full 20
    // degrees. The fifth asks for 600 and stops at 450; the last goes 400 units in from 300.
    const Case cases[] = {
        {true, false, 300, 50, 120, 276, 51.6f},    // 24 units nearer, 1.6 degrees up
        {true, false, 450, 40, 1500, 150, 60},      // the whole range: 40 -> 60
        {true, false, 160, 55, 120, 150, 55.6667f}, // the clamp takes what went past 150
        {false, false, 300, 50, 120, 276, 50},      // no lock: pitch stays
        {false, false, 200, 50, -2000, 450, 50},
        {false, true, 300, 50, 2000, -100, 50},     // free: no limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " free " << c.free << " from " << c.distance
                                        << " delta " << c.delta);
        qv_base::QvIni config;
        (void)config.SetInt("Graph", "CameraLock", c.lock ? 1 : 0, true);
        camera.SetSettings(nullptr, &config);
        // Has to come before SetOrbit: when the lock goes on, this sets its own pitch and
        // distance.
        camera.Event_ConfigChange("Graph");
        camera.SetFreeMode(c.free);
        camera.SetOrbit(0, c.pitch, c.distance);
        camera.OnMouseWheel(c.delta);
        EXPECT_NEAR(camera.GetDistance(), c.wantDistance, 1e-3f);
        EXPECT_NEAR(camera.GetPitch(), c.wantPitch, 1e-3f);
        EXPECT_FLOAT_EQ(camera.GetWantedDistance(), camera.GetDistance());
        // The configuration dies with this pass of the loop, while the camera would keep its
        // pointer.
        camera.SetSettings(nullptr, nullptr);
    }
}

// Each tick turns 11.88 degrees. Seven ticks bring 90 down to 6.84, less than one step, so the
// eighth lands on 0.
TEST_F(CameraTest, TurnToStepsByFramesAndStopsExactlyOnTheHeading) {
    camera.SetOrbit(90, 45, 300);
    camera.TurnTo(0, -12);
    const qv_base::QvVector3 point(0, 0, 0);
    camera.Tick(33, point);
    EXPECT_NEAR(camera.GetYaw(), 90 - 11.88f, 1e-3f);
    float last = camera.GetYaw();
    int ticks = 1;
    // The cap keeps a turn that fails to end from hanging the test.
    while (camera.IsTurning() && ticks < 100) {
        camera.Tick(33, point);
        EXPECT_LT(camera.GetYaw(), last);   // decreasing headings all the way
        last = camera.GetYaw();
        ++ticks;
    }
    EXPECT_FALSE(camera.IsTurning());
    EXPECT_EQ(camera.GetYaw(), 0.0f);
    EXPECT_EQ(ticks, 8);
    // The other way round, across 360.
    camera.SetOrbit(350, 45, 300);
    // The target 370 is stored as 10, which leaves 20 degrees to go upwards from 350. The first
    // step reaches 361.88, read as 1.88; the remaining 8.12 is less than a step, so the second
    // lands exactly.
    camera.TurnTo(370, 12);
    camera.Tick(33, point);
    EXPECT_NEAR(camera.GetYaw(), 1.88f, 1e-3f);
    camera.Tick(33, point);
    EXPECT_EQ(camera.GetYaw(), 10.0f);
}

TEST_F(CameraTest, FollowJumpsFarAndEasesNear) {
    camera.Tick(16, qv_base::QvVector3(300, 0, 0));
    EXPECT_FLOAT_EQ(camera.GetLookAt().x, 300);   // farther than 256: a jump
    camera.Tick(16, qv_base::QvVector3(310, 0, 0));
    EXPECT_FLOAT_EQ(camera.GetLookAt().x, 302);   // 10 away: a fifth of it
    // The engine camera must have received the same point, not just the controller's copy.
    EXPECT_FLOAT_EQ(engineCamera.GetPosition()->x, 302);
}

TEST_F(CameraTest, KeysActOncePer33MsAndNearWinsOverTurning) {
    camera.SetOrbit(100, 45, 300);
    camera.Event_CameraNear(1, 120);
    camera.Event_CameraTurnLeft(1, 10);
    const qv_base::QvVector3 point(0, 0, 0);
    camera.Tick(20, point);
    // 20 ms is not over the 32 ms threshold, so nothing moves yet.
    EXPECT_FLOAT_EQ(camera.GetDistance(), 300);
    camera.Tick(20, point);   // 40 ms: one step
    EXPECT_FLOAT_EQ(camera.GetDistance(), 276);
    // Near is tested before the turn keys, so the held left key had no effect in that step.
    EXPECT_FLOAT_EQ(camera.GetYaw(), 100);
    camera.ReleaseKeys();
    camera.Tick(40, point);
    EXPECT_FLOAT_EQ(camera.GetDistance(), 276);
    camera.Event_CameraTurnLeft(1, 10);
    camera.Tick(40, point);
    // A step of 10 turns 10 / 5 = 2 degrees.
    EXPECT_FLOAT_EQ(camera.GetYaw(), 102);
    camera.Event_CameraTurnLeft(2, 10);
}

TEST_F(CameraTest, DragLimitsPitchUnlessFreeAndKeepsItLocked) {
    camera.SetOrbit(0, 45, 300);
    // Moves the yaw by 50 / 5 = 10. The pitch would reach 45 + 100 = 145 and stops at 60; in free
    // mode the same drag then takes it from 60 to 160.
    camera.OnDrag(0, 0, 50, -500);
    EXPECT_FLOAT_EQ(camera.GetYaw(), 10);
    EXPECT_FLOAT_EQ(camera.GetPitch(), 60);
    camera.SetFreeMode(true);
    camera.OnDrag(0, 0, 0, -500);
    EXPECT_FLOAT_EQ(camera.GetPitch(), 160);
}

TEST_F(CameraTest, DistanceEasesBackAlongAQuarterSineAcrossTheClockWrap) {
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    CPresentScene scene(actors, ground);   // no blocks: nothing is in the way
    ASSERT_TRUE(present.SetScene(&scene));
    // SetOrbit leaves the wanted distance alone, so the next line opens a gap of 150 to be eased
    // away.
    camera.SetOrbit(0, 45, 150);
    camera.SetWantedDistance(300);
    camera.UpdateView();   // the return starts
    EXPECT_FLOAT_EQ(camera.GetDistance(), 150);
    s_now += 750;          // past 2^32
    camera.UpdateView();
    // Half of the 1500 ms has passed: 150 + 150 * sin(45 degrees) = 256.066.
    EXPECT_NEAR(camera.GetDistance(), 256.066f, 1e-2f);
    s_now += 750;
    camera.UpdateView();
    // At the full time the wanted distance is assigned, not computed from the sine.
    EXPECT_FLOAT_EQ(camera.GetDistance(), 300);
    (void)present.SetScene(nullptr);
}

TEST_F(CameraTest, SettingsLoadClampedAndSaveOnlyExistingItems) {
    qv_base::QvIni settings;
    (void)settings.SetFloat("camera", "RotateX", 80.0f, true);
    (void)settings.SetFloat("camera", "Distance", 1000.0f, true);
    (void)settings.SetFloat("camera", "FOV", 90.0f, true);
    camera.SetSettings(&settings, nullptr);
    camera.LoadSettings(2.0f);
    EXPECT_FLOAT_EQ(camera.GetPitch(), 60);
    EXPECT_FLOAT_EQ(camera.GetDistance(), 450);
    // The settings hold no RotateZ, so the yaw keeps its starting value.
    EXPECT_FLOAT_EQ(camera.GetYaw(), 45);
    float value = 0;
    EXPECT_FALSE(settings.GetFloat("camera", "FOV", &value));   // fixed by the program
    EXPECT_FLOAT_EQ(engineCamera.GetAspect(), 2.0f);
    // Turns the yaw to 65, so there is a changed value that saving could have written as a new
    // item.
    camera.OnDrag(0, 0, 100, 0);
    camera.SaveSettings();
    ASSERT_TRUE(settings.GetFloat("camera", "Distance", &value));
    // The clamped distance has replaced the 1000 that was loaded.
    EXPECT_FLOAT_EQ(value, 450);
    EXPECT_FALSE(settings.GetFloat("camera", "RotateZ", &value));   // never created
    // The fixture's Shutdown saves again after this local is gone, so the pointer must be cleared
    // first.
    camera.SetSettings(nullptr, nullptr);
}

// The start-up's first configuration read finds the lock on and sets its far
// pose; the character's settings then bring the camera to their distance,
// where it stays with nothing in the way.
TEST_F(CameraTest, LoadedDistanceIsTheOneReturnedTo) {
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    CPresentScene scene(actors, ground);
    ASSERT_TRUE(present.SetScene(&scene));
    qv_base::QvIni config;
    (void)config.SetInt("Graph", "CameraLock", 1, true);
    qv_base::QvIni settings;
    (void)settings.SetFloat("camera", "RotateX", 50.0f, true);
    (void)settings.SetFloat("camera", "Distance", 300.0f, true);
    camera.SetSettings(&settings, &config);
    // The empty section name also reads the lock, and its change to on sets 450.
    camera.Event_ConfigChange("");
    EXPECT_FLOAT_EQ(camera.GetDistance(), 450);
    // An aspect of 0 keeps the current one. The lock is read again here, but the far pose is not
    // applied a second time.
    camera.LoadSettings(0.0f);
    EXPECT_FLOAT_EQ(camera.GetDistance(), 300);
    EXPECT_FLOAT_EQ(camera.GetWantedDistance(), 300);
    // 100 frames of 33 ms make 3300 ms, more than twice the easing time, so a leftover wanted
    // distance of 450 would show.
    for (int frame = 0; frame < 100; ++frame) {
        s_now += 33;
        camera.UpdateView();
    }
    EXPECT_FLOAT_EQ(camera.GetDistance(), 300);
    EXPECT_FLOAT_EQ(camera.GetPitch(), 50);
    camera.SetSettings(nullptr, nullptr);
    (void)present.SetScene(nullptr);
}

TEST(CameraAngle, NormalizesIntoOneTurn) {
    // The huge values have no usable remainder in a float, and NaN fails every comparison, so
    // these end at 0, as infinity does.
    const float cases[][2] = {{0, 0},   {359.5f, 359.5f}, {360, 0}, {-1, 359}, {725, 5}, {-720, 0},
                              {1e30f, 0}, {-1e30f, 0}, {NAN, 0}, {INFINITY, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CCamera::NormalizeAngle(c[0]), c[1]) << c[0];
}

}  // namespace

namespace {

TEST(CameraCommand, ReportsTheOrbitOfThePresentationsCamera) {
    ASSERT_TRUE(qvDeclareAll());
    // The event and object systems are started before the broadcast is initialised, and the end of
    // the test shuts them down in the reverse order.
    qv_base::QvEventBroadcast broadcast;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    broadcast.Init();
    qv_base::QvCommandMgrInst commands;
    qv_base::SmartPtr<qv_base::QvLog> log{new qv_base::QvLog("test")};
    qv_test::ScopedLogRecorder output{*log};
    qv_base::QvCameraGame engineCamera;
    qv_base::QvIni settings;
    // Declared outside the inner block so that it outlives the presentation that borrows it.
    CCamera camera;
    {
        CPresent present;
        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.strCommonDir = QV_TESTDATA_DIR "/common/";
        env.pCommands = &commands;
        // The timer stubs return made-up ids and start nothing, so no timer callback disturbs the
        // orbit.
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t value) { return 100 + value; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &engineCamera;
        env.pCamera = &camera;
        CUserOperation operation;
        env.pUserOperation = &operation;
        ASSERT_TRUE(present.Init(env));
        camera.SetOrbit(12.5f, 40, 320);
        // The point is about 316 units from the origin, over the limit of 256, so the look-at
        // point equals it exactly and the printed text can be compared.
        camera.Tick(16, qv_base::QvVector3(300, 100, 5));   // far: the look-at point jumps
        EXPECT_TRUE(commands.ExecuteLine("camera", log, 0));
        EXPECT_TRUE(output.Contains("camera: yaw 12.50 pitch 40.00 distance 320.00 look-at (300.0, 100.0, 5.0)"))
            << output.Text();
        present.Shutdown();
        // Drops the earlier text before the command is tried again.
        output.Clear();
        EXPECT_FALSE(commands.ExecuteLine("camera", log, 0));   // gone with the presentation
    }
    commands.RemoveAll();
    broadcast.Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
}

}  // namespace
