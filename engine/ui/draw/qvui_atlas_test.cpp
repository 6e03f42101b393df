// The atlas of the UI render device: pictures drawn from their page look as
// they do from their own texture (read back on llvmpipe), pictures of
// different textures share draws, what the page cannot hold is drawn on its
// own, and a released texture leaves its page. Plus the cutting of wrapping
// texture coordinates, which needs no device.
#include "qv_d3d8_types.h"
#include "qv_test_files.h"
#include "qvg_device_null.h"
#include "qvg_texture.h"
#include "qvg_texture_dev.h"
#include "qvg_texture_fake.h"
#include "qvui_atlas.h"
#include "qvui_image_qvimpl.h"
#include "qvui_offscreen_test_util.h"
#include "qvui_renderdevice_qvimpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace qv_base;
using namespace ui;

// ---- Cutting an axis ---------------------------------------------------------------

// Each piece must map its samples (pixel centres on whole positions) to the
// texel the standalone coordinate names, within the picture's cell; one piece
// over a copy laid side by side as many times likewise.
TEST(UiAtlasSplit, PiecesNameTheSameTexelsAsTheWrappingCoordinates) {
    struct Case {
        const char* name;
        float p0, p1, u0, u1;
        int32_t pieces;
    };
    const int32_t size = 16, origin = 100;
    const Case cases[] = {
        {"whole picture", 10, 42, 0.000001f, 1.0f, 1},
        {"part of it", 10, 26, 4.0f / 16 + 0.000001f, 12.0f / 16, 1},
        {"mirrored whole", 10, 26, 0.000001f, -1.0f, 2},   // the first centre still reads texel 0
        {"mirrored part", 10, 26, 4.0f / 16 + 0.000001f, -12.0f / 16, 2},
        {"repeated two and a half times", 0, 40, 0.000001f, 2.5f, 3},
        {"repeated from the right end", 0, 40, -1.5f + 0.000001f, 1.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SUiAtlasSpan spans[QvUiAtlas::MAX_SPANS];
        const int32_t n = QvUiAtlas::SplitAxis(c.p0, c.p1, c.u0, c.u1, origin, size, spans);
        ASSERT_EQ(n, c.pieces);
        EXPECT_EQ(spans[0].p0, c.p0);
        EXPECT_EQ(spans[n - 1].p1, c.p1);
        const int32_t pixels = int32_t(c.p1 - c.p0);
        for (int32_t j = 0; j < pixels; ++j) {
            const float x = c.p0 + float(j);
            const double u = c.u0 + (double(c.u1) - c.u0) * j / pixels;
            const int32_t want = ((int32_t(std::floor(u * size)) % size) + size) % size;
            // The piece whose span holds the centre (left edges inclusive).
            int32_t i = 0;
            while (i + 1 < n && x >= spans[i].p1) ++i;
            const SUiAtlasSpan& s = spans[i];
            const double t = s.t0 + (double(s.t1) - s.t0) * (x - s.p0) / (s.p1 - s.p0);
            int32_t got = int32_t(std::floor(t * QvUiAtlas::PAGE_SIZE)) - origin;
            // The border texels repeat the opposite edge, as wrapping does.
            if (got == -1) got = size - 1;
            if (got == size) got = 0;
            EXPECT_EQ(got, want) << "pixel " << j;
        }
        // As one piece over a copy laid as many times as the pieces: the same texels.
        SUiAtlasSpan laid;
        ASSERT_TRUE(QvUiAtlas::SpanAxis(c.p0, c.p1, c.u0, c.u1, origin, size, n, laid));
        EXPECT_EQ(laid.p0, c.p0);
        EXPECT_EQ(laid.p1, c.p1);
        if (n > 1) {
            EXPECT_FALSE(QvUiAtlas::SpanAxis(c.p0, c.p1, c.u0, c.u1, origin, size, n - 1, laid));
        }
        for (int32_t j = 0; j < pixels; ++j) {
            const double u = c.u0 + (double(c.u1) - c.u0) * j / pixels;
            const int32_t want = ((int32_t(std::floor(u * size)) % size) + size) % size;
            const double t = laid.t0 + (double(laid.t1) - laid.t0) * j / (laid.p1 - laid.p0);
            const int32_t got = int32_t(std::floor(t * QvUiAtlas::PAGE_SIZE)) - origin;
            EXPECT_GE(got, 0) << "pixel " << j;
            EXPECT_LT(got, size * n) << "pixel " << j;
            EXPECT_EQ(((got % size) + size) % size, want) << "laid copy, pixel " << j;
        }
    }
}

TEST(UiAtlasSplit, RefusesWhatNeedsTooManyPieces) {
    SUiAtlasSpan spans[QvUiAtlas::MAX_SPANS];
    EXPECT_EQ(QvUiAtlas::SplitAxis(0, 200, 0.0f, 20.0f, 0, 16, spans), 0);   // 20 periods
    EXPECT_EQ(QvUiAtlas::SplitAxis(5, 5, 0.0f, 1.0f, 0, 16, spans), 0);      // no pixel
    EXPECT_EQ(QvUiAtlas::SplitAxis(0, 10, NAN, 1.0f, 0, 16, spans), 0);
}

// ---- Uploads, on a manager that records them ---------------------------------------

struct UiAtlasUploads : ::testing::Test {
    qv_graph::QvgDeviceNull device;
    qv_test::FakeTexture* fake = nullptr;
    QvUiAtlas atlas;

    void SetUp() override {
        auto owned = std::make_unique<qv_test::FakeTexture>();
        fake = owned.get();
        fake->dynamicFormat = QVD3DFMT_A8R8G8B8;
        device.SetTextureManager(std::move(owned));
        atlas.Init(&device);
    }
    // A picture of w x h texels, each different (B, G, R, A bytes, as the device keeps them).
    int32_t Picture(int32_t w, int32_t h) {
        const int32_t handle = fake->Add(0, w, h);
        fake->SetFormat(handle, QVD3DFMT_A8R8G8B8);
        std::vector<uint8_t>& bytes = fake->Pixels(handle);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(handle * 37 + int32_t(i) * 7);
        return handle;
    }
    // Texels of the picture that the page on the "device" does not show where it was placed.
    int WrongTexels(int32_t picture) {
        const SUiAtlasPlace& place = atlas.Find(picture);
        const std::vector<uint8_t>& from = fake->Pixels(picture);
        const std::vector<uint8_t>& page = fake->Pixels(atlas.GetPageTexture(place.page));
        int wrong = 0;
        for (int32_t y = 0; y < place.height; ++y)
            for (int32_t x = 0; x < place.width; ++x) {
                const uint8_t* b = &from[size_t(y * place.width + x) * 4];   // B, G, R, A
                const uint8_t* p = &page[(size_t(place.y + y) * QvUiAtlas::PAGE_SIZE + size_t(place.x + x)) * 4];
                if (p[0] != b[2] || p[1] != b[1] || p[2] != b[0] || p[3] != b[3]) ++wrong;
            }
        return wrong;
    }
    std::vector<std::string> UploadsOf(const std::function<void()>& what) {
        const size_t before = fake->updates.size();
        what();
        return {fake->updates.begin() + std::ptrdiff_t(before), fake->updates.end()};
    }
};

// A new page goes whole; after that only the cells filled since, cells side
// by side on a shelf as one rectangle, cells apart as their own.
TEST_F(UiAtlasUploads, ANewPageGoesWholeThenOnlyTheCellsFilledSince) {
    const int32_t a = Picture(16, 16);
    ASSERT_GE(atlas.Find(a).page, 0);
    const std::string page = std::to_string(atlas.GetPageTexture(0));
    EXPECT_EQ(UploadsOf([&] { atlas.UploadPage(0); }), (std::vector<std::string>{"Update " + page}));
    EXPECT_TRUE(UploadsOf([&] { atlas.UploadPage(0); }).empty()) << "nothing new: nothing sent";

    // Two more on the first picture's shelf (cells of 18 x 18 from x 0, y 4).
    const int32_t b = Picture(16, 16), c = Picture(16, 16);
    (void)atlas.Find(b);
    (void)atlas.Find(c);
    EXPECT_EQ(UploadsOf([&] { atlas.UploadPage(0); }), (std::vector<std::string>{"UpdateRect " + page + " 18,4 36x18"}));

    // A tall one opens a shelf below; a flat one joins the first shelf after c.
    const int32_t tall = Picture(8, 30), flat = Picture(20, 6);
    (void)atlas.Find(tall);
    (void)atlas.Find(flat);
    EXPECT_EQ(UploadsOf([&] { atlas.UploadPage(0); }),
              (std::vector<std::string>{"UpdateRect " + page + " 0,22 10x32", "UpdateRect " + page + " 54,4 22x8"}));
    for (const int32_t picture : {a, b, c, tall, flat}) EXPECT_EQ(WrongTexels(picture), 0) << "picture " << picture;
}

// More cells apart than the page keeps rectangles for: they join the ones
// they grow least, and every texel still arrives.
TEST_F(UiAtlasUploads, ManyCellsApartStillArriveInFewRectangles) {
    ASSERT_GE(atlas.Find(Picture(4, 4)).page, 0);
    atlas.UploadPage(0);
    std::vector<int32_t> pictures;
    // Each taller than the last (a shelf of its own) and of another width, so that no two join freely.
    for (int32_t i = 0; i < int32_t(QvUiAtlas::MAX_DIRTY) + 4; ++i) {
        pictures.push_back(Picture(10 + 3 * i, 20 + i));
        ASSERT_EQ(atlas.Find(pictures.back()).page, 0);
    }
    const std::vector<std::string> sent = UploadsOf([&] { atlas.UploadPage(0); });
    EXPECT_EQ(sent.size(), QvUiAtlas::MAX_DIRTY);
    for (const std::string& s : sent) EXPECT_EQ(s.rfind("UpdateRect ", 0), 0u) << s;
    for (const int32_t picture : pictures) EXPECT_EQ(WrongTexels(picture), 0) << "picture " << picture;
}

// ---- On llvmpipe -------------------------------------------------------------------

constexpr int WIDTH = 160, HEIGHT = 120;


uint32_t Pattern(int x, int y) {
    return 0xff000000u | uint32_t(x * 13 + 7) << 16 | uint32_t(y * 11 + 5) << 8 | uint32_t((x ^ y) * 9 + 3);
}
std::function<uint32_t(int, int)> Solid(uint32_t color) {
    return [color](int, int) { return color; };
}

struct UiAtlasLlvmpipe : UiOffscreen {
    qv_test::ScratchDir dir{"qvui_atlas"};
    QvUiRenderDeviceImpl_Qv ui;
    std::unique_ptr<QvUiImageFactoryImpl_Qv> images;

    UiAtlasLlvmpipe() : UiOffscreen(WIDTH, HEIGHT) {}
    void SetUp() override {
        UiOffscreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        device->GetTextureManager()->AddSearchPath(dir.Path().string().c_str());
        ASSERT_TRUE(ui.Init(device.get()));
        images = std::make_unique<QvUiImageFactoryImpl_Qv>(*device);
    }
    void TearDown() override {
        images.reset();
        UiOffscreen::TearDown();
    }
    // Writes the picture files; the manager lists them once all are there
    // (a listing renumbers the files it knows).
    void Write(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& texel) {
        EXPECT_TRUE(qv_test::WriteFile(dir.Path() / name, UiTga(w, h, texel)));
    }
    void List() { device->GetTextureManager()->RescanSearchPaths(); }
    IUiImage* Load(const std::string& name) {
        IUiImage* image = images->LoadImage(name.c_str());
        EXPECT_NE(image, nullptr) << log.Text();
        return image;
    }
    static int32_t TextureOf(IUiImage* image) { return static_cast<QvUiImageImpl_Qv*>(image)->GetTexture(); }
    // One UI frame on black, read back; answers the GL draws it took.
    uint64_t Frame(const std::function<void()>& draw) {
        return UiOffscreen::Frame([&] {
            ui.BeginRender();
            draw();
            ui.EndRender();
        });
    }
};

// What the sampler may answer at (u, v) on the 16 x 16 pattern, wrapping:
// the texel the point lies in, or the bilinear mix around it; a coordinate
// within a thousandth of a texel of an edge may round to either side, so
// both are allowed there (the rule the standalone references use).
constexpr int PAT = 16;
int Wrap(int t) { return ((t % PAT) + PAT) % PAT; }
uint32_t Lerp(uint32_t a, uint32_t b, double w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double mixed = double((a >> shift) & 0xff) * (1 - w) + double((b >> shift) & 0xff) * w;
        out |= uint32_t(std::lround(mixed)) << shift;
    }
    return out;
}
void AddSamples(double u, double v, bool linear, uint32_t alphaByte, std::vector<uint32_t>& out) {
    const double su = u * PAT - (linear ? 0.5 : 0.0), sv = v * PAT - (linear ? 0.5 : 0.0);
    auto sides = [](double s) {
        std::vector<double> o{s};
        const double frac = s - std::floor(s);
        if (frac < 0.001) o.push_back(std::floor(s) - 0.0001);
        if (frac > 0.999) o.push_back(std::ceil(s) + 0.0001);
        return o;
    };
    for (double a : sides(su))
        for (double b : sides(sv)) {
            const int iu = int(std::floor(a)), iv = int(std::floor(b));
            uint32_t c = Pattern(Wrap(iu), Wrap(iv));
            if (linear) {
                const double wu = a - iu, wv = b - iv;
                c = Lerp(Lerp(Pattern(Wrap(iu), Wrap(iv)), Pattern(Wrap(iu + 1), Wrap(iv)), wu),
                         Lerp(Pattern(Wrap(iu), Wrap(iv + 1)), Pattern(Wrap(iu + 1), Wrap(iv + 1)), wu), wv);
            }
            uint32_t scaled = 0;
            for (int shift = 0; shift < 24; shift += 8) scaled |= (((c >> shift) & 0xff) * alphaByte / 255) << shift;
            out.push_back(scaled);
        }
}

// Every UV rule drawn from the page gives the pixels the rule names, as the
// picture's own texture does: stretched, part of the picture (9-slice
// pieces), mirrored (whole, and part, which wraps), repeated from either end,
// clipped, faded. Every draw is checked against the same rule: from the own
// texture, and from the page with wrapping coordinates cut at each period or
// drawn as one quad from a copy laid side by side.
TEST_F(UiAtlasLlvmpipe, PagePixelsEqualTheOwnTexturesPixels) {
    Write("pattern.tga", PAT, PAT, Pattern);
    List();
    IUiImage* image = Load("pattern.tga");
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* name;
        int32_t fill;
        SUiRect source, rect;
        uint32_t align;
        bool mirrorX, mirrorY;
        bool clipped;
        float alpha;
    };
    const SUiRect clip{20, 14, 70, 50};   // holds (21, 15)
    const Case cases[] = {
        {"stretched 1:1", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 25, 25}, 0, false, false, false, 1.0f},
        {"stretched larger", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 57, 45}, 0, false, false, false, 1.0f},
        {"stretched smaller", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 19, 16}, 0, false, false, false, 1.0f},
        {"nine-slice corner", IUiImage::FILL_STRETCH, {0, 0, 3, 3}, {10, 10, 13, 13}, 0, false, false, false, 1.0f},
        {"nine-slice edge", IUiImage::FILL_STRETCH, {4, 0, 11, 3}, {14, 10, 73, 13}, 0, false, false, false, 1.0f},
        {"nine-slice middle", IUiImage::FILL_STRETCH, {4, 4, 11, 11}, {14, 14, 73, 53}, 0, false, false, false, 1.0f},
        {"mirrored whole", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 41, 33}, 0, true, true, false, 1.0f},
        {"mirrored part", IUiImage::FILL_STRETCH, {4, 2, 11, 9}, {10, 10, 41, 41}, 0, true, false, false, 1.0f},
        {"repeated from the left", IUiImage::FILL_REPEAT, {0, 0, 15, 15}, {5, 5, 74, 44}, 0, false, false, false, 1.0f},
        {"repeated from the right", IUiImage::FILL_REPEAT, {0, 0, 15, 15}, {5, 5, 74, 44}, 0x00020002, false, false,
         false, 1.0f},
        {"repeated part, mirrored", IUiImage::FILL_REPEAT, {2, 2, 9, 9}, {5, 5, 44, 44}, 0, true, false, false, 1.0f},
        {"clipped", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 73, 57}, 0, false, false, true, 1.0f},
        {"faded", IUiImage::FILL_STRETCH, {0, 0, 15, 15}, {10, 10, 41, 33}, 0, false, false, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image->SetFillMode(c.fill);
        image->SetSourceRect(c.source);
        image->SetMirror(c.mirrorX, c.mirrorY);
        const SUiRect* clipOf = c.clipped ? &clip : nullptr;
        const SUiRect d = UiImageDrawRect(*image, c.rect, clipOf);
        const SUiImageUV uv = UiImageTexCoords(*image, PAT, PAT, c.rect, c.align, clipOf);
        const uint32_t alphaByte = uint32_t(255 * c.alpha);
        const double texelsPerPixel = std::max(std::fabs(double(uv.ur) - uv.ul) * PAT / d.Width(),
                                               std::fabs(double(uv.vb) - uv.vt) * PAT / d.Height());
        const bool linear = texelsPerPixel > 1.0, either = std::fabs(texelsPerPixel - 1.0) < 0.001;
        auto misses = [&](std::string& report) {
            int wrong = 0;
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x) {
                    std::vector<uint32_t> allowed;
                    if (d.Contains({x, y})) {
                        const double u = uv.ul + (double(uv.ur) - uv.ul) * (x - d.left) / d.Width();
                        const double v = uv.vt + (double(uv.vb) - uv.vt) * (y - d.top) / d.Height();
                        AddSamples(u, v, linear, alphaByte, allowed);
                        if (either) AddSamples(u, v, !linear, alphaByte, allowed);
                    } else {
                        allowed.push_back(0);
                    }
                    bool matched = false;
                    for (uint32_t want : allowed) {
                        std::string ignored;
                        matched = matched || Differences({At(x, y)}, {want}, ignored) == 0;
                    }
                    if (!matched && ++wrong <= 6) {
                        char line[80];
                        std::snprintf(line, sizeof line, "  (%d,%d) got %06X want %06X\n", x, y, At(x, y),
                                      allowed[0] & 0xffffff);
                        report += line;
                    }
                }
            return wrong;
        };
        auto draw = [&] { ui.DrawImage(image, c.rect, c.align, clipOf, c.alpha); };
        ui.EnableAtlas(false);
        Frame(draw);
        std::string report;
        EXPECT_EQ(misses(report), 0) << "own texture\n" << report;
        // From the page: wrapping coordinates cut into a quad a period, and
        // as one quad over a laid copy; both as the rule says, and alike.
        ui.EnableAtlas(true);
        std::vector<uint32_t> cut;
        for (const bool tiled : {false, true}) {
            ui.EnableTiledCopies(tiled);
            int32_t quads = 0;
            Frame([&] {
                draw();
                quads = ui.GetHeldImageCount();
            });
            EXPECT_TRUE(ui.GetAtlas().Holds(TextureOf(image)));
            report.clear();
            EXPECT_EQ(misses(report), 0) << (tiled ? "laid copy\n" : "cut\n") << report;
            EXPECT_NE(At(d.left + 1, d.top + 1), 0u);   // something was drawn
            if (!tiled) {
                cut = pixels;
                continue;
            }
            EXPECT_EQ(quads, 1);
            // At one texel a pixel the sampler may pick either filter per draw
            // (both checked above); otherwise the two must agree pixel for pixel.
            if (either) continue;
            report.clear();
            EXPECT_EQ(Differences(pixels, cut, report), 0) << "laid copy against cut\n" << report;
        }
    }
    image->Release();
}

// Images of two textures and fills in turn: the images take one draw, and
// overlapping draws still show the last one on top.
TEST_F(UiAtlasLlvmpipe, AlternatingPicturesShareOneDrawInOrder) {
    Write("red.tga", 8, 8, Solid(0xffff0000));
    Write("green.tga", 8, 8, Solid(0xff00ff00));
    List();
    IUiImage* red = Load("red.tga");
    IUiImage* green = Load("green.tga");
    ASSERT_TRUE(red && green);
    auto draw = [&] {
        for (int i = 0; i < 20; ++i) {
            const int x = 4 + i * 6;
            ui.DrawImage(i % 2 ? green : red, {x, 10, x + 9, 29}, 0, nullptr, 1.0f);   // each overlaps the last
        }
    };
    ui.EnableAtlas(false);
    EXPECT_EQ(Frame(draw), 20u);
    const std::vector<uint32_t> own = pixels;
    ui.EnableAtlas(true);
    EXPECT_EQ(Frame(draw), 1u);
    std::string report;
    EXPECT_EQ(Differences(pixels, own, report), 0) << report;
    EXPECT_EQ(At(10, 20), 0x00ff00u);   // the green second covers the red first where they meet
    EXPECT_EQ(At(16, 20), 0xff0000u);

    // A fill between them joins the run (from the page's white block) and stays between.
    EXPECT_EQ(Frame([&] {
                  ui.DrawImage(red, {10, 10, 29, 29}, 0, nullptr, 1.0f);
                  ui.FillRect({20, 20, 39, 39}, 0xff0000ff);
                  ui.DrawImage(green, {30, 30, 49, 49}, 0, nullptr, 1.0f);
                  ui.DrawImage(red, {40, 40, 59, 59}, 0, nullptr, 1.0f);
              }),
              1u);
    EXPECT_EQ(At(25, 25), 0x0000ffu);
    EXPECT_EQ(At(35, 35), 0x00ff00u);
    EXPECT_EQ(At(45, 45), 0xff0000u);
    red->Release();
    green->Release();
}

// A picture placed into a page that was drawn before reaches GL as its cell
// alone, and the frame looks as it does from a page sent whole with both.
TEST_F(UiAtlasLlvmpipe, APicturePlacedIntoADrawnPageLooksAsFromAWholePage) {
    Write("first.tga", PAT, PAT, Pattern);
    Write("second.tga", PAT, PAT, [](int x, int y) { return Pattern(y, x) ^ 0x00ff00u; });
    List();
    IUiImage* first = Load("first.tga");
    IUiImage* second = Load("second.tga");
    ASSERT_TRUE(first && second);
    auto draw = [&](QvUiRenderDeviceImpl_Qv& on, bool both) {
        on.BeginRender();
        on.DrawImage(first, {4, 4, 19, 19}, 0, nullptr, 1.0f);
        on.DrawImage(first, {24, 4, 71, 35}, 0, nullptr, 1.0f);
        if (both) {
            on.DrawImage(second, {4, 40, 19, 55}, 0, nullptr, 1.0f);
            on.DrawImage(second, {24, 40, 71, 87}, 0, nullptr, 1.0f);
        }
        on.EndRender();
    };
    Frame([&] { draw(ui, false); });
    ASSERT_TRUE(ui.GetAtlas().Holds(TextureOf(first)));
    // The second picture's own texture is made (and sent) when first read: before counting.
    (void)device->GetTextureManager()->GetTextureFormat(TextureOf(second));
    const uint64_t before = device->m_pd3dDevice->GlStats().texelsUploaded;
    EXPECT_EQ(Frame([&] { draw(ui, true); }), 1u);
    // The new cell with its border, not the page; plus the picture's own
    // texture, which the manager sends again when the atlas's lock to read it ends.
    EXPECT_EQ(device->m_pd3dDevice->GlStats().texelsUploaded - before, uint64_t(PAT + 2) * (PAT + 2) + PAT * PAT);
    const std::vector<uint32_t> added = pixels;

    QvUiRenderDeviceImpl_Qv whole;
    ASSERT_TRUE(whole.Init(device.get()));
    Frame([&] { draw(whole, true); });
    std::string report;
    EXPECT_EQ(Differences(added, pixels, report, 0), 0) << report;
    EXPECT_NE(At(10, 45), 0u);
    first->Release();
    second->Release();
}

// A picture larger than a page cell, and one in a 16-bit format the page
// cannot hold, are drawn from their own textures with the right pixels.
TEST_F(UiAtlasLlvmpipe, WhatThePageCannotHoldIsDrawnOnItsOwn) {
    Write("small.tga", 8, 8, Solid(0xff4080c0));
    Write("large.tga", QvUiAtlas::MAX_PICTURE + 1, 8, Solid(0xff20a060));
    // A DXT1 file: the device keeps it compressed, which no page holds.
    std::vector<uint8_t> coarseFile(128, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int b = 0; b < 4; ++b) coarseFile[at + size_t(b)] = uint8_t(value >> (8 * b));
    };
    std::memcpy(coarseFile.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x81007);   // caps, height, width, pixel format, linear size
    put32(12, 8);
    put32(16, 8);
    put32(20, 32);
    put32(28, 1);
    put32(76, 32);
    put32(80, 0x4);
    std::memcpy(coarseFile.data() + 84, "DXT1", 4);
    put32(108, 0x1000);
    for (int block = 0; block < 4; ++block) {
        for (uint8_t byte : {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0}) coarseFile.push_back(byte);   // all red
    }
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "coarse.dds", coarseFile));
    List();
    IUiImage* small = Load("small.tga");
    IUiImage* large = Load("large.tga");
    ASSERT_TRUE(small && large);
    Frame([&] { ui.DrawImage(small, {0, 0, 7, 7}, 0, nullptr, 1.0f); });   // the page is made now
    IUiImage* coarse = Load("coarse.dds");
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(Frame([&] {
                  ui.DrawImage(small, {0, 0, 7, 7}, 0, nullptr, 1.0f);
                  ui.DrawImage(large, {10, 0, 10 + QvUiAtlas::MAX_PICTURE, 7}, 0, nullptr, 1.0f);
                  ui.DrawImage(coarse, {0, 10, 7, 17}, 0, nullptr, 1.0f);
                  ui.DrawImage(small, {10, 10, 17, 17}, 0, nullptr, 1.0f);
              }),
              4u);
    EXPECT_TRUE(ui.GetAtlas().Holds(TextureOf(small)));
    EXPECT_FALSE(ui.GetAtlas().Holds(TextureOf(large)));
    EXPECT_FALSE(ui.GetAtlas().Holds(TextureOf(coarse)));
    EXPECT_EQ(At(3, 3), 0x4080c0u);
    EXPECT_EQ(At(13, 13), 0x4080c0u);
    EXPECT_NE(dynamic_cast<qv_graph_dx8::QvgTextureDev&>(*device->GetTextureManager()).GetTextureFormat(TextureOf(coarse)), uint32_t(QVD3DFMT_A8R8G8B8));
    EXPECT_EQ(At(3, 13) & 0xf8f8f8, 0xf80000u);
    for (int x : {10, 100, 10 + QvUiAtlas::MAX_PICTURE}) EXPECT_EQ(At(x, 2), 0x20a060u) << x;
    small->Release();
    large->Release();
    coarse->Release();
}

// A released texture leaves the page; a picture reloaded from a changed file,
// and a new picture taking the freed cell, show their own pixels.
TEST_F(UiAtlasLlvmpipe, ReleasedOrReloadedTexturesLeaveThePage) {
    Write("first.tga", 8, 8, Solid(0xffff0000));
    Write("second.tga", 8, 8, Solid(0xff00ff00));
    List();
    IUiImage* first = Load("first.tga");
    ASSERT_NE(first, nullptr);
    Frame([&] { ui.DrawImage(first, {0, 0, 7, 7}, 0, nullptr, 1.0f); });
    const int32_t firstTexture = TextureOf(first);
    ASSERT_TRUE(ui.GetAtlas().Holds(firstTexture));
    EXPECT_EQ(At(3, 3), 0xff0000u);

    // Reloaded from a changed file: the new texels, not the old copy.
    Write("first.tga", 8, 8, Solid(0xff0000ff));
    ASSERT_TRUE(first->Load("first.tga"));
    EXPECT_FALSE(ui.GetAtlas().Holds(firstTexture));
    Frame([&] { ui.DrawImage(first, {0, 0, 7, 7}, 0, nullptr, 1.0f); });
    EXPECT_EQ(At(3, 3), 0x0000ffu);

    // Released: out of the page; a new picture of the same size takes its cell.
    const int32_t reloaded = TextureOf(first);
    first->Release();
    EXPECT_FALSE(ui.GetAtlas().Holds(reloaded));
    IUiImage* second = Load("second.tga");
    ASSERT_NE(second, nullptr);
    Frame([&] { ui.DrawImage(second, {0, 0, 7, 7}, 0, nullptr, 1.0f); });
    EXPECT_TRUE(ui.GetAtlas().Holds(TextureOf(second)));
    EXPECT_EQ(At(3, 3), 0x00ff00u);
    second->Release();
}

}  // namespace
}  // namespace ui_test
