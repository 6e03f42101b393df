/*
 * Drives a Direct3D 8 style device that draws through GL and checks result codes, stored states,
 * logged error texts, call counters and pixels read back. Tests that need GL take their device
 * through QV_NEED_DEVICE, which skips them where no context can be made; factory and recording
 * tests run without it. A drawing test sets states, draws between BeginScene and EndScene, then
 * reads the back buffer. Many expectations count on the device arriving with a 16x16 target and
 * default states, and several tests put back what they changed. Error texts reach the tests
 * through one global list, filled while a LogCapture is alive.
 */
#include "qv_d3d8_device.h"

#include "qv_d3d8_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The members must stay in this order and without padding, since the device reads raw bytes by
// RHW_FVF: 16 bytes of position and rhw, then a 4-byte colour, 20 in all. Positions are already in
// pixels, so no transform applies to them.
struct RhwVertex { float x, y, z, rhw; QvD3DColor color; };
// The value is 0x44, which is how the recording test's expected log spells it.
constexpr uint32_t RHW_FVF = QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE;

// A global because the sink is a plain function pointer with no argument through which a
// LogCapture could pass itself. The texts stay here after the capture ends, until the next one
// clears them.
std::vector<std::string> g_logged;
// Stores a copy, so the device's text need not outlive the call.
void CaptureLog(const char* text) { g_logged.emplace_back(text); }

// Captures the device's error texts for one scope.
class LogCapture {
public:
    // Clears before it installs the sink, so a text left by an earlier test cannot satisfy
    // Contains. There is one sink and one list: a second capture inside the scope of a first would
    // empty the first one's list, and its end would remove the sink for both.
    LogCapture() {
        g_logged.clear();
        qvD3DSetLogSink(CaptureLog);
    }
    // Removes the sink but keeps the texts.
    ~LogCapture() { qvD3DSetLogSink(nullptr); }
    // Matches a part of a line, with case, so tests pin a telling phrase and leave the rest of the
    // wording free.
    bool Contains(const std::string& text) const {
        for (const std::string& line : g_logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. It expands to a declaration and an if statement, so it belongs at
// the top level of a test.
#define QV_NEED_DEVICE(name)                                          \
    QvD3DDevice* name = qv_test_d3d::Device();                        \
    if (!name) GTEST_SKIP() << "no GL context can be made here"

// Fills a rectangle at depth 0.5 and leaves RHW_FVF set. Pixel centres lie on whole coordinates,
// so edges at half positions cover whole pixels: -0.5 to 15.5 covers columns 0 to 15. It must run
// inside a scene. A failed ASSERT returns from this helper and marks the test failed, but the
// calling test carries on.
void Quad(QvD3DDevice& d, float x0, float y0, float x1, float y1, QvD3DColor c) {
    // Strip order: top left, top right, bottom left, bottom right. The second triangle reuses the
    // last two corners of the first.
    const RhwVertex v[4] = {{x0, y0, 0.5f, 1, c}, {x1, y0, 0.5f, 1, c}, {x0, y1, 0.5f, 1, c}, {x1, y1, 0.5f, 1, c}};
    ASSERT_EQ(d.SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d.DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwVertex)), QVD3D_OK);
}

// Puts a quad's colour on screen without lighting, whatever its winding and whatever the depth
// buffer holds. It touches no texture or stage state, so the tests draw with the stage setup the
// device has. Tests of depth or lighting turn those back on after this call.
void Untextured(QvD3DDevice& d) {
    ASSERT_EQ(d.SetRenderState(QVD3DRS_LIGHTING, 0), QVD3D_OK);
    ASSERT_EQ(d.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE), QVD3D_OK);
    ASSERT_EQ(d.SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
}

// Reads the whole back buffer for one pixel, so loops over many pixels read it once themselves.
// Rows run from the top down without padding: on a target 16 wide, pixel (3, 12) is word 12 * 16 +
// 3 = 195. Words are 0xAARRGGBB.
uint32_t Pixel(QvD3DDevice& d, uint32_t x, uint32_t y) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(d.ReadBackBuffer(pixels));
    return pixels[size_t(y) * d.GetBackBufferWidth() + x];
}

}  // namespace

// The stride is the sum of the parts a code names. 0x1D2 is position 12, normal 12, diffuse 4,
// specular 4 and one texture coordinate pair 8, which makes 40. 0x412 is 12 + 12 and four pairs of
// 8, which makes 56. A code without a position, and the position form 0x00E, give 0.
TEST(QvD3DFvf, StridesOfTheEngineFormats) {
    struct Case { uint32_t fvf, stride; };
    const Case cases[] = {
        {0x012, 24}, {0x042, 16}, {0x044, 20}, {0x102, 20}, {0x104, 24}, {0x112, 32}, {0x142, 24}, {0x144, 28},
        {0x152, 36}, {0x202, 28}, {0x204, 32}, {0x212, 40}, {0x242, 32}, {0x244, 36}, {0x252, 44}, {0x312, 48},
        {0x342, 40}, {0x352, 52}, {0x412, 56}, {0x442, 48}, {0x452, 60}, {0x1D2, 40}, {0x002, 12},
        {0x000, 0}, {0x00E, 0},
    };
    for (const Case& c : cases) {
        // The trace shows the code in decimal: 0x112 appears as 274.
        SCOPED_TRACE(c.fvf);
        EXPECT_EQ(QvD3DFvfStride(c.fvf), c.stride);
    }
}

// Runs just where the environment names one of SDL's two drivers without a screen. With the
// variable unset or naming another driver, the list depends on the machine and cannot be pinned.
TEST(QvD3DFactory, WithoutADisplayTheModesAreAFixedListAt60Hz) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0))
        GTEST_SKIP() << "a display's own modes";
    QvD3D* d3d = qv_test_d3d::Factory();
    ASSERT_NE(d3d, nullptr);
    std::vector<std::string> modes;
    for (uint32_t i = 0; i < d3d->GetAdapterModeCount(0); ++i) {
        QvD3DDisplayMode mode;
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, mode), QVD3D_OK);
        EXPECT_EQ(mode.RefreshRate, 60u);
        // Gathers one format, so that the same size listed in a second format would not double an
        // entry. The comparison after the loop is exact, so the order of the sizes is pinned as
        // well.
        if (mode.Format == QVD3DFMT_X8R8G8B8) modes.push_back(std::to_string(mode.Width) + "x" + std::to_string(mode.Height));
    }
    // The sizes the settings' defaults and the sample's window use are there.
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480", "800x600", "1024x768", "1280x1024", "1680x1050"}));
    QvD3DDisplayMode desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, desktop), QVD3D_OK);
    EXPECT_NE(desktop.RefreshRate, 0u) << "an unknown rate counts as 60 Hz";
}

TEST(QvD3DFactory, EnumeratesOneHardwareAdapter) {
    QvD3D* d3d = qv_test_d3d::Factory();
    ASSERT_NE(d3d, nullptr);
    // A factory asked for with another interface version is refused by a null pointer, as no
    // object exists yet to return an error code.
    EXPECT_EQ(QvD3D::Create(QVD3D_SDK_VERSION + 1), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    ASSERT_GT(d3d->GetAdapterModeCount(0), 0u);
    for (uint32_t i = 0; i < d3d->GetAdapterModeCount(0); ++i) {
        QvD3DDisplayMode mode;
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, mode), QVD3D_OK);
        EXPECT_GE(mode.Width, 640u);
        EXPECT_GE(mode.Height, 480u);
        EXPECT_TRUE(mode.Format == QVD3DFMT_X8R8G8B8 || mode.Format == QVD3DFMT_R5G6B5);
    }
    QvD3DDisplayMode mode;
    // The count itself is the first index past the end, and adapter 1 is the first past the one
    // adapter. Both must be refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, d3d->GetAdapterModeCount(0), mode), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->EnumAdapterModes(1, 0, mode), QVD3DERR_INVALIDCALL);
    // The same formats pass for the hardware type and fail for the reference type in the next
    // call, so the device type alone decides.
    EXPECT_EQ(d3d->CheckDeviceType(0, QVD3DDEVTYPE_HAL, QVD3DFMT_X8R8G8B8, QVD3DFMT_X8R8G8B8, true), QVD3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, QVD3DDEVTYPE_REF, QVD3DFMT_X8R8G8B8, QVD3DFMT_X8R8G8B8, true),
              QVD3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, QVD3DDEVTYPE_HAL, QVD3DFMT_X8R8G8B8, QVD3DFMT_X8R8G8B8, QVD3DFMT_D16),
              QVD3D_OK);
    // Two samples per pixel are not offered; the present parameter test sees a multisample request
    // fail with the same code.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, QVD3DDEVTYPE_HAL, QVD3DFMT_X8R8G8B8, true, 2), QVD3DERR_NOTAVAILABLE);
    QvD3DCaps caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, QVD3DDEVTYPE_HAL, caps), QVD3D_OK);
    // These limits agree with what the device takes: SetLight accepts index 7 and refuses 8, and
    // index buffers are 16 bits wide, so 0xFFFF is the highest vertex they can name.
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_EQ(caps.MaxVertexIndex, 0xFFFFu);
    EXPECT_TRUE(caps.TextureCaps & QVD3DPTEXTURECAPS_ALPHA);
    EXPECT_TRUE(caps.VertexProcessingCaps & QVD3DVTXPCAPS_POSITIONALLIGHTS);
    // Every operation the combiners draw is reported, the bump-environment forms too.
    for (uint32_t op = QVD3DTOP_DISABLE; op <= QVD3DTOP_LERP; ++op)
        EXPECT_TRUE(caps.TextureOpCaps & (1u << (op - 1))) << "operation " << op;
    // Operation op owns bit op - 1, so a shift by QVD3DTOP_LERP drops the bits up to and including
    // LERP's. What is left would claim an operation past the last one.
    EXPECT_EQ(caps.TextureOpCaps >> QVD3DTOP_LERP, 0u);
    QvD3DAdapterIdentifier id;
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, id), QVD3D_OK);
}

// Each parameter set starts from the defaults and spoils one field, so the result belongs to that
// field. Creating a recording device needs no GL context, so the checks run on machines without
// one.
TEST(QvD3DFactory, RefusesBadPresentParameters) {
    QvD3D* d3d = qv_test_d3d::Factory();
    ASSERT_NE(d3d, nullptr);
    LogCapture log;
    struct Case { const char* what; QvD3DPresentParameters pp; QvD3DResult result; };
    QvD3DPresentParameters huge;
    huge.BackBufferWidth = 100000;
    QvD3DPresentParameters badFormat;
    badFormat.BackBufferFormat = QVD3DFMT_INDEX16;
    QvD3DPresentParameters badDepth;
    badDepth.AutoDepthStencilFormat = QVD3DFMT_A8R8G8B8;
    QvD3DPresentParameters multisample;
    multisample.MultiSampleType = 4;
    const Case cases[] = {{"huge", huge, QVD3DERR_INVALIDCALL},
                          {"format", badFormat, QVD3DERR_INVALIDCALL},
                          {"depth", badDepth, QVD3DERR_INVALIDCALL},
                          {"multisample", multisample, QVD3DERR_NOTAVAILABLE}};
    // The table is const; the copy gives the call a parameter set it may write to.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // A made-up pointer that is not dereferenced. It shows that a refused creation writes null
        // to the output; starting from null would prove nothing.
        QvD3DDevice* device = reinterpret_cast<QvD3DDevice*>(1);
        EXPECT_EQ(d3d->CreateRecordingDevice(c.pp, &device), c.result);
        EXPECT_EQ(device, nullptr);
    }
}

// Follows one target through whole, rectangle and viewport clears, so each step is judged against
// the colours the previous ones left.
TEST(QvD3DDevice, ReportsTheBackBufferAsX8R8G8B8AndClearsIt) {
    QV_NEED_DEVICE(d);
    EXPECT_EQ(d->GetBackBufferFormat(), QVD3DFMT_X8R8G8B8);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 0, 0), 0xFF336699u);
    // A buffer kept from an earlier read, too short or too long and full of
    // stale words, is read over whole.
    for (const size_t kept : {size_t(5), size_t(16 * 16 + 7)}) {
        // The kept sizes are 5 and 263 words against the 256 needed. The read has to resize the
        // vector in both directions and overwrite the stale words.
        std::vector<uint32_t> stale(kept, 0xDEADBEEFu);
        ASSERT_TRUE(d->ReadBackBuffer(stale));
        ASSERT_EQ(stale.size(), size_t(16 * 16));
        EXPECT_EQ(std::count(stale.begin(), stale.end(), 0xFF336699u), 16 * 16) << kept;
    }
    // A clear with rectangles touches only them (clipped to the viewport).
    const QvD3DRect rects[2] = {{2, 3, 4, 5}, {14, 14, 40, 40}};
    // Right and bottom edges are exclusive: {2, 3, 4, 5} covers columns 2 and 3 in rows 3 and 4.
    // The second rectangle runs to 40 but is cut to columns and rows 14 and 15.
    ASSERT_EQ(d->Clear(2, rects, QVD3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), QVD3D_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(d->ReadBackBuffer(px));
    EXPECT_EQ(px[3 * 16 + 2], 0xFF00FF00u);
    EXPECT_EQ(px[4 * 16 + 3], 0xFF00FF00u);
    // Row 5 is the bottom edge of the first rectangle, which is no longer part of it, so the
    // earlier colour stays.
    EXPECT_EQ(px[5 * 16 + 3], 0xFF336699u);
    EXPECT_EQ(px[15 * 16 + 15], 0xFF00FF00u);
    // Column 15 is inside the second rectangle, but row 13 lies just above it.
    EXPECT_EQ(px[13 * 16 + 15], 0xFF336699u);
    // A viewport limits the clear.
    QvD3DViewport v{4, 4, 2, 2, 0, 1};
    // The viewport starts at (4, 4) and is 2 by 2, so it covers pixels 4 and 5 each way. (6, 6) is
    // the first pixel outside on the diagonal.
    ASSERT_EQ(d->SetViewport(v), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), QVD3D_OK);
    ASSERT_TRUE(d->ReadBackBuffer(px));
    EXPECT_EQ(px[4 * 16 + 4], 0xFFFF0000u);
    EXPECT_EQ(px[6 * 16 + 6], 0xFF336699u);
    // A clear that names no buffer is an error and not a quiet success, and so is a rectangle
    // count without rectangles.
    EXPECT_EQ(d->Clear(0, nullptr, 0, 0, 1.0f, 0), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->Clear(1, nullptr, QVD3DCLEAR_TARGET, 0, 1.0f, 0), QVD3DERR_INVALIDCALL);
}

// Walks the legal order of a frame and tries a wrong call at each point: a draw and an EndScene
// before any scene, then a second BeginScene inside one.
TEST(QvD3DDevice, FrameCallsAreChecked) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    Untextured(*d);
    // Zeroed vertices make a triangle without area. The test looks at results and not at pixels,
    // so that is enough.
    const RhwVertex v[3] = {};
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3DERR_INVALIDCALL);
    EXPECT_TRUE(log.Contains("outside BeginScene"));
    EXPECT_EQ(d->EndScene(), QVD3DERR_INVALIDCALL);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    EXPECT_EQ(d->BeginScene(), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    // Refused draws must leave the scene open, as the EndScene after them is expected to succeed.
    EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, 8), QVD3DERR_INVALIDCALL);   // below the vertex size
    EXPECT_EQ(d->DrawPrimitiveUP(static_cast<QvD3DPrimitiveType>(9), 1, v, sizeof(RhwVertex)), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, nullptr, sizeof(RhwVertex)), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(d->Present(), QVD3D_OK);
}

// Each call breaks one rule, and the valid calls among them show that the limit lies where it is
// claimed to.
TEST(QvD3DDevice, RefusesBadStateArguments) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    uint32_t value = 0;
    // One number below the real states and one far above them. Both the setter and the getter must
    // check before they use the number as an index.
    EXPECT_EQ(d->SetRenderState(3, 1), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetRenderState(100000, 1), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->GetRenderState(100000, value), QVD3DERR_INVALIDCALL);
    // Stages are numbered 0 to 7, so 8 is the first past the end. The next call has a good stage
    // and a bad state.
    EXPECT_EQ(d->SetTextureStageState(8, QVD3DTSS_COLOROP, 1), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetTextureStageState(0, 99, 1), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetTransform(4, QvD3DIdentity()), QVD3DERR_INVALIDCALL);
    // 10 + 8 = 18 is past the 16 pixels of the target.
    QvD3DViewport outside{10, 10, 8, 8, 0, 1};
    EXPECT_EQ(d->SetViewport(outside), QVD3DERR_INVALIDCALL);
    // Depth ranges lie within 0 to 1. The rectangle itself fits, so the refusal comes from MaxZ.
    QvD3DViewport badDepth{0, 0, 4, 4, 0, 2};
    EXPECT_EQ(d->SetViewport(badDepth), QVD3DERR_INVALIDCALL);
    // The wrapped sum would be 0x10, exactly the width of the target, so a check that adds X and
    // Width in 32 bits would let this through.
    QvD3DViewport wraps{0xFFFFFFF0u, 0, 0x20, 4, 0, 1};   // X + Width overflows 32 bits
    EXPECT_EQ(d->SetViewport(wraps), QVD3DERR_INVALIDCALL);
    EXPECT_TRUE(log.Contains("viewport"));
    QvD3DLight light;
    light.Type = 0;
    EXPECT_EQ(d->SetLight(0, light), QVD3DERR_INVALIDCALL);
    light.Type = QVD3DLIGHT_POINT;
    // The type is valid from here on, so the negative range is what gets refused.
    light.Range = -1;
    EXPECT_EQ(d->SetLight(0, light), QVD3DERR_INVALIDCALL);
    // The light itself is now good, so in the next two calls the index alone decides.
    light.Range = 1;
    EXPECT_EQ(d->SetLight(8, light), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetLight(7, light), QVD3D_OK);
    QvD3DLight back;
    // Setting light 7 must not bring the lower ones into being: reading an unset light is an error
    // and does not return defaults.
    EXPECT_EQ(d->GetLight(6, back), QVD3DERR_INVALIDCALL);   // never set
    // Neither number names a vertex position, and a format without one cannot be drawn.
    EXPECT_EQ(d->SetVertexShader(0x8000), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->SetVertexShader(0x001), QVD3DERR_INVALIDCALL);
}

// Relies on getting the device with its states untouched, so a test that leaks a state into the
// shared device can make this one fail.
TEST(QvD3DDevice, DefaultStatesAreTheInterfaceDefaults) {
    QV_NEED_DEVICE(d);
    struct Case { uint32_t state, value; };
    const Case cases[] = {
        {QVD3DRS_ZENABLE, 1}, {QVD3DRS_ZFUNC, QVD3DCMP_LESSEQUAL}, {QVD3DRS_CULLMODE, QVD3DCULL_CCW},
        {QVD3DRS_ALPHAFUNC, QVD3DCMP_ALWAYS}, {QVD3DRS_ALPHAREF, 0}, {QVD3DRS_LIGHTING, 1},
        {QVD3DRS_SRCBLEND, QVD3DBLEND_ONE}, {QVD3DRS_DESTBLEND, QVD3DBLEND_ZERO}, {QVD3DRS_FILLMODE, QVD3DFILL_SOLID},
        {QVD3DRS_COLORWRITEENABLE, 15}, {QVD3DRS_DIFFUSEMATERIALSOURCE, QVD3DMCS_COLOR1},
        {QVD3DRS_TEXTUREFACTOR, 0xFFFFFFFFu}, {QVD3DRS_BLENDOP, QVD3DBLENDOP_ADD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // A value that is no state's default here, so a getter that reports success without
        // writing is noticed.
        uint32_t value = 12345;
        ASSERT_EQ(d->GetRenderState(c.state, value), QVD3D_OK);
        EXPECT_EQ(value, c.value);
    }
    uint32_t op = 0;
    ASSERT_EQ(d->GetTextureStageState(0, QVD3DTSS_COLOROP, op), QVD3D_OK);
    // Stage 0 starts active and stage 1 disabled. A disabled stage ends the chain, so by default
    // one stage colours the pixel.
    EXPECT_EQ(op, uint32_t(QVD3DTOP_MODULATE));
    ASSERT_EQ(d->GetTextureStageState(1, QVD3DTSS_COLOROP, op), QVD3D_OK);
    EXPECT_EQ(op, uint32_t(QVD3DTOP_DISABLE));
    ASSERT_EQ(d->GetTextureStageState(3, QVD3DTSS_TEXCOORDINDEX, op), QVD3D_OK);
    // The coordinate set a stage reads defaults to the stage's own number, which is why stage 3 is
    // asked and not stage 0, where a plain zero would pass.
    EXPECT_EQ(op, 3u);
    QvD3DViewport v;
    ASSERT_EQ(d->GetViewport(v), QVD3D_OK);
    // The default viewport covers the whole target with the full depth range.
    EXPECT_EQ(v.Width, 16u);
    EXPECT_EQ(v.MaxZ, 1.0f);
}

// Stage 0 keeps its default of multiplying texture and vertex colour while no texture is set. The
// missing texture has to count as white, so that 1 * 0x204060 stays the vertex colour; counted as
// black, the quad would vanish.
TEST(QvD3DDevice, UntexturedDefaultStageShowsTheVertexColour) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    Quad(*d, -0.5f, -0.5f, 15.5f, 15.5f, 0xFF204060u);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 7, 7), 0xFF204060u);
}

// Clearing rectangles needs a limit on what GL writes, and that limit must be gone by the next
// draw even when no state was changed in between. The corner cleared here and the quad drawn after
// it do not overlap, so a limit left in place would cut the quad away completely.
TEST(QvD3DDevice, DrawsAfterARectangleClearAreNotCutByIt) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    QvD3DViewport full{0, 0, 16, 16, 0, 1};
    ASSERT_EQ(d->SetViewport(full), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    Quad(*d, -0.5f, -0.5f, 0.5f, 0.5f, 0xFF000000u);   // the device's states are now in place
    const QvD3DRect corner = {1, 1, 3, 3};
    ASSERT_EQ(d->Clear(1, &corner, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0), QVD3D_OK);
    // Covers rows and columns 8 to 15, well clear of the corner at 1 and 2.
    Quad(*d, 7.5f, 7.5f, 15.5f, 15.5f, 0xFF204060u);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 12, 12), 0xFF204060u);
    EXPECT_EQ(Pixel(*d, 1, 1), 0xFF00FF00u);
}

// Draws a near and a far quad under two comparisons. After the clear to 1.0 the near quad passes
// with 0.3; then 0.5 <= 0.3 fails in rows 0 to 7, while 0.5 > 0.3 passes in rows 8 to 15.
TEST(QvD3DDevice, DepthTestUsesTheViewportDepthRange) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    // Has to come after Untextured, which turns the depth test off.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // Near quad first (z 0.3), then a farther one (z 0.5): LESSEQUAL keeps the near one.
    const RhwVertex nearQuad[4] = {{-0.5f, -0.5f, 0.3f, 1, 0xFFFF0000u}, {15.5f, -0.5f, 0.3f, 1, 0xFFFF0000u},
                                   {-0.5f, 15.5f, 0.3f, 1, 0xFFFF0000u}, {15.5f, 15.5f, 0.3f, 1, 0xFFFF0000u}};
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, nearQuad, sizeof(RhwVertex)), QVD3D_OK);
    Quad(*d, -0.5f, -0.5f, 15.5f, 7.5f, 0xFF00FF00u);   // z 0.5
    // Changed between two draws of the same scene, so the later draw must pick it up and the
    // earlier one must not be affected.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_GREATER), QVD3D_OK);
    Quad(*d, -0.5f, 7.5f, 15.5f, 15.5f, 0xFF0000FFu);   // z 0.5 > 0.3: passes
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(*d, 3, 12), 0xFF0000FFu);
}

// Turns the depth test off and on between draws to show that depth values survive a stretch
// without it, and that a depth clear works in such a stretch too.
TEST(QvD3DDevice, DepthHoldsAcrossDrawsAndClearsWithoutTheDepthTest) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    // Quad with a depth of its own. A failed ASSERT inside leaves the lambda and not the test.
    auto depthQuad = [&](float x0, float y0, float x1, float y1, float z, QvD3DColor c) {
        const RhwVertex v[4] = {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y1, z, 1, c}};
        ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwVertex)), QVD3D_OK);
    };
    const QvD3DColor red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, grey = 0xFF808080u;
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET | QVD3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // Leaves depth 0.3 in columns 0 to 7 and the cleared 1.0 in columns 8 to 15.
    depthQuad(-0.5f, -0.5f, 7.5f, 15.5f, 0.3f, red);   // left half, near
    // Without the depth test, over the top rows: neither tested nor written.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
    // Paints rows 0 to 3 at 0.9, even over the nearer red. The stored depths must stay 0.3 on the
    // left and 1.0 on the right.
    depthQuad(-0.5f, -0.5f, 15.5f, 3.5f, 0.9f, blue);
    // With it again, far over everything: hidden wherever the near quad is.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 1), QVD3D_OK);
    // On the left 0.5 fails against 0.3, on the right it passes against 1.0.
    depthQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0.5f, green);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 3, 8), red);
    // The telling pixel: had the blue draw written its 0.9, green at 0.5 would have passed here
    // and covered it.
    EXPECT_EQ(Pixel(*d, 3, 1), blue);
    EXPECT_EQ(Pixel(*d, 12, 1), green);
    EXPECT_EQ(Pixel(*d, 12, 8), green);
    // A depth clear made while the last draw had no depth test reaches the
    // depth buffer: at depth 0.2 a quad at 0.5 then fails everywhere.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    depthQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0.5f, grey);
    // Just the depth flag is given, so the colour argument plays no part and the grey has to stay.
    // Afterwards red fails everywhere, since 0.5 is not at or below 0.2.
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_ZBUFFER, 0, 0.2f, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 1), QVD3D_OK);
    depthQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0.5f, red);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 3, 8), grey);
    EXPECT_EQ(Pixel(*d, 12, 1), grey);
}

// Sends the same 256 quads through the four ways of drawing a list and expects the same picture
// from each. A long list may be cut into runs internally, so a wrong offset in a later run shows
// up as wrong pixels, and the counter must still report a single draw.
TEST(QvD3DDevice, LongTriangleListsDrawEveryTriangle) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    // One quad per pixel of the 16x16 target, each its own colour: 256 quads,
    // 1,536 list vertices, more than one run of the rasteriser.
    auto colour = [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 20 | y << 12 | 0x40u; };
    // Every source starts past a quad outside the target, so that the draws
    // begin at a vertex, an index and a base vertex other than 0.
    const RhwVertex outside[4] = {{100, 100, 0.5f, 1, 0xFFFFFFFFu}, {101, 100, 0.5f, 1, 0xFFFFFFFFu},
                                  {100, 101, 0.5f, 1, 0xFFFFFFFFu}, {101, 101, 0.5f, 1, 0xFFFFFFFFu}};
    // The same quads in two shapes: list repeats shared corners, six vertices a quad, while
    // corners holds four a quad and is read through indices. Both begin with the outside quad,
    // which takes 6 entries in list and in indices and 4 in corners.
    std::vector<RhwVertex> list, corners(outside, outside + 4);
    std::vector<uint16_t> indices;
    // The pattern 0, 1, 2, 2, 1, 3 makes two triangles that share the edge between corners 1 and
    // 2.
    for (int k : {0, 1, 2, 2, 1, 3}) list.push_back(outside[k]), indices.push_back(uint16_t(k));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Each quad covers one pixel exactly, from half a pixel before its centre to half a
            // pixel after it.
            const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f, x1 = x0 + 1, y1 = y0 + 1;
            // The column goes into the upper half of red and the row into the upper half of green:
            // pixel (3, 5) gets 0xFF305040. No two pixels share a colour, so a misplaced quad
            // cannot pass by chance.
            const QvD3DColor c = colour(x, y);
            const RhwVertex v[4] = {{x0, y0, 0.5f, 1, c}, {x1, y0, 0.5f, 1, c}, {x0, y1, 0.5f, 1, c}, {x1, y1, 0.5f, 1, c}};
            // Read before this quad's corners are appended: the first quad sees 4 entries and gets
            // base 0, the last gets 1020, so the highest index is 1023.
            const uint16_t base = uint16_t(corners.size() - 4);   // the base vertex skips the outside quad
            for (int k : {0, 1, 2, 2, 1, 3}) list.push_back(v[k]), indices.push_back(uint16_t(base + k));
            corners.insert(corners.end(), v, v + 4);
        }
    const uint32_t quads = 256;
    QvD3DVertexBuffer* listBuffer = nullptr;
    QvD3DVertexBuffer* cornerBuffer = nullptr;
    QvD3DIndexBuffer* indexBuffer = nullptr;
    // With the outside quad in front, the list holds 6 + 1536 = 1542 vertices, the corners 4 +
    // 1024 = 1028, and there are 1542 indices of two bytes.
    ASSERT_EQ(d->CreateVertexBuffer(uint32_t(list.size() * sizeof(RhwVertex)), 0, RHW_FVF, QVD3DPOOL_MANAGED,
                                    &listBuffer), QVD3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(uint32_t(corners.size() * sizeof(RhwVertex)), 0, RHW_FVF, QVD3DPOOL_MANAGED,
                                    &cornerBuffer), QVD3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(uint32_t(indices.size() * 2), 0, QVD3DFMT_INDEX16, QVD3DPOOL_MANAGED, &indexBuffer),
              QVD3D_OK);
    uint8_t* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(listBuffer->Lock(0, 0, &p, 0), QVD3D_OK);
    std::memcpy(p, list.data(), list.size() * sizeof(RhwVertex));
    ASSERT_EQ(listBuffer->Unlock(), QVD3D_OK);
    ASSERT_EQ(cornerBuffer->Lock(0, 0, &p, 0), QVD3D_OK);
    std::memcpy(p, corners.data(), corners.size() * sizeof(RhwVertex));
    ASSERT_EQ(cornerBuffer->Unlock(), QVD3D_OK);
    ASSERT_EQ(indexBuffer->Lock(0, 0, &p, 0), QVD3D_OK);
    std::memcpy(p, indices.data(), indices.size() * 2);
    ASSERT_EQ(indexBuffer->Unlock(), QVD3D_OK);
    // Set once for the four ways; Quad sets the same format again inside the loop.
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    const char* const ways[] = {"user list", "user indexed", "buffer list", "buffer indexed"};
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(ways[way]);
        // Clears before each way, so that a correct picture left by the previous one cannot hide a
        // draw that did nothing.
        ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), QVD3D_OK);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        // A draw first, so that the streamed ones start inside the ring.
        Quad(*d, 100, 100, 101, 101, 0xFFFFFFFFu);
        // Taken after the warm-up quad, so the difference below holds just the draw under test.
        const QvD3DGlStats start = d->GlStats();
        switch (way) {
        case 0:
            // Starts past the six vertices of the outside quad; 256 quads are 512 triangles.
            ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 2 * quads, list.data() + 6, sizeof(RhwVertex)), QVD3D_OK);
            break;
        case 1:
            // The vertex pointer is moved by four here, so the indices, which count from the first
            // real quad, fit as they are.
            ASSERT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, uint32_t(corners.size() - 4), 2 * quads,
                                                indices.data() + 6, QVD3DFMT_INDEX16, corners.data() + 4,
                                                sizeof(RhwVertex)),
                      QVD3D_OK);
            break;
        case 2:
            ASSERT_EQ(d->SetStreamSource(0, listBuffer, sizeof(RhwVertex)), QVD3D_OK);
            // The outside quad is skipped by the start vertex instead of by a moved pointer.
            ASSERT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLELIST, 6, 2 * quads), QVD3D_OK);
            break;
        default:
            ASSERT_EQ(d->SetStreamSource(0, cornerBuffer, sizeof(RhwVertex)), QVD3D_OK);
            // The base vertex 4 is added to each index, which does what the moved pointer did for
            // user memory. The start index 6 in the draw then skips the outside quad's own
            // indices.
            ASSERT_EQ(d->SetIndices(indexBuffer, 4), QVD3D_OK);
            ASSERT_EQ(d->DrawIndexedPrimitive(QVD3DPT_TRIANGLELIST, 0, uint32_t(corners.size() - 4), 6, 2 * quads),
                      QVD3D_OK);
            break;
        }
        EXPECT_EQ(d->GlStats().draws - start.draws, 1u);   // one draw of the interface, however sent
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(d->ReadBackBuffer(pixels));
        // Counts the mismatches so that a broken draw gives one failure and not up to 256.
        int wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) wrong += pixels[y * 16 + x] != colour(x, y);
        EXPECT_EQ(wrong, 0);
    }
    // The device holds references to the bound buffers. Without these two calls, Release would not
    // bring the bound ones to 0.
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0), QVD3D_OK);
    ASSERT_EQ(d->SetIndices(nullptr, 0), QVD3D_OK);
    EXPECT_EQ(listBuffer->Release(), 0u);
    EXPECT_EQ(cornerBuffer->Release(), 0u);
    EXPECT_EQ(indexBuffer->Release(), 0u);
}

// The mask has 1 for red, 2 for green, 4 for blue and 8 for alpha. Over 0xFF102030 the white quad
// with alpha 0 may change red and blue only: green stays 0x20 and alpha stays 0xFF, which gives
// 0xFFFF20FF.
TEST(QvD3DDevice, ColorWriteMaskKeepsChannels) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_COLORWRITEENABLE, 1 | 4), QVD3D_OK);   // red and blue only
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    Quad(*d, -0.5f, -0.5f, 15.5f, 15.5f, 0x00FFFFFFu);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 5, 5), 0xFFFF20FFu);
    // A clear writes every channel whatever the mask.
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0x11223344u, 1.0f, 0), QVD3D_OK);
    // The alpha byte 0x11 comes back as well: it is stored and read although the buffer reports a
    // format without alpha.
    EXPECT_EQ(Pixel(*d, 5, 5), 0x11223344u);
}

// Measures cost by taking GlStats before a step and comparing after it. The parts build on each
// other: the first fixes what a draw costs when nothing has changed, and the later ones compare
// with that number.
TEST(QvD3DStateCache, RepeatedStatesMakeNoGlCallAndUnchangedKeysBuildNoProgram) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    const RhwVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {4, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 4, 0.5f, 1, 0xFFFFFFFFu}};
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // Two draws to settle: they bring the GL state and the program into place, so the next one
    // shows the steady cost.
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    // A steady draw: map, copy, unmap, draw, and nothing else.
    QvD3DGlStats before = d->GlStats();
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    // Kept as the yardstick for the rest of the test.
    const uint64_t steadyCalls = d->GlStats().glCalls - before.glCalls;
    EXPECT_LE(steadyCalls, 3u);
    // Setting states to the values they hold makes no GL call at all, now or at the next draw.
    before = d->GlStats();
    ASSERT_EQ(d->SetRenderState(QVD3DRS_LIGHTING, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE), QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    // Compared before the draw, to show that the setters themselves call nothing. The comparison
    // after the draw then shows that they did not just put the work off.
    EXPECT_EQ(d->GlStats().glCalls, before.glCalls);
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    EXPECT_EQ(d->GlStats().glCalls - before.glCalls, steadyCalls);
    EXPECT_EQ(d->GlStats().programLookups, before.programLookups);
    // A state outside the program key (blend) changes GL state but looks up no program.
    before = d->GlStats();
    // The value really changes here, so the next draw must cost more GL calls than a steady one,
    // while the program stays the same.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    EXPECT_EQ(d->GlStats().programLookups, before.programLookups);
    EXPECT_GT(d->GlStats().glCalls - before.glCalls, steadyCalls);
    // A state in the key switches programs; switching back finds the cached one.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHATESTENABLE, 1), QVD3D_OK);
    // Puts the program with the alpha test in use, so that the draw after switching it off again
    // has something to switch back from.
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHATESTENABLE, 0), QVD3D_OK);
    // Taken after the state is set and before the draw. The lookup is expected in the difference,
    // so it is the draw that does it, and programsBuilt standing still shows that the program was
    // found and not made anew.
    before = d->GlStats();
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    EXPECT_EQ(d->GlStats().programLookups, before.programLookups + 1);
    EXPECT_EQ(d->GlStats().programsBuilt, before.programsBuilt);
    // Toggling a state there and back between two draws costs no program work.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_FOGENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_FOGENABLE, 0), QVD3D_OK);
    // Also taken after the setters: the draw compares the final states with those of the last
    // draw, and they are equal.
    before = d->GlStats();
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    EXPECT_EQ(d->GlStats().programLookups, before.programLookups);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
}

// Two programs (lit, with and without specular) take turns; each keeps the
// uniforms it was last sent, so a value another program was sent meanwhile
// must still reach it: every quad lands where its world transform puts it,
// in its own emissive colour.
TEST(QvD3DStateCache, UniformsReachEachProgramAfterTheOtherRan) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    // Three floats of position and three of normal, 24 bytes, as LIT_FVF describes.
    struct LitVertex { float x, y, z, nx, ny, nz; };
    constexpr uint32_t LIT_FVF = QVD3DFVF_XYZ | QVD3DFVF_NORMAL;
    // A square an eighth of the target wide round the origin, moved by the world transform.
    const LitVertex v[4] = {{-0.125f, -0.125f, 0.5f, 0, 0, -1}, {0.125f, -0.125f, 0.5f, 0, 0, -1},
                            {-0.125f, 0.125f, 0.5f, 0, 0, -1}, {0.125f, 0.125f, 0.5f, 0, 0, -1}};
    struct Step {
        bool specular;
        float x, y;          // where the world transform moves the square (clip units)
        QvD3DColor colour;   // its emissive colour
    };
    // Steps 3 and 5 give the first program what the second was sent last: a
    // place (3) and a colour (5) that only a program-blind record would skip.
    const Step steps[] = {{false, -0.5f, 0.5f, 0xFF0000}, {true, 0.5f, 0.5f, 0x00FF00}, {false, 0.5f, 0.5f, 0x0000FF},
                          {true, -0.5f, -0.5f, 0xFFFF00}, {false, 0.5f, -0.5f, 0xFFFF00}};
    // With ambient light at 0 and no light enabled, emission is the one source of colour, so a
    // quad shows exactly the colour its uniform carries.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_LIGHTING, 1), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_AMBIENT, 0), QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(LIT_FVF), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    for (const Step& step : steps) {
        // This flag picks which of the two programs draws the step.
        ASSERT_EQ(d->SetRenderState(QVD3DRS_SPECULARENABLE, step.specular ? 1 : 0), QVD3D_OK);
        QvD3DMaterial material;
        material.Diffuse.a = 1;
        // Each byte is divided by 255, so 0xFF becomes exactly 1 and comes back from the target
        // unchanged.
        material.Emissive = {float((step.colour >> 16) & 0xFF) / 255, float((step.colour >> 8) & 0xFF) / 255,
                             float(step.colour & 0xFF) / 255, 1};
        ASSERT_EQ(d->SetMaterial(material), QVD3D_OK);
        QvD3DMatrix world = QvD3DIdentity();
        // Vectors multiply from the left, so the move sits in the fourth row. View and projection
        // are left as identity, so world units are clip units.
        world.m[3][0] = step.x;
        world.m[3][1] = step.y;
        ASSERT_EQ(d->SetTransform(QVD3DTS_WORLD, world), QVD3D_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), QVD3D_OK);
    }
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    const uint32_t w = d->GetBackBufferWidth(), h = d->GetBackBufferHeight();
    // Turns clip coordinates into a pixel, with y flipped because rows count downward. On 16
    // pixels, (-0.5, 0.5) becomes column 0.5 / 2 * 16 = 4 and row 4, the middle of a square two
    // pixels wide. Alpha is masked off.
    auto at = [&](float x, float y) {
        return Pixel(*d, uint32_t((x + 1) / 2 * float(w)), uint32_t((1 - y) / 2 * float(h))) & 0xFFFFFF;
    };
    // Red must still be here. Had the third step kept the first program's old transform, its blue
    // square would have landed on this place.
    EXPECT_EQ(at(-0.5f, 0.5f), 0xFF0000u);
    // Steps two and three share this place, so the blue of the later one must cover the green.
    EXPECT_EQ(at(0.5f, 0.5f), 0x0000FFu) << "the first program drew where the second was sent";
    EXPECT_EQ(at(-0.5f, -0.5f), 0xFFFF00u);
    // With its old uniform the first program would have drawn this square in the blue of step
    // three.
    EXPECT_EQ(at(0.5f, -0.5f), 0xFFFF00u) << "the first program took the colour the second was sent";
    // Nothing is moved to the centre, so a square here would mean that a world transform did not
    // arrive.
    EXPECT_EQ(at(0, 0), 0u);
    // Puts back the states, transform and material changed above.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_SPECULARENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetTransform(QVD3DTS_WORLD, QvD3DIdentity()), QVD3D_OK);
    ASSERT_EQ(d->SetMaterial(QvD3DMaterial{}), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_LIGHTING, 0), QVD3D_OK);
}

// A pipeline is the program with the blend, depth, raster and texture-format
// state around it: the first draw with each counts once, whatever the order.
TEST(QvD3DStateCache, FirstDrawOfEachPipelineIsCountedOnce) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    const RhwVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {4, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 4, 0.5f, 1, 0xFFFFFFFFu}};
    QvD3DTexture* textures[3] = {};
    // Two textures share a format and the third differs, because the format and not the texture is
    // part of a pipeline. Their contents are left unwritten, since just the counter is looked at.
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED, &textures[0]), QVD3D_OK);
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, QVD3DFMT_A8R8G8B8, QVD3DPOOL_MANAGED, &textures[1]), QVD3D_OK);
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, QVD3DFMT_R5G6B5, QVD3DPOOL_MANAGED, &textures[2]), QVD3D_OK);
    // A blend no other test draws with makes these pipelines new to the shared device.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_BLENDOP, QVD3DBLENDOP_REVSUBTRACT), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_INVDESTCOLOR), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVDESTALPHA), QVD3D_OK);
    // State 0 marks a step that changes the texture instead of a render state.
    struct Step {
        const char* what;
        uint32_t state, value;   // a render state, or stage 0's texture (state 0: index in textures; ~0u: none)
        uint64_t counted;
    };
    const Step steps[] = {
        {"first draw", QVD3DRS_COLORWRITEENABLE, 5, 1},
        {"the same again", QVD3DRS_COLORWRITEENABLE, 5, 0},
        {"culling on", QVD3DRS_CULLMODE, QVD3DCULL_CW, 1},
        {"culling back off", QVD3DRS_CULLMODE, QVD3DCULL_NONE, 0},
        {"a texture", 0, 0, 1},
        {"another of its format", 0, 1, 0},
        {"another format", 0, 2, 1},
        {"no texture again", 0, ~0u, 0},
        {"the colour mask back", QVD3DRS_COLORWRITEENABLE, 15, 1},
    };
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // The steps depend on their order. Culling and the colour mask each make a new pipeline, as
    // does the first texture; going back to a combination already drawn counts 0. The last step
    // counts 1 because full colour writes have not yet been drawn with this blend.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.state != 0)
            ASSERT_EQ(d->SetRenderState(step.state, step.value), QVD3D_OK);
        else
            ASSERT_EQ(d->SetTexture(0, step.value == ~0u ? nullptr : textures[step.value]), QVD3D_OK);
        // Taken after the state change, so what is counted comes from the draw.
        const uint64_t before = d->GlStats().pipelinesFirstDrawn;
        ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
        EXPECT_EQ(d->GlStats().pipelinesFirstDrawn - before, step.counted);
    }
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    // Puts the blend back. The last steps of the table already restored culling, the texture and
    // the colour mask.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_BLENDOP, QVD3DBLENDOP_ADD), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_ONE), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_ZERO), QVD3D_OK);
    // No texture is bound any more, as the step without one unbound the last.
    for (QvD3DTexture* texture : textures) texture->Release();
}

// Runs each operation through a real draw, which makes the device build its program. It checks
// that the draw works and no failure is logged; the computed colours are compared in
// StageOperationsComputeTheirFormulas.
TEST(QvD3DPrograms, EveryStageOperationCompiles) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    const RhwVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {4, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 4, 0.5f, 1, 0xFFFFFFFFu}};
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    LogCapture log;
    // Two stages, the second writing to the temporary register, with modifiers on the arguments.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TFACTOR | QVD3DTA_COMPLEMENT), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG2, QVD3DTA_SPECULAR | QVD3DTA_ALPHAREPLICATE), QVD3D_OK);
    // Stage 1 takes its third argument from the temporary register and writes its result there
    // too, so the register is read and written in one stage.
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLORARG0, QVD3DTA_TEMP), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_RESULTARG, QVD3DTA_TEMP), QVD3D_OK);
    // Starts after QVD3DTOP_DISABLE, which would end the chain at stage 0 and leave nothing to
    // build.
    for (uint32_t op = QVD3DTOP_SELECTARG1; op <= QVD3DTOP_LERP; ++op) {
        SCOPED_TRACE(op);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, op), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAOP, op), QVD3D_OK);
        ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLOROP, op), QVD3D_OK);
        // Stage 1 runs its colour operation with its alpha operation switched off, as the two are
        // set independently.
        ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_ALPHAOP, QVD3DTOP_DISABLE), QVD3D_OK);
        EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    }
    // The message prints the first captured text, and the check for an empty list keeps that from
    // reading past its end.
    EXPECT_FALSE(log.Contains("does not")) << (g_logged.empty() ? "" : g_logged[0]);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
}

// Draws once after each of a row of state changes, with the eight lights on, so that each
// combination has to produce a working program. No pixels are compared.
TEST(QvD3DPrograms, LightingFogAndAlphaTestVariantsCompile) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    // 12 + 12 + 4 + 4 + 8 = 40 bytes, the stride listed for 0x1D2 in the stride test.
    struct LitVertex { float x, y, z, nx, ny, nz; QvD3DColor diffuse, specular; float u, v; };
    const LitVertex v[3] = {{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0}, {1, 0, 0.5f, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0},
                            {0, 1, 0.5f, 0, 0, -1, 0xFFFFFFFFu, 0, 0, 0}};
    ASSERT_EQ(d->SetVertexShader(QVD3DFVF_XYZ | QVD3DFVF_NORMAL | QVD3DFVF_DIFFUSE | QVD3DFVF_SPECULAR | QVD3DFVF_TEX1),
              QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    QvD3DLight light;
    for (uint32_t i = 0; i < 8; ++i) {
        // Cycles through the three light types: point for 0, 3 and 6, spot for 1, 4 and 7,
        // directional for 2 and 5. The programs thus meet a mix of types in one draw.
        light.Type = QVD3DLIGHT_POINT + i % 3;
        light.Range = 10;
        light.Attenuation0 = 1;
        ASSERT_EQ(d->SetLight(i, light), QVD3D_OK);
        ASSERT_EQ(d->LightEnable(i, true), QVD3D_OK);
    }
    // The changes add up: no step is undone before the next. The order matters, as fog modes come
    // after fog is enabled and the comparison after the alpha test; lighting goes off last,
    // because it would take the lighting variants out of the later programs.
    const uint32_t variants[][2] = {
        {QVD3DRS_SPECULARENABLE, 1}, {QVD3DRS_NORMALIZENORMALS, 1}, {QVD3DRS_LOCALVIEWER, 0},
        {QVD3DRS_SPECULARMATERIALSOURCE, QVD3DMCS_COLOR2}, {QVD3DRS_AMBIENTMATERIALSOURCE, QVD3DMCS_COLOR1},
        {QVD3DRS_EMISSIVEMATERIALSOURCE, QVD3DMCS_COLOR2}, {QVD3DRS_FOGENABLE, 1},
        {QVD3DRS_FOGVERTEXMODE, QVD3DFOG_EXP}, {QVD3DRS_FOGVERTEXMODE, QVD3DFOG_EXP2},
        {QVD3DRS_FOGVERTEXMODE, QVD3DFOG_LINEAR}, {QVD3DRS_RANGEFOGENABLE, 1}, {QVD3DRS_ALPHATESTENABLE, 1},
        {QVD3DRS_ALPHAFUNC, QVD3DCMP_NOTEQUAL}, {QVD3DRS_COLORVERTEX, 0}, {QVD3DRS_LIGHTING, 0},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant[0]);
        ASSERT_EQ(d->SetRenderState(variant[0], variant[1]), QVD3D_OK);
        EXPECT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(LitVertex)), QVD3D_OK);
    }
    EXPECT_FALSE(log.Contains("does not")) << (g_logged.empty() ? "" : g_logged[0]);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    // Lights stay enabled on the device until told otherwise, so they are switched off for whoever
    // draws next.
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(d->LightEnable(i, false), QVD3D_OK);
}

// Covers the life of a buffer: which ranges can be locked, that locks do not nest, and how the
// reference count moves when the device holds the buffer too.
TEST(QvD3DBuffers, ReferenceCountsAndLockBounds) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    QvD3DVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(64, QVD3DUSAGE_WRITEONLY, RHW_FVF, QVD3DPOOL_MANAGED, &vb), QVD3D_OK);
    EXPECT_EQ(vb->GetDesc().Size, 64u);
    uint8_t* p = nullptr;
    struct Case { uint32_t offset, size; QvD3DResult result; };
    // On 64 bytes, 60 + 4 ends exactly at the end and passes, while 60 + 8 = 68 is past it. Offset
    // 64 is refused even with size 0. In the last case the 32-bit sum wraps to 0x10, which would
    // look like a valid range.
    const Case cases[] = {{0, 0, QVD3D_OK}, {60, 4, QVD3D_OK}, {60, 8, QVD3DERR_INVALIDCALL},
                          {64, 0, QVD3DERR_INVALIDCALL}, {0xFFFFFFF0u, 0x20, QVD3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(vb->Lock(c.offset, c.size, &p, 0), c.result);
        if (c.result == QVD3D_OK) {
            EXPECT_NE(p, nullptr);
            // The refused second lock must leave the first in place, as the Unlock after it still
            // succeeds.
            EXPECT_EQ(vb->Lock(0, 0, &p, 0), QVD3DERR_INVALIDCALL);   // already locked
            EXPECT_EQ(vb->Unlock(), QVD3D_OK);
        } else {
            // A refused lock hands out null and not a pointer from an earlier lock.
            EXPECT_EQ(p, nullptr);
        }
    }
    EXPECT_EQ(vb->Unlock(), QVD3DERR_INVALIDCALL);
    // The stream holds a reference: the buffer lives on until the stream lets go.
    ASSERT_EQ(d->SetStreamSource(0, vb, sizeof(RhwVertex)), QVD3D_OK);
    // AddRef and Release return the new count: 1 from creation, 2 with the stream, 3 here. The two
    // releases leave the stream's reference as the last.
    EXPECT_EQ(vb->AddRef(), 3u);
    EXPECT_EQ(vb->Release(), 2u);
    EXPECT_EQ(vb->Release(), 1u);
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0), QVD3D_OK);   // frees it
    QvD3DIndexBuffer* ib = nullptr;
    // Three refusals: indices of 32 bits, a size of 0, and a dynamic buffer in the managed pool.
    EXPECT_EQ(d->CreateIndexBuffer(16, 0, QVD3DFMT_INDEX32, QVD3DPOOL_MANAGED, &ib), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->CreateIndexBuffer(0, 0, QVD3DFMT_INDEX16, QVD3DPOOL_MANAGED, &ib), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->CreateVertexBuffer(16, QVD3DUSAGE_DYNAMIC, 0, QVD3DPOOL_MANAGED, &vb), QVD3DERR_INVALIDCALL);
    // The refused creations left the output null.
    EXPECT_EQ(ib, nullptr);
}

TEST(QvD3DBuffers, LockFlagsKeepOrReplaceContents) {
    QV_NEED_DEVICE(d);
    QvD3DVertexBuffer* vb = nullptr;
    // A dynamic buffer has to be in the default pool. Format 0 is accepted, for a buffer not tied
    // to a vertex format.
    ASSERT_EQ(d->CreateVertexBuffer(16, QVD3DUSAGE_DYNAMIC, 0, QVD3DPOOL_DEFAULT, &vb), QVD3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, QVD3DLOCK_DISCARD), QVD3D_OK);
    std::memset(p, 0xAB, 16);
    ASSERT_EQ(vb->Unlock(), QVD3D_OK);
    // The pointer returned stands at the offset, so the eight bytes written are bytes 8 to 15 of
    // the buffer.
    ASSERT_EQ(vb->Lock(8, 8, &p, QVD3DLOCK_NOOVERWRITE), QVD3D_OK);
    std::memset(p, 0xCD, 8);
    ASSERT_EQ(vb->Unlock(), QVD3D_OK);
    ASSERT_EQ(vb->Lock(0, 16, &p, QVD3DLOCK_READONLY), QVD3D_OK);
    // Bytes 7 and 8 sit on either side of the seam: the partial lock must keep everything before
    // its offset.
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p[7], 0xAB);
    EXPECT_EQ(p[8], 0xCD);
    EXPECT_EQ(p[15], 0xCD);
    ASSERT_EQ(vb->Unlock(), QVD3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
}

// A DISCARD lock takes storage GL has finished with: over frames of three
// DISCARD fills each, new storage is made for the first frames only, and
// every draw shows what was written after its own DISCARD.
TEST(QvD3DBuffers, DiscardLocksReuseStorageGlHasFinished) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    QvD3DVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(RhwVertex), QVD3DUSAGE_DYNAMIC | QVD3DUSAGE_WRITEONLY, RHW_FVF,
                                    QVD3DPOOL_DEFAULT, &vb),
              QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->SetStreamSource(0, vb, sizeof(RhwVertex)), QVD3D_OK);
    const uint64_t before = d->GlStats().discardStorages;
    uint64_t early = 0;
    for (uint32_t frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        // Three fills of one buffer within a frame: the earlier draws may still be waiting in GL
        // when the next DISCARD comes, so their bytes must not be overwritten.
        for (uint32_t fill = 0; fill < 3; ++fill) {
            // Column fill * 5 .. + 4, a colour of its own every frame.
            const QvD3DColor c = 0xFF000040u | (frame * 20 + fill) << 16 | (fill * 60) << 8;
            // Fill 1 covers columns 5 to 8. The colour made from frame and fill stays within its
            // bytes: red reaches at most 9 * 20 + 2 = 182 and green 120, so no two draws share a
            // colour.
            const float x0 = float(fill * 5) - 0.5f, x1 = x0 + 4.0f;
            const RhwVertex v[4] = {{x0, -0.5f, 0.5f, 1, c}, {x1, -0.5f, 0.5f, 1, c}, {x0, 15.5f, 0.5f, 1, c},
                                    {x1, 15.5f, 0.5f, 1, c}};
            uint8_t* bytes = nullptr;
            ASSERT_EQ(vb->Lock(0, 0, &bytes, QVD3DLOCK_DISCARD), QVD3D_OK);
            std::memcpy(bytes, v, sizeof v);
            ASSERT_EQ(vb->Unlock(), QVD3D_OK);
            ASSERT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 0, 2), QVD3D_OK);
        }
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        // Reads the three strips after the last fill. If a later fill had reused storage still in
        // use, an earlier strip would show the wrong place or colour.
        for (uint32_t fill = 0; fill < 3; ++fill)
            EXPECT_EQ(Pixel(*d, fill * 5 + 2, 8), 0xFF000040u | (frame * 20 + fill) << 16 | (fill * 60) << 8);
        // By the end of the third frame the set of storages is expected to be complete.
        if (frame == 2) early = d->GlStats().discardStorages;
    }
    EXPECT_GT(early, before);
    // At most two frames' worth of three fills; the remaining frames must live on storage already
    // made.
    EXPECT_LE(early - before, 6u);
    EXPECT_EQ(d->GlStats().discardStorages, early);   // steady from the third frame on
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0), QVD3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST(QvD3DBuffers, DrawsFromBuffersAreBoundsChecked) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    Untextured(*d);
    const RhwVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF00FF00u}, {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00u},
                               {-0.5f, 15.5f, 0.5f, 1, 0xFF00FF00u}, {15.5f, 15.5f, 0.5f, 1, 0xFF00FF00u}};
    QvD3DVertexBuffer* vb = nullptr;
    QvD3DIndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof quad, 0, RHW_FVF, QVD3DPOOL_MANAGED, &vb), QVD3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(12, 0, QVD3DFMT_INDEX16, QVD3DPOOL_MANAGED, &ib), QVD3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), QVD3D_OK);
    // The buffer stays locked on purpose: the second draw below must be refused for that.
    std::memcpy(p, quad, sizeof quad);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    EXPECT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 0, 2), QVD3DERR_INVALIDCALL);   // no stream
    ASSERT_EQ(d->SetStreamSource(0, vb, sizeof(RhwVertex)), QVD3D_OK);
    EXPECT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 0, 2), QVD3DERR_INVALIDCALL);   // still locked
    EXPECT_TRUE(log.Contains("locked"));
    ASSERT_EQ(vb->Unlock(), QVD3D_OK);
    // A strip of two triangles needs four vertices. From vertex 1 it would read up to vertex 4,
    // and the buffer ends with vertex 3.
    EXPECT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 1, 2), QVD3DERR_INVALIDCALL);   // past the end
    // 0xFFFFFFFF + 4 wraps to 3 in 32 bits, which would seem to fit in the four vertices.
    EXPECT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 0xFFFFFFFFu, 2), QVD3DERR_INVALIDCALL);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF000000u, 1, 0), QVD3D_OK);
    // Taken after the first refusals; the ones below fall inside the measured span and must not be
    // counted.
    const QvD3DGlStats start = d->GlStats();
    EXPECT_EQ(d->DrawPrimitive(QVD3DPT_TRIANGLESTRIP, 0, 2), QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 15, 15), 0xFF00FF00u);
    EXPECT_EQ(d->DrawIndexedPrimitive(QVD3DPT_TRIANGLELIST, 0, 4, 0, 2), QVD3DERR_INVALIDCALL);   // no indices
    ASSERT_EQ(d->SetIndices(ib, 0), QVD3D_OK);
    // The 12 bytes hold six indices, and a triangle from index 4 needs seven.
    EXPECT_EQ(d->DrawIndexedPrimitive(QVD3DPT_TRIANGLELIST, 0, 4, 4, 1), QVD3DERR_INVALIDCALL);   // past the end
    // Index 9 lies outside the four vertices declared. The values in user memory are checked, and
    // the log names the one at fault.
    const uint16_t bad[3] = {0, 1, 9};
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, 4, 1, bad, QVD3DFMT_INDEX16, quad, sizeof(RhwVertex)),
              QVD3DERR_INVALIDCALL);
    EXPECT_TRUE(log.Contains("index 9"));
    const uint16_t ok[3] = {0, 1, 2};
    // Refused for its 32-bit format, as in CreateIndexBuffer.
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, 4, 1, ok, QVD3DFMT_INDEX32, quad, sizeof(RhwVertex)),
              QVD3DERR_INVALIDCALL);
    // Four vertices from 0xFFFF on would reach past the highest index the device reports in its
    // caps.
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0xFFFF, 4, 1, ok, QVD3DFMT_INDEX16, quad,
                                        sizeof(RhwVertex)),
              QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, 4, 1, ok, QVD3DFMT_INDEX16, quad, sizeof(RhwVertex)),
              QVD3D_OK);
    // Only the draws made count: a strip of two triangles (4 vertices) and
    // one indexed triangle (3 indices).
    EXPECT_EQ(d->GlStats().draws - start.draws, 2u);
    EXPECT_EQ(d->GlStats().verticesDrawn - start.verticesDrawn, 7u);
    EXPECT_EQ(d->GlStats().primitivesDrawn - start.primitivesDrawn, 3u);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    // Unbinds both buffers, so the releases below drop the last references.
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0), QVD3D_OK);
    ASSERT_EQ(d->SetIndices(nullptr, 0), QVD3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

// Forces both ways the streaming memory can run out: one draw larger than all of it, then a long
// row of small draws that use it up again and again.
TEST(QvD3DBuffers, StreamingRingWrapsAndGrows) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // 300k vertices (6 MB) is more than the ring holds: it grows.
    std::vector<RhwVertex> big(300000, RhwVertex{-0.5f, -0.5f, 0.5f, 1, 0xFF0000FFu});
    // Gives each group of three a right angle at the top left and legs along the top and left
    // edges. The 100,000 triangles lie on top of one another and cover pixel (1, 1).
    for (size_t i = 0; i < big.size(); i += 3) {
        big[i + 1].x = 15.5f;
        big[i + 2].y = 15.5f;
    }
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, uint32_t(big.size() / 3), big.data(), sizeof(RhwVertex)),
              QVD3D_OK);
    EXPECT_EQ(Pixel(*d, 1, 1), 0xFF0000FFu);
    // Many small draws wrap it; the last one must still land.
    for (int i = 0; i < 3000; ++i) Quad(*d, -0.5f, -0.5f, 15.5f, 15.5f, 0xFF000000u | uint32_t(i & 0xFF));
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    // 2999 & 0xFF is 0xB7, and the draw before had 0xB6, so losing just the last draw is noticed.
    EXPECT_EQ(Pixel(*d, 8, 8), 0xFF000000u | (2999 & 0xFF));
}

// Frames that stream several times what the rings hold: every draw must read
// its own bytes (also at segment starts, with strides that do not divide the
// segment size), and the rings reuse their storage instead of taking fresh
// storage at each wrap (at most a few doublings while GL runs behind).
TEST(QvD3DBuffers, StreamingRingsReuseTheirStorageAcrossFrames) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    ASSERT_GE(d->GetBackBufferWidth(), 16u);
    ASSERT_GE(d->GetBackBufferHeight(), 16u);
    constexpr int PASSES = 5, DRAWS = 48, INDEXED_DRAWS = 48;
    // A vertex draw uses 3999 of the 4000 vertices as 1333 triangles; an indexed draw uses its
    // 30,000 indices as 10,000.
    constexpr uint32_t VERTICES = 4000, INDICES = 30000;
    const uint32_t strides[] = {36, 260, 20};   // about 26 MB of vertices per pass
    // Draw `slot` covers pixel (slot % 16, slot / 16) and nothing else.
    auto triangle = [](int slot, QvD3DColor c, RhwVertex* out) {
        // The right angle sits 0.4 before the pixel centre and the legs are 1.3 long. The centre
        // is inside, since 0.4 + 0.4 < 1.3; the next centre is outside, since 1.4 + 0.4 > 1.3.
        const float x = float(slot % 16), y = float(slot / 16);
        out[0] = {x - 0.4f, y - 0.4f, 0.5f, 1, c};
        out[1] = {x + 0.9f, y - 0.4f, 0.5f, 1, c};
        out[2] = {x - 0.4f, y + 0.9f, 0.5f, 1, c};
    };
    // Each draw gets its own colour: red holds pass + 1, at most 5, and blue slot + 1, at most
    // 176.
    auto color = [](int pass, int slot) { return 0xFF000000u | uint32_t(pass + 1) << 16 | uint32_t(slot + 1); };
    // Sized for the widest stride and used again for the narrower ones.
    std::vector<uint8_t> bytes(size_t(VERTICES) * 260);
    std::vector<uint16_t> indices(INDICES, 0);   // degenerate triangles, then the one that shows
    // The last three indices become 0, 1, 2. The visible triangle is thus at the very end of the
    // index data, and its pixel shows just when the data arrived whole and in place.
    indices[INDICES - 2] = 1;
    indices[INDICES - 1] = 2;
    const uint64_t allocationsBefore = d->GlStats().streamAllocations;
    for (int pass = 0; pass < PASSES; ++pass) {
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        for (int i = 0; i < DRAWS; ++i) {
            const uint32_t stride = strides[i % 3];
            RhwVertex v[3];
            triangle(i, color(pass, i), v);
            // The stride changes from draw to draw, so the old contents would lie at other places
            // in the new layout.
            std::fill(bytes.begin(), bytes.end(), uint8_t(0));
            // Here the visible triangle is at the start of the data; the rest repeat vertex 0 and
            // have no area. A draw that reads from the wrong start misses its pixel.
            for (uint32_t k = 0; k < VERTICES; ++k)
                std::memcpy(&bytes[size_t(k) * stride], &v[k < 3 ? k : 0], sizeof(RhwVertex));
            ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, VERTICES / 3, bytes.data(), stride), QVD3D_OK);
        }
        for (int i = 0; i < INDEXED_DRAWS; ++i) {
            RhwVertex v[3];
            // Slots 128 to 175 are rows 8 to 10, clear of the vertex draws in rows 0 to 2.
            triangle(128 + i, color(pass, 128 + i), v);
            ASSERT_EQ(d->DrawIndexedPrimitiveUP(QVD3DPT_TRIANGLELIST, 0, 3, INDICES / 3, indices.data(),
                                                QVD3DFMT_INDEX16, v, sizeof(RhwVertex)),
                      QVD3D_OK);
        }
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        ASSERT_EQ(d->Present(), QVD3D_OK);
        std::vector<uint32_t> pixels;
        // Read after Present, so the picture has to outlast it. Nothing is cleared between passes;
        // a draw that fails shows the previous pass's colour, which differs in red.
        ASSERT_TRUE(d->ReadBackBuffer(pixels));
        const uint32_t width = d->GetBackBufferWidth();
        // Jumps from slot 47 to 128, over the slots that no draw covers.
        for (int slot = 0; slot < 128 + INDEXED_DRAWS; slot = slot == DRAWS - 1 ? 128 : slot + 1) {
            const size_t at = size_t(slot / 16) * width + size_t(slot % 16);
            EXPECT_EQ(pixels[at], color(pass, slot)) << "pass " << pass << " slot " << slot;
        }
    }
    // The limit holds for the five passes together, not for each.
    EXPECT_LE(d->GlStats().streamAllocations - allocationsBefore, 6u);
}

// Walks a lost device back to life: the loss is reported, Reset is refused while a default-pool
// buffer exists, and works once it is gone. States go back to defaults, while managed contents
// stay.
TEST(QvD3DLostReset, ResetWaitsForDefaultPoolBuffersAndRestoresDefaults) {
    QV_NEED_DEVICE(d);
    LogCapture log;
    QvD3DVertexBuffer* ring = nullptr;
    QvD3DVertexBuffer* managed = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(256, QVD3DUSAGE_DYNAMIC | QVD3DUSAGE_WRITEONLY, 0, QVD3DPOOL_DEFAULT, &ring),
              QVD3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(256, 0, 0, QVD3DPOOL_MANAGED, &managed), QVD3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(managed->Lock(0, 0, &p, 0), QVD3D_OK);
    p[5] = 0x5A;
    ASSERT_EQ(managed->Unlock(), QVD3D_OK);
    // Moved away from its default, so the check after the reset can tell whether states were
    // restored.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_GREATER), QVD3D_OK);
    d->SignalDeviceLost();
    // Two different codes: the device says it is ready for a reset, while Present says it is lost.
    EXPECT_EQ(d->TestCooperativeLevel(), QVD3DERR_DEVICENOTRESET);
    EXPECT_EQ(d->Present(), QVD3DERR_DEVICELOST);
    // A size other than the current one shows that Reset takes the new parameters over.
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 24;
    pp.BackBufferHeight = 20;
    EXPECT_EQ(d->Reset(pp), QVD3DERR_INVALIDCALL);
    EXPECT_TRUE(log.Contains("default-pool"));
    // The refused Reset must leave the device waiting, so that it can be tried again.
    EXPECT_EQ(d->TestCooperativeLevel(), QVD3DERR_DEVICENOTRESET);
    // The last reference goes here, which removes the one obstacle.
    EXPECT_EQ(ring->Release(), 0u);
    ASSERT_EQ(d->Reset(pp), QVD3D_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), QVD3D_OK);
    EXPECT_EQ(d->GetBackBufferWidth(), 24u);
    uint32_t func = 0;
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ZFUNC, func), QVD3D_OK);
    EXPECT_EQ(func, uint32_t(QVD3DCMP_LESSEQUAL));
    QvD3DViewport v;
    ASSERT_EQ(d->GetViewport(v), QVD3D_OK);
    // The default viewport follows the new target and not the old one.
    EXPECT_EQ(v.Width, 24u);
    // Managed buffers keep their contents across the reset.
    ASSERT_EQ(managed->Lock(0, 0, &p, QVD3DLOCK_READONLY), QVD3D_OK);
    EXPECT_EQ(p[5], 0x5A);
    ASSERT_EQ(managed->Unlock(), QVD3D_OK);
    EXPECT_EQ(managed->Release(), 0u);
    ASSERT_EQ(d->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF010203u, 1, 0), QVD3D_OK);
    // The last pixel of the new 24 by 20 target.
    EXPECT_EQ(Pixel(*d, 23, 19), 0xFF010203u);
}

// Follows one recorded block from its first call to deletion. Between BeginStateBlock and
// EndStateBlock the setters write into the block and not to the device.
TEST(QvD3DStateBlocks, RecordApplyCaptureDelete) {
    QV_NEED_DEVICE(d);
    ASSERT_EQ(d->BeginStateBlock(), QVD3D_OK);
    EXPECT_EQ(d->BeginStateBlock(), QVD3DERR_INVALIDCALL);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_FOGENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_GREATER), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_EQUAL), QVD3D_OK);   // the later value wins
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MINFILTER, QVD3DTEXF_POINT), QVD3D_OK);
    uint32_t block = 0;
    ASSERT_EQ(d->EndStateBlock(block), QVD3D_OK);
    // 0 is not a handle; further down ApplyStateBlock(0) is refused.
    EXPECT_NE(block, 0u);
    // Recording applied nothing.
    uint32_t value = 0;
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ZFUNC, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCMP_LESSEQUAL));
    ASSERT_EQ(d->ApplyStateBlock(block), QVD3D_OK);
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ZFUNC, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCMP_EQUAL));
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ZENABLE, value), QVD3D_OK);
    EXPECT_EQ(value, 0u);
    // Capture takes the current values of the recorded states only.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_ALWAYS), QVD3D_OK);
    // ALPHAREF was not recorded, so it serves as the control: captured or not, applying the block
    // must leave it alone.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHAREF, 7), QVD3D_OK);
    ASSERT_EQ(d->CaptureStateBlock(block), QVD3D_OK);
    // Both states move away from their values at the capture. Applying the block brings ZFUNC back
    // to ALWAYS, and ALPHAREF stays 9.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZFUNC, QVD3DCMP_NEVER), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHAREF, 9), QVD3D_OK);
    ASSERT_EQ(d->ApplyStateBlock(block), QVD3D_OK);
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ZFUNC, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCMP_ALWAYS));
    ASSERT_EQ(d->GetRenderState(QVD3DRS_ALPHAREF, value), QVD3D_OK);
    EXPECT_EQ(value, 9u);
    ASSERT_EQ(d->DeleteStateBlock(block), QVD3D_OK);
    // A deleted handle is dead for use and for a second deletion, like the numbers that were never
    // handed out.
    EXPECT_EQ(d->ApplyStateBlock(block), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->DeleteStateBlock(block), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->ApplyStateBlock(0), QVD3DERR_INVALIDCALL);
    EXPECT_EQ(d->CaptureStateBlock(12345), QVD3DERR_INVALIDCALL);
    uint32_t unused = 0;
    // Ending without a recording is an error, as the earlier one was closed.
    EXPECT_EQ(d->EndStateBlock(unused), QVD3DERR_INVALIDCALL);
}

// Creates the three kinds of block from the same moment, changes the states, then applies the
// narrow vertex block before the full one. The order matters: applied first, the full block would
// hide what the vertex block leaves out.
TEST(QvD3DStateBlocks, CreatedBlocksSaveAndRestoreEverything) {
    QV_NEED_DEVICE(d);
    QvD3DMatrix world = QvD3DIdentity();
    world.m[3][0] = 5;
    ASSERT_EQ(d->SetTransform(QVD3DTS_WORLD, world), QVD3D_OK);
    QvD3DLight light;
    light.Diffuse = {0.5f, 0, 0, 0};
    ASSERT_EQ(d->SetLight(2, light), QVD3D_OK);
    ASSERT_EQ(d->LightEnable(2, true), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_CW), QVD3D_OK);
    uint32_t all = 0, pixel = 0, vertex = 0;
    ASSERT_EQ(d->CreateStateBlock(QVD3DSBT_ALL, all), QVD3D_OK);
    ASSERT_EQ(d->CreateStateBlock(QVD3DSBT_PIXELSTATE, pixel), QVD3D_OK);
    ASSERT_EQ(d->CreateStateBlock(QVD3DSBT_VERTEXSTATE, vertex), QVD3D_OK);
    // The refused call gets the variable with a good handle in it. The handle has to survive, as
    // it is deleted with the others below.
    EXPECT_EQ(d->CreateStateBlock(static_cast<QvD3DStateBlockType>(7), pixel), QVD3DERR_INVALIDCALL);
    ASSERT_EQ(d->SetTransform(QVD3DTS_WORLD, QvD3DIdentity()), QVD3D_OK);
    ASSERT_EQ(d->LightEnable(2, false), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_ZERO), QVD3D_OK);
    // The vertex block restores culling and the light, not the pixel-side blend factor.
    ASSERT_EQ(d->ApplyStateBlock(vertex), QVD3D_OK);
    uint32_t value = 0;
    bool on = false;
    ASSERT_EQ(d->GetRenderState(QVD3DRS_CULLMODE, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DCULL_CW));
    ASSERT_EQ(d->GetLightEnable(2, on), QVD3D_OK);
    EXPECT_TRUE(on);
    ASSERT_EQ(d->GetRenderState(QVD3DRS_SRCBLEND, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DBLEND_ZERO));
    // The full block also restores what the vertex block left: the blend factor was still ONE when
    // the blocks were made.
    ASSERT_EQ(d->ApplyStateBlock(all), QVD3D_OK);
    QvD3DMatrix back;
    ASSERT_EQ(d->GetTransform(QVD3DTS_WORLD, back), QVD3D_OK);
    EXPECT_EQ(back.m[3][0], 5.0f);
    ASSERT_EQ(d->GetRenderState(QVD3DRS_SRCBLEND, value), QVD3D_OK);
    EXPECT_EQ(value, uint32_t(QVD3DBLEND_ONE));
    for (uint32_t b : {all, pixel, vertex}) EXPECT_EQ(d->DeleteStateBlock(b), QVD3D_OK);
    // Applying the full block switched light 2 on again, as it was on at creation.
    ASSERT_EQ(d->LightEnable(2, false), QVD3D_OK);
}

// A recording device writes down its calls and makes no GL call, so this test runs without a
// context. It makes and releases a device of its own.
TEST(QvD3DRecording, LogsCallsAndDrawsNothing) {
    QvD3D* d3d = qv_test_d3d::Factory();
    ASSERT_NE(d3d, nullptr);
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 16;
    QvD3DDevice* d = nullptr;
    ASSERT_EQ(d3d->CreateRecordingDevice(pp, &d), QVD3D_OK);
    EXPECT_TRUE(d->IsRecording());
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1), QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(RHW_FVF), QVD3D_OK);
    const RhwVertex v[3] = {};
    ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), QVD3D_OK);
    // Two vertices' worth of memory, 40 bytes, as the log line and the write to byte 39 both use.
    QvD3DVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(40, 0, RHW_FVF, QVD3DPOOL_MANAGED, &vb), QVD3D_OK);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, QVD3DLOCK_DISCARD), QVD3D_OK);
    p[39] = 1;   // writable memory of the whole size
    ASSERT_EQ(vb->Unlock(), QVD3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    ASSERT_EQ(d->Present(), QVD3D_OK);
    std::vector<std::string> texts;
    for (const QvD3DRecordedCall& call : d->RecordedCalls()) texts.push_back(call.text);
    // Repeated states are logged each time, since the log holds calls and not changes. The Lock
    // asked for size 0, yet the log shows the resolved 40 bytes. The stride 20 ends the draw's
    // line. Releasing the buffer leaves no line.
    const std::vector<std::string> expected = {
        "CreateDevice 32 16", "BeginScene", "SetRenderState 27 1", "SetRenderState 27 1", "SetVertexShader 0x44",
        "DrawPrimitiveUP 4 1 20", "CreateVertexBuffer 40 0x0 0x44 1", "Lock 0 40 0x2000", "Unlock", "EndScene",
        "Present"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(d->GlStats().glCalls, 0u);
    std::vector<uint32_t> pixels(3, 7u);   // stale words
    // The read reports failure and still leaves a well-formed picture: 32 * 16 words of zero in
    // place of the three stale ones.
    EXPECT_FALSE(d->ReadBackBuffer(pixels));
    EXPECT_EQ(pixels, std::vector<uint32_t>(size_t(32 * 16), 0u));
    d->ClearRecordedCalls();
    EXPECT_TRUE(d->RecordedCalls().empty());
    EXPECT_EQ(d->Release(), 0u);
}

// Computes each operation on the CPU as well and compares a drawn pixel channel by channel. The
// three colours are chosen so that their channels and alphas differ, which would expose swapped
// arguments.
TEST(QvD3DPrograms, StageOperationsComputeTheirFormulas) {
    QV_NEED_DEVICE(d);
    Untextured(*d);
    struct SpecVertex { float x, y, z, rhw; QvD3DColor diffuse, specular; };
    const QvD3DColor factor = 0x80C04020u, diffuse = 0xC060A010u, specular = 0x008040C0u;
    auto ch = [](QvD3DColor c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
    // In f, t is the texture factor, d the diffuse and s the specular channel, and ta and da are
    // the alphas of the first two. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Case { uint32_t op; double (*f)(double t, double d, double s, double ta, double da); };
    // At stage 0 the current colour is the diffuse one, which is why the blends by diffuse and by
    // current alpha share a formula. In blue, LERP gives 192/255 * 32 + 63/255 * 16, about 28.
    const Case cases[] = {
        {QVD3DTOP_SELECTARG1, [](double t, double, double, double, double) { return t; }},
        {QVD3DTOP_SELECTARG2, [](double, double d, double, double, double) { return d; }},
        {QVD3DTOP_MODULATE, [](double t, double d, double, double, double) { return t * d; }},
        {QVD3DTOP_MODULATE2X, [](double t, double d, double, double, double) { return 2 * t * d; }},
        {QVD3DTOP_MODULATE4X, [](double t, double d, double, double, double) { return 4 * t * d; }},
        {QVD3DTOP_ADD, [](double t, double d, double, double, double) { return t + d; }},
        {QVD3DTOP_ADDSIGNED, [](double t, double d, double, double, double) { return t + d - 0.5; }},
        {QVD3DTOP_ADDSIGNED2X, [](double t, double d, double, double, double) { return 2 * (t + d - 0.5); }},
        {QVD3DTOP_SUBTRACT, [](double t, double d, double, double, double) { return t - d; }},
        {QVD3DTOP_ADDSMOOTH, [](double t, double d, double, double, double) { return t + d - t * d; }},
        {QVD3DTOP_BLENDDIFFUSEALPHA, [](double t, double d, double, double, double da) { return t * da + d * (1 - da); }},
        {QVD3DTOP_BLENDFACTORALPHA, [](double t, double d, double, double ta, double) { return t * ta + d * (1 - ta); }},
        {QVD3DTOP_BLENDCURRENTALPHA, [](double t, double d, double, double, double da) { return t * da + d * (1 - da); }},
        {QVD3DTOP_MULTIPLYADD, [](double t, double d, double s, double, double) { return s + t * d; }},
        {QVD3DTOP_LERP, [](double t, double d, double s, double, double) { return s * t + (1 - s) * d; }},
    };
    ASSERT_EQ(d->SetRenderState(QVD3DRS_TEXTUREFACTOR, factor), QVD3D_OK);
    // These arguments bind the formulas' letters: argument 1 is t, argument 2 is d and argument 0
    // is s.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TFACTOR), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG2, QVD3DTA_DIFFUSE), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLORARG0, QVD3DTA_SPECULAR), QVD3D_OK);
    // Alpha passes the diffuse value through while the colour operation changes, so the last check
    // of each case can expect 0xC0 every time.
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAOP, QVD3DTOP_SELECTARG2), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_ALPHAARG2, QVD3DTA_DIFFUSE), QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(QVD3DFVF_XYZRHW | QVD3DFVF_DIFFUSE | QVD3DFVF_SPECULAR), QVD3D_OK);
    const SpecVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, diffuse, specular}, {15.5f, -0.5f, 0.5f, 1, diffuse, specular},
                                {-0.5f, 15.5f, 0.5f, 1, diffuse, specular}, {15.5f, 15.5f, 0.5f, 1, diffuse, specular}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // No clear is needed between cases, as each quad covers the whole target.
        ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_COLOROP, c.op), QVD3D_OK);
        ASSERT_EQ(d->BeginScene(), QVD3D_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(QVD3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpecVertex)), QVD3D_OK);
        ASSERT_EQ(d->EndScene(), QVD3D_OK);
        const uint32_t got = Pixel(*d, 8, 8);
        for (int shift : {16, 8, 0}) {
            // Results are clamped like the target's: red under ADD is 192 + 96 = 288 and ends at
            // 255, and green under SUBTRACT is 64 - 160 and ends at 0.
            const double want = std::clamp(c.f(ch(factor, shift), ch(diffuse, shift), ch(specular, shift),
                                               ch(factor, 24), ch(diffuse, 24)),
                                           0.0, 1.0) * 255.0;
            // Two steps of 255 leave room for rounding in the shader and in the 8-bit target.
            EXPECT_NEAR(double((got >> shift) & 0xFF), want, 2.0) << "channel shift " << shift;
        }
        EXPECT_EQ(got >> 24, diffuse >> 24);
    }
}

#undef QV_NEED_DEVICE
