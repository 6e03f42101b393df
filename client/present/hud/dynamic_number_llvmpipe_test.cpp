// A frame of floating numbers on llvmpipe with the shipped atlas: a red "8"
// of one glyph (24 x 32 units) and a green "-5" left of it, seen by an
// orthographic camera of one pixel a unit, so each glyph cell of the atlas
// maps texel for texel onto the screen. The expected picture is made from
// the drawing rules: the cell's pixels (filtered as the device samples
// them) tinted by the number's colour and blended over the cleared frame by
// the atlas's alpha. Every channel may differ by 3.
#include "dynamic_number.h"

#include "llvmpipe_device.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_table.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 96, HEIGHT = 48;
constexpr uint32_t CLEAR = 0xff203040;

struct FloatNumberLlvmpipe : qv_test::EventSystemTest {
    present_harness::CLlvmpipeDevice gl;
    qv_base::QvCamera view;
    qv_base::QvCamera eye;
    qv_base::QvIni settings;
    CDynamicNumber numbers;
    bool started = false;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        std::string error;
        const auto made = gl.Start(broadcast, {WIDTH, HEIGHT, {QV_DATA_DIR "/local/cn/texture/"}}, error);
        if (made == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(made, present_harness::CLlvmpipeDevice::EStart::Started) << error;
        // x to the right and z up, one unit a pixel, the origin at the frame's centre.
        view.SetOrthographic(-WIDTH / 2.0f, -HEIGHT / 2.0f, WIDTH / 2.0f, HEIGHT / 2.0f, 1.0f, 500.0f);
        view.SetOrthographicMode(true);
        view.LookAt({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
        gl.Device().SetCamera(&view);
        SDynamicNumberEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &settings;
        env.pCamera = &view;
        env.pDevice = &gl.Device();
        env.strLocaleDir = QV_DATA_DIR "/local/cn/";
        ASSERT_TRUE(numbers.Init(env)) << logText;
        started = true;
        ASSERT_TRUE(settings.LoadFromString("[interface.advanced.floatinfo]\nTargetDamage = 1\n"));
        numbers.LoadOptions();
    }
    void TearDown() override {
        if (started) numbers.Shutdown();
        g_dwFloatInfoFlags = 0;
        gl.Stop();
        EventSystemTest::TearDown();
    }
    void Add(const char* text, float x, uint32_t colour) {
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = text;
        n.afPos[0] = x;
        n.dwColor = colour;
        n.fGlyphWidth = 24;
        n.fGlyphHeight = 32;
        n.nMovement = 3;   // drifting numbers do not push each other
        numbers.AddNumber(n);
    }
    // The device and the numbers see through `eye`, in perspective from
    // `from` towards `at`, z up.
    void LookInPerspective(const qv_base::QvVector3& from, const qv_base::QvVector3& at) {
        eye.SetProjection(1.0f, float(WIDTH) / float(HEIGHT), 1.0f, 1000.0f);
        eye.LookAt(from, at, {0, 0, 1});
        gl.Device().SetCamera(&eye);
        numbers.SetCamera(&eye);
    }
    // Five numbers in a row across the view, alternately white and red,
    // the last three popping (enlarged up to 7 times), all arcing.
    void AddRowOfFive(const char* const (&texts)[5], bool wideSecond) {
        for (int i = 0; i < 5; ++i) {
            SFloatNumber n;
            n.dwKind = 0x400;
            n.strText = texts[i];
            n.afPos[0] = float(i * 30 - 60);
            n.afPos[2] = float(i * 7);
            n.dwColor = i % 2 ? 0xFFFF2020 : 0xFFFFFFFF;
            n.bPop = i >= 2;
            n.nMovement = 3;
            if (wideSecond && i == 1) n.fGlyphWidth = 12, n.fGlyphHeight = 16;
            numbers.AddNumber(n);
        }
    }
    // The quads of the last frame.
    std::vector<SNumberVertex> Vertices() const {
        return std::vector<SNumberVertex>(numbers.GetVertices(), numbers.GetVertices() + numbers.GetVertexCount());
    }
    // Draws quads as the numbers do (their blend and texture stage, no
    // depth, no fog), from `texture`, with the device's mip filter.
    static bool DrawQuads(qv_graph_dx8::QvgDeviceD3D8& device, const std::vector<SNumberVertex>& quads, int32_t texture) {
        qv_graph::QvgRenderState state;
        state.bTwoSided = true;
        state.bAlphaBlend = true;
        state.iSrcBlend = qv_graph::QVGBLEND_SRCALPHA;
        state.iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
        state.iStageCount = 1;
        state.aStages[0].iAlphaOp = qv_graph::QVGTOP_MODULATE;
        state.aStages[0].iTexture = texture;
        qv_base::QvMatrix16 identity;
        identity.SetIdentity();
        device.SetTransform(qv_graph::QVGTS_WORLD, &identity);
        device.EnableFog(false);
        device.SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
        device.SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
        device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
        device.SetShader(&state);
        device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG_TEX);
        const bool ok = device.DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, quads.data(), int32_t(quads.size()),
                                             int32_t(quads.size() / 3));
        device.EndShader(&state);
        return ok;
    }
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(gl.DrawFrame(CLEAR, [this](qv_graph_dx8::QvgDeviceD3D8& device) { return numbers.Render(&device); },
                                 out));
        return out;
    }
};

// The pixels of two frames that differ by more than `tolerance` in a
// channel, the first few of them reported.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance, const char* what) {
    EXPECT_EQ(a.size(), b.size());
    int differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)) > tolerance) {
                if (differing++ < 5)
                    ADD_FAILURE() << what << ": pixel " << i % WIDTH << "," << i / WIDTH << ": " << std::hex
                                  << (a[i] & 0xffffff) << " against " << (b[i] & 0xffffff);
                break;
            }
    return differing;
}

int Lit(const std::vector<uint32_t>& frame) {
    int lit = 0;
    for (uint32_t pixel : frame) lit += (pixel & 0xffffffu) != (CLEAR & 0xffffffu);
    return lit;
}

// The atlas cell of a character in "number.csv" (left, top).
bool Cell(const std::string& character, int* left, int* top) {
    qv_base::QvCsv table;
    if (!table.Load(QV_DATA_DIR "/local/cn/number.csv")) return false;
    for (int32_t line = 1; line < table.GetLineCount(); ++line)
        if (character == table.GetCellByName(line, "character"))
            return table.GetInt(line, table.FindColumn("left"), left) && table.GetInt(line, table.FindColumn("top"), top);
    return false;
}

TEST_F(FloatNumberLlvmpipe, AFrameOfNumbersMatchesTheAtlasTinted) {
    qv_base::QvmImage atlas;
    ASSERT_TRUE(atlas.LoadFromFile(QV_DATA_DIR "/local/cn/texture/float_number.tga"));
    ASSERT_EQ(atlas.width, 256);
    // "8" at x 24: its one glyph is centred half a glyph left of the anchor,
    // so its quad spans x 0..24.
    Add("8", 24.0f, 0xFFFF2020);
    // "-5" at x -12: two glyphs centred at -36 and -12, spanning x -48..0.
    Add("-5", -12.0f, 0xFF20FF20);
    const std::vector<uint32_t> frame = Frame();

    struct SPlaced {
        std::string character;
        int x0;   // left screen column of the glyph
        uint32_t colour;
    };
    const SPlaced placed[] = {{"8", WIDTH / 2, 0xFFFF2020}, {"-", 0, 0xFF20FF20}, {"5", 24, 0xFF20FF20}};
    std::vector<uint32_t> expect(size_t(WIDTH) * HEIGHT, CLEAR);
    for (const SPlaced& p : placed) {
        int left = 0, top = 0;
        ASSERT_TRUE(Cell(p.character, &left, &top)) << p.character;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 24; ++x) {
                // Pixel centres sit on texel corners (the device keeps the
                // Direct3D convention), so linear filtering averages the four
                // texels around the corner.
                float texel[4] = {0, 0, 0, 0};   // B, G, R, A
                for (int dy = -1; dy <= 0; ++dy)
                    for (int dx = -1; dx <= 0; ++dx) {
                        const int tx = left + x + dx, ty = top + y + dy;
                        if (tx < 0 || ty < 0 || tx > 255 || ty > 255) continue;   // transparent there
                        const uint8_t* t = atlas.data + (size_t(ty) * 256 + size_t(tx)) * 4;   // top row first
                        for (int k = 0; k < 4; ++k) texel[k] += float(t[k]) / 4.0f;
                    }
                const float a = texel[3] / 255.0f;
                auto channel = [&](int shift, float value) {
                    const float tinted = value * float((p.colour >> shift) & 0xff) / 255.0f;
                    const float under = float((CLEAR >> shift) & 0xff);
                    return uint32_t(std::lround(tinted * a + under * (1.0f - a))) << shift;
                };
                const uint32_t px = 0xff000000u | channel(16, texel[2]) | channel(8, texel[1]) | channel(0, texel[0]);
                expect[size_t(HEIGHT / 2 - 16 + y) * WIDTH + size_t(p.x0 + x)] = px;
            }
    }
    const int differing = Differing(frame, expect, 3, "frame against the expected picture");
    EXPECT_EQ(differing, 0);
    if (differing != 0 && std::getenv("QV_DUMP_FRAME") != nullptr)
        for (int y = 0; y < HEIGHT; ++y) {
            std::string row;
            for (int x = 0; x < WIDTH; ++x) {
                const uint32_t f = frame[size_t(y) * WIDTH + size_t(x)] & 0xffffff, e = expect[size_t(y) * WIDTH + size_t(x)] & 0xffffff;
                row += f == (CLEAR & 0xffffff) ? (e == (CLEAR & 0xffffff) ? '.' : 'e') : (e == (CLEAR & 0xffffff) ? 'f' : '#');
            }
            std::printf("%s\n", row.c_str());
        }
}

// The glyph quads are cut to the part of their cells that can show ink.
// Seen in perspective, turned and enlarged as popping numbers are, the frame
// is that of the whole cells: the same table read again from its text, with
// no texels to cut by, draws it.
TEST_F(FloatNumberLlvmpipe, GlyphsCutToTheirInkLightTheWholeCellsPixels) {
    numbers.SetPageEnabled(false);   // glyph by glyph, from the atlas
    LookInPerspective({40, -150, 60}, {0, 0, 10});
    AddRowOfFive({"-1234567890", "+56", "-7", "8", "-42"}, true);
    (void)numbers.Tick(300);   // pops part grown back, all still opaque
    const std::vector<uint32_t> cut = Frame();
    const std::vector<SNumberVertex> cutVertices = Vertices();

    std::ifstream file(QV_DATA_DIR "/local/cn/number.csv", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(numbers.LoadCharacterText(table.data(), table.size()));
    const std::vector<uint32_t> whole = Frame();
    const std::vector<SNumberVertex> wholeVertices = Vertices();

    // Each glyph quad is spanned by its first three corners.
    auto area = [](const std::vector<SNumberVertex>& v) {
        double sum = 0;
        for (size_t i = 0; i + 2 < v.size(); i += 6) {
            const double ax = v[i + 1].x - v[i].x, ay = v[i + 1].y - v[i].y, az = v[i + 1].z - v[i].z;
            const double bx = v[i + 2].x - v[i + 1].x, by = v[i + 2].y - v[i + 1].y, bz = v[i + 2].z - v[i + 1].z;
            sum += std::sqrt((ay * bz - az * by) * (ay * bz - az * by) + (az * bx - ax * bz) * (az * bx - ax * bz) +
                             (ax * by - ay * bx) * (ax * by - ay * bx));
        }
        return sum;
    };
    EXPECT_LT(area(cutVertices), area(wholeVertices) * 0.9) << "the quads are cut";
    EXPECT_EQ(Differing(cut, whole, 1, "cut against whole cells"), 0);
    EXPECT_GT(Lit(whole), 200) << "the numbers are in sight";
}

// The numbers draw without the device's mip filter: their textures have one
// level, so the frame (glyphs magnified by pops and minified far away) is
// the one the same quads give with the device's trilinear default, and the
// device keeps its filter.
TEST_F(FloatNumberLlvmpipe, WithoutTheMipFilterTheFrameIsTheTrilinearOne) {
    numbers.SetPageEnabled(false);
    LookInPerspective({40, -150, 60}, {0, 0, 10});
    const struct {
        const char* text;
        float width;
        bool pop;
    } cases[] = {{"-1234", 2, false}, {"8", 40, true}, {"+56", 12, false}, {"-90", 4, true}};   // "8" magnified
    for (int i = 0; i < 4; ++i) {
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = cases[i].text;
        n.afPos[0] = float(i * 30 - 45);
        n.fGlyphWidth = cases[i].width, n.fGlyphHeight = cases[i].width * 4 / 3;
        n.bPop = cases[i].pop;
        n.nMovement = 3;
        n.dwColor = i % 2 ? 0xFFFF2020 : 0xFF20FFFF;
        numbers.AddNumber(n);
    }
    (void)numbers.Tick(100);
    const std::vector<uint32_t> frame = Frame();
    const std::vector<SNumberVertex> quads = Vertices();
    ASSERT_EQ(quads.size(), 6u * 12u);
    std::vector<uint32_t> trilinear;
    ASSERT_TRUE(gl.DrawFrame(CLEAR, [&](qv_graph_dx8::QvgDeviceD3D8& device) {
        EXPECT_EQ(device.m_iMipFilter, qv_graph::QVGTEXF_LINEAR);
        return DrawQuads(device, quads, numbers.GetTexture());   // the atlas
    }, trilinear));
    EXPECT_EQ(Differing(frame, trilinear, 0, "without a mip filter against trilinear"), 0);
    EXPECT_GT(Lit(frame), 200) << "the numbers are in sight";
    EXPECT_EQ(gl.Device().m_iMipFilter, qv_graph::QVGTEXF_LINEAR) << "the device keeps its filter";
}

// A number in the last 1/255 s of its life has alpha 0 and sends no quads.
// That leaves the frame as drawing them would: over a frame of numbers (pops
// among them, from the page and from the atlas), the same quads again with
// alpha 0 change no pixel, since the blend is src * a + dst * (1 - a).
TEST_F(FloatNumberLlvmpipe, QuadsOfAlphaZeroLeaveTheFrameAsItIs) {
    LookInPerspective({40, -150, 60}, {0, 0, 10});
    AddRowOfFive({"-1234", "+56", "-7", "8", "-42"}, false);
    (void)numbers.Tick(1200);   // half faded, the pops grown back part of the way
    for (const bool page : {true, false}) {
        SCOPED_TRACE(page ? "from the page" : "from the atlas");
        numbers.SetPageEnabled(page);
        const std::vector<uint32_t> frame = Frame();
        ASSERT_EQ(numbers.DrewFromPage(), page);
        std::vector<SNumberVertex> faded = Vertices();
        ASSERT_FALSE(faded.empty());
        for (SNumberVertex& v : faded) v.color &= 0x00FFFFFFu;
        const int32_t texture = page ? numbers.GetPage().GetTexture() : numbers.GetTexture();
        std::vector<uint32_t> again;
        ASSERT_TRUE(gl.DrawFrame(CLEAR, [&](qv_graph_dx8::QvgDeviceD3D8& device) {
            return numbers.Render(&device) && DrawQuads(device, faded, texture);
        }, again));
        EXPECT_EQ(Differing(frame, again, 0, "with the quads of alpha 0 against without"), 0);
        EXPECT_GT(Lit(frame), 200) << "the numbers are in sight";
    }
}

}  // namespace

namespace {

// Numbers drawn from the page (a quad a strip, or glyph by glyph from its
// copy of the atlas for a number longer than a strip) light the pixels that
// glyph quads from the atlas light, at every stage of their movements: big
// pops, seen far and turned, fading, a blank place for a character the table
// does not list.
TEST_F(FloatNumberLlvmpipe, ThePageLightsThePixelsOfGlyphQuadsFromTheAtlas) {
    ASSERT_NE(numbers.GetPage().GetTexture(), 0) << "the shipped atlas makes a page";
    LookInPerspective({40, -150, 60}, {0, 0, 10});
    struct Case {
        const char* text;
        int32_t movement;
        bool pop;
        float life;
        float width;
    };
    const Case cases[] = {
        {"-1234", 1, false, 2.0f, 6},  {"+56", 2, false, 1.5f, 12},        {"-789", 5, false, 2.0f, 6},
        {"8", 1, true, 2.0f, 6},       {"-42", 5, true, 1.8f, 6},          {"1Z2", 3, false, 2.0f, 12},
        {"90", 4, false, 1.2f, 12},    {"-123456789", 1, false, 2.0f, 6},
    };
    int i = 0;
    for (const Case& c : cases) {
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = c.text;
        n.nMovement = c.movement;
        n.bPop = c.pop;
        n.fLife = c.life;
        n.fSpeed = 6;   // they stay in sight
        n.afPos[0] = float(i % 4 * 30 - 45);
        n.afPos[2] = float(i / 4 * 25);
        n.fGlyphWidth = c.width, n.fGlyphHeight = c.width * 4 / 3;
        n.dwColor = i % 2 ? 0xFFFF2020 : 0xFF20FFFF;
        numbers.AddNumber(n);
        ++i;
    }
    ASSERT_EQ(numbers.GetNodeCount(), 8);
    for (const uint32_t ms : {50u, 400u, 600u, 300u}) {
        SCOPED_TRACE(testing::Message() << "after " << ms << " ms more");
        (void)numbers.Tick(ms);
        numbers.SetPageEnabled(true);
        const std::vector<uint32_t> page = Frame();
        EXPECT_TRUE(numbers.DrewFromPage());
        const int32_t pageVertices = numbers.GetVertexCount();
        numbers.SetPageEnabled(false);
        const std::vector<uint32_t> atlas = Frame();
        EXPECT_FALSE(numbers.DrewFromPage());
        EXPECT_LT(pageVertices, numbers.GetVertexCount()) << "strips are one quad a number";
        EXPECT_EQ(Differing(page, atlas, 1, "page against atlas"), 0);
        EXPECT_GT(Lit(atlas), 50) << "the numbers are in sight";
    }
}

// A number whose strip holds runs cut to different rows (its sign and its
// digits) is drawn as one quad over them all while the blank pixels that
// adds are few, and as its runs when it is large on the screen: near the
// eye, or popping up and shrinking back over its life. Either way it lights
// exactly the pixels of its glyph quads from the atlas.
TEST_F(FloatNumberLlvmpipe, AStripIsOneQuadWhileSmallAndItsRunsWhenLarge) {
    LookInPerspective({0, -60, 0}, {0, 0, 0});   // about 0.7 pixels a unit at the numbers
    struct Case {
        const char* text;
        float width;
        bool pop;
        uint32_t ms;       // of its 2 s life gone when drawn
        size_t vertices;   // 6 a quad
    };
    const Case cases[] = {
        {"-1234", 3, false, 100, 6},    // a texel a tenth of a pixel wide
        {"-1234", 24, false, 100, 12},  // three quarters of a pixel: the sign and the digits
        {"-8", 3, true, 20, 12},        // popped up to nearly seven times
        {"-8", 3, true, 1900, 6},       // back to twice the size
        {"+56", 6, false, 1500, 6},     // fading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.width << " wide" << (c.pop ? ", popping" : "") << " after "
                                        << c.ms << " ms");
        (void)numbers.Tick(10000);   // the last case's number leaves
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = c.text;
        n.bPop = c.pop;
        n.nMovement = 1;
        n.fSpeed = 2;
        n.afPos[2] = c.pop ? -10.0f : 0.0f;   // a pop starts 10 higher
        n.fGlyphWidth = c.width, n.fGlyphHeight = c.width * 4 / 3;
        n.dwColor = 0xFFFF2020;
        numbers.AddNumber(n);
        ASSERT_EQ(numbers.GetNodeCount(), 1);
        (void)numbers.Tick(c.ms);
        numbers.SetPageEnabled(true);
        const std::vector<uint32_t> page = Frame();
        EXPECT_TRUE(numbers.DrewFromPage());
        EXPECT_EQ(size_t(numbers.GetVertexCount()), c.vertices);
        numbers.SetPageEnabled(false);
        const std::vector<uint32_t> atlas = Frame();
        EXPECT_EQ(Differing(page, atlas, 0, "page against atlas"), 0);
        EXPECT_GT(Lit(atlas), 10) << "the number is in sight";
    }
}

// The ring's slots own a strip each: a number's strip shows its glyph cells
// side by side and blank after them, moves with it when numbers leave, is
// the oldest one's when the 129th comes, and is written again when the table
// changes. A table that places a glyph past the atlas sends the frame back
// to the atlas.
TEST_F(FloatNumberLlvmpipe, StripsFollowTheRingAndTheTable) {
    const CFloatNumberPage& page = numbers.GetPage();
    ASSERT_NE(page.GetTexture(), 0);
    ASSERT_GE(page.GetStripCapacity(), 6);
    ASSERT_EQ(page.GetCellWidth(), 24);
    ASSERT_EQ(page.GetCellHeight(), 32);
    qv_base::QvmImage atlas;
    ASSERT_TRUE(atlas.LoadFromFile(QV_DATA_DIR "/local/cn/texture/float_number.tga"));
    // The strip holds each character's cell in its place (as in `table`,
    // "number.csv" unless given) and blank texels after the text.
    auto showsText = [&](const SFloatNumber& node, const std::string& text) -> testing::AssertionResult {
        for (int32_t j = 0; j < page.GetStripCapacity(); ++j) {
            int left = -1, top = -1;
            const bool listed = j < int32_t(text.size()) && Cell(text.substr(size_t(j), 1), &left, &top);
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 24; ++x) {
                    uint32_t expect = 0;
                    if (listed) std::memcpy(&expect, atlas.data + (size_t(top + y) * 256 + size_t(left + x)) * 4, 4);
                    const uint32_t texel = page.GetTexel(page.StripX(node.nStrip, j * 24 + x), page.StripY(node.nStrip, y));
                    if (texel != expect)
                        return testing::AssertionFailure() << "\"" << node.strText << "\" as \"" << text << "\", place "
                                                           << j << " texel " << x << "," << y << ": " << std::hex << texel
                                                           << " not " << expect;
                }
        }
        return testing::AssertionSuccess();
    };
    auto everyStripShowsItsNumber = [&](const char* from, const char* to) {
        std::set<int32_t> strips;
        for (int32_t i = 0; i < numbers.GetNodeCount(); ++i) {
            const SFloatNumber& node = numbers.GetNode(i);
            std::string text = node.strText;
            std::replace(text.begin(), text.end(), *from, *to);
            EXPECT_TRUE(showsText(node, text)) << "number " << i;
            strips.insert(node.nStrip);
        }
        EXPECT_EQ(int32_t(strips.size()), numbers.GetNodeCount()) << "a strip each";
    };
    auto add = [&](const std::string& text, float life) {
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = text;
        n.fLife = life;
        n.nMovement = 3;
        numbers.AddNumber(n);
    };

    // One number: the quads of its sign and of its digits, or at a glyph
    // width of 6 pixels the one quad over both, span its glyph quads.
    auto span = [](const std::vector<SNumberVertex>& v) {
        std::array<float, 4> box = {v[0].x, v[0].z, v[0].x, v[0].z};
        for (const SNumberVertex& corner : v)
            box = {std::min(box[0], corner.x), std::min(box[1], corner.z), std::max(box[2], corner.x), std::max(box[3], corner.z)};
        return box;
    };
    for (const float width : {24.0f, 6.0f}) {
        SCOPED_TRACE(testing::Message() << "glyphs " << width << " wide");
        (void)numbers.Tick(20000);
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = "-1234";
        n.fLife = 10;
        n.nMovement = 3;
        n.fGlyphWidth = width, n.fGlyphHeight = width * 4 / 3;
        numbers.AddNumber(n);
        (void)Frame();
        const std::vector<SNumberVertex> strip = Vertices();
        numbers.SetPageEnabled(false);
        (void)Frame();
        const std::vector<SNumberVertex> glyphs = Vertices();
        numbers.SetPageEnabled(true);
        ASSERT_EQ(strip.size(), width > 6.0f ? 12u : 6u);
        ASSERT_EQ(glyphs.size(), 30u);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(span(strip)[size_t(k)], span(glyphs)[size_t(k)], 1e-4f) << k;
        EXPECT_EQ(strip[0].color, glyphs[0].color);
    }

    // A full ring, every other number short-lived.
    for (int i = 1; i < CDynamicNumber::MAX_NODE; ++i) add("-" + std::to_string(i * 37 % 1000), i % 2 ? 0.5f : 10.0f);
    ASSERT_EQ(numbers.GetNodeCount(), 128);
    everyStripShowsItsNumber("", "");
    const int32_t oldest = numbers.GetNode(0).nStrip;
    add("+9", 10);
    ASSERT_EQ(numbers.GetNode(127).strText, "+9");
    EXPECT_EQ(numbers.GetNode(127).nStrip, oldest) << "the 129th takes the oldest one's strip";
    EXPECT_TRUE(showsText(numbers.GetNode(127), "+9")) << "and none of its old glyphs stays";
    (void)numbers.Tick(600);
    ASSERT_EQ(numbers.GetNodeCount(), 64);
    everyStripShowsItsNumber("", "");
    for (int i = 0; i < 20; ++i) add("+" + std::to_string(i * 53), 10);
    everyStripShowsItsNumber("", "");
    (void)Frame();
    EXPECT_TRUE(numbers.DrewFromPage());

    // "1" takes the cell of "7": the strips are written again.
    std::ifstream file(QV_DATA_DIR "/local/cn/number.csv", std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t one = table.find("\n1,72,0,96,32\n");
    ASSERT_NE(one, std::string::npos);
    std::string moved = table;
    moved.replace(one, 14, "\n1,216,0,240,32\n");
    ASSERT_TRUE(numbers.LoadCharacterText(moved.data(), moved.size()));
    everyStripShowsItsNumber("1", "7");
    (void)Frame();
    EXPECT_TRUE(numbers.DrewFromPage());

    // Past the atlas's edge only the atlas (repeating) can draw "1".
    std::string past = table;
    past.replace(one, 14, "\n1,250,0,274,32\n");
    ASSERT_TRUE(numbers.LoadCharacterText(past.data(), past.size()));
    const std::vector<uint32_t> fromAtlas = Frame();
    EXPECT_FALSE(numbers.DrewFromPage());
    numbers.SetPageEnabled(false);
    EXPECT_EQ(Differing(fromAtlas, Frame(), 0, "a glyph past the atlas"), 0);
}

}  // namespace
