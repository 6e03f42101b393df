// The open world map drawn by the real UI render device on the graphics
// device (llvmpipe): the town's sample picture with its region labels, the
// player's mark and its arrow facing east, read back and compared with the
// reviewed reference testdata/world_map_town.ppm (every second pixel of the
// part around the mark; every channel may differ by 3). The test checks the
// rules at points too (the picture's lit area, the arrow's white turned to
// the east over it) and never writes the reference. After a reviewed change
// of the picture or the marks it is made again with
//   QV_WORLD_MAP_REFERENCE=$PWD/client/ui/testdata/world_map_town.ppm
//   qv_client_ui_tests --gtest_filter='UiWorldMapLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
#include "game_stage_game.h"
#include "game_user.h"
#include "llvmpipe_device.h"
#include "qv_decl_client_events.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_world_map.h"
#include "ui_world_map_test_util.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The part compared: around the player's mark at (400, 300).
constexpr int LEFT = 300, TOP = 220, RIGHT = 500, BOTTOM = 380, STEP = 2;
constexpr int COLS = (RIGHT - LEFT) / STEP, ROWS = (BOTTOM - TOP) / STEP;
constexpr int MARK_X = 400, MARK_Y = 300;

class UiWorldMapLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(m_client->CreateStage("gs_game", nullptr));
        m_world = std::make_unique<world_map_test::SAreaWorld>(m_dir.Path() / "areas");
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        qv_base::qvGetEngineBroadcast()->SendEvent(&g_evSetUser, static_cast<void*>(&m_user));
        // The town square (cell -160, -160): the middle of the town's picture.
        m_user.EnterScene(&m_world->gameScene, area_test::Cell(-160), area_test::Cell(-160), 0.0f);
        m_world->Areas().Update(area_test::Cell(-160), area_test::Cell(-160));
    }
    void TearDown() override {
        m_user.LeaveScene();
        SetUiMain(nullptr);
        m_root.reset();
        m_world.reset();
        ClientUiLlvmpipeTest::TearDown();
    }
    std::unique_ptr<world_map_test::SAreaWorld> m_world;
    CGameUser m_user;
};

TEST_F(UiWorldMapLlvmpipe, TheTownWithThePlayersArrowLooksAsItsReference) {
    CUiWorldMap& map = GetWorldLayer()->GetWorldMap();
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evToggleWorldMap, int32_t(1));
    ASSERT_EQ(map.GetCurZoneId(), 1);
    m_user.SetDir({1.0f, 0.0f, 0.0f});   // east
    ASSERT_TRUE(map.Tick(16));
    ASSERT_EQ((std::pair{map.GetSelfX(), map.GetSelfY()}), (std::pair{MARK_X, MARK_Y}));
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawFrame(pixels));
    const auto at = [&](int x, int y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };
    std::vector<uint32_t> sampled;
    for (int y = TOP; y < TOP + ROWS * STEP; y += STEP)
        for (int x = LEFT; x < LEFT + COLS * STEP; x += STEP) sampled.push_back(at(x, y));

    if (const char* out = std::getenv("QV_WORLD_MAP_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << COLS << " " << ROWS << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }

    const auto r = [](uint32_t p) { return int(p >> 16 & 0xff); };
    const auto g = [](uint32_t p) { return int(p >> 8 & 0xff); };
    const auto b = [](uint32_t p) { return int(p & 0xff); };
    // The picture: inside the town's area (cell -100, -100) the ground is lit
    // (red raised by 40 over the green of open ground); outside every area
    // (cell -290, -80) plain ground is green or grey, never lit.
    const uint32_t lit = at(562, 136), plain = at(49, 81);
    EXPECT_TRUE(r(lit) >= 130 && g(lit) >= 140 && b(lit) < r(lit)) << std::hex << lit;
    EXPECT_TRUE(r(plain) < 130 && (g(plain) > r(plain) || std::abs(g(plain) - r(plain)) < 16)) << std::hex << plain;
    // The arrow: white at 196/255 over the picture, its point to the east:
    // wide at its back (west of the mark), a thin line at its point.
    const uint32_t centre = at(MARK_X, MARK_Y), back = at(MARK_X - 5, MARK_Y - 4), point = at(MARK_X + 5, MARK_Y - 4);
    EXPECT_TRUE(r(centre) > 200 && g(centre) > 200 && b(centre) > 190) << std::hex << centre;
    EXPECT_TRUE(r(back) > 200 && g(back) > 200 && b(back) > 190) << std::hex << back;
    EXPECT_TRUE(r(point) < 200 || b(point) < 150) << "no arrow north of its point: " << std::hex << point;

    std::ifstream in(QV_TESTDATA_DIR "/world_map_town.ppm", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n" + std::to_string(COLS) + " " + std::to_string(ROWS) + "\n255\n";
    ASSERT_EQ(data.size(), header.size() + sampled.size() * 3) << "the reference testdata/world_map_town.ppm";
    ASSERT_EQ(data.compare(0, header.size(), header), 0);
    int differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + header.size() + i * 3);
        const uint32_t expected = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (!present_harness::PixelsClose(sampled[i], expected, 3)) {
            if (differing++ < 5)
                ADD_FAILURE() << "at (" << LEFT + int(i % COLS) * STEP << ", " << TOP + int(i / COLS) * STEP << "): "
                              << std::hex << sampled[i] << ", reference " << expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
