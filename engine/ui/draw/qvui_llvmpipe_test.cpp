// The UI render device drawing through the Direct3D 8-style device on
// llvmpipe. Expected pixels are computed from the drawing rules: a screen
// quad of an inclusive rectangle covers exactly its pixels, pixel centres lie
// on integers, and each pixel shows the texel its centre's texture coordinate
// falls in (point magnification, wrapping addressing), blended by alpha over
// the cleared black. Every channel may differ by 2.
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_test_files.h"
#include "qvg_texture.h"
#include "qvui_image_qvimpl.h"
#include "qvui_model_qvimpl.h"
#include "qvui_offscreen_test_util.h"
#include "qvui_renderdevice_qvimpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace qv_base;
using namespace ui;

constexpr int UI_WIDTH = 200, UI_HEIGHT = 180;
constexpr int TEX = 32;

// Texel (x, y) of the test pattern: every texel its own colour.
uint32_t Texel(int x, int y) { return 0xff000000u | uint32_t(x * 8 + 4) << 16 | uint32_t(y * 8 + 4) << 8 | uint32_t((x ^ y) * 8 + 4); }

// A 32-bit uncompressed TGA of the pattern, top row first.
std::vector<uint8_t> PatternTga() {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = TEX;
    out[14] = TEX;
    out[16] = 32;
    out[17] = 0x28;   // 8 alpha bits, top-left origin
    for (int y = 0; y < TEX; ++y)
        for (int x = 0; x < TEX; ++x) {
            const uint32_t c = Texel(x, y);
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
            out.push_back(uint8_t(c >> 24));
        }
    return out;
}

// An 8 x 8 TGA of one colour.
std::vector<uint8_t> SolidTga(uint32_t color) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = 8;
    out[14] = 8;
    out[16] = 32;
    out[17] = 0x28;
    for (int i = 0; i < 64; ++i)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(color >> (8 * b)));
    return out;
}

int UiWrap(int t) { return ((t % TEX) + TEX) % TEX; }

uint32_t UiLerp(uint32_t a, uint32_t b, double w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double mixed = double((a >> shift) & 0xff) * (1 - w) + double((b >> shift) & 0xff) * w;
        out |= uint32_t(std::lround(mixed)) << shift;
    }
    return out;
}

uint32_t Scale(uint32_t color, uint32_t alphaByte) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((color >> shift) & 0xff) * alphaByte / 255) << shift;
    return out;
}

struct Sample {
    uint32_t color;
};

// What the sampler may answer at texture coordinate (u, v): the texel the
// point lies in, or the bilinear mix of the four around it. A coordinate
// within a thousandth of a texel of a texel edge may round to either side, so
// both answers are allowed there.
std::vector<Sample> SampleCandidates(double u, double v, bool linear) {
    const double su = u * TEX - (linear ? 0.5 : 0.0), sv = v * TEX - (linear ? 0.5 : 0.0);
    auto sides = [](double s) {
        std::vector<double> out{s};
        const double frac = s - std::floor(s);
        if (frac < 0.001) out.push_back(std::floor(s) - 0.0001);
        if (frac > 0.999) out.push_back(std::ceil(s) + 0.0001);
        return out;
    };
    std::vector<Sample> out;
    for (double a : sides(su))
        for (double b : sides(sv)) {
            const int iu = int(std::floor(a)), iv = int(std::floor(b));
            if (!linear) {
                out.push_back({Texel(UiWrap(iu), UiWrap(iv))});
                continue;
            }
            const double wu = a - iu, wv = b - iv;
            const uint32_t top = UiLerp(Texel(UiWrap(iu), UiWrap(iv)), Texel(UiWrap(iu + 1), UiWrap(iv)), wu);
            const uint32_t bottom = UiLerp(Texel(UiWrap(iu), UiWrap(iv + 1)), Texel(UiWrap(iu + 1), UiWrap(iv + 1)), wu);
            out.push_back({UiLerp(top, bottom, wv)});
        }
    return out;
}

struct UiLlvmpipe : UiOffscreen {
    qv_test::ScratchDir dir{"qvui_draw"};
    QvUiRenderDeviceImpl_Qv ui;
    std::unique_ptr<QvUiImageFactoryImpl_Qv> images;

    UiLlvmpipe() : UiOffscreen(UI_WIDTH, UI_HEIGHT) {}
    void SetUp() override {
        UiOffscreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "pattern.tga", PatternTga()));
        device->GetTextureManager()->AddSearchPath(dir.Path().string().c_str());
        ASSERT_TRUE(ui.Init(device.get()));
        images = std::make_unique<QvUiImageFactoryImpl_Qv>(*device);
    }
    void TearDown() override {
        images.reset();
        UiOffscreen::TearDown();
    }
    // One UI frame on black; the back buffer is read into pixels.
    void Frame(const std::function<void()>& draw) {
        UiOffscreen::Frame([&] {
            ui.BeginRender();
            draw();
            ui.EndRender();
        });
    }
    // Compares every pixel with the colours expect(x, y) allows (black where
    // it answers none); reports the first few misses.
    void ExpectPixels(const std::function<std::vector<uint32_t>(int, int)>& expect) {
        int wrong = 0;
        std::string report;
        for (int y = 0; y < UI_HEIGHT; ++y)
            for (int x = 0; x < UI_WIDTH; ++x) {
                const uint32_t got = At(x, y);
                std::vector<uint32_t> allowed = expect(x, y);
                if (allowed.empty()) allowed.push_back(0);
                bool matched = false;
                for (uint32_t want : allowed) {
                    bool close = true;
                    for (int shift = 0; shift < 24; shift += 8) {
                        close = close && std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)) <= 2;
                    }
                    matched = matched || close;
                }
                if (!matched && ++wrong <= 8) {
                    char line[96];
                    std::snprintf(line, sizeof line, "  (%d,%d) got %06X want %06X\n", x, y, got, allowed[0] & 0xffffff);
                    report += line;
                }
            }
        EXPECT_EQ(wrong, 0) << report;
    }
    IUiImage* Pattern() {
        IUiImage* image = images->LoadImage("pattern.tga");
        EXPECT_NE(image, nullptr) << log.Text();
        return image;
    }
};

TEST_F(UiLlvmpipe, FillRectOfOnePixelLightsExactlyThatPixel) {
    Frame([&] { ui.FillRect({10, 10, 10, 10}, 0xffffffff); });
    ExpectPixels([](int x, int y) { return std::vector<uint32_t>{x == 10 && y == 10 ? 0xffffffu : 0u}; });
    Frame([&] { ui.FillRect({20, 30, 59, 49}, 0x80336699); });   // half over black
    ExpectPixels([](int x, int y) {
        return std::vector<uint32_t>{x >= 20 && x <= 59 && y >= 30 && y <= 49 ? 0x19334cu : 0u};
    });
}

// Images drawn with the rules of their fill mode, source part and mirroring;
// the expected texel comes from the texture coordinates the rules give.
TEST_F(UiLlvmpipe, ImagesShowTheTexelsTheirCoordinatesName) {
    IUiImage* image = Pattern();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetSourceRect(), (SUiRect{0, 0, TEX - 1, TEX - 1}));
    struct Case {
        const char* name;
        int32_t fill;
        SUiRect source;
        SUiRect rect;
        uint32_t align;
        bool mirrorX, mirrorY;
        float alpha;
    };
    const Case cases[] = {
        {"stretch at 10,10", IUiImage::FILL_STRETCH, {0, 0, 31, 31}, {10, 10, 41, 41}, 0, false, false, 1.0f},
        {"a nine-slice part doubled", IUiImage::FILL_STRETCH, {8, 4, 23, 19}, {50, 20, 81, 51}, 0, false, false, 1.0f},
        {"mirrored", IUiImage::FILL_STRETCH, {0, 0, 31, 31}, {10, 60, 41, 91}, 0, true, true, 1.0f},
        {"repeated from the left", IUiImage::FILL_REPEAT, {0, 0, 31, 31}, {100, 10, 147, 49}, 0, false, false, 1.0f},
        {"repeated from the right", IUiImage::FILL_REPEAT, {0, 0, 31, 31}, {100, 60, 147, 99}, 0x00020002, false,
         false, 1.0f},
        {"half alpha", IUiImage::FILL_STRETCH, {0, 0, 31, 31}, {10, 110, 41, 141}, 0, false, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image->SetFillMode(c.fill);
        image->SetSourceRect(c.source);
        image->SetMirror(c.mirrorX, c.mirrorY);
        Frame([&] { ui.DrawImage(image, c.rect, c.align, nullptr, c.alpha); });
        const SUiImageUV uv = UiImageTexCoords(*image, TEX, TEX, c.rect, c.align, nullptr);
        const uint32_t alphaByte = uint32_t(255 * c.alpha);
        // More than a texel a pixel is minified: linear filtering; otherwise point.
        const double texelsPerPixel = std::max(std::fabs(double(uv.ur) - uv.ul) * TEX / c.rect.Width(),
                                               std::fabs(double(uv.vb) - uv.vt) * TEX / c.rect.Height());
        // At one texel a pixel the sampler's own rounding of the scale picks either filter.
        const bool linear = texelsPerPixel > 1.0;
        const bool either = std::fabs(texelsPerPixel - 1.0) < 0.001;
        ExpectPixels([&](int x, int y) {
            std::vector<uint32_t> allowed;
            if (!c.rect.Contains({x, y})) return allowed;
            // Pixel centres on integers: the left edge's centre takes ul exactly.
            const double u = uv.ul + (double(uv.ur) - uv.ul) * (x - c.rect.left) / c.rect.Width();
            const double v = uv.vt + (double(uv.vb) - uv.vt) * (y - c.rect.top) / c.rect.Height();
            for (const Sample& s : SampleCandidates(u, v, linear)) allowed.push_back(Scale(s.color, alphaByte));
            if (either) {
                for (const Sample& s : SampleCandidates(u, v, !linear)) allowed.push_back(Scale(s.color, alphaByte));
            }
            return allowed;
        });
    }
    image->Release();
}

TEST_F(UiLlvmpipe, ClippedImageKeepsItsPlaceInTheTexture) {
    IUiImage* image = Pattern();
    ASSERT_NE(image, nullptr);
    const SUiRect rect{10, 10, 73, 73};   // two pixels a texel
    const SUiRect clip{26, 20, 57, 60};
    Frame([&] { ui.DrawImage(image, rect, 0, &clip, 1.0f); });
    ExpectPixels([&](int x, int y) {
        if (!clip.Contains({x, y})) return std::vector<uint32_t>{};
        return std::vector<uint32_t>{Texel((x - rect.left) / 2, (y - rect.top) / 2)};
    });
    image->Release();
}

// Images held to go out as one draw keep their place among the draws around
// them: the UI's own fills and another drawer's quads on the same device (as
// the minimap draws). Overlapping rectangles show which came last; the
// images and fills after the other drawer's quads are one draw (the picture
// and the fill from one atlas page).
TEST_F(UiLlvmpipe, HeldImagesKeepTheirPlaceAmongOtherDraws) {
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "red.tga", SolidTga(0xffff0000)));
    IUiImage* red = images->LoadImage("red.tga");
    ASSERT_NE(red, nullptr) << log.Text();
    qv_graph::QvgRenderState plain;   // vertex colours, no texture
    plain.bAlphaBlend = true;
    plain.iStageCount = 1;
    plain.aStages[0].iAlphaOp = qv_graph::QVGTOP_MODULATE;
    auto foreign = [&](const SUiRect& r, uint32_t color) {
        const float l = float(r.left), t = float(r.top), rr = float(r.right + 1), b = float(r.bottom + 1);
        const SUiVertexScreen v[4] = {{l, t, 1, 1, color}, {l, b, 1, 1, color}, {rr, b, 1, 1, color},
                                      {rr, t, 1, 1, color}};
        device->SetVertexFormat(UI_FORMAT_SCREEN);
        device->UseTexture(0, 0);
        device->SetShader(&plain);
        device->DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, v, 4, 2);
    };
    struct Step {
        SUiRect rect;
        uint32_t color;   // what the step paints
    };
    const Step steps[] = {
        {{10, 10, 49, 49}, 0xff0000},     // image
        {{30, 30, 69, 69}, 0x00ff00},     // another drawer
        {{50, 50, 89, 89}, 0xff0000},     // image of the same texture: must not join the first
        {{80, 80, 109, 109}, 0x0000ff},   // the UI's fill: joins it from the atlas
        {{100, 100, 129, 129}, 0xff0000}, // image
        {{120, 10, 159, 49}, 0xff0000},   // image: joins the one before
    };
    // Without the atlas the fill is a draw of its own between the images.
    for (const auto& [atlas, draws] : {std::pair{true, 3u}, std::pair{false, 5u}}) {
        SCOPED_TRACE(atlas ? "atlas" : "own textures");
        ui.EnableAtlas(atlas);
        const uint64_t drawsBefore = device->m_pd3dDevice->GlStats().draws;
        Frame([&] {
            ui.DrawImage(red, steps[0].rect, 0, nullptr, 1.0f);
            foreign(steps[1].rect, 0xff00ff00);
            ui.DrawImage(red, steps[2].rect, 0, nullptr, 1.0f);
            ui.FillRect(steps[3].rect, 0xff0000ff);
            ui.DrawImage(red, steps[4].rect, 0, nullptr, 1.0f);
            ui.DrawImage(red, steps[5].rect, 0, nullptr, 1.0f);
        });
        EXPECT_EQ(device->m_pd3dDevice->GlStats().draws - drawsBefore, draws);
        ExpectPixels([&](int x, int y) {
            std::vector<uint32_t> allowed;
            for (const Step& step : steps) {
                if (step.rect.Contains({x, y})) allowed.assign(1, step.color);
            }
            return allowed;
        });
    }
    red->Release();
}

// ---- Models --------------------------------------------------------------------

struct UiModelLlvmpipe : UiLlvmpipe {
    QvEngineActor engine;
    QvFile* previousFiles = nullptr;
    void SetUp() override {
        UiLlvmpipe::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        previousFiles = qvGetEngineFileSystem();
        qvSetEngineFileSystem(&QvFileAnsi::GetInstance());
        ASSERT_TRUE(engine.Init(nullptr));
        engine.AddSearchPath(QV_DATA_DIR "/actor/", QvEngineActor::KIND_ACTOR);
        device->GetTextureManager()->AddSearchPath(QV_DATA_DIR "/actor");
    }
    void TearDown() override {
        engine.Shutdown();
        if (previousFiles || qvGetEngineFileSystem()) qvSetEngineFileSystem(previousFiles);
        UiLlvmpipe::TearDown();
    }
};

TEST_F(UiModelLlvmpipe, TheSampleActorLightsOnlyItsRectangleAndLeavesTheStates) {
    QvUiModelFactoryImpl_Qv models(*device);
    IUiModel* model = models.LoadModel("hero");
    ASSERT_NE(model, nullptr) << log.Text();
    // The actor is about 170 units tall; shrunk and lowered it stands in the camera's view.
    model->SetScale({0.2f, 0.2f, 0.2f});
    model->SetOffset({0, 0, -17});
    const SUiRect rect{40, 30, 167, 157};   // 128 x 128

    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->Clear(false, true, true, 0xff000000, 1.0f, 0));
    ui.BeginRender();
    ui.FillRect({0, 0, 3, 3}, 0xffffffff);   // widgets drew before the model
    std::vector<uint32_t> before(qv_graph::QVGRS_COUNT);
    for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) before[size_t(i)] = device->GetRenderState(i);
    const uint32_t format = device->GetVertexFormat();
    QvMatrix16 view, projection;
    device->GetTransform(qv_graph::QVGTS_VIEW, &view);
    device->GetTransform(qv_graph::QVGTS_PROJECTION, &projection);
    ui.DrawModel(model, rect, nullptr, 1.0f);
    for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) {
        if (i == qv_graph::QVGRS_ALPHABLENDENABLE || i == qv_graph::QVGRS_SRCBLEND ||
            i == qv_graph::QVGRS_DESTBLEND || i == qv_graph::QVGRS_ALPHATESTENABLE ||
            i == qv_graph::QVGRS_CULLMODE) {
            continue;   // the materials' own blending, which every later draw sets anew
        }
        EXPECT_EQ(device->GetRenderState(i), before[size_t(i)]) << "state " << i;
    }
    EXPECT_EQ(device->GetVertexFormat(), format);
    QvMatrix16 viewAfter, projectionAfter;
    device->GetTransform(qv_graph::QVGTS_VIEW, &viewAfter);
    device->GetTransform(qv_graph::QVGTS_PROJECTION, &projectionAfter);
    EXPECT_EQ(std::memcmp(&view, &viewAfter, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &projectionAfter, sizeof projection), 0);
    // The UI draws on after the model with the full viewport again.
    ui.FillRect({196, 176, 199, 179}, 0xffffffff);
    ui.EndRender();
    (void)device->EndScene();
    ASSERT_TRUE(device->m_pd3dDevice->ReadBackBuffer(pixels));

    int inside = 0, outside = 0;
    for (int y = 0; y < UI_HEIGHT; ++y)
        for (int x = 0; x < UI_WIDTH; ++x) {
            if (At(x, y) == 0) continue;
            if (rect.Contains({x, y})) ++inside;
            else if ((x > 3 || y > 3) && (x < 196 || y < 176)) ++outside;
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(At(0, 0), 0xffffffu);
    EXPECT_EQ(At(196, 176), 0xffffffu);
    EXPECT_EQ(At(199, 179), 0xffffffu);
    model->Release();
    EXPECT_EQ(models.GetLiveCount(), 0u);
}

}  // namespace
}  // namespace ui_test
