/*
 * Exercises the device base class through the recording device, checking the order of operations,
 * the events raised and the calls that reach a fake texture manager. The fixture starts the event
 * and object systems, wires a listener to the device events and makes the recording device the
 * current one. Each test then drives a base class method and compares texts: device calls from the
 * recorder, texture calls from the fake, events from the listener and messages from the log
 * capture. Later tests swap in a fake desktop host for display modes and compare the blur against
 * averages worked out in the test.
 */
#include "qvg_device.h"

#include "qv_base_events.h"
#include "qv_command.h"
#include "qv_event_broadcast.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "qvm_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;
using namespace qv_graph;
using qv_test::FakeTexture;

namespace {

// Hears the device's events as short words.
class EventLog : public QvObject {
    // The class is an object of the engine because AddListener takes its instance and member
    // functions; the declaration here pairs with the implementation macro below the class.
    QV_OBJECT_DECLARE(EventLog)
public:
    // Grows by one word per event until a test clears it, so a single comparison checks both which
    // events came and in what order.
    std::string text;
    void* lastDevice = nullptr;
    // Each word is followed by a space, which is why expected strings such as "shutdown " end with
    // one.
    void Add(const char* word) { text += std::string(word) + " "; }
    // The four events about the device itself pass a pointer, which is kept so that a test can
    // check it is the right device. The other handlers leave lastDevice alone.
    void Create(void* d) { lastDevice = d, Add("create"); }
    void Reset(void* d) { lastDevice = d, Add("reset"); }
    void Lost(void* d) { lastDevice = d, Add("lost"); }
    void Destroy(void* d) { lastDevice = d, Add("destroy"); }
    void Init() { Add("init"); }
    void Shutdown() { Add("shutdown"); }
    void Begin() { Add("begin"); }
    void Scene() { Add("scene"); }
    void End() { Add("end"); }
    void ClearZ() { Add("clearz"); }
    // Writes the elapsed time in whole milliseconds, cut off rather than rounded: 0.25 seconds
    // becomes "move250".
    void Move(float s) { Add(("move" + std::to_string(int(s * 1000))).c_str()); }
};
QV_EVENT_MAP_NONE(EventLog)
QV_OBJECT_IMPLEMENT(EventLog, QvObject, 0);

// Shared set-up for the device tests. The device and the listener are owned as raw pointers and
// deleted in TearDown, while textures only points into the device's texture manager.
struct DeviceTest : ::testing::Test {
    // As a member this exists before SetUp runs, so messages logged during set-up are captured
    // too. Tests that check for exact text clear it first where earlier steps may have logged.
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    EventLog* events = nullptr;
    QvgDeviceNull* device = nullptr;
    FakeTexture* textures = nullptr;

    void SetUp() override {
        // The event and object systems come up before the broadcast, the listener and the device
        // are made, and TearDown takes everything down in the reverse direction.
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        events = new EventLog;
        broadcast.AddListener(&g_evDeviceCreate, events, &EventLog::Create);
        broadcast.AddListener(&g_evDeviceReset, events, &EventLog::Reset);
        broadcast.AddListener(&g_evDeviceLost, events, &EventLog::Lost);
        broadcast.AddListener(&g_evDeviceDestroy, events, &EventLog::Destroy);
        broadcast.AddListener(&g_evDeviceInit, events, &EventLog::Init);
        broadcast.AddListener(&g_evDeviceShutdown, events, &EventLog::Shutdown);
        broadcast.AddListener(&g_evRenderBegin, events, &EventLog::Begin);
        broadcast.AddListener(&g_evRenderScene, events, &EventLog::Scene);
        broadcast.AddListener(&g_evRenderEnd, events, &EventLog::End);
        broadcast.AddListener(&g_evRenderClearZ, events, &EventLog::ClearZ);
        broadcast.AddListener(&g_evFrameMove, events, &EventLog::Move);
        device = new QvgDeviceNull;
        // Without the broadcast the hooks would have nowhere to send their events, so it is
        // connected before any test body runs.
        device->SetEventBroadcast(&broadcast);
        auto fake = std::make_unique<FakeTexture>();
        // The raw pointer is taken before ownership moves to the device. It is good only as long
        // as the device keeps this manager.
        textures = fake.get();
        device->SetTextureManager(std::move(fake));
        QvgDevice::SetDevice(device);
    }
    void TearDown() override {
        // The device goes first because it was given a pointer to the broadcast, and the listener
        // is deleted before the broadcast shuts down.
        delete device;
        delete events;
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    // Gives the texts of the calls with one name, so a test can check the drawing without listing
    // the state changes around it.
    std::vector<std::string> Calls(const char* name) const {
        std::vector<std::string> out;
        for (const QvgRecordedCall& call : device->CallsNamed(name)) out.push_back(call.Text());
        return out;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

// Setting the same format twice must reach the device twice, so the base class may not skip the
// second call as redundant. Format 9 also has to give a stride of 16 bytes.
TEST_F(DeviceTest, VertexFormatIsAppliedEvenWhenUnchanged) {
    EXPECT_TRUE(device->SetVertexFormat(9));
    EXPECT_TRUE(device->SetVertexFormat(9));
    EXPECT_EQ(device->CallsNamed("ApplyVertexFormat").size(), 2u);
    EXPECT_EQ(device->GetVertexFormat(), 9u);
    EXPECT_EQ(device->GetVertexStride(), 16);
}

// Pushes three levels with the three kinds of depth: the back buffer's, none and a surface of its
// own. The fake hands out handles from 1, so a, b, c and depth are 1 to 4 in the expected strings.
TEST_F(DeviceTest, RenderTargetStackReappliesEachLevelOnPop) {
    const int a = textures->Add(QVG_TEXTURE_RENDERTARGET, 64, 64);
    const int b = textures->Add(QVG_TEXTURE_RENDERTARGET, 32, 32);
    const int c = textures->Add(QVG_TEXTURE_RENDERTARGET, 16, 16);
    const int depth = textures->Add(QVG_TEXTURE_DEPTHSTENCIL, 16, 16);
    ASSERT_TRUE(device->PushRenderTarget(a, QVG_DEPTH_BACKBUFFER));
    ASSERT_TRUE(device->PushRenderTarget(b, QVG_DEPTH_NONE));
    ASSERT_TRUE(device->PushRenderTarget(c, depth));
    EXPECT_EQ(device->GetRenderTargetStackSize(), 3);
    // The double negative simply requires a depth surface: the top level was pushed with one.
    EXPECT_FALSE(device->RenderTargetHasDepth() == false);
    EXPECT_TRUE(device->PopRenderTarget());
    EXPECT_FALSE(device->RenderTargetHasDepth());   // b was pushed without a depth surface
    EXPECT_TRUE(device->PopRenderTarget());
    EXPECT_TRUE(device->PopRenderTarget());
    EXPECT_EQ(device->GetRenderTargetStackSize(), 0);
    // Three pushes are followed by three pops. The first two pops set the level underneath again,
    // 2 and then 1, each with its own depth, and the last finds no level left and resets to the
    // back buffer.
    const Strings expected = {"SetRenderTarget 1 -1", "SetRenderTarget 2 0", "SetRenderTarget 3 4",
                              "SetRenderTarget 2 0", "SetRenderTarget 1 -1", "ResetRenderTarget"};
    EXPECT_EQ(device->CallTexts(), expected);
    // Every push and re-application touched its target.
    EXPECT_EQ(std::count(textures->calls.begin(), textures->calls.end(), "Touch 2"), 2);
    // Popping an empty stack only resets to the back buffer.
    device->ClearCalls();
    EXPECT_TRUE(device->PopRenderTarget());
    EXPECT_EQ(device->CallTexts(), Strings{"ResetRenderTarget"});
    EXPECT_EQ(device->GetRenderTargetStackSize(), 0);
}

// Goes through the ways a push can be refused and what each leaves behind. The cases share one
// device, so every override is put back before the next case.
TEST_F(DeviceTest, RenderTargetPushRefusals) {
    const int target = textures->Add(QVG_TEXTURE_RENDERTARGET, 8, 8);
    // Unknown handle: false without a message.
    EXPECT_FALSE(device->PushRenderTarget(99, 0));
    EXPECT_EQ(log.Text(), "");
    // A slot outside the slot list: warning.
    textures->slotCountOverride = 1;
    EXPECT_FALSE(device->PushRenderTarget(target, 0));
    // The expected message is written as byte escapes, so the comparison does not depend on the
    // encoding of the source file.
    EXPECT_TRUE(log.Contains("ID\xB4\xED\xCE\xF3"));
    textures->slotCountOverride = -1;
    // Setting the target fails: logged, false, and nothing kept on the stack.
    log.Clear();
    device->SetFailRenderTarget(true);
    EXPECT_FALSE(device->PushRenderTarget(target, 0));
    EXPECT_TRUE(log.Contains("SetRenderTarget\xB4\xED\xCE\xF3"));
    EXPECT_EQ(device->GetRenderTargetStackSize(), 0);
    device->SetFailRenderTarget(false);
    // The stack holds ten entries; the eleventh push is refused with an error.
    for (int i = 0; i < QVG_RENDER_TARGET_STACK; ++i) ASSERT_TRUE(device->PushRenderTarget(target, 0)) << i;
    log.Clear();
    device->ClearCalls();
    EXPECT_FALSE(device->PushRenderTarget(target, 0));
    EXPECT_TRUE(log.Contains("render-target stack is full"));
    // The full stack is noticed before the device is asked, so no target is set and the one in use
    // stays in force.
    EXPECT_TRUE(device->CallsNamed("SetRenderTarget").empty());
    EXPECT_EQ(device->GetRenderTargetStackSize(), QVG_RENDER_TARGET_STACK);
    while (device->GetRenderTargetStackSize() > 0) device->PopRenderTarget();
}

// Popping from two levels to one has to set a again. When that fails the pop answers false, yet b
// is gone and a stays as the only entry, so a later pop can still empty the stack.
TEST_F(DeviceTest, FailedReapplyOnPopKeepsTheEntry) {
    const int a = textures->Add(QVG_TEXTURE_RENDERTARGET, 8, 8);
    const int b = textures->Add(QVG_TEXTURE_RENDERTARGET, 8, 8);
    ASSERT_TRUE(device->PushRenderTarget(a, 0));
    ASSERT_TRUE(device->PushRenderTarget(b, 0));
    device->SetFailRenderTarget(true);
    EXPECT_FALSE(device->PopRenderTarget());
    EXPECT_EQ(device->GetRenderTargetStackSize(), 1);
    device->SetFailRenderTarget(false);
    EXPECT_TRUE(device->PopRenderTarget());
    EXPECT_EQ(device->GetRenderTargetStackSize(), 0);
}

TEST_F(DeviceTest, ShutdownWithPushedTargetsFailsItsAssertion) {
    const int a = textures->Add(QVG_TEXTURE_RENDERTARGET, 8, 8);
    ASSERT_TRUE(device->PushRenderTarget(a, 0));
    // The assertion arrives as a thrown string, which lets the test check its text and then go on
    // with the same device. FAIL is reached only if nothing was thrown.
    try {
        device->Shutdown();
        FAIL() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::strstr(text, "m_iRenderTargetStackSize==0"), nullptr) << text;
    }
    EXPECT_TRUE(device->PopRenderTarget());
    device->Shutdown();
    // One word in the log shows that the first, failed attempt stopped before it raised the
    // shutdown event.
    EXPECT_EQ(events->text, "shutdown ");
    EXPECT_EQ(textures->calls.back(), "Shutdown");
}

// Checks that setting a camera fills the view and projection transforms, and that the matrices
// derived from them convert correctly between world and screen.
TEST_F(DeviceTest, CameraFeedsTransformsAndProjections) {
    device->SetBackBufferSize(640, 480);
    // The screen conversions need a device size. 640 by 480 puts the centre at 320, 240, which the
    // checks below expect.
    device->ResizeToWindow();
    QvCamera* camera = new QvCamera;
    camera->SetProjection(1.0f, 640.0f / 480.0f, 1.0f, 1000.0f);
    camera->LookAt(QvVector3(10, -20, 5), QvVector3(30, 40, 0), QvVector3(0, 0, 1));
    // Drops the ResizeToWindow entry so that only the two transforms remain to compare. The
    // comparison also comes before GetTransform, which would add an entry of its own.
    device->ClearCalls();
    device->SetCamera(camera);
    EXPECT_EQ(device->CallTexts(), (Strings{"SetTransform 1", "SetTransform 2"}));
    QvMatrix16 view;
    ASSERT_TRUE(device->GetTransform(QVGTS_VIEW, &view));
    EXPECT_TRUE(view == camera->GetView());
    // The billboard is the inverse view without its translation.
    const QvMatrix16& bb = device->GetBillboardMatrix();
    EXPECT_EQ(bb.Get(3, 0), 0.0f);
    EXPECT_EQ(bb.Get(3, 1), 0.0f);
    EXPECT_EQ(bb.Get(3, 2), 0.0f);
    // Row 3 of the inverse view holds the camera position, so its first value is the 10 passed to
    // LookAt.
    EXPECT_NEAR(device->GetInverseViewMatrix().Get(3, 0), 10.0f, 1e-3);
    // The look-at point lands on the screen centre; a point to the camera's right lands right of it.
    int x = -1, y = -1;
    device->WorldToScreen(QvVector3(30, 40, 0), &x, &y);
    EXPECT_NEAR(x, 320, 1);
    EXPECT_NEAR(y, 240, 1);
    QvVector3 right;
    // Row 0 of the inverse view is the camera's right axis. The eye is about 63 units from the
    // look-at point, so moving 5 units along the axis shifts the pixel clearly; the bound of 330
    // checks the direction, not the exact distance.
    device->GetInverseViewMatrix().GetRow(0, right);
    device->WorldToScreen(QvVector3(30, 40, 0) + right * 5.0f, &x, &y);
    EXPECT_GT(x, 330);
    // The ray through the centre looks along -row 2 of the inverse view, from the eye.
    QvVector3 origin, dir, back;
    device->ScreenToRay(320, 240, origin, dir);
    device->GetInverseViewMatrix().GetRow(2, back);
    EXPECT_NEAR(dir.x, -back.x, 1e-4);
    EXPECT_NEAR(dir.y, -back.y, 1e-4);
    EXPECT_NEAR(dir.z, -back.z, 1e-4);
    EXPECT_NEAR(origin.x, 10.0f, 1e-3);
    EXPECT_NEAR(origin.y, -20.0f, 1e-3);
    delete camera;
}

// Debug drawing sets format 9 for its own vertices and must put the caller's format back, here 26,
// before it ends its shader.
TEST_F(DeviceTest, DebugDrawingRestoresTheVertexFormat) {
    device->SetVertexFormat(26);
    device->ClearCalls();
    device->DrawLine(QvVector3(0, 0, 0), QvVector3(1, 1, 1), nullptr);
    // Passing no render state still sets a shader, with its switches off, a white texture factor
    // and no stages. The draw has two vertices for one line.
    const Strings line = {"SetShader 0 0 0 4 5 0xFFFFFFFF 0", "ApplyVertexFormat 9", "DrawPrimitive 3 2 1",
                          "ApplyVertexFormat 26", "EndShader"};
    EXPECT_EQ(device->CallTexts(), line);
    device->ClearCalls();
    device->DrawAABB(QvVector3(1, 2, 3), QvVector3(1, 2, 3), nullptr);   // degenerate box
    // A box has 12 edges of two vertices each, hence 24, and it draws all of them even when both
    // corners are the same point.
    EXPECT_EQ(Calls("DrawPrimitive"), Strings{"DrawPrimitive 3 24 12"});
    device->ClearCalls();
    QvMatrix16 m;
    m.SetIdentity();
    device->DrawAxes(m, 2.0f);
    // Three axes make three lines with six vertices.
    EXPECT_EQ(Calls("DrawPrimitive"), Strings{"DrawPrimitive 3 6 3"});
    EXPECT_EQ(device->GetVertexFormat(), 26u);
}

// Each channel is clamped to 0 to 1, scaled by 255 and cut to a whole number, then packed as
// alpha, red, green and blue.
TEST_F(DeviceTest, MaterialColourIsClampedAndClearsSpecular) {
    struct Case { float r, g, b, a; uint32_t color; };
    const Case cases[] = {
        {1, 0.5f, 0, 1, 0xFFFF7F00}, {2, -1, 0.25f, 0.5f, 0x7FFF003F}, {0, 0, 0, 0, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        device->ClearCalls();
        ASSERT_TRUE(device->SetMaterialColor(c.r, c.g, c.b, c.a));
        EXPECT_EQ(device->GetMaterial().dwDiffuse, c.color);
        EXPECT_EQ(device->GetMaterial().dwAmbient, c.color);
        EXPECT_EQ(device->GetMaterial().dwSpecular, 0u);
        EXPECT_EQ(device->GetMaterial().fPower, 1.0f);
        // One SetMaterial per colour: diffuse, ambient, specular and power travel together in a
        // single call.
        EXPECT_EQ(device->CallsNamed("SetMaterial").size(), 1u);
    }
}

TEST_F(DeviceTest, HooksRaiseEventsAroundTheTextureManager) {
    // Turns on the extra pass, without which the clearz word would be missing from the events.
    device->m_bClearZPass = true;
    device->RenderScene();
    device->SetFrameTime(1.0, 0.25f);
    device->FrameMove();
    EXPECT_EQ(events->text, "begin scene end clearz move250 ");
    // Exactly two calls after a rendered scene and a frame move: the texture manager hears the
    // start and the end of the frame once each.
    EXPECT_EQ(textures->calls, (Strings{"OnFrameBegin", "OnFrameEnd"}));
    events->text.clear();
    textures->calls.clear();
    ASSERT_TRUE(device->ResetDevice(false, 800, 600, 32));
    EXPECT_EQ(events->text, "lost reset ");
    EXPECT_EQ(events->lastDevice, static_cast<void*>(device));
    // The texture manager goes through the same lost and reset pair as the listeners.
    EXPECT_EQ(textures->calls, (Strings{"OnDeviceLost", "OnDeviceReset"}));
}

TEST_F(DeviceTest, CreateOnWindowOnceAndInitRegistersCommands) {
    QvCommandMgrInst commands;
    // The command manager is connected before Init, because Init is what registers the two
    // commands looked up below.
    device->SetCommandMgr(&commands);
    ASSERT_TRUE(device->Init(nullptr));
    EXPECT_EQ(events->text, "init ");
    EXPECT_NE(commands.FindCommand("gstat"), nullptr);
    EXPECT_NE(commands.FindCommand("dumptex"), nullptr);
    QvWin32Window window;
    ASSERT_TRUE(device->CreateOnWindow(&window));
    EXPECT_TRUE(device->m_bCreated);
    // Creating on a window fills the display settings: 0 is valid, 1 changes the desktop mode and
    // uses a bordered pop-up style, and 2 stays invalid.
    EXPECT_TRUE(device->GetDisplaySetting(0).bValid);
    EXPECT_TRUE(device->GetDisplaySetting(1).bChangeDisplayMode);
    EXPECT_EQ(device->GetDisplaySetting(1).dwStyle, QVG_WS_POPUP | QVG_WS_VISIBLE | QVG_WS_BORDER);
    EXPECT_FALSE(device->GetDisplaySetting(2).bValid);
    log.Clear();
    device->ClearCalls();
    EXPECT_TRUE(device->CreateOnWindow(&window));   // a second creation changes nothing
    EXPECT_TRUE(device->CallsNamed("CreateDevice").empty());
    // The literal is split because D is a hexadecimal digit. Written in one piece, the last escape
    // would swallow it and no longer mean a single byte.
    EXPECT_TRUE(log.Contains("\xD6\xD8\xB8\xB4\xB3\xF5\xCA\xBC\xBB\xAF" "Device"));
    // Shutdown runs here while the command manager and the window, both locals, still exist; the
    // fixture deletes the device only after they are gone.
    device->Shutdown();
    commands.RemoveAll();
}

namespace {
// Accepts the option "fps" and refuses every other, so the command can be tested for both results.
// The last request is kept as text, for instance "fps=1".
class StatDevice : public QvgDeviceNull {
public:
    std::string last;
    bool SetStat(const char* option, bool on) override {
        last = std::string(option) + (on ? "=1" : "=0");
        return std::strcmp(option, "fps") == 0;
    }
};
}  // namespace

TEST_F(DeviceTest, GstatCommandAnswersAndAlwaysShowsUsage) {
    StatDevice stat;
    // The command handler is static and works on the current device, so the replacement has to be
    // installed there.
    QvgDevice::SetDevice(&stat);
    const char* usage = " gstat [option] [on/off]\n   option = [fps/vmem/vbuf/render/tex/coll/mem/file/all";
    struct Case { std::vector<const char*> params; std::string said; std::string stat; };
    // "on", "TRUE" and "1" all switch the option on, and "off" switches it off. With fewer than
    // two parameters SetStat is not called, which the empty stat text proves, and only the usage
    // is printed.
    const Case cases[] = {
        {{"fps", "on"}, std::string(" set OK!") + usage, "fps=1"},
        {{"fps", "TRUE"}, std::string(" set OK!") + usage, "fps=1"},
        {{"fps", "1"}, std::string(" set OK!") + usage, "fps=1"},
        {{"fps", "off"}, std::string(" set OK!") + usage, "fps=0"},
        {{"nope", "on"}, std::string(" set FAILED!") + usage, "nope=1"},
        {{}, usage, ""},
        {{"fps"}, usage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        stat.last.clear();
        QvCommandParams params;
        for (const char* p : c.params) params.params[params.count++] = const_cast<char*>(p);
        qv_test::ScopedLogCapture capture{qv_test::ScopedLogCapture::Where::Root};
        SmartPtr<QvLog> out(new QvLog("out"));
        qv_test::ScopedLogRecorder recorder(*out);
        // The handler answers true even when the option was refused or left out; the outcome is
        // told by the printed text alone.
        EXPECT_TRUE(QvgDevice::HandleGstatCommand(&params, out));
        EXPECT_EQ(recorder.Text(), c.said);
        EXPECT_EQ(stat.last, c.stat);
    }
    // Puts the fixture's device back before stat goes out of scope, as the current device would
    // otherwise point at a destroyed object. The dump command below needs it as well to reach the
    // fake textures.
    QvgDevice::SetDevice(device);
    EXPECT_TRUE(QvgDevice::HandleDumptexCommand(nullptr, SmartPtr<QvLog>()));
    EXPECT_EQ(textures->calls.back(), "Dump file");
}

TEST_F(DeviceTest, WithoutTextureManagerTextureCallsLogAndFail) {
    // From here on the textures pointer of the fixture must not be used, since the device no
    // longer holds that manager.
    device->SetTextureManager(nullptr);
    EXPECT_EQ(device->CreateTexture("a", 1, true, 0, 0, false), 0);
    EXPECT_EQ(device->CreateRenderTarget(8, 8, false), 0);
    EXPECT_FALSE(device->ReleaseTexture(1));
    EXPECT_FALSE(device->PushRenderTarget(1, 0));
    // Returns nothing, so the check is that the call comes back without a texture manager to work
    // with.
    device->BlurImage(1);
    EXPECT_TRUE(log.Contains("no texture manager"));
}

namespace {
// Records what the device asks of the desktop and the window.
class HostLog final : public QvgDisplayHost {
public:
    Strings calls;
    // Makes mode changes fail. The attempt is still recorded, so a test can see that it was made.
    bool refuse = false;
    int32_t originX = 100, originY = 50;
    uint32_t style = QVG_WS_OVERLAPPEDWINDOW;
    bool ChangeDisplaySettings(int32_t w, int32_t h, int32_t bits, int32_t refresh) override {
        calls.push_back("mode " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bits) + "@" +
                        std::to_string(refresh));
        return !refuse;
    }
    bool RestoreDisplaySettings() override {
        calls.emplace_back("restore");
        return true;
    }
    // Reading the style or the origin leaves no entry; only requests that change the desktop or
    // the window appear in the list.
    uint32_t GetWindowStyle(QvWindow*) override { return style; }
    void SetWindowStyle(QvWindow*, uint32_t s) override {
        // Stored so that a later GetWindowStyle returns the style the device has just set.
        style = s;
        calls.emplace_back(s == (QVG_WS_POPUP | QVG_WS_VISIBLE | QVG_WS_BORDER) ? "style popup" : "style window");
    }
    void GetClientOrigin(QvWindow*, int32_t& x, int32_t& y) override { x = originX, y = originY; }
    void MoveWindow(QvWindow*, int32_t x, int32_t y, int32_t w, int32_t h) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    }
    void SetWindowSize(QvWindow*, int32_t w, int32_t h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void AdjustWindowRect(int32_t& l, int32_t& t, int32_t& r, int32_t& b, uint32_t) override {
        // Pretends a window frame of 4 units at the left, right and bottom and 20 at the top, so
        // sizes computed from it can be checked by hand.
        l -= 4, t -= 20, r += 4, b += 4;
    }
};
}  // namespace

TEST_F(DeviceTest, DisplaySettingsSwitchTheDesktopModeAndBack) {
    HostLog host;
    // Removes the fake host on every way out, including an ASSERT that returns early. It is
    // declared after host and so destroyed before it, and it restores the desktop mode while the
    // host can still be asked.
    struct ScopedHost {
        explicit ScopedHost(QvgDisplayHost* h) { qvgSetDisplayHost(h); }
        ~ScopedHost() {
            QvgDevice::ResumeDefaultDisplayMode();
            qvgSetDisplayHost(nullptr);
        }
    } scoped(&host);
    QvWin32Window window;
    ASSERT_TRUE(device->CreateOnWindow(&window));
    device->ClearCalls();
    // Unchanged current setting: true without touching the window.
    EXPECT_TRUE(device->ChangeDisplayMode(0, 640, 480, 32, 60));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(device->CallTexts().empty());
    // Invalid setting: false, nothing changes.
    EXPECT_FALSE(device->ChangeDisplayMode(2, 800, 600, 32, 60));
    EXPECT_FALSE(device->ChangeDisplayMode(3, 800, 600, 32, 60));
    EXPECT_EQ(device->GetCurrentDisplaySetting(), 0);
    // To the full-screen setting: the desktop mode changes, the window shrinks, the style becomes a pop-up.
    EXPECT_TRUE(device->ChangeDisplayMode(1, 800, 600, 32, 75));
    // The client area of 800 by 600 starts at 0, 0. The frame moves the corner to -4, -20 and
    // enlarges the window to 800 + 8 by 600 + 24.
    EXPECT_EQ(host.calls, (Strings{"mode 800x600x32@75", "size 10x10", "style popup", "move -4,-20 808x624"}));
    EXPECT_TRUE(QvgDevice::IsDesktopModeChanged());
    EXPECT_EQ(device->GetCurrentDisplaySetting(), 1);
    EXPECT_EQ(device->GetDisplaySetting(0).x, 100);   // remembered on leaving
    // Back to windowed: the desktop mode is restored and the window returns to where it was.
    host.calls.clear();
    EXPECT_TRUE(device->ChangeDisplayMode(0, 640, 480, 32, 60));
    // The remembered client origin of 100, 50 less the frame gives 96, 30, and 640 by 480 grows to
    // 648 by 504.
    EXPECT_EQ(host.calls, (Strings{"restore", "style window", "move 96,30 648x504"}));
    EXPECT_FALSE(QvgDevice::IsDesktopModeChanged());
    // One resize for each of the two real switches; the unchanged and the invalid requests added
    // none.
    EXPECT_EQ(device->CallsNamed("ResizeToWindow").size(), 2u);
    // A refused mode change logs the warning and records nothing.
    host.refuse = true;
    log.Clear();
    // The call still answers true when the host refuses the mode. The warning and the unchanged
    // desktop flag are what show the refusal.
    EXPECT_TRUE(device->ChangeDisplayMode(1, 1024, 768, 32, 0));
    EXPECT_TRUE(log.Contains("QvgDevice: \xC7\xD0\xBB\xBB\xB7\xD6\xB1\xE6\xC2\xCA\xCA\xA7\xB0\xDC.\n"));
    EXPECT_FALSE(QvgDevice::IsDesktopModeChanged());
}

TEST_F(DeviceTest, BlurAveragesInnerPixelsPerChannel) {
    const int h32 = textures->Add(QVG_TEXTURE_DYNAMIC, 3, 3);
    std::vector<uint8_t>& bytes = textures->Pixels(h32);
    uint32_t* px = reinterpret_cast<uint32_t*>(bytes.data());
    // Odd pixels get an alpha of 9, every pixel has red 0x12 and blue equals the index, so each
    // channel has its own easily computed mean.
    for (int i = 0; i < 9; ++i) px[i] = 0x09000000u * uint32_t(i & 1) + 0x00120000u + uint32_t(i);
    // The blur writes into the same pixels, so a copy is needed to prove that the border was left
    // alone.
    const std::vector<uint32_t> before(px, px + 9);
    device->m_iRedrawFormat = QVGFMT_X8R8G8B8;
    device->BlurImage(h32);
    for (int i = 0; i < 9; ++i)
        if (i != 4) {
            EXPECT_EQ(px[i], before[size_t(i)]) << i;   // the border stays
        }
    // Alpha: four odd neighbours of 0x09 over nine; red 0x12; blue 0+..+8 = 36 / 9 = 4.
    EXPECT_EQ(px[4], ((4u * 0x09000000u / 9u) & 0xFF000000u) | 0x00120000u | 4u);
    EXPECT_EQ(textures->calls.back(), "Unlock 1");

    // 16-bit R5G6B5, and a format the blur does not handle.
    FakeTexture* fake = textures;
    fake->SetTwoBytePixels(true);
    const int h16 = fake->Add(QVG_TEXTURE_DYNAMIC, 3, 3);
    uint16_t* p16 = reinterpret_cast<uint16_t*>(fake->Pixels(h16).data());
    // The centre is 0 and its eight neighbours are full. Red and blue become 31 * 8 / 9 = 27 and
    // green 63 * 8 / 9 = 56, which packs to 0xDF1B.
    for (int i = 0; i < 9; ++i) p16[i] = i == 4 ? 0 : 0xFFFF;
    device->m_iRedrawFormat = QVGFMT_R5G6B5;
    device->BlurImage(h16);
    EXPECT_EQ(p16[4], uint16_t(((8u * 0xF800u / 9u) & 0xF800u) | ((8u * 0x07E0u / 9u) & 0x07E0u) | (8u * 0x1Fu / 9u)));
    // Reset to 0 so that any write under the next format would show: its neighbours are full, and
    // a blur would change it.
    p16[4] = 0;
    device->m_iRedrawFormat = QVGFMT_A4R4G4B4;
    device->BlurImage(h16);
    EXPECT_EQ(p16[4], 0);
    // A failed lock does nothing.
    fake->failLock = true;
    device->m_iRedrawFormat = QVGFMT_R5G6B5;
    fake->calls.clear();
    device->BlurImage(h16);
    // Nothing is recorded after the failed lock, so the blur does not unlock what it never locked.
    EXPECT_TRUE(fake->calls.empty());
}

// A larger image of mixed values against the rule itself: per mask, the masked
// sum of the nine neighbours over nine, masked again; the border kept.
TEST_F(DeviceTest, BlurMatchesTheNineNeighbourRuleOnALargerImage) {
    // Width and height differ, so mixing up rows and columns would give wrong neighbours and fail.
    constexpr int W = 17, H = 11;
    struct Format { int32_t code; bool twoBytes; std::vector<uint32_t> masks; };
    const Format formats[] = {{QVGFMT_A8R8G8B8, false, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
                              {QVGFMT_X1R5G5B5, true, {0x7C00, 0x03E0, 0x001F}}};
    // A fixed seed gives the same pixels on every run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, which is well defined for unsigned values.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.code);
        textures->SetTwoBytePixels(f.twoBytes);
        const int handle = textures->Add(QVG_TEXTURE_DYNAMIC, W, H);
        std::vector<uint32_t> in(W * H);
        // Two-byte pixels use the upper half of the number, because the low bits of such a
        // generator repeat after short cycles. The mask leaves the unused top bit of X1R5G5B5 at
        // 0.
        for (uint32_t& v : in) v = f.twoBytes ? (next() >> 16) & 0x7FFF : next();
        uint8_t* bytes = textures->Pixels(handle).data();
        for (int i = 0; i < W * H; ++i) {
            if (f.twoBytes) reinterpret_cast<uint16_t*>(bytes)[i] = uint16_t(in[size_t(i)]);
            else reinterpret_cast<uint32_t*>(bytes)[i] = in[size_t(i)];
        }
        device->m_iRedrawFormat = f.code;
        device->BlurImage(handle);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t want = in[size_t(y * W + x)];
                if (x > 0 && y > 0 && x < W - 1 && y < H - 1) {
                    // The expected value is computed from the untouched input, so the blur must
                    // also average the original neighbours and not ones it has already
                    // overwritten.
                    want = 0;
                    for (uint32_t mask : f.masks) {
                        // Needs 64 bits: nine times 0xFF000000 is far beyond what 32 bits can
                        // hold.
                        uint64_t sum = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) sum += in[size_t((y + dy) * W + x + dx)] & mask;
                        // The division leaves bits below the channel, and the second mask removes
                        // them. A red sum of 0x00FF0000 over nine is 0x001C5555, of which
                        // 0x001C0000 stays.
                        want |= uint32_t(sum / 9) & mask;
                    }
                }
                const uint32_t got = f.twoBytes ? reinterpret_cast<uint16_t*>(bytes)[y * W + x]
                                                : reinterpret_cast<uint32_t*>(bytes)[y * W + x];
                ASSERT_EQ(got, want) << x << ", " << y;
            }
    }
}

// The recording device does not override these operations, so the answers come from the base
// class: saving a render target logs and fails, and the queries report nothing.
TEST_F(DeviceTest, BaseAnswersOfTheOptionalOperations) {
    EXPECT_FALSE(device->SaveRenderTargetToFile("x.jpg", true));
    EXPECT_TRUE(log.Contains("\xB5\xBD\xCE\xC4\xBC\xFE"));
    EXPECT_FALSE(device->SaveRenderTargetToStream(nullptr, false));
    EXPECT_TRUE(log.Contains("\xB5\xBD\xC1\xF7"));
    log.Clear();
    EXPECT_TRUE(device->ReportError("boom"));
    // The base adds a prefix, a full stop and a line break around the given text, and it answers
    // true.
    EXPECT_EQ(log.Text(), "\xB4\xED\xCE\xF3: boom.\n");
    EXPECT_EQ(device->GetAvailableTextureMem(), 0u);
    EXPECT_FALSE(device->GetStat("fps"));
}

// Runs without the fixture, so it starts and stops the object system itself. Creation by name
// works for the recording device but gives null for its abstract base.
TEST(QvgDeviceClass, AbstractBaseIsNotCreatedByName) {
    qvObjectSystemInit();
    EXPECT_EQ(QvClassType::CreateObjectByName("QvgDevice"), nullptr);
    // The variable is named after the device and holds a real object, which is deleted before the
    // object system shuts down.
    QvObject* null = QvClassType::CreateObjectByName("QvgDeviceNull");
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->IsKindOf(&QvgDevice::s_classType));
    delete null;
    qvObjectSystemShutdown();
}
