// The god form's model view on a recording device: where it draws (the view
// clipped to the screen, with its own depth clear), the states it draws with,
// and that every state it changed comes back, also when the actor's drawing
// throws.
#include "gs_god_model_view.h"

#include "present_actor.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "qvm_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An actor that draws by recording its passes (and throws when asked).
struct PassActor final : IPresentActor {
    explicit PassActor(qv_graph::QvgDeviceNull* device) : device(device) {}
    bool Build() override { return true; }
    void SetPoseNotify(QV_PoseNotify*) override {}
    bool PlayPose(const char*, bool, float) override { return true; }
    bool HasCurrentPose() const override { return true; }
    void Start() override {}
    bool IsEnding() const override { return false; }
    bool IsFinished() const override { return false; }
    void SetPlacement(const float[3], const float[3]) override {}
    void SetScale(float, float, float) override {}
    // Keeps a copy of the sixteen floats, so a test can still read the placement after Render has
    // returned.
    void SetMatrix(const float m[16]) override { std::copy(m, m + 16, matrix); }
    // The pass is recorded before anything can throw, so a failed drawing still counts as one
    // pass.
    void Render(uint32_t flags) override {
        passes.push_back(flags);
        // The actor's own drawing changes the device as a skin's would.
        (void)device->SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
        (void)device->SetVertexFormat(0x142);
        // Thrown only after lighting and vertex format have been changed, so the device is already
        // altered when the exception leaves the actor.
        if (throws) throw std::runtime_error("the actor's drawing failed");
    }
    // Not owned. It points at the fixture's device.
    qv_graph::QvgDeviceNull* device;
    std::vector<uint32_t> passes;
    float matrix[16] = {};
    bool throws = false;
};

// Each test starts with a built model, a camera and a device holding known scene states, against
// which ExpectSceneStates compares afterwards.
struct GodModelViewTest : testing::Test {
    void SetUp() override {
        // The factory is static and captures this fixture, so it has to be in place before Rebuild
        // and taken out again in TearDown.
        CGodModelView::SetActorFactory([this](const char*) -> std::unique_ptr<IPresentActor> {
            auto actor = std::make_unique<PassActor>(&device);
            // The view owns the actor; this plain pointer is only good until the view releases it
            // or builds another.
            made = actor.get();
            return actor;
        });
        // The same size as the rectangle the tests draw into: with inclusive edges 279 - 100 + 1 =
        // 180 and 199 - 50 + 1 = 150.
        ASSERT_TRUE(view.InitCamera(180, 150));
        ASSERT_EQ(view.Rebuild("tiger"), CGodModelView::BUILT);
        // The scene's states before the page draws.
        (void)device.SetRenderState(qv_graph::QVGRS_AMBIENT, 0xFF102030);
        (void)device.SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
        (void)device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
        (void)device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
        scene.SetIdentity();
        // One element off identity, so a transform put back as plain identity would not compare
        // equal to the scene's.
        scene.m[12] = 7.0f;
        (void)device.SetTransform(qv_graph::QVGTS_VIEW, &scene);
        (void)device.SetTransform(qv_graph::QVGTS_PROJECTION, &scene);
        (void)device.SetVertexFormat(0x44);
        // Drops the calls made by the setup itself, so the tests see only what Render issues.
        device.ClearCalls();
    }
    // Without this the static factory would keep a pointer to a destroyed fixture.
    void TearDown() override { CGodModelView::SetActorFactory(nullptr); }
    void ExpectSceneStates() {
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_AMBIENT), 0xFF102030u);
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 0u);
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_LIGHTING), 1u);
        qv_base::QvMatrix16 m;
        ASSERT_TRUE(device.GetTransform(qv_graph::QVGTS_VIEW, &m));
        EXPECT_TRUE(m == scene);
        ASSERT_TRUE(device.GetTransform(qv_graph::QVGTS_PROJECTION, &m));
        EXPECT_TRUE(m == scene);
        EXPECT_EQ(device.GetVertexFormat(), 0x44u);
        // Holds as 0 == 0 when nothing was drawn, so the check also serves the empty cases.
        EXPECT_EQ(device.CallsNamed("PushViewport").size(), device.CallsNamed("PopViewport").size());
    }

    // Declared before the view, so it is destroyed after the view and the actor that points to it.
    qv_graph::QvgDeviceNull device;
    CGodModelView view;
    PassActor* made = nullptr;
    qv_base::QvMatrix16 scene;
    const ui::SUiRect screen{0, 0, 799, 599};
};

TEST_F(GodModelViewTest, DrawsIntoTheViewWithItsOwnDepthAndPutsEveryStateBack) {
    ASSERT_TRUE(view.Render(device, {100, 50, 279, 199}, screen, 0.5f));
    const std::vector<std::string> calls = device.CallTexts();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(device.CallsNamed("PushViewport").at(0).Text(), "PushViewport 100 50 180 150 0 1");
    EXPECT_EQ(device.CallsNamed("Clear").at(0).args, "0 0 1 0x00000000 1 0") << "the view's depth only";
    // Matches a whole call text anywhere in the log; it says nothing about order.
    const auto set = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(set("SetRenderState 13 4291611852"));   // 0xFFCCCCCC
    EXPECT_TRUE(set("SetRenderState 0 1"));
    EXPECT_TRUE(set("SetRenderState 1 1"));
    EXPECT_TRUE(set("SetRenderState 9 0"));
    // The actor is drawn twice, and the order of the flags matters to this comparison.
    EXPECT_EQ(made->passes, (std::vector<uint32_t>{2, 1}));
    // Turned half a radian about z, standing 40 below the camera's target.
    EXPECT_NEAR(made->matrix[0], std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(made->matrix[1], std::sin(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(made->matrix[14], CGodModelView::MODEL_Z);
    ExpectSceneStates();
}

TEST_F(GodModelViewTest, AnActorWhoseDrawingThrowsLeavesTheDeviceAsItWas) {
    made->throws = true;
    EXPECT_THROW((void)view.Render(device, {100, 50, 279, 199}, screen, 0.0f), std::runtime_error);
    // The first pass throws, so the second one never starts.
    EXPECT_EQ(made->passes.size(), 1u);
    ExpectSceneStates();
}

TEST_F(GodModelViewTest, TheViewIsClippedToTheScreenAndAnEmptyPartDrawsNothing) {
    struct Case {
        ui::SUiRect view;
        const char* viewport;   // null: nothing drawn
    };
    // Edges are inclusive. In the first case left -50 becomes 0 and bottom 649 becomes 599, giving
    // 129 - 0 + 1 = 130 by 599 - 500 + 1 = 100. The third starts right of 799, and the fourth has
    // its right edge one below its left, so its width is 0.
    const Case cases[] = {
        {{-50, 500, 129, 649}, "PushViewport 0 500 130 100 0 1"},
        {{700, -20, 879, 129}, "PushViewport 700 0 100 130 0 1"},
        {{900, 50, 1079, 199}, nullptr},
        {{100, 50, 99, 199}, nullptr},
    };
    for (const Case& c : cases) {
        device.ClearCalls();
        EXPECT_EQ(view.Render(device, c.view, screen, 0.0f), c.viewport != nullptr) << c.view.left;
        if (c.viewport == nullptr) {
            // Not one device call is allowed here, not even a state set and put back.
            EXPECT_TRUE(device.GetCalls().empty()) << c.view.left;
        } else {
            ASSERT_FALSE(device.CallsNamed("PushViewport").empty());
            EXPECT_EQ(device.CallsNamed("PushViewport")[0].Text(), c.viewport);
        }
        ExpectSceneStates();
    }
    // Without a model nothing is drawn.
    view.Release();
    // Cleared after Release, so only calls from the Render below could show up.
    device.ClearCalls();
    EXPECT_FALSE(view.Render(device, {100, 50, 279, 199}, screen, 0.0f));
    EXPECT_TRUE(device.GetCalls().empty());
}

TEST_F(GodModelViewTest, TheCameraLooksFromBehindAndAboveAtTheOrigin) {
    const qv_base::QvCamera* camera = view.GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetFovY(), 45.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 180.0f / 150.0f);
    EXPECT_FLOAT_EQ(camera->GetNear(), 3.0f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 5000.0f);
    EXPECT_FLOAT_EQ(camera->GetEye().y, -160.0f);
    EXPECT_FLOAT_EQ(camera->GetEye().z, 40.0f);
    // A zero width is an empty view, and no aspect can be formed from it.
    EXPECT_FALSE(view.InitCamera(0, 150));
}

}  // namespace
