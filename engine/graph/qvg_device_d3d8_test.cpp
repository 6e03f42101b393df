/*
 * Tests a Direct3D 8 style graphics device at three depths. The enumeration tests feed it a
 * scripted adapter source and check which modes, formats and error codes it settles on. The cache
 * tests create it on a recording layer, clear the record, make a call and compare the text of the
 * layer calls that follow. The rest create it without the recording layer, read pixels,
 * screenshots or logs back, and skip themselves when no device can be made. The D3D8Test fixture
 * keeps the event and object systems running around its tests and captures the log that many of
 * them check.
 */
#include "qvg_device_d3d8.h"

#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_memory_archive.h"
#include "qv_test_log.h"
#include "qv_window.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qv_base;
using namespace qv_graph;
using namespace qv_graph_dx8;

namespace {

using Strings = std::vector<std::string>;

// An adapter with a list of display modes and a configurable device.
class FakeAdapters final : public QvgD3DAdapterSource {
public:
    std::vector<QvD3DDisplayMode> modes;
    // Fields are width, height, refresh rate, format. The desktop is 32-bit, so refusing X8R8G8B8
    // also refuses the desktop format.
    QvD3DDisplayMode desktop{1024, 768, 60, QVD3DFMT_X8R8G8B8};
    QvgD3DCaps8 caps;
    std::vector<QvD3DFormat> refusedFormats;   // CheckDeviceType refuses these
    std::vector<QvD3DFormat> depthFormats{QVD3DFMT_D16, QVD3DFMT_D24X8, QVD3DFMT_D24S8};
    // Every adapter index gives the same identifier, desktop and modes, so raising this number is
    // enough to imitate several cards.
    uint32_t adapters = 1;
    bool ref = false;          // also offer a reference device
    bool halRefused = false;   // CheckDeviceType refuses every format for the hardware device
    bool halNoAlpha = false;   // the hardware device lacks alpha textures (ConfirmDevice refuses it)

    // Gives the device what enumeration needs to accept it: hardware transform and lighting,
    // windowed rendering, dynamic textures and alpha textures. Tests then take one ability away to
    // provoke a given refusal.
    FakeAdapters() {
        caps.DevCaps = QVD3DDEVCAPS_HWTRANSFORMANDLIGHT;
        caps.Caps2 = QVD3DCAPS2_CANRENDERWINDOWED | QVD3DCAPS2_DYNAMICTEXTURES;
        caps.TextureCaps = QVD3DPTEXTURECAPS_ALPHA;
    }
    uint32_t GetAdapterCount() override { return adapters; }
    bool GetAdapterIdentifier(uint32_t, QvD3DAdapterIdentifier& out) override {
        out = {};
        std::strcpy(out.Description, "Fake adapter");
        return true;
    }
    bool GetAdapterDisplayMode(uint32_t, QvD3DDisplayMode& out) override {
        out = desktop;
        return true;
    }
    uint32_t GetAdapterModeCount(uint32_t) override { return uint32_t(modes.size()); }
    // Returns false past the end of the list, so a caller that runs too far gets no mode instead
    // of reading outside the vector.
    bool EnumAdapterModes(uint32_t, uint32_t i, QvD3DDisplayMode& out) override {
        if (i >= modes.size()) return false;
        out = modes[i];
        return true;
    }
    // The reference device must be enabled and the hardware device must not be refused; after that
    // the display format alone decides. The back buffer format and the windowed flag are ignored,
    // so they cannot cause a refusal here.
    bool CheckDeviceType(uint32_t, QvD3DDevType type, QvD3DFormat display, QvD3DFormat, bool) override {
        if (type == QVD3DDEVTYPE_REF && !ref) return false;
        if (type == QVD3DDEVTYPE_HAL && halRefused) return false;
        return std::find(refusedFormats.begin(), refusedFormats.end(), display) == refusedFormats.end();
    }
    // halRefused is not looked at here: such a device still reports its capabilities and fails
    // only in CheckDeviceType.
    bool GetDeviceCaps(uint32_t, QvD3DDevType type, QvgD3DCaps8& out) override {
        if (type == QVD3DDEVTYPE_REF && !ref) return false;
        out = caps;
        out.DeviceType = type;
        // Clears the texture bits for the hardware device alone. A reference device offered beside
        // it keeps alpha textures and can still be accepted.
        if (type == QVD3DDEVTYPE_HAL && halNoAlpha) out.TextureCaps = 0;
        return true;
    }
    bool CheckDeviceFormat(uint32_t, QvD3DDevType, QvD3DFormat, uint32_t usage, QvD3DResourceType,
                           QvD3DFormat format) override {
        // Answers depth-stencil questions only. A query for any other usage is refused, whatever
        // the format.
        if (!(usage & QVD3DUSAGE_DEPTHSTENCIL)) return false;
        return std::find(depthFormats.begin(), depthFormats.end(), format) != depthFormats.end();
    }
    bool CheckDepthStencilMatch(uint32_t, QvD3DDevType, QvD3DFormat, QvD3DFormat, QvD3DFormat) override {
        return true;
    }
    bool CheckDeviceMultiSampleType(uint32_t, QvD3DDevType, QvD3DFormat, bool, uint32_t) override { return false; }
};

// Takes the format before the refresh rate so that the rate can default to 60, then puts them back
// in the order the structure wants.
QvD3DDisplayMode Mode(uint32_t w, uint32_t h, QvD3DFormat f, uint32_t refresh = 60) { return {w, h, refresh, f}; }

// Starts the object and event systems for the devices (QvObjects) and catches the logs.
struct D3D8Test : ::testing::Test {
    // Declared before the broadcast, so it is destroyed after it and still catches what the
    // broadcast logs on its way out.
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    QvEventBroadcast broadcast;
    // Events come up first, then objects, then the broadcast; TearDown undoes them in reverse.
    // Devices and listeners made in a test body are objects of these systems, so they must be
    // created and deleted between the two.
    void SetUp() override {
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
    }
    void TearDown() override {
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
};

}  // namespace

// ---- Tables --------------------------------------------------------------------------

TEST(QvgDeviceD3D8Tables, VertexFormatsAndStrides) {
    // The stride is the sum of the parts named by the vertex format bits. For 0x112: position 12
    // bytes, normal 12, one texture coordinate pair 8, together 32. For 0x144: transformed
    // position 16, colour 4, one pair 8, together 28.
    struct Case { uint32_t code, fvf, stride; };
    const Case cases[] = {
        {5, 0x012, 24}, {9, 0x042, 16}, {10, 0x044, 20}, {17, 0x102, 20}, {18, 0x104, 24}, {21, 0x112, 32},
        {25, 0x142, 24}, {26, 0x144, 28}, {29, 0x152, 36}, {33, 0x202, 28}, {34, 0x204, 32}, {37, 0x212, 40},
        {41, 0x242, 32}, {42, 0x244, 36}, {45, 0x252, 44}, {69, 0x312, 48}, {73, 0x342, 40}, {77, 0x352, 52},
        {133, 0x412, 56}, {137, 0x442, 48}, {141, 0x452, 60}, {285, 0x1D2, 40},
        {3, 0x002, 12}, {0, 0x002, 12}, {11, 0x002, 12},   // not in the table: position only
    };
    // The stride is computed from the format the device returned, not from the expected one, so a
    // wrong format normally shows up in both checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(qvgFvfOf(c.code), c.fvf);
        EXPECT_EQ(QvD3DFvfStride(qvgFvfOf(c.code)), c.stride);
    }
}

// Spot checks of the translation tables from engine codes to layer values. The last group runs the
// other way, and a depth format, which has no engine code, gives -1.
TEST(QvgDeviceD3D8Tables, CodesMapToLayerValues) {
    EXPECT_EQ(qvgRenderStateOf(QVGRS_COLORWRITEENABLE), uint32_t(QVD3DRS_COLORWRITEENABLE));
    EXPECT_EQ(qvgRenderStateOf(QVGRS_EDGEANTIALIAS), uint32_t(QVD3DRS_EDGEANTIALIAS));
    EXPECT_EQ(qvgPrimitiveOf(QVGPT_TRIANGLEFAN), uint32_t(QVD3DPT_TRIANGLEFAN));
    EXPECT_EQ(qvgPrimitiveOf(QVGPT_POINTLIST), uint32_t(QVD3DPT_POINTLIST));
    EXPECT_EQ(qvgTextureArgOf(QVGTA_NONE), 15u);
    EXPECT_EQ(qvgTextureArgOf(QVGTA_TEXTURE), QVD3DTA_TEXTURE);
    EXPECT_EQ(qvgTextureArgOf(QVGTA_TEMP), QVD3DTA_TEMP);
    EXPECT_EQ(qvgEngineFormatOf(QVD3DFMT_X8R8G8B8), 1);
    EXPECT_EQ(qvgEngineFormatOf(QVD3DFMT_R5G6B5), 5);
    EXPECT_EQ(qvgEngineFormatOf(QVD3DFMT_D16), -1);
}

// ---- Enumeration over fake mode lists -------------------------------------------------

TEST_F(D3D8Test, EnumerationFiltersSortsAndPicksTheDefaultMode) {
    // The adapter source is declared before the device that is given its address, so it is still
    // alive when the device is destroyed.
    FakeAdapters fake;
    // Seven modes go in. 320x240 and 640x400 are too small, the latter by height alone, and the
    // two 800x600 entries merge, which leaves four.
    fake.modes = {Mode(320, 240, QVD3DFMT_X8R8G8B8), Mode(800, 600, QVD3DFMT_X8R8G8B8, 60),
                  Mode(800, 600, QVD3DFMT_X8R8G8B8, 75), Mode(640, 480, QVD3DFMT_X8R8G8B8),
                  Mode(640, 480, QVD3DFMT_R5G6B5), Mode(640, 400, QVD3DFMT_R5G6B5), Mode(1024, 768, QVD3DFMT_R5G6B5)};
    QvgDeviceD3D8 device;
    device.SetAdapterSource(&fake);
    ASSERT_EQ(device.EnumerateDevices(), 0);
    ASSERT_EQ(device.GetAdapterCount(), 1u);
    const D3DDeviceInfo& hal = device.GetAdapter(0).devices[0];
    EXPECT_STREQ(hal.strDesc, "HAL");
    // Below 640 x 480 dropped; the two refresh rates of 800 x 600 make one mode; 16-bit formats first.
    std::vector<std::string> listed;
    // Writes each mode as width x height / bits so that contents and order are compared at once
    // and a failure prints the whole list.
    for (uint32_t m = 0; m < hal.dwNumModes; ++m)
        listed.push_back(std::to_string(hal.modes[m].Width) + "x" + std::to_string(hal.modes[m].Height) + "/" +
                         std::to_string(qvgFormatBits(hal.modes[m].Format)));
    EXPECT_EQ(listed, (Strings{"640x480/16", "1024x768/16", "640x480/32", "800x600/32"}));
    // The default is not the desktop's 1024x768 in 32 bits, although that is what the adapter
    // currently shows.
    EXPECT_EQ(hal.dwCurrentMode, 0u);   // the 16-bit 640 x 480
    EXPECT_TRUE(hal.bCanDoWindowed);
    EXPECT_TRUE(device.m_bWindowed);
    EXPECT_EQ(hal.modes[0].DepthStencilFormat, QVD3DFMT_D16);
    // A device offering pure hardware vertex processing runs with plain hardware processing.
    EXPECT_EQ(hal.modes[0].dwBehavior, QVD3DCREATE_HARDWARE_VERTEXPROCESSING);

    // The bit depth must match exactly: 800x600 exists in 32 bits but not in 24, so the first call
    // fails. The second moves the current mode to index 3, the last entry of the sorted list.
    EXPECT_FALSE(device.SelectFullscreenMode(800, 600, 24));
    EXPECT_TRUE(device.SelectFullscreenMode(800, 600, 32));
    EXPECT_EQ(device.CurrentDeviceInfo()->dwCurrentMode, 3u);

    // Display modes with their refresh rates, and the count with no output.
    QvgDisplayMode out[8];
    // A limit of 0 means no limit, so the array must have room for every mode. Here the refresh
    // rates stay apart: the four merged modes become five, with 800x600 at 60 and at 75 as the
    // last two.
    const int32_t n = device.EnumDisplayModes(out, 0);
    ASSERT_EQ(n, 5);
    // Without an output array the call just counts, which lets a caller size its array first. A
    // limit of 2, tested below, cuts the result short and returns 2.
    EXPECT_EQ(device.EnumDisplayModes(nullptr, 0), 5);
    EXPECT_EQ(out[3].iWidth, 800);
    EXPECT_EQ(out[3].iRefresh, 60);
    EXPECT_EQ(out[4].iRefresh, 75);
    EXPECT_EQ(out[4].iBits, 32);
    EXPECT_EQ(device.EnumDisplayModes(out, 2), 2);
}

// Each row breaks one thing in an otherwise working setup and expects the code for that cause. The
// last row breaks nothing and adds a reference device, which must not disturb success.
TEST_F(D3D8Test, EnumerationFailuresInOrder) {
    struct Case { const char* name; int32_t code; };
    const Case cases[] = {
        {"no adapter", QVD3DAPPERR_NOCOMPATIBLEDEVICES},
        {"no hardware device", QVD3DAPPERR_NOHARDWAREDEVICE},
        {"no usable mode", QVD3DAPPERR_HALNOTCOMPATIBLE},
        {"cannot render windowed", QVD3DAPPERR_NOWINDOWEDHAL},
        {"desktop format refused", QVD3DAPPERR_NODESKTOPHAL},
        {"hardware and reference devices", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdapters fake;
        // One mode in each of two formats, so that refusing the desktop's X8R8G8B8 still leaves
        // the R5G6B5 mode to list.
        fake.modes = {Mode(640, 480, QVD3DFMT_X8R8G8B8), Mode(640, 480, QVD3DFMT_R5G6B5)};
        const std::string name = c.name;
        if (name == "no adapter") fake.adapters = 0;
        // The reference device keeps the adapter listed in these two.
        if (name == "no hardware device") fake.halRefused = fake.ref = true;
        // The hardware device passes the format checks but fails on its capabilities, which gives
        // a different code from a device whose formats are all refused.
        if (name == "no usable mode") fake.halNoAlpha = fake.ref = true;
        if (name == "cannot render windowed") fake.caps.Caps2 = 0;
        // The hardware device stays listed through its 16-bit mode, so the error is about the
        // desktop format and not about a missing device.
        if (name == "desktop format refused") fake.refusedFormats = {QVD3DFMT_X8R8G8B8};
        if (name == "hardware and reference devices") fake.ref = true;
        // A new device for every row, so nothing enumerated for one case carries over into the
        // next.
        QvgDeviceD3D8 device;
        device.SetAdapterSource(&fake);
        EXPECT_EQ(device.EnumerateDevices(), c.code);
    }
}

// The order in which the adapter offers formats does not matter: with D24S8 listed before D24X8
// the choice is still D24X8. Minimum bits filter first, so D24X4S4 with its 4 stencil bits fails a
// minimum of 8.
TEST_F(D3D8Test, DepthFormatChoiceFollowsTheOrderOfPreference) {
    struct Case { std::vector<QvD3DFormat> offered; uint32_t minDepth, minStencil; bool found; QvD3DFormat chosen; };
    const Case cases[] = {
        {{QVD3DFMT_D16, QVD3DFMT_D24X8}, 16, 0, true, QVD3DFMT_D16},
        {{QVD3DFMT_D24S8, QVD3DFMT_D24X8}, 16, 0, true, QVD3DFMT_D24X8},
        {{QVD3DFMT_D15S1, QVD3DFMT_D24S8}, 16, 0, true, QVD3DFMT_D24S8},   // D15S1 is below 16 bits
        {{QVD3DFMT_D16, QVD3DFMT_D24S8}, 16, 1, true, QVD3DFMT_D24S8},     // a stencil bit rules D16 out
        {{QVD3DFMT_D32}, 24, 0, true, QVD3DFMT_D32},
        {{QVD3DFMT_D24X4S4}, 16, 8, false, QVD3DFMT_UNKNOWN},
        {{}, 16, 0, false, QVD3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offered));
        FakeAdapters fake;
        fake.depthFormats = c.offered;
        QvgDeviceD3D8 device;
        device.SetAdapterSource(&fake);
        // The minimums are read by PickDepthStencilFormat, so they have to be set before the call.
        device.m_dwMinDepthBits = c.minDepth;
        device.m_dwMinStencilBits = c.minStencil;
        // Starts as UNKNOWN, which is also the value expected after a failed search.
        QvD3DFormat chosen = QVD3DFMT_UNKNOWN;
        EXPECT_EQ(device.PickDepthStencilFormat(0, QVD3DDEVTYPE_HAL, QVD3DFMT_X8R8G8B8, chosen), c.found);
        EXPECT_EQ(chosen, c.chosen);
    }
}

// Overfilling the fixed lists is not an error: enumeration still returns 0, keeps as many entries
// as fit and logs a message for each kind of list.
TEST_F(D3D8Test, EnumerationListsAreBounded) {
    FakeAdapters fake;
    // The widths run from 640 to 939, so all 300 modes are distinct and large enough. None is
    // merged or dropped before the limit of 100 applies.
    for (uint32_t i = 0; i < 300; ++i) fake.modes.push_back(Mode(640 + i, 480, QVD3DFMT_X8R8G8B8));
    fake.adapters = 12;
    QvgDeviceD3D8 device;
    device.SetAdapterSource(&fake);
    ASSERT_EQ(device.EnumerateDevices(), 0);
    EXPECT_EQ(device.GetAdapterCount(), uint32_t(QVD3DAPP_MAX_ADAPTERS));
    EXPECT_EQ(device.GetAdapter(0).devices[0].dwNumModes, uint32_t(QVD3DAPP_MAX_ENUM_MODES));
    EXPECT_TRUE(log.Contains("more than 100 display modes"));
    EXPECT_TRUE(log.Contains("more than 10 adapters"));
}

// ---- Capabilities --------------------------------------------------------------------------

TEST_F(D3D8Test, CapabilitiesFillTheAbilityAndDowngradeFilters) {
    QvgDeviceD3D8 device;
    // No device is created here. The capabilities are edited and stored straight in the device,
    // and LogDeviceCaps derives the ability record and the filters from them.
    QvgD3DCaps8 caps = qvgCapsFromLayer(QvD3DCaps{});
    caps.MaxSimultaneousTextures = 2;
    // The low word holds the version, major byte then minor byte: 0x0101 is logged as 1.1. A
    // version of 0 below means there is no pixel shader.
    caps.VertexShaderVersion = 0xFFFE0101u;
    caps.PixelShaderVersion = 0;
    // Filters step down to the best one left. Magnification loses linear but keeps point, so it
    // becomes POINT; mipmapping loses both and becomes NONE; minification is untouched and stays
    // LINEAR.
    caps.TextureFilterCaps &= ~QVD3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureFilterCaps &= ~(QVD3DPTFILTERCAPS_MIPFLINEAR | QVD3DPTFILTERCAPS_MIPFPOINT);
    device.m_d3dCaps = caps;
    device.LogDeviceCaps();
    const QvgAbility& a = device.GetAbility();
    EXPECT_EQ(a.iMaxMultiTextures, 2);
    // With two simultaneous textures, stages 0 and 1 are usable, while 2 and 7 are not.
    EXPECT_EQ((std::vector<int>{device.IsStageUsable(0), device.IsStageUsable(1), device.IsStageUsable(2),
                                device.IsStageUsable(7)}),
              (std::vector<int>{1, 1, 0, 0}));
    EXPECT_TRUE(a.bVertexShader);
    EXPECT_FALSE(a.bPixelShader);
    EXPECT_TRUE(log.Contains("    Vertex shader version = '1.1'\n"));
    EXPECT_TRUE(log.Contains("    Unsupported pixel shader.\n"));
    EXPECT_TRUE(log.Contains("    Unsupported D3DPTFILTERCAPS_MAGFLINEAR.\n"));
    // Point magnification is still supported, and the log names what is missing, so this name must
    // not turn up.
    EXPECT_FALSE(log.Contains("MAGFPOINT"));
    EXPECT_TRUE(log.Contains("    Unsupported D3DPTFILTERCAPS_MIPFPOINT.\n"));
    EXPECT_EQ(device.m_iMagFilter, QVGTEXF_POINT);
    EXPECT_EQ(device.m_iMipFilter, QVGTEXF_NONE);
    EXPECT_EQ(device.m_iMinFilter, QVGTEXF_LINEAR);
    EXPECT_EQ(qvmImageMaxTextureWidth, 0);   // the layer caps given here carry no size
}

// ---- On the recording layer: the state cache ----------------------------------------------

namespace {

// A device on the recording layer (no GL), created on a window without a platform window.
struct RecordingDevice {
    // Declared before the device, which holds its address, so the window is destroyed last.
    QvWin32Window window;
    QvgDeviceD3D8 device;
    bool created = false;
    explicit RecordingDevice(QvEventBroadcast* broadcast) {
        // The client area gives the size of the back buffer; the viewport test relies on the 64.
        window.m_rcClient = {0, 0, 64, 48};
        device.SetEventBroadcast(broadcast);
        // Must come before CreateDevice, which is where the layer is made.
        device.SetRecordingLayer(true);
        device.SetRenderWindow(&window);
        // The result is kept in a field because a fatal gtest assertion cannot be used in a
        // constructor. Each test asserts it before touching the layer pointer.
        created = device.CreateDevice();
    }
    // Copies the texts, so a list taken earlier stays intact after Clear empties the layer's
    // record.
    Strings Calls() const {
        Strings out;
        for (const QvD3DRecordedCall& call : device.m_pd3dDevice->RecordedCalls()) out.push_back(call.text);
        return out;
    }
    // Creating a device and setting up states can leave calls in the record. Tests clear it just
    // before the step they measure, so that exact comparisons hold.
    void Clear() { device.m_pd3dDevice->ClearRecordedCalls(); }
};

}  // namespace

// Checks that setters compare with the cached value and stay silent on a repeat. The cache holds
// the client's value and not the translated one: 7 goes to the layer as 15 but reads back as 7.
TEST_F(D3D8Test, RenderStateCacheSendsOnlyChanges) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    r.Clear();
    EXPECT_TRUE(r.device.SetRenderState(QVGRS_COLORWRITEENABLE, 7));
    EXPECT_EQ(r.Calls(), Strings{"SetRenderState 168 15"});
    EXPECT_EQ(r.device.GetRenderState(QVGRS_COLORWRITEENABLE), 7u);
    r.Clear();
    EXPECT_TRUE(r.device.SetRenderState(QVGRS_COLORWRITEENABLE, 7));   // repeated: no layer call
    EXPECT_TRUE(r.device.SetRenderState(QVGRS_COLORWRITEENABLE, 0));
    EXPECT_EQ(r.Calls(), Strings{"SetRenderState 168 0"});
    // The vertex format is applied only when its code changes.
    r.Clear();
    // Code 26 is format 0x144 with a stride of 28 in the table test above. Two calls with it must
    // leave one record.
    ASSERT_TRUE(r.device.SetVertexFormat(26));
    ASSERT_TRUE(r.device.SetVertexFormat(26));
    EXPECT_EQ(r.Calls(), Strings{"SetVertexShader 0x144"});
    EXPECT_EQ(r.device.GetVertexStride(), 28);
    // The engine's assertions arrive as a thrown C string in these tests, so an unsupported code
    // is caught as const char* and recognised by its text.
    try {
        r.device.SetVertexFormat(QVGFVF_VERTEXSHADER);
        FAIL() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::strstr(text, "Unsupported VertexShader"), nullptr);
    }
    // Fog values are cached the same way.
    r.Clear();
    r.device.SetFog(0xFF102030, 10.0f, 20.0f);
    r.device.SetFog(0xFF102030, 10.0f, 20.0f);
    // The first SetFog makes three layer calls, for colour, start and end; the repeat adds none.
    EXPECT_EQ(r.Calls().size(), 3u);
    r.device.DestroyDevice();
}

// SetShader compares a whole block with the cache and sends the differences. State 20 must be
// absent because the block leaves the destination blend at its default.
TEST_F(D3D8Test, ShaderBlockAppliesStatesAndStages) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    QvgRenderState block;
    block.bAlphaBlend = true;
    block.bTwoSided = true;
    block.iSrcBlend = QVGBLEND_ONE;
    block.iStageCount = 1;
    block.aStages[0].iColorOp = QVGTOP_MODULATE2X;
    r.Clear();
    ASSERT_TRUE(r.device.SetShader(&block));
    const Strings calls = r.Calls();
    // Matches the whole text of a call, so both the state number and its value have to agree.
    auto has = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
    EXPECT_TRUE(has("SetRenderState 22 1"));    // culling off
    EXPECT_TRUE(has("SetRenderState 27 1"));    // blending on
    EXPECT_TRUE(has("SetRenderState 19 2"));    // source blend ONE
    EXPECT_FALSE(has("SetRenderState 20 6"));   // destination unchanged: not sent
    EXPECT_EQ(r.device.GetStagesInUse(), 1);
    EXPECT_EQ(r.device.GetPasses(), 1);
    // The same block again sends no render state.
    r.Clear();
    ASSERT_TRUE(r.device.SetShader(&block));
    // rfind with position 0 tests for a prefix, and npos means the call does not start that way.
    // Calls for texture stages may still appear here; only render states have to be silent.
    for (const std::string& call : r.Calls()) EXPECT_EQ(call.rfind("SetRenderState", 0), std::string::npos) << call;
    r.device.DestroyDevice();
}

// Coordinate codes: 0 the stage's own set, 1..8 sets 0..7, 9/10/11 the
// camera-space normal, position and reflection vector of that stage.
TEST_F(D3D8Test, StageCoordinateCodesMapToTheLayerIndex) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    struct Case {
        // Stage 1 is tested, so its own set is 1 and can be told apart from set 0. Code 3 selects
        // set 2. Code 9 puts the generated normal in the high word and the stage in the low word,
        // 0x10001. Code 12 is out of range and falls back to the stage's own set.
        int32_t code;
        uint32_t sent;
    };
    const Case cases[] = {{0, 1}, {3, 2}, {9, 0x10001}, {10, 0x20001}, {11, 0x30001}, {12, 1}};
    for (const Case& c : cases) {
        QvgRenderState block;
        block.iStageCount = 2;
        block.aStages[0].iColorOp = QVGTOP_SELECTARG1;
        block.aStages[1].iColorOp = QVGTOP_MODULATE;
        block.aStages[1].iTexCoordIndex = c.code;
        r.Clear();
        ASSERT_TRUE(r.device.SetShader(&block));
        const Strings calls = r.Calls();
        // The record prints decimals, so 0x10001 is looked for as 65537. The 11 is the layer's
        // number for the coordinate index state.
        const std::string want = "SetTextureStageState 1 11 " + std::to_string(c.sent);
        EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << c.code;
    }
    r.device.DestroyDevice();
}

// A reset puts the layer back to its defaults, so the device must send its cached states again.
// Depth function, alpha reference and alpha function are given values that differ from the
// defaults, to show that the client's settings survive.
TEST_F(D3D8Test, ResetReappliesTheCacheAsTheClientSetIt) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    ASSERT_TRUE(r.device.SetRenderState(QVGRS_ZFUNC, QVD3DCMP_ALWAYS));
    ASSERT_TRUE(r.device.SetRenderState(QVGRS_ALPHAREF, 0x80));
    ASSERT_TRUE(r.device.SetRenderState(QVGRS_ALPHAFUNC, QVD3DCMP_GREATER));
    r.Clear();
    ASSERT_TRUE(r.device.ResetDevice(false, 100, 80, 32));
    const Strings calls = r.Calls();
    auto has = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
    // States 23, 24 and 25 are depth function, alpha reference and alpha function: 8 is ALWAYS,
    // 128 is 0x80 and 5 is GREATER.
    EXPECT_TRUE(has("SetRenderState 23 8"));
    EXPECT_TRUE(has("SetRenderState 24 128"));
    EXPECT_TRUE(has("SetRenderState 25 5"));
    EXPECT_FALSE(has("SetRenderState 23 4"));   // not forced to LESSEQUAL
    EXPECT_EQ(r.device.GetRenderState(QVGRS_ZFUNC), uint32_t(QVD3DCMP_ALWAYS));
    uint32_t zfunc = 0;
    // Asks the layer as well as the cache, since the two could disagree after a reset.
    ASSERT_EQ(r.device.m_pd3dDevice->GetRenderState(QVD3DRS_ZFUNC, zfunc), QVD3D_OK);
    EXPECT_EQ(zfunc, uint32_t(QVD3DCMP_ALWAYS));
    EXPECT_EQ(r.device.GetWidth(), 100);
    // The same windowed size again resets nothing.
    r.Clear();
    // The bit depth differs from the call above, 16 instead of 32, yet nothing is sent: in
    // windowed mode an unchanged size is enough to skip the reset.
    ASSERT_TRUE(r.device.ResetDevice(false, 100, 80, 16));
    EXPECT_TRUE(r.Calls().empty());
    // A full-screen size the mode list lacks is refused.
    EXPECT_FALSE(r.device.ResetDevice(true, 123, 45, 32));
    EXPECT_TRUE(log.Contains("Unsupport fullscreen mode(123x45x32).\n"));
    r.device.DestroyDevice();
}

// Failures come in two kinds, and callers must handle both: some calls return false, while others
// raise an assertion, caught here as a thrown const char*.
TEST_F(D3D8Test, DrawsCheckTheirCounts) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    ASSERT_TRUE(r.device.SetVertexFormat(10));
    // Vertex code 10 has a stride of 20 bytes, which is five floats, for three vertices.
    const float v[3 * 5] = {};
    uint16_t indices[300] = {};
    ASSERT_TRUE(r.device.BeginScene());
    r.Clear();
    // A count of -1 is refused here because nothing gives a number of primitives. The indexed draw
    // below accepts it, since it can work the count out from its indices.
    EXPECT_FALSE(r.device.DrawPrimitive(QVGPT_TRIANGLELIST, v, 3, -1));
    EXPECT_TRUE(r.device.DrawIndexPrimitive(QVGPT_TRIANGLELIST, v, 3, indices, 300, -1));
    // One record for two draws: the refused one never reached the layer.
    ASSERT_EQ(r.Calls().size(), 1u);
    EXPECT_NE(r.Calls()[0].find(" 100"), std::string::npos) << r.Calls()[0];   // 300 indices: 100 triangles
    // One primitive above the device's maximum. The indexed buffer draw returns false for it,
    // while the plain buffer draw throws.
    EXPECT_FALSE(r.device.DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, 3, 0, r.device.GetAbility().iMaxPrimitiveCount + 1));
    EXPECT_THROW(r.device.DrawPrimitiveVB(QVGPT_TRIANGLELIST, 0, 3, r.device.GetAbility().iMaxPrimitiveCount + 1),
                 const char*);
    (void)r.device.EndScene();
    EXPECT_THROW(r.device.SetStream(0, 1), const char*);
    // Popping with nothing pushed is an assertion, so every pop needs an earlier push.
    EXPECT_THROW(r.device.PopViewport(), const char*);
    // Each push saves the viewport it replaces. After two pushes and two pops the 64 pixel wide
    // one must be current again.
    r.device.PushViewport(0, 0, 32, 32, 0, 1);
    r.device.PushViewport(1, 1, 8, 8, 0, 1);
    r.device.PopViewport();
    r.device.PopViewport();
    QvD3DViewport vp;
    ASSERT_EQ(r.device.m_pd3dDevice->GetViewport(vp), QVD3D_OK);
    EXPECT_EQ(vp.Width, 64u);   // the first viewport (the back buffer) is back
    QvMatrix16 m;
    m.SetIdentity();
    // A texture transform can be set through its own call, but reading it back, or passing the
    // texture type to SetTransform, raises an assertion.
    EXPECT_TRUE(r.device.SetTextureTransform(0, &m));
    EXPECT_THROW(r.device.GetTextureTransform(0, &m), const char*);
    EXPECT_THROW(r.device.SetTransform(QVGTS_TEXTURE, &m), const char*);
    r.device.DestroyDevice();
}

// SetLight reads the capabilities at the time of the call, so changing them after creation is
// enough to steer it.
TEST_F(D3D8Test, LightsFollowTheDeviceCaps) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    QvgLight spot;
    spot.iType = QVGLIGHT_SPOT;
    spot.vDirection = QvVector3(0, 0, -1);
    spot.fDiffuseR = 1;
    // Without positional lights a spot light is sent as a directional one, and its direction is
    // kept.
    r.device.m_d3dCaps.VertexProcessingCaps &= ~QVD3DVTXPCAPS_POSITIONALLIGHTS;
    ASSERT_TRUE(r.device.SetLight(0, &spot));
    QvD3DLight sent;
    ASSERT_EQ(r.device.m_pd3dDevice->GetLight(0, sent), QVD3D_OK);
    EXPECT_EQ(sent.Type, uint32_t(QVD3DLIGHT_DIRECTIONAL));
    EXPECT_EQ(sent.Direction.z, -1.0f);
    ASSERT_TRUE(r.device.SetLight(1, &spot));
    // Null for index 0 also has to switch off light 1, which was set just before. The flag below
    // starts as true so that a false must come from the layer.
    ASSERT_TRUE(r.device.SetLight(0, nullptr));
    bool on = true;
    ASSERT_EQ(r.device.m_pd3dDevice->GetLightEnable(1, on), QVD3D_OK);
    EXPECT_FALSE(on);
    // Valid indices run from 0 to MaxActiveLights - 1, so the maximum itself is the first one
    // refused.
    EXPECT_FALSE(r.device.SetLight(int32_t(r.device.m_d3dCaps.MaxActiveLights), &spot));
    r.device.DestroyDevice();
}

// ---- Headless on llvmpipe ------------------------------------------------------------------

namespace {

// Appends a word per event to one string, so a single comparison checks which events came, how
// often and in which order.
class EventCount : public QvObject {
    QV_OBJECT_DECLARE(EventCount)
public:
    std::string text;
    void Lost(void*) { text += "lost "; }
    void Reset(void*) { text += "reset "; }
};
QV_EVENT_MAP_NONE(EventCount)
QV_OBJECT_IMPLEMENT(EventCount, QvObject, 0);

// Four floats and a colour, 20 bytes without padding. The field order must match the screen vertex
// format, because the device reads the array as raw bytes.
struct RhwVertex { float x, y, z, rhw; uint32_t color; };

// Sends a screenshot through memory: one archive receives the encoded file, a second reads the
// same buffer. The first must stay alive until decoding ends, because the second is built on its
// memory. False means that writing or decoding failed.
bool DecodeScreenshot(QvgDeviceD3D8& device, bool jpeg, QvmImage& image) {
    QvMemoryArchive out;
    if (!out.BeginWrite(1024) || !device.SaveRenderTargetToStream(&out, jpeg)) return false;
    QvMemoryArchive in(out.GetStart(), out.GetSize());
    // The name tells the loader the image format by its extension, while the bytes come from the
    // archive.
    return image.LoadFromStream(jpeg ? "shot.jpg" : "shot.bmp", &in);
}

}  // namespace

TEST_F(D3D8Test, HeadlessFrameScreenshotsAndResize) {
    QvWin32Window window;
    window.m_rcClient = {0, 0, 32, 24};
    QvgDeviceD3D8 device;
    device.SetEventBroadcast(&broadcast);
    device.SetRenderWindow(&window);
    // Creation fails where there is no GL context, which is a property of the machine and not an
    // error, so the test is skipped.
    if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    EXPECT_EQ(device.GetWidth(), 32);
    EXPECT_EQ(device.GetHeight(), 24);
    EXPECT_STREQ(device.GetDeviceDescription(), "HAL");

    // A frame cleared to the clear colour, saved as JPEG and BMP.
    device.m_dwClearColor = 0xFF2060C0;
    device.RenderScene();
    for (bool jpeg : {true, false}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "bmp");
        QvmImage image;
        ASSERT_TRUE(DecodeScreenshot(device, jpeg, image));
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 24);
        // The pixel at column 16 of row 12, the middle of the image, with four bytes per pixel:
        // byte offset 1600. The bytes come as red, green, blue, so 0xFF2060C0 reads 0x20, 0x60,
        // 0xC0. The tolerance of 4 allows for JPEG loss.
        const uint8_t* p = image.GetData() + 4 * (12 * 32 + 16);
        EXPECT_NEAR(p[0], 0x20, 4);
        EXPECT_NEAR(p[1], 0x60, 4);
        EXPECT_NEAR(p[2], 0xC0, 4);
    }

    // The client switches culling off; a resize loses and resets the device once each, and a
    // triangle wound the culled way still draws afterwards.
    EventCount* events = new EventCount;
    broadcast.AddListener(&g_evDeviceLost, events, &EventCount::Lost);
    broadcast.AddListener(&g_evDeviceReset, events, &EventCount::Reset);
    // Depth test and lighting go off as well, so that neither can hide or darken the triangle
    // drawn after the reset.
    ASSERT_TRUE(device.SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE));
    ASSERT_TRUE(device.SetRenderState(QVGRS_ZENABLE, 0));
    ASSERT_TRUE(device.SetRenderState(QVGRS_LIGHTING, 0));
    ASSERT_TRUE(device.SetRenderState(QVGRS_ZFUNC, QVD3DCMP_ALWAYS));
    // ResizeToWindow reads the client area, so changing the rectangle is how the test resizes the
    // window.
    window.m_rcClient = {0, 0, 40, 30};
    device.ResizeToWindow();
    EXPECT_EQ(events->text, "lost reset ");
    EXPECT_EQ(device.GetWidth(), 40);
    uint32_t value = 0;
    ASSERT_EQ(device.m_pd3dDevice->GetRenderState(QVD3DRS_CULLMODE, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCULL_NONE));
    ASSERT_EQ(device.m_pd3dDevice->GetRenderState(QVD3DRS_ZFUNC, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCMP_ALWAYS));
    // Same size again: no reset.
    device.ResizeToWindow();
    EXPECT_EQ(events->text, "lost reset ");

    ASSERT_TRUE(device.BeginScene());
    ASSERT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
    ASSERT_TRUE(device.SetVertexFormat(QVG_VERTEX_SCREEN));
    for (bool clockwise : {true, false}) {
        const RhwVertex cw[3] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {40, 0, 0.5f, 1, 0xFF00FF00}, {0, 30, 0.5f, 1, 0xFF00FF00}};
        // The same triangle with its last two corners swapped, which reverses the winding.
        const RhwVertex ccw[3] = {cw[0], cw[2], cw[1]};
        ASSERT_TRUE(device.DrawPrimitive(QVGPT_TRIANGLELIST, clockwise ? cw : ccw, 3, 1));
    }
    (void)device.EndScene();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
    // The pixel at (5, 5) lies well inside the triangle, as 5/40 + 5/30 is about 0.29 and the
    // slanted edge is at 1. The mask drops the alpha byte.
    EXPECT_EQ(pixels[size_t(5) * 40 + 5] & 0xFFFFFF, 0x00FF00u);
    device.DestroyDevice();
    // Deleted after the device is gone, so an event sent during its destruction would still find a
    // live listener, and before TearDown closes the object system.
    delete events;
}

// The debug font on a running headless device: the statistics text of "gstat fps" is drawn,
// DrawText leaves the client's states alone and still draws after a reset.
TEST_F(D3D8Test, DebugFontDrawsTheStatisticsText) {
    QvWin32Window window;
    window.m_rcClient = {0, 0, 160, 48};
    QvgDeviceD3D8 device;
    device.SetEventBroadcast(&broadcast);
    device.SetRenderWindow(&window);
    // Text needs a created device. Before creation, and again after DestroyDevice at the end, the
    // call returns false instead of drawing.
    EXPECT_FALSE(device.DrawText(0, 0, 0xFFFFFFFF, "no device", 0));
    if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    // Counts the pixels that are not black, ignoring alpha. With a black clear colour, whatever it
    // counts was drawn over the background.
    auto litPixels = [&device]() {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device.m_pd3dDevice->ReadBackBuffer(pixels));
        int lit = 0;
        for (uint32_t p : pixels) lit += (p & 0xFFFFFF) != 0;
        return lit;
    };
    device.m_dwClearColor = 0xFF000000;
    device.RenderScene();
    EXPECT_EQ(litPixels(), 0);
    ASSERT_TRUE(device.SetStat("fps", true));
    device.RenderScene();
    // The exact glyphs depend on the frame rate shown, so the test asks for a fair number of lit
    // pixels and not for an exact image.
    EXPECT_GT(litPixels(), 40);

    // Set by the client before the reset and before drawing text, then read back from the layer at
    // the end: neither step may leave another cull mode behind.
    ASSERT_TRUE(device.SetRenderState(QVGRS_CULLMODE, QVD3DCULL_NONE));
    window.m_rcClient = {0, 0, 120, 40};
    device.ResizeToWindow();
    ASSERT_TRUE(device.BeginScene());
    ASSERT_TRUE(device.Clear(false, true, true, 0xFF000000, 1.0f, 0));
    EXPECT_TRUE(device.DrawText(2, 2, 0xFFFFFFFF, "after reset", 0));
    (void)device.EndScene();
    EXPECT_GT(litPixels(), 40);
    uint32_t value = 0;
    ASSERT_EQ(device.m_pd3dDevice->GetRenderState(QVD3DRS_CULLMODE, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCULL_NONE));
    device.DestroyDevice();
    EXPECT_FALSE(device.DrawText(0, 0, 0xFFFFFFFF, "gone", 0));
}

// Compares the capability report with a stored text, character by character. Any change to the
// wording, order or spacing of those log lines needs the same change in the fixture file.
TEST_F(D3D8Test, CapabilitiesLogMatchesTheFixture) {
    QvWin32Window window;
    window.m_rcClient = {0, 0, 16, 16};
    QvgDeviceD3D8 device;
    device.SetEventBroadcast(&broadcast);
    device.SetRenderWindow(&window);
    if (!device.CreateDevice()) GTEST_SKIP() << "no GL context can be made here";
    std::string text;
    // Picks the report's lines out of the whole log: those in the d3d8 category, those indented by
    // four spaces and the dashed headings.
    for (const QvLogRecord& record : log.Recorder().Records())
        if (record.m_strCategory == "d3d8" || record.m_strMessage.rfind("    ", 0) == 0 ||
            record.m_strMessage.rfind("-----", 0) == 0)
            text += record.m_strMessage;
    // Mask the adapter's description (the renderer's name).
    const std::string head = "----- Device: HAL (hw vp): ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    // The search starts behind the heading, so the dashes that open the line cannot be taken for
    // those that close it.
    const size_t end = text.find(" ----------", at + head.size());
    ASSERT_NE(end, std::string::npos);
    text.replace(at + head.size(), end - at - head.size(), "<renderer>");
    std::ifstream fixture(QV_TESTDATA_DIR "/d3d8_caps_log.txt");
    ASSERT_TRUE(fixture.good());
    std::stringstream expected;
    expected << fixture.rdbuf();
    EXPECT_EQ(text, expected.str());
    device.DestroyDevice();
}

// Simulates a device lost between frames. The next RenderScene spends its frame on recovery: it
// sends the lost and reset events, restores the cached states and presents nothing.
TEST_F(D3D8Test, LostDeviceIsResetByTheNextFrame) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    EventCount* events = new EventCount;
    broadcast.AddListener(&g_evDeviceLost, events, &EventCount::Lost);
    broadcast.AddListener(&g_evDeviceReset, events, &EventCount::Reset);
    ASSERT_TRUE(r.device.SetRenderState(QVGRS_FILLMODE, QVD3DFILL_WIREFRAME));
    r.device.SetFog(0xFF00FF00, 5.0f, 9.0f);
    r.device.m_pd3dDevice->SignalDeviceLost();
    // Cleared after the loss is signalled, so the record holds the recovery calls and not the
    // earlier setters.
    r.Clear();
    r.device.RenderScene();   // resets instead of drawing
    EXPECT_EQ(events->text, "lost reset ");
    const Strings calls = r.Calls();
    auto has = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) != calls.end(); };
    EXPECT_TRUE(has("SetRenderState 8 2"));             // fill mode as the client set it
    // 4278255360 is 0xFF00FF00, the colour given to SetFog above.
    EXPECT_TRUE(has("SetRenderState 34 4278255360"));   // fog colour from the cache
    EXPECT_FALSE(has("Present"));
    // The next frame draws and presents.
    events->text.clear();
    r.Clear();
    r.device.RenderScene();
    EXPECT_EQ(events->text, "");
    r.device.DestroyDevice();
    delete events;
}

// The report returns the code it was given, logs the message and stores it as the last error. An
// unknown code such as 12345 gets the generic text.
TEST_F(D3D8Test, FrameworkErrorsAreLoggedAndKeptAsTheLastError) {
    QvgDeviceD3D8 device;
    struct Case { int32_t code, kind; const char* start; const char* tail; };
    const Case cases[] = {
        {QVD3DAPPERR_NODESKTOPHAL, 1, "Your Direct3D hardware accelerator cannot\nrender into a window with", ""},
        {QVD3DAPPERR_NOHALTHISMODE, 2, "This sample requires functionality that is",
         "\n\nSwitching to the reference rasterizer,"},
        {int32_t(0x8876017Cu), 0, "Not enough video memory.", ""},
        {12345, 1, "Generic application error.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Cleared for each row, so a message from an earlier row cannot satisfy the check.
        log.Clear();
        EXPECT_EQ(device.ReportFrameworkError(c.code, c.kind), c.code);
        EXPECT_TRUE(log.Contains(std::string("\xB4\xED\xCE\xF3: ") + c.start));
        EXPECT_TRUE(log.Contains(c.tail));
        // The stored error begins with the message itself, while the logged line has a prefix in
        // front of it.
        EXPECT_EQ(std::string(QvBase::GetLastError()).rfind(c.start, 0), 0u);
    }
    // A refused candidate marks the missing abilities in the message.
    QvgD3DCaps8 caps;
    // ConfirmDevice returns nonzero for a refusal, unlike the calls here that return true on
    // success. It also leaves a note of what was missing in the device, which the report below
    // adds to its message.
    EXPECT_NE(device.ConfirmDevice(caps, QVD3DCREATE_HARDWARE_VERTEXPROCESSING, QVD3DFMT_X8R8G8B8), 0);
    EXPECT_NE(device.ConfirmDevice(caps, QVD3DCREATE_PUREDEVICE, QVD3DFMT_X8R8G8B8), 0);
    log.Clear();
    device.ReportFrameworkError(QVD3DAPPERR_HALNOTCOMPATIBLE, 1);
    EXPECT_TRUE(log.Contains("\nNot supported dynamic texture\nNot supported texture alpha"));
}

namespace {
// Stands in for the desktop. It records mode changes and restores in order and answers the window
// calls with fixed values, so no real display mode is touched.
class DesktopLog final : public QvgDisplayHost {
public:
    Strings calls;
    bool ChangeDisplaySettings(int32_t w, int32_t h, int32_t, int32_t) override {
        calls.push_back("mode " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    bool RestoreDisplaySettings() override {
        calls.emplace_back("restore");
        return true;
    }
    uint32_t GetWindowStyle(QvWindow*) override { return 0; }
    void SetWindowStyle(QvWindow*, uint32_t) override {}
    void GetClientOrigin(QvWindow*, int32_t& x, int32_t& y) override { x = y = 0; }
    void MoveWindow(QvWindow*, int32_t, int32_t, int32_t, int32_t) override {}
    void SetWindowSize(QvWindow*, int32_t, int32_t) override {}
    void AdjustWindowRect(int32_t&, int32_t&, int32_t&, int32_t&, uint32_t) override {}
};
}  // namespace

TEST_F(D3D8Test, FocusFollowsTheDesktopModeOfTheSetting) {
    DesktopLog host;
    // Installs the host for this test and removes it even when an assertion ends the test early.
    // The host object is declared first, so it outlives this guard.
    struct ScopedHost {
        explicit ScopedHost(QvgDisplayHost* h) { qvgSetDisplayHost(h); }
        ~ScopedHost() {
            // Has to run before the host is removed, so that the restore goes to the test's host.
            // The call is static and works although the device has already been destroyed.
            QvgDevice::ResumeDefaultDisplayMode();
            qvgSetDisplayHost(nullptr);
        }
    } scoped(&host);
    QvWin32Window window;
    QvgDeviceD3D8 device;
    device.SetEventBroadcast(&broadcast);
    ASSERT_TRUE(device.Init(nullptr));
    device.SetDisplaySetting(0, &window, true);
    device.SetDisplaySetting(1, &window, true);
    // Windowed: focus changes nothing.
    broadcast.SendEvent(&g_evWindowKillFocus, static_cast<void*>(&window), static_cast<void*>(nullptr));
    broadcast.SendEvent(&g_evWindowSetFocus, static_cast<void*>(&window), static_cast<void*>(nullptr));
    EXPECT_TRUE(host.calls.empty());
    ASSERT_TRUE(device.ChangeDisplayMode(1, 800, 600, 32, 60));
    // Drops what the mode change itself recorded, leaving just the calls caused by focus.
    host.calls.clear();
    broadcast.SendEvent(&g_evWindowKillFocus, static_cast<void*>(&window), static_cast<void*>(nullptr));
    broadcast.SendEvent(&g_evWindowSetFocus, static_cast<void*>(&window), static_cast<void*>(nullptr));
    // Losing focus gives the desktop its own mode back, and regaining it applies the setting's
    // 800x600 again.
    EXPECT_EQ(host.calls, (Strings{"restore", "mode 800x600"}));
}

// Filter and address setters loop over the stages the device can use, here limited to two by hand
// after creation.
TEST_F(D3D8Test, StageSettingsTouchOnlyTheUsableStages) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    r.device.m_Ability.iMaxMultiTextures = 2;
    r.Clear();
    r.device.SetMinFilter(QVGTEXF_POINT);
    r.device.SetMinFilter(QVGTEXF_POINT);   // cached: nothing more
    r.device.SetTextureAddress(QVGTADDRESS_CLAMP);
    // State 17 is the minification filter, and 13 and 14 are the addresses in U and V. The order
    // is fixed too: both addresses of stage 0 come before those of stage 1.
    EXPECT_EQ(r.Calls(), (Strings{"SetTextureStageState 0 17 1", "SetTextureStageState 1 17 1",
                                  "SetTextureStageState 0 13 3", "SetTextureStageState 0 14 3",
                                  "SetTextureStageState 1 13 3", "SetTextureStageState 1 14 3"}));
    EXPECT_EQ(r.device.GetTextureAddress(), QVGTADDRESS_CLAMP);
    // Three stages on a two-stage device: two passes, stages 0 and 1 applied.
    QvgRenderState block;
    block.iStageCount = 3;
    ASSERT_TRUE(r.device.SetShader(&block));
    // Three stages at two per pass need two passes, and the first of them uses two stages.
    EXPECT_EQ(r.device.GetPasses(), 2);
    EXPECT_EQ(r.device.GetStagesInUse(), 2);
    for (const std::string& call : r.Calls()) EXPECT_EQ(call.rfind("SetTextureStageState 2 ", 0), std::string::npos);
    // A textured stage on a device without a texture manager: false and a logged error.
    r.device.SetTextureManager(nullptr);
    block.iStageCount = 1;
    // A texture number makes the stage need the texture manager, which was just taken away.
    // SetShader must then fail cleanly and not follow a null pointer.
    block.aStages[0].iTexture = 5;
    EXPECT_FALSE(r.device.SetShader(&block));
    EXPECT_TRUE(log.Contains("no texture manager"));
    r.device.DestroyDevice();
}

// Materials exist in two forms: packed 32-bit colours on the engine side and floats in the layer.
// SetMaterial unpacks, and SetMaterialRGB packs a copy for GetMaterial.
TEST_F(D3D8Test, MaterialsAreUnpackedAndPacked) {
    RecordingDevice r(&broadcast);
    ASSERT_TRUE(r.created);
    QvgMaterial material;
    // The bytes are alpha, red, green, blue. Alpha 0x80 becomes 128/255, about 0.502, and red 0xFF
    // becomes 1.
    material.dwDiffuse = 0x80FF0000;
    material.dwEmissive = 0xFF0000FF;
    material.fPower = 8.0f;
    ASSERT_TRUE(r.device.SetMaterial(&material));
    QvD3DMaterial sent;
    ASSERT_EQ(r.device.m_pd3dDevice->GetMaterial(sent), QVD3D_OK);
    EXPECT_FLOAT_EQ(sent.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(sent.Diffuse.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(sent.Emissive.b, 1.0f);
    EXPECT_FLOAT_EQ(sent.Power, 8.0f);
    ASSERT_TRUE(r.device.SetMaterialRGB(QvVector3(1, 0.5f, 0), QvVector3(0, 0, 0), QvVector3(0, 0, 0),
                                        QvVector3(2, 0, 0), 1.0f));
    // Packing cuts off the fraction: 0.5 times 255 is 127.5 and is stored as 0x7F. Alpha is filled
    // with 0xFF.
    EXPECT_EQ(r.device.GetMaterial().dwDiffuse, 0xFFFF7F00u);
    EXPECT_EQ(r.device.GetMaterial().dwEmissive, 0xFFFF0000u);   // clamped
    ASSERT_EQ(r.device.m_pd3dDevice->GetMaterial(sent), QVD3D_OK);
    EXPECT_FLOAT_EQ(sent.Emissive.r, 2.0f);   // the floats go to the layer unchanged
    r.device.DestroyDevice();
}
