// The key-setting window drawn by the real UI render device on the graphics
// device (llvmpipe) with a table of three rows (a title and two commands),
// read back and compared with the reviewed reference
// testdata/key_setting_window.ppm: the window's top part, every fourth pixel
// each way. Every channel may differ by 3. The reference holds what the
// layout gives (the window's opaque colour, its title bar, the key buttons
// of the two command rows, none on the title row, the scroll bar's top
// button); the test checks those rules at points too, and never writes it.
// After a reviewed change of the layout it is made again with
//   QV_KEY_WINDOW_REFERENCE=$PWD/client/ui/testdata/key_setting_window.ppm
//   qv_client_ui_tests --gtest_filter='UiKeySettingLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
#include "llvmpipe_device.h"
#include "ui_key_setting.h"
#include "ui_test_util.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The part of the screen compared: the window's top with its three rows.
constexpr int LEFT = 180, TOP = 92, RIGHT = 620, BOTTOM = 222, STEP = 4;
constexpr int COLS = (RIGHT - LEFT) / STEP, ROWS = (BOTTOM - TOP) / STEP;
// The layout's colours: the window template (opaque) and the button template.
constexpr uint32_t WINDOW_GROUND = 0x202838;
constexpr uint32_t BUTTON = 0x405070;

class UiKeySettingLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
    }
};

TEST_F(UiKeySettingLlvmpipe, TheWindowWithThreeRowsLooksAsItsReference) {
    CUiKeySetting& keys = GetUiKeySetting();
    keys._ClearKeySettingLines();
    keys.ParseKeySettingText("#T\nBag I ToggleItem()\nOne 1 MainShortcut(0)\n", key_setting_config_default);
    keys.Show();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawFrame(pixels));
    const auto at = [&](int x, int y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };
    std::vector<uint32_t> sampled;
    for (int y = TOP; y < TOP + ROWS * STEP; y += STEP)
        for (int x = LEFT; x < LEFT + COLS * STEP; x += STEP) sampled.push_back(at(x, y));

    if (const char* out = std::getenv("QV_KEY_WINDOW_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << COLS << " " << ROWS << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }

    // The rules at points: the title row has no buttons, the command rows two.
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {LEFT + 200, TOP + 46, WINDOW_GROUND, "the title row, where its buttons would be"},
        {LEFT + 200, TOP + 68, BUTTON, "row 1, first key"},
        {LEFT + 390, TOP + 68, BUTTON, "row 1, second key"},
        {LEFT + 200, TOP + 90, BUTTON, "row 2, first key"},
        {LEFT + 200, TOP + 112, WINDOW_GROUND, "row 3 is empty"},
        {LEFT + 20, TOP + 68, WINDOW_GROUND, "the labels' place (the test fonts draw no glyphs)"},
    };
    for (const auto& p : points)
        EXPECT_TRUE(present_harness::PixelsClose(at(p.x, p.y), p.rgb, 3))
            << p.what << ": " << std::hex << at(p.x, p.y) << ", expected " << p.rgb;

    std::ifstream in(QV_TESTDATA_DIR "/key_setting_window.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int cols = 0, rows = 0, depth = 0;
    in >> magic >> cols >> rows >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(cols, COLS);
    ASSERT_EQ(rows, ROWS);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t(COLS) * ROWS * 3);
    int differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
            ADD_FAILURE() << "at " << LEFT + int(i % COLS) * STEP << "," << TOP + int(i / COLS) * STEP << ": " << std::hex
                          << sampled[i] << ", reference " << expected;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
