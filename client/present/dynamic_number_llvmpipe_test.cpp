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

#include <cmath>
#include <cstdio>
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
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_TRUE(gl.DrawFrame(CLEAR, [this](qv_graph_dx8::QvgDeviceD3D8& device) { return numbers.Render(&device); },
                                 out));
        return out;
    }
};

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
    int differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((frame[i] >> shift) & 0xff) - int((expect[i] >> shift) & 0xff)) > 3) close = false;
        if (!close && differing++ < 5)
            ADD_FAILURE() << "pixel " << i % WIDTH << "," << i / WIDTH << ": " << std::hex << (frame[i] & 0xffffff)
                          << " expected " << (expect[i] & 0xffffff);
    }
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
    qv_base::QvCamera eye;
    eye.SetProjection(1.0f, float(WIDTH) / float(HEIGHT), 1.0f, 1000.0f);
    eye.LookAt({40, -150, 60}, {0, 0, 10}, {0, 0, 1});
    gl.Device().SetCamera(&eye);
    numbers.SetCamera(&eye);
    const char* texts[] = {"-1234567890", "+56", "-7", "8", "-42"};
    for (int i = 0; i < 5; ++i) {
        SFloatNumber n;
        n.dwKind = 0x400;
        n.strText = texts[i];
        n.afPos[0] = float(i * 30 - 60);
        n.afPos[2] = float(i * 7);
        n.dwColor = i % 2 ? 0xFFFF2020 : 0xFFFFFFFF;
        n.bPop = i >= 2;   // enlarged up to 7 times
        n.nMovement = 3;
        if (i == 1) n.fGlyphWidth = 12, n.fGlyphHeight = 16;
        numbers.AddNumber(n);
    }
    (void)numbers.Tick(300);   // pops part grown back, all still opaque
    auto vertices = [&] {
        return std::vector<SNumberVertex>(numbers.GetVertices(), numbers.GetVertices() + numbers.GetVertexCount());
    };
    const std::vector<uint32_t> cut = Frame();
    const std::vector<SNumberVertex> cutVertices = vertices();

    std::ifstream file(QV_DATA_DIR "/local/cn/number.csv", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(numbers.LoadCharacterText(table.data(), table.size()));
    const std::vector<uint32_t> whole = Frame();
    const std::vector<SNumberVertex> wholeVertices = vertices();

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
    ASSERT_EQ(cut.size(), whole.size());
    int lit = 0, differing = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
        lit += (whole[i] & 0xffffffu) != (CLEAR & 0xffffffu);
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((cut[i] >> shift) & 0xff) - int((whole[i] >> shift) & 0xff)) > 1) {
                if (differing++ < 5)
                    ADD_FAILURE() << "pixel " << i % WIDTH << "," << i / WIDTH << ": " << std::hex
                                  << (cut[i] & 0xffffff) << " cut, " << (whole[i] & 0xffffff) << " whole";
                break;
            }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 200) << "the numbers are in sight";
}

}  // namespace
