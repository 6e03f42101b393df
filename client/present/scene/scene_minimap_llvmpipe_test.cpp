// The minimap on llvmpipe: one block of four solid tiles (red south-west, green
// south-east, blue north-west, yellow north-east), a mask opaque on its left
// three quarters and clear on the rest, and one magenta mark. The reference
// image follows from the drawing rules: the whole map fills the frame, each
// quarter shows its tile where the mask is opaque, the clear colour where it
// is not, and the mark covers its 12 x 12 square. Pixels next to an edge
// (filtering), the frame's border included, are not compared; every channel may differ by 2.
#include "scene_minimap.h"

#include "llvmpipe_device.h"
#include "minimap_test_util.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_test_files.h"
#include "qvg_device_d3d8.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int MINIMAP_WIDTH = 64, MINIMAP_HEIGHT = 64;
constexpr uint32_t MINIMAP_CLEAR = 0x203040;
constexpr uint32_t TILE_COLORS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};   // _0 .. _3
constexpr uint32_t MARK = 0xFF00FF;
constexpr int MASK_EDGE = 48;   // pixels left of it are opaque

void SolidBmp(const std::string& path, uint32_t rgb) {
    qv_base::QvmImage image;
    ASSERT_TRUE(image.Create(16, 16, false));
    for (int i = 0; i < 16 * 16; ++i) {
        uint8_t* p = image.GetData() + i * 4;
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
    }
    ASSERT_TRUE(qv_base::qvmSaveBmpFile(path.c_str(), &image));
}

// 32-bit TGA, white, alpha from the rule.
template <class Alpha>
void Tga(const std::string& path, int size, Alpha alpha) {
    std::string bytes(18, '\0');
    bytes[2] = 2, bytes[12] = char(size), bytes[14] = char(size), bytes[16] = 32, bytes[17] = 0x28;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) bytes += {'\xFF', '\xFF', '\xFF', char(alpha(x, y))};
    ASSERT_TRUE(qv_test::WriteFile(path, bytes));
}

bool MinimapClose(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 2); }

struct MinimapLlvmpipe : qv_test::EventSystemTest {
    qv_test::ScratchDir dir{"qv_minimap_gl"};
    present_harness::CLlvmpipeDevice gl;
    minimap_test::CFakeMinimapHost host;
    std::unique_ptr<CSceneMinimap> minimap;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        const std::string root = dir.Path().string() + "/";
        std::filesystem::create_directories(dir.Path() / "minimap" / "t");
        for (int q = 0; q < 4; ++q) SolidBmp(root + "minimap/t/b_" + std::to_string(q) + ".bmp", TILE_COLORS[q]);
        Tga(root + "minimap/minimapmask.tga", 64, [](int x, int) { return x < MASK_EDGE ? 255 : 0; });
        for (const char* icon : {"minimap_arrow.tga", "minimap_point.tga", "minimap_team_dir.tga",
                                 "minimap_arrow_top.tga"})
            Tga(root + "minimap/" + icon, 16, [](int, int) { return 255; });

        std::string error;
        const auto made = gl.Start(broadcast, {MINIMAP_WIDTH, MINIMAP_HEIGHT, {root + "minimap/", root + "minimap/t/"}}, error);
        if (made == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(made, present_harness::CLlvmpipeDevice::EStart::Started) << error;

        minimap = std::make_unique<CSceneMinimap>(host);
        ASSERT_TRUE(minimap->LoadInfoFromText(
            "<m w=\"1\" h=\"1\" centerx=\"0\" centery=\"0\" bltile=\"16\" blwidth=\"20\" cnt=\"1\" set=\"t\">"
            "<block x=\"0\" y=\"0\" file=\"b\"/></m>"));
        minimap->SetMask("minimap/minimapmask.tga", 0.0f, 0.0f, 1.0f, 1.0f);
    }
    void TearDown() override {
        minimap.reset();
        gl.Stop();
        EventSystemTest::TearDown();
    }
};

TEST_F(MinimapLlvmpipe, TilesMaskAndMarkMatchTheReference) {
    // The mark: world (80, 240) of a 320-unit map seen whole is pixel (16, 16).
    SMinimapMark mark;
    mark.Init(80.0f, 240.0f, "mark", 0xFF000000 | MARK, 12.0f);
    minimap->Marks() = {mark};

    std::vector<uint32_t> frame;
    ASSERT_TRUE(gl.DrawFrame(0xFF000000 | MINIMAP_CLEAR, [this](qv_graph_dx8::QvgDeviceD3D8& device) {
        minimap->Draw(&device, 0, 0, MINIMAP_WIDTH, MINIMAP_HEIGHT, 320.0f, 160.0f, 160.0f);
        return true;
    }, frame));

    auto nearEdge = [](int v, int edge) { return std::abs(v - edge) <= 2 || std::abs(v + 1 - edge) <= 2; };
    int compared = 0;
    for (int y = 0; y < MINIMAP_HEIGHT; ++y) {
        for (int x = 0; x < MINIMAP_WIDTH; ++x) {
            // The mask's own border filters against its far side (wrapping addresses).
            if (nearEdge(x, 0) || nearEdge(x, MINIMAP_WIDTH) || nearEdge(y, 0) || nearEdge(y, MINIMAP_HEIGHT)) continue;
            if (nearEdge(x, 32) || nearEdge(y, 32) || nearEdge(x, MASK_EDGE)) continue;
            const bool inMark = x >= 10 && x < 22 && y >= 10 && y < 22;
            if (inMark && (nearEdge(x, 10) || nearEdge(x, 22) || nearEdge(y, 10) || nearEdge(y, 22))) continue;
            // Quarter: bit 0 east, bit 1 north (y runs down the frame).
            const uint32_t tile = TILE_COLORS[(x >= 32 ? 1 : 0) | (y < 32 ? 2 : 0)];
            const uint32_t expected = inMark ? MARK : (x < MASK_EDGE ? tile : MINIMAP_CLEAR);
            const uint32_t got = frame[size_t(y) * MINIMAP_WIDTH + size_t(x)] & 0xFFFFFF;
            ASSERT_TRUE(MinimapClose(got, expected)) << "pixel " << x << "," << y << ": " << std::hex << got << " not "
                                              << expected;
            ++compared;
        }
    }
    EXPECT_GT(compared, MINIMAP_WIDTH * MINIMAP_HEIGHT / 2);
}

}  // namespace
