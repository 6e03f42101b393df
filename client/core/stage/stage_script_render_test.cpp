#include "stage_script_render.h"

#include "qv_actor_instance.h"
#include "qv_ini.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "recording_scene_engines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using qv_base::QV_ActorInstance;

namespace {

// Scripts read their files from the test data folder.
char* ReadFixture(const char* name, size_t* length) {
    std::ifstream in(std::string(QV_CLIENT_CORE_TESTDATA) + "/" + name, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    // The buffer comes from malloc because FreeFixture returns it with free. It has one byte more
    // than the content for the terminator, which the reported length leaves out: a file of 10
    // bytes takes 11 and reports 10.
    char* copy = static_cast<char*>(std::malloc(content.size() + 1));
    std::memcpy(copy, content.c_str(), content.size() + 1);
    if (length) *length = content.size();
    return copy;
}
void FreeFixture(char* text) { std::free(text); }

// The recording device, with the lights kept whole.
struct LightDevice final : qv_graph::QvgDeviceNull {
    // The frame size is what an aspect of 0 is resolved against: 800 / 600.
    LightDevice() {
        m_iWidth = 800;
        m_iHeight = 600;
    }
    // Copies the light by value, since the pointer need not outlive the call, then passes it on so
    // that the base device still handles it. A null light is forwarded but not kept.
    bool SetLight(int32_t index, const qv_graph::QvgLight* light) override {
        if (light) lights.emplace_back(index, *light);
        return QvgDeviceNull::SetLight(index, light);
    }
    // Compares whole texts, so one differing argument makes the call count as not made.
    bool Called(const std::string& text) const {
        for (const std::string& call : CallTexts())
            if (call == text) return true;
        return false;
    }
    std::vector<std::pair<int32_t, qv_graph::QvgLight>> lights;
};

class StageScriptRenderTest : public testing::Test {
protected:
    // The hooks go in before any script is loaded. A failed ASSERT here keeps the test body from
    // running with a manager that was not initialised.
    void SetUp() override {
        qv_base::qvLuaSetFileHooks(&ReadFixture, &FreeFixture);
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(m_scripts.Init(&ini));
    }
    // The hooks are set through a free function and not held by the fixture, so they are taken out
    // again for whatever runs next.
    void TearDown() override { qv_base::qvLuaSetFileHooks(nullptr, nullptr); }

    // The lines the scripts wrote through StageOutputLog, in order.
    std::vector<std::string> Output() const {
        // Keeps only messages that begin with the prefix and strips it with one trailing newline:
        // "[CStageScriptRender Output] OnTick 16\n" becomes "OnTick 16".
        static const std::string prefix = "[CStageScriptRender Output] ";
        std::vector<std::string> lines;
        for (std::string message : m_log.Messages()) {
            if (message.rfind(prefix, 0) != 0) continue;
            message = message.substr(prefix.size());
            if (!message.empty() && message.back() == '\n') message.pop_back();
            lines.push_back(message);
        }
        return lines;
    }
    int Count(const std::string& text) const { return m_log.Recorder().Count(text); }

    // Mutable so that the const helpers Output and Count can query it.
    mutable qv_test::ScopedLogCapture m_log;
    qv_base::QvScriptMgr m_scripts;
    RecordingEngines m_engines;
    LightDevice m_device;
};

}  // namespace

TEST_F(StageScriptRenderTest, HooksAndSceneFunctionsReachTheEnginesAndTheDevice) {
    {
        // The inner block ends the scene's life before the last two checks, which look at what its
        // destructor did.
        CStageScriptRender scene(&m_scripts, &m_engines);
        ASSERT_TRUE(scene.LoadScript("stage/every_call.lua"));
        // Loading alone does not make a scene current; Start does.
        EXPECT_EQ(CStageScriptRender::GetCurrent(), nullptr);
        scene.Start();
        EXPECT_EQ(CStageScriptRender::GetCurrent(), &scene);
        // A duplicate name is refused before anything is made; an actor that
        // cannot be made leaves no entry; a pose of an unknown name does nothing.
        const std::vector<std::string> started = {
            "create platform", "acts platform", "contents platform", "create hero", "acts hero", "contents hero",
            "create tree",     "acts tree",     "contents tree",     "create missing", "pose hero idle loop x1",
            "music music/login.ogg"};
        // "create missing" has no step after it because making that actor failed at once, and the
        // refused duplicate does not show up at all.
        EXPECT_EQ(m_engines.calls, started);
        EXPECT_EQ(Count("CStageScriptRender::AddActor: Actor 'a_tree'\xD6\xD8\xC3\xFB\n"), 1);
        EXPECT_EQ(scene.GetActorCount(), 3u);
        ASSERT_NE(scene.GetPlatformActor(), nullptr);
        // Looks the file up by instance, which proves that the pointer kept for "login" is the
        // actor made from "platform" and not another one.
        EXPECT_EQ(m_engines.files[scene.GetPlatformActor()], "platform");
        // The light set in OnStart came before the first render: no device yet.
        EXPECT_TRUE(m_device.GetCalls().empty());

        m_engines.calls.clear();
        scene.Render(&m_device);
        // Name order ("a_tree", "b_hero", "login"), all in pass 2, then in pass 1.
        const std::vector<std::string> drawn = {"render tree 2", "render hero 2", "render platform 2",
                                                "render tree 1", "render hero 1", "render platform 1"};
        EXPECT_EQ(m_engines.calls, drawn);
        EXPECT_TRUE(m_device.Called("SetRenderState 9 1"));
        // The recorded text holds the state's value in decimal. 0xFF102030 is full alpha with the
        // channels 16, 32 and 48.
        EXPECT_TRUE(m_device.Called("SetRenderState 13 " + std::to_string(0xFF102030u)));
        EXPECT_TRUE(m_device.Called("EnableFog 1"));
        EXPECT_TRUE(m_device.Called("SetFog 0xFF010203 100 900"));
        EXPECT_TRUE(m_device.Called("DrawText 5 6 0xFFFF0000 hello 0"));
        EXPECT_EQ(m_device.m_dwBaseColor, 0xFFFF0007u);   // channels clamped
        // An ASSERT because the lines below index both entries. Two lights also mean that the one
        // set in OnStart was dropped, not kept for the first render.
        ASSERT_EQ(m_device.lights.size(), 2u);
        const qv_graph::QvgLight& red = m_device.lights[0].second;
        EXPECT_EQ(m_device.lights[0].first, 1);
        EXPECT_EQ(red.iType, qv_graph::QVGLIGHT_DIRECTIONAL);
        EXPECT_FLOAT_EQ(red.fDiffuseR, 1.0f);
        // Integer channels reach the device as fractions of 255: 255 gives 1.0 and 51 gives 0.2.
        EXPECT_FLOAT_EQ(red.fDiffuseB, 0.2f);
        EXPECT_FLOAT_EQ(red.vDirection.z, 1.0f);   // normalised
        // A vector of length zero cannot be normalised, so the x axis takes its place.
        EXPECT_FLOAT_EQ(m_device.lights[1].second.vDirection.x, 1.0f);   // a zero direction
        // The camera of the script: aspect 0 becomes the frame's, the view is
        // placed every frame from now on.
        EXPECT_FLOAT_EQ(scene.GetAspect(), 800.0f / 600.0f);
        EXPECT_FALSE(scene.IsProjDirty());
        EXPECT_TRUE(scene.IsViewDirty());
        EXPECT_FLOAT_EQ(scene.GetCamera().GetYaw(), 1.25f);
        EXPECT_FLOAT_EQ(scene.GetCamera().GetPitch(), 0.75f);   // "CameraSetRoll"
        EXPECT_FLOAT_EQ(scene.GetCamera().GetDistance(), 450.0f);
        EXPECT_FLOAT_EQ(scene.GetCamera().GetHeight(), 20.0f);
        EXPECT_FLOAT_EQ(scene.GetSpareAngle(), 0.5f);   // "CameraSetPitch": stored only
        EXPECT_EQ(m_device.GetCamera(), &scene.GetCamera());

        // The mouse hooks get a different number for each argument, so swapped or lost arguments
        // would show in the output list below.
        scene.Tick(16);
        scene.BeforeRenderRole(&m_device);
        scene.AfterRenderRole(&m_device);
        scene.OnKeyDown(65);
        scene.OnMouseWheel(-120);
        scene.OnMouseLDown(1, 2);
        scene.OnMouseLUp(3, 4);
        scene.OnMouseLDrag(5, 6, 7, 8);
        scene.OnMouseRDrag(9, 10, -1, -2);
        m_engines.calls.clear();
        // Removing the actor named "login" must also clear the platform pointer, or the scene
        // would hand out a released instance.
        scene.OnKeyDown(46);   // the script removes the platform
        EXPECT_EQ(scene.GetPlatformActor(), nullptr);
        EXPECT_EQ(m_engines.calls, std::vector<std::string>{"release platform"});

        m_engines.calls.clear();
        scene.Stop();
        // Stop releases what is left in name order. The platform is not in the list because the
        // key hook already released it, and a second release would show here.
        EXPECT_EQ(m_engines.calls, (std::vector<std::string>{"release tree", "release hero"}));
        EXPECT_EQ(CStageScriptRender::GetCurrent(), nullptr);
        EXPECT_EQ(scene.GetDevice(), nullptr);
        EXPECT_NE(scene.GetScript(), nullptr);   // Stop keeps the script

        const std::vector<std::string> order = {
            "OnStart",          "OnBeforeRender",      "OnAfterRender",       "OnTick 16",
            "OnBeforeRenderRole", "OnAfterRenderRole", "OnKeyDown 65",        "OnMouseWheel -120",
            "OnMouseLDown 1 2", "OnMouseLUp 3 4",      "OnMouseLDrag 5 6 7 8", "OnMouseRDrag 9 10 -1 -2",
            "OnKeyDown 46",     "OnStop"};
        // Compares the full sequence, so an extra or repeated hook call fails as well as a missing
        // one.
        EXPECT_EQ(Output(), order);
        EXPECT_EQ(Count(" Error: "), 0) << m_log.Text();

        // A later start runs OnStart again: the actors come back.
        scene.Start();
        EXPECT_EQ(scene.GetActorCount(), 3u);
        EXPECT_NE(scene.GetPlatformActor(), nullptr);
    }
    // The scene's end released its actors and left no current scene behind.
    EXPECT_TRUE(m_engines.files.empty());
    EXPECT_EQ(CStageScriptRender::GetCurrent(), nullptr);
}

TEST_F(StageScriptRenderTest, AFailingHookIsLoggedEachTimeAMissingOneOncePerScript) {
    CStageScriptRender scene(&m_scripts, &m_engines);
    ASSERT_TRUE(scene.LoadScript("stage/failing.lua"));
    scene.Start();
    // The error in OnStart does not stop the scene; the frames below run on the same script.
    EXPECT_EQ(Count("CStageScriptRender::Start Error: "), 1);
    EXPECT_TRUE(m_log.Recorder().Contains("no platform here"));
    for (int frame = 0; frame < 3; ++frame) {
        scene.Tick(10);
        scene.Render(&m_device);
    }
    // Three frames give three Tick errors because a hook that exists and fails is reported on each
    // call. The two missing render hooks are reported once each, as each has its own bit.
    EXPECT_EQ(Count("CStageScriptRender::Tick Error: "), 3);
    EXPECT_EQ(Count("CStageScriptRender::BeforeRender Error: function 'OnBeforeRender' is missing\n"), 1);
    EXPECT_EQ(Count("CStageScriptRender::AfterRender Error: function 'OnAfterRender' is missing\n"), 1);
    // The scene goes on: every frame still placed the camera.
    EXPECT_EQ(m_device.CallsNamed("SetTransform").size(), 6u);
    scene.OnKeyDown(1);
    scene.OnKeyDown(2);
    EXPECT_EQ(Count("CStageScriptRender::OnKeyDown Error: function 'OnKeyDown' is missing\n"), 1);
    scene.Stop();
    EXPECT_EQ(Count("CStageScriptRender::Stop Error: function 'OnStop' is missing\n"), 1);
    // A script loaded again is told once more.
    ASSERT_TRUE(scene.LoadScript("stage/failing.lua"));
    scene.Render(&m_device);
    scene.Render(&m_device);
    // One message from the first load plus one from the second; the second of the two renders adds
    // none.
    EXPECT_EQ(Count("CStageScriptRender::BeforeRender Error: function 'OnBeforeRender' is missing\n"), 2);
}

TEST_F(StageScriptRenderTest, WithoutAScriptEverythingIsANoOp) {
    // One file exists but does not compile, the other makes ReadFixture return null. Both must
    // leave the scene without a script.
    for (const char* path : {"stage/broken_syntax.lua", "stage/not_there.lua"}) {
        SCOPED_TRACE(path);
        CStageScriptRender scene(&m_scripts, &m_engines);
        EXPECT_FALSE(scene.LoadScript(path));
        EXPECT_EQ(scene.GetScript(), nullptr);
        scene.Start();
        scene.Tick(5);
        scene.Render(&m_device);
        scene.OnMouseWheel(1);
        scene.Stop();
        EXPECT_EQ(CStageScriptRender::GetCurrent(), nullptr);
        EXPECT_TRUE(m_device.GetCalls().empty());
        // No message at all, since a hook is reported missing only when a script is loaded to lack
        // it.
        EXPECT_EQ(Count("CStageScriptRender::"), 0);
    }
}

TEST_F(StageScriptRenderTest, AQuietSceneGetsTheDefaultCamera) {
    CStageScriptRender scene(&m_scripts, &m_engines);
    ASSERT_TRUE(scene.LoadScript("stage/quiet.lua"));
    scene.Start();
    // Start raises both flags, so the first render sets up the whole camera even if the script
    // never touches it.
    EXPECT_TRUE(scene.IsProjDirty());
    EXPECT_TRUE(scene.IsViewDirty());
    scene.Render(&m_device);
    EXPECT_FLOAT_EQ(scene.GetAspect(), 1.333f);   // not 0: kept
    EXPECT_FLOAT_EQ(scene.GetCamera().GetYaw(), 0.0f);
    // The default pitch is pi / 1.9, about 1.653 radians or 94.7 degrees.
    EXPECT_FLOAT_EQ(scene.GetCamera().GetPitch(), 3.14159265f / 1.9f);
    EXPECT_FLOAT_EQ(scene.GetCamera().GetDistance(), 600.0f);
    EXPECT_FLOAT_EQ(scene.GetCamera().GetHeight(), 10.0f);
    EXPECT_EQ(m_device.GetCamera(), &scene.GetCamera());
}

// Actors can be added without a script, so this test calls the scene directly. Each case fails one
// step later than the one before, and an instance is released only if it was made: "missing" has
// no release, the other two end with one.
TEST_F(StageScriptRenderTest, AnActorThatCannotBeMadeLeavesTheSceneAsItWas) {
    CStageScriptRender scene(&m_scripts, &m_engines);
    scene.AddActor("login", "platform");
    struct Case {
        const char* file;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"missing", {"create missing"}},
        {"noacts", {"create noacts", "acts noacts", "release noacts"}},
        {"nocontents", {"create nocontents", "acts nocontents", "contents nocontents", "release nocontents"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_engines.calls.clear();
        // The name is the same in each case, so an entry left behind by a failed attempt would
        // turn the next one into a refused duplicate with no calls.
        scene.AddActor("x", c.file);
        EXPECT_EQ(m_engines.calls, c.calls);
        EXPECT_FALSE(scene.HasActor("x"));
        EXPECT_EQ(scene.GetActorCount(), 1u);
    }
    // Removing or posing a name that is not there does nothing.
    m_engines.calls.clear();
    scene.RemoveActor("x");
    scene.PlayActorPose("x", "run", false);
    EXPECT_TRUE(m_engines.calls.empty());
    scene.RemoveActor("login");
    EXPECT_EQ(scene.GetPlatformActor(), nullptr);
    EXPECT_TRUE(m_engines.files.empty());
}
