/*
 * Runs the debug font through building its atlas, creating buffers, drawing, measuring and
 * releasing, and checks what reaches the device. Most tests use a recording device, whose call log
 * shows how many draws a text costs without any GL. The last one draws on a real headless device
 * and compares pixels, and is skipped where no context can be made. The tests that draw go through
 * BuildTexture, CreateBuffers and BeginScene before DrawText, while measuring needs only the built
 * texture.
 */
#include "qvg_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qv_graph_dx8;

namespace {

// A layer device: recording (no GL) or headless on GL (null when none can be made).
class FontDevice {
public:
    // A failed creation is not reported here: it leaves a null device, so a test must check get()
    // before it goes through operator->.
    explicit FontDevice(bool recording, uint32_t size = 64) {
        m_pFactory = QvD3D::Create(QVD3D_SDK_VERSION);
        QvD3DPresentParameters pp;
        pp.BackBufferWidth = pp.BackBufferHeight = size;
        const QvD3DResult hr = recording ? m_pFactory->CreateRecordingDevice(pp, &m_pDevice)
                                         : m_pFactory->CreateDevice(0, QVD3DDEVTYPE_HAL, nullptr, 0, pp, &m_pDevice);
        if (hr != QVD3D_OK) m_pDevice = nullptr;
    }
    // The device goes before the factory that made it. Tests declare this object ahead of their
    // font, so the font is destroyed first, while the device still exists.
    ~FontDevice() {
        if (m_pDevice) m_pDevice->Release();
        if (m_pFactory) m_pFactory->Release();
    }
    QvD3DDevice* operator->() const { return m_pDevice; }
    QvD3DDevice* get() const { return m_pDevice; }

private:
    QvD3D* m_pFactory = nullptr;
    QvD3DDevice* m_pDevice = nullptr;
};

// Searching backwards from position 0 can match only at the start, so this is a starts-with test.
// Matching texts are appended to the caller's vector, which is not cleared first.
size_t CountCalls(const QvD3DDevice& d, const std::string& prefix, std::vector<std::string>* texts = nullptr) {
    size_t n = 0;
    for (const QvD3DRecordedCall& call : d.RecordedCalls()) {
        if (call.text.rfind(prefix, 0) == 0) {
            ++n;
            if (texts) texts->push_back(call.text);
        }
    }
    return n;
}

TEST(D3DFont, AtlasSizeFollowsTheHeight) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    struct Case {
        int32_t height;
        uint32_t size;
    };
    // The pairs 20/21 and 40/41 stand on both sides of the heights where the atlas doubles its
    // side.
    for (const Case& c : {Case{10, 256}, Case{20, 256}, Case{21, 512}, Case{30, 512}, Case{40, 512},
                          Case{41, 1024}}) {
        SCOPED_TRACE(c.height);
        CD3DFont font("Courier New", c.height, CD3DFont::BOLD);
        ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
        EXPECT_EQ(font.GetTextureSize(), c.size);
        EXPECT_FLOAT_EQ(font.GetTextScale(), 1.0f);
        // Every glyph fits in the atlas, in rows from the top left.
        for (char ch = ' '; ch <= '~'; ++ch) {
            // A glyph's rectangle is left, top, right, bottom in texture coordinates, so 1.0 is
            // the far edge of the atlas whatever its size.
            const auto& r = font.GetGlyph(ch);
            EXPECT_LT(r[0], r[2]) << ch;
            EXPECT_LT(r[1], r[3]) << ch;
            EXPECT_LE(r[2], 1.0f) << ch;
            EXPECT_LE(r[3], 1.0f) << ch;
        }
        EXPECT_EQ(font.GetGlyph(' ')[0], 0.0f);
    }
}

TEST(D3DFont, NoDeviceAndBadArgumentsAreRefused) {
    CD3DFont font("A face name far longer than the seventy-nine characters the font keeps of it, surely", 10);
    // The name passed in has 84 characters, so a length of 79 shows that it was cut and still ends
    // in a zero.
    EXPECT_EQ(std::string(font.GetFaceName()).size(), 79u);
    EXPECT_NE(font.BuildTexture(nullptr), QVD3D_OK);
    // The refused build leaves the font without a device or texture, and the calls after it have
    // to report that instead of using them.
    EXPECT_NE(font.CreateBuffers(), QVD3D_OK);
    EXPECT_NE(font.DrawText(0, 0, 0xFFFFFFFF, "x"), QVD3D_OK);
    int32_t size[2] = {};
    EXPECT_NE(font.MeasureText(nullptr, size), QVD3D_OK);
    EXPECT_NE(font.MeasureText("x", nullptr), QVD3D_OK);
}

// Draw calls and triangles per text on the recording device.
TEST(D3DFont, DrawsAtMostFiftyCharactersACall) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    CD3DFont font("Courier New", 10, CD3DFont::BOLD);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    struct Case {
        std::string text;
        std::vector<std::string> draws;
    };
    // A glyph is two triangles, so 120 characters split into 50, 50 and 20 and give 100, 100 and
    // 40. Exactly 100 characters end on a full batch and must not add an empty third call. In the
    // mixed text only a, b, c and d count: 4 x 2 = 8.
    const Case cases[] = {
        {std::string(120, 'W'), {"DrawPrimitive 4 0 100", "DrawPrimitive 4 0 100", "DrawPrimitive 4 0 40"}},
        {std::string(100, 'W'), {"DrawPrimitive 4 0 100", "DrawPrimitive 4 0 100"}},
        {"a b\tc\nd", {"DrawPrimitive 4 0 8"}},   // spaces and controls add no triangles
        {"   ", {}},                              // nothing batched: no draw call
        {"\xC4\xE3\x7F", {"DrawPrimitive 4 0 6"}},   // 127 and up: the replacement glyph
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this the draws of the previous case would be counted again.
        d->ClearRecordedCalls();
        EXPECT_EQ(font.DrawText(4, 4, 0xFF00FF00, c.text.c_str()), QVD3D_OK);
        std::vector<std::string> draws;
        // The space after the name keeps out other calls whose names merely begin with
        // DrawPrimitive.
        CountCalls(*d.get(), "DrawPrimitive ", &draws);
        EXPECT_EQ(draws, c.draws);
    }
}

// Text less opaque than the alpha test's reference passes no fragment (the
// client ends each frame with a transparent "."): nothing is sent to the
// device, not even the states.
TEST(D3DFont, TextBelowTheAlphaReferenceIsNotSent) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    CD3DFont font("Courier New", 10, CD3DFont::BOLD);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // The top byte is the alpha, so these are alphas 0, 7 and 8. The second has full colour
    // channels, which must not make up for its low alpha.
    for (const uint32_t color : {0x00000000u, 0x07FFFFFFu, 0x08000000u}) {
        SCOPED_TRACE(color);
        d->ClearRecordedCalls();
        EXPECT_EQ(font.DrawText(0, 0, color, "."), QVD3D_OK);
        EXPECT_EQ(CountCalls(*d.get(), "DrawPrimitive "), color >> 24 >= CD3DFont::ALPHA_REF ? 1u : 0u);
        if (color >> 24 < CD3DFont::ALPHA_REF) {
            EXPECT_TRUE(d->RecordedCalls().empty());
        }
    }
}

// The device's states are the same after DrawText as before it.
TEST(D3DFont, DrawTextRestoresTheDeviceState) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    CD3DFont font("Courier New", 10, CD3DFont::BOLD | CD3DFont::ZENABLE);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);
    // Several of these values differ from the Direct3D 8 defaults (culling starts
    // counter-clockwise, stage 1 starts disabled), so a DrawText that went back to defaults
    // instead of to the state it found would be caught.
    ASSERT_EQ(d->SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_NONE), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ALPHABLENDENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetRenderState(QVD3DRS_ZENABLE, 0), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(0, QVD3DTSS_MINFILTER, QVD3DTEXF_LINEAR), QVD3D_OK);
    ASSERT_EQ(d->SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_MODULATE), QVD3D_OK);
    ASSERT_EQ(d->SetVertexShader(QVD3DFVF_XYZ), QVD3D_OK);
    // Flattens the device state into one list that can be compared whole. A state whose getter
    // fails is left out, in both snapshots alike, so the entries still line up.
    auto snapshot = [&d]() {
        std::vector<uint32_t> s;
        for (uint32_t rs = 0; rs < QVD3D_RENDERSTATE_COUNT; ++rs) {
            uint32_t v = 0;
            if (d->GetRenderState(rs, v) == QVD3D_OK) s.push_back(v);
        }
        for (uint32_t stage = 0; stage < 2; ++stage) {
            // Texture stage states are numbered from 1 in Direct3D 8, so there is no state 0 to
            // ask for.
            for (uint32_t t = 1; t < QVD3D_TSS_COUNT; ++t) {
                uint32_t v = 0;
                if (d->GetTextureStageState(stage, t, v) == QVD3D_OK) s.push_back(v);
            }
        }
        s.push_back(d->GetVertexShader());
        s.push_back(d->GetPixelShader());
        QvD3DTexture* texture = nullptr;
        EXPECT_EQ(d->GetTexture(0, &texture), QVD3D_OK);
        // Only whether a texture is bound is recorded, not which one. GetTexture hands out a
        // reference, which has to be released or the snapshot itself would keep the texture alive.
        s.push_back(texture ? 1 : 0);
        if (texture) texture->Release();
        return s;
    };
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    // Taken after BeginScene, so that DrawText is the only call between the two snapshots that
    // could change a state.
    const std::vector<uint32_t> before = snapshot();
    ASSERT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "state\nsaved", CD3DFont::FILTERED), QVD3D_OK);
    EXPECT_EQ(snapshot(), before);
    // While drawing, the font's own states were on.
    EXPECT_GT(CountCalls(*d.get(), "SetRenderState 22 3"), 0u);
}

// Lost and reset: the buffers go and come back, the texture stays.
TEST(D3DFont, BuffersFollowTheDeviceLifecycle) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    CD3DFont font("Courier New", 10, CD3DFont::BOLD);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    font.ReleaseBuffers();
    EXPECT_FALSE(font.HasBuffers());
    EXPECT_NE(font.DrawText(0, 0, 0xFFFFFFFF, "lost"), QVD3D_OK);
    // No BuildTexture comes between the release and this call: the buffers are made again from the
    // texture and device the font kept.
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);
    EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "back"), QVD3D_OK);
    font.ReleaseBuffers();
    // With the texture gone too, creating buffers alone no longer brings the font back.
    font.ReleaseTexture();
    EXPECT_NE(font.CreateBuffers(), QVD3D_OK);
}

TEST(D3DFont, MeasureTextTakesTheWidestLineAndTheRows) {
    FontDevice d(true);
    ASSERT_NE(d.get(), nullptr);
    CD3DFont font("Courier New", 10, CD3DFont::BOLD);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    const float size = float(font.GetTextureSize());
    const auto& a = font.GetGlyph('A');
    // Texture coordinates times the atlas side give pixels. Courier New has a fixed pitch, so the
    // cell of one letter serves for the whole text. The cast truncates, which is why the width
    // below is allowed to be one off.
    const int32_t cellW = int32_t((a[2] - a[0]) * size), cellH = int32_t((a[3] - a[1]) * size);
    ASSERT_GT(cellW, 4);
    ASSERT_GT(cellH, 8);
    struct Case {
        const char* text;
        int32_t w, h;
    };
    // Width comes from the longest line and height from the number of lines: "A\nBCD\nE" is 3
    // cells by 3 rows. An empty text is 0 wide but still one row high.
    for (const Case& c : {Case{"A\nB", cellW, 2 * cellH}, Case{"AB", 2 * cellW, cellH}, Case{"", 0, cellH},
                          Case{"A\nBCD\nE", 3 * cellW, 3 * cellH}}) {
        SCOPED_TRACE(c.text);
        // Starting from -1 makes an output that was never written fail the checks.
        int32_t out[2] = {-1, -1};
        ASSERT_EQ(font.MeasureText(c.text, out), QVD3D_OK);
        EXPECT_NEAR(out[0], c.w, 1);
        EXPECT_EQ(out[1], c.h);
    }
}

// On GL: the atlas follows the texel rule, and drawn text matches a CPU
// composition of that atlas (point sampling maps texel to pixel one to one).
TEST(D3DFont, DrawnTextMatchesTheAtlasComposedOnTheProcessor) {
    FontDevice d(false, 96);
    if (!d.get()) GTEST_SKIP() << "no GL context can be made here";
    CD3DFont font("Courier New", 10, CD3DFont::BOLD);
    ASSERT_EQ(font.BuildTexture(d.get()), QVD3D_OK);
    ASSERT_EQ(font.CreateBuffers(), QVD3D_OK);

    const uint32_t size = font.GetTextureSize();
    // Level 0 comes back as four floats a texel, red, green, blue, alpha, so texel t starts at
    // index 4 t.
    std::vector<float> atlas;
    ASSERT_NE(font.GetTexture(), nullptr);
    ASSERT_TRUE(font.GetTexture()->ReadLevel(0, atlas));
    ASSERT_EQ(atlas.size(), size_t(size) * size * 4);
    int inked = 0;
    for (size_t t = 0; t < atlas.size(); t += 4) {
        const float a = atlas[t + 3];
        // Alpha has 16 levels, so alpha x 15 must be a whole number. Coverage lives in alpha
        // alone: an inked texel is pure white and an empty one is zero in all channels.
        const float a15 = a * 15.0f;
        ASSERT_NEAR(a15, std::round(a15), 1e-3) << t / 4;
        if (a > 0) {
            ++inked;
            ASSERT_FLOAT_EQ(atlas[t], 1.0f);
            ASSERT_FLOAT_EQ(atlas[t + 1], 1.0f);
            ASSERT_FLOAT_EQ(atlas[t + 2], 1.0f);
        } else {
            ASSERT_EQ(atlas[t] + atlas[t + 1] + atlas[t + 2], 0.0f);
        }
    }
    EXPECT_GT(inked, 500);   // 94 antialiased glyphs

    // The statistics command's text, drawn at whole pixels on black.
    const std::string text = "gstat fps";
    // The three colour channels differ (0x40, 0xFF, 0x80), so an exchange of red and blue would
    // show. Full alpha leaves the atlas alpha as the only blend weight.
    const uint32_t color = 0xFF40FF80;
    const int32_t x0 = 3, y0 = 5, screen = 96;
    ASSERT_EQ(d->BeginScene(), QVD3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0), QVD3D_OK);
    ASSERT_EQ(font.DrawText(float(x0), float(y0), color, text.c_str()), QVD3D_OK);
    ASSERT_EQ(d->EndScene(), QVD3D_OK);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(d->ReadBackBuffer(pixels));
    ASSERT_EQ(pixels.size(), size_t(screen) * screen);

    // Zero stands for the black background; the top byte is never compared, so it need not match
    // the cleared alpha.
    std::vector<uint32_t> expected(pixels.size(), 0);
    int32_t x = x0;
    for (char c : text) {
        const auto& r = font.GetGlyph(c);
        // Turns the rectangle back into whole texels; rounding absorbs the float error that
        // truncation would turn into an offset of one.
        const int32_t tx = int32_t(std::lround(r[0] * float(size))), ty = int32_t(std::lround(r[1] * float(size)));
        const int32_t w = int32_t(std::lround((r[2] - r[0]) * float(size)));
        const int32_t h = int32_t(std::lround((r[3] - r[1]) * float(size)));
        // A space writes nothing but still moves x on by its width below.
        for (int32_t j = 0; j < h && c != ' '; ++j) {
            for (int32_t i = 0; i < w; ++i) {
                // Over black, blending leaves just colour x alpha. With alpha 5/15 the channels
                // 64, 255 and 128 become 21, 85 and 43.
                const float a = atlas[(size_t(ty + j) * size + size_t(tx + i)) * 4 + 3];
                uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    out |= uint32_t(std::lround(float((color >> shift) & 0xFF) * a)) << shift;
                expected[size_t(y0 + j) * screen + size_t(x + i)] = out;
            }
        }
        x += w;
    }
    int bad = 0, lit = 0;
    std::string report;
    for (size_t p = 0; p < pixels.size(); ++p) {
        // Counts the expected pixels that are not black, so that an empty expectation cannot match
        // an empty frame and pass.
        lit += (expected[p] & 0x00FFFFFF) != 0;
        bool off = false;
        for (int shift = 0; shift < 24; shift += 8)
            off |= std::abs(int((pixels[p] >> shift) & 0xFF) - int((expected[p] >> shift) & 0xFF)) > 3;
        // Every wrong pixel is counted, but only the first eight are described, to keep the
        // failure message short.
        if (off && ++bad <= 8) {
            report += "  (" + std::to_string(p % screen) + "," + std::to_string(p / screen) + ") expected " +
                      std::to_string(expected[p] & 0xFFFFFF) + " got " + std::to_string(pixels[p] & 0xFFFFFF) + "\n";
        }
    }
    EXPECT_GT(lit, 40);
    EXPECT_EQ(bad, 0) << report;
}

}  // namespace
