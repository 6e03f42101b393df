// The sound page and the video page drawn by the real UI render device on
// the graphics device (llvmpipe), read back and compared with the reviewed
// references testdata/settings_audio.ppm and testdata/settings_video.ppm:
// each page's rectangle, every fourth pixel each way, every channel within
// 3. The test checks the layout's rules at points too (buttons in the button
// colour, the sliders' ground right of a handle at the minimum, the video
// lists' grounds) and never writes a reference. The video page is drawn
// alone (no layer shown); the sound page over the world layer. After a reviewed change of
// the layout they are made again with
//   QV_SETTINGS_REFERENCE_DIR=$PWD/client/ui/testdata
//   qv_client_ui_tests --gtest_filter='UiSettingsLlvmpipe.*'
// on one line (an absolute folder: the test runs in a scratch folder; it
// then writes the pictures and is skipped).
#include "llvmpipe_device.h"
#include "qv_ini.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"
#include "ui_video_setting.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int SETTINGS_STEP = 4;
constexpr uint32_t SETTINGS_BUTTON = 0x405070;
constexpr uint32_t SETTINGS_FIELD = 0x101418;

struct SSettingsArea {
    int left, top, right, bottom;
    int Cols() const { return (right - left) / SETTINGS_STEP; }
    int Rows() const { return (bottom - top) / SETTINGS_STEP; }
};

class UiSettingsLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Stored values that put both volume handles at the left end.
        ASSERT_TRUE(m_client->GetUserConfig().LoadFromString(
            "[User]\nAccount = \"\"\n[Audio]\nSound = 0\nMusic = 0\n3DSound = true\n"
            "[Graph]\nFullScreen = false\nW = 800\nH = 600\nColorBits = 32\nRefresh = 60\n"));
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; }
    // Draws, then compares the area with its reference (or writes it).
    void Compare(const SSettingsArea& area, const char* name) {
        std::vector<uint32_t> sampled;
        for (int y = area.top; y < area.top + area.Rows() * SETTINGS_STEP; y += SETTINGS_STEP)
            for (int x = area.left; x < area.left + area.Cols() * SETTINGS_STEP; x += SETTINGS_STEP)
                sampled.push_back(At(x, y));
        if (const char* dir = std::getenv("QV_SETTINGS_REFERENCE_DIR")) {
            std::ofstream ppm(std::string(dir) + "/" + name, std::ios::binary);
            ppm << "P6\n" << area.Cols() << " " << area.Rows() << "\n255\n";
            for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
            m_bWritten = true;
            return;
        }
        std::ifstream in(std::string(QV_TESTDATA_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << "no reference picture " << name;
        std::string magic;
        int cols = 0, rows = 0, depth = 0;
        in >> magic >> cols >> rows >> depth;
        in.get();
        ASSERT_EQ(magic, "P6");
        ASSERT_EQ(cols, area.Cols());
        ASSERT_EQ(rows, area.Rows());
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), sampled.size() * 3);
        int differing = 0;
        for (size_t i = 0; i < sampled.size(); ++i) {
            const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 |
                                      uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 | uint8_t(bytes[i * 3 + 2]);
            if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
                ADD_FAILURE() << name << " at " << area.left + int(i % size_t(area.Cols())) * SETTINGS_STEP << ","
                              << area.top + int(i / size_t(area.Cols())) * SETTINGS_STEP << ": " << std::hex
                              << sampled[i] << ", reference " << expected;
        }
        EXPECT_EQ(differing, 0) << name;
    }
    struct SPoint {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    void CheckPoints(std::initializer_list<SPoint> points) {
        for (const SPoint& p : points)
            EXPECT_TRUE(present_harness::PixelsClose(At(p.x, p.y), p.rgb, 3))
                << p.what << ": " << std::hex << At(p.x, p.y) << ", expected " << p.rgb;
    }

    std::vector<uint32_t> m_pixels;
    bool m_bWritten = false;
};

TEST_F(UiSettingsLlvmpipe, TheSoundPageLooksAsItsReference) {
    GetWorldLayer()->GetSystemMenu().GetAudioSetting().Show();
    ASSERT_TRUE(DrawFrame(m_pixels));
    // The page "layWorld.frmAudio" at 250,150, 300 x 210.
    CheckPoints({
        {250 + 10 + 45, 150 + 172 + 13, SETTINGS_BUTTON, "the default button"},
        {250 + 200 + 40, 150 + 172 + 13, SETTINGS_BUTTON, "the cancel button"},
        {250 + 10 + 100 + 150, 150 + 30 + 14 + 7, SETTINGS_FIELD, "the sound slider's ground, right of its handle"},
        {250 + 10 + 100 + 150, 150 + 30 + 50 + 7, SETTINGS_FIELD, "the music slider's ground"},
    });
    Compare({250, 150, 550, 360}, "settings_audio.ppm");
    if (m_bWritten) GTEST_SKIP() << "reference written";
}

TEST_F(UiSettingsLlvmpipe, TheVideoPageLooksAsItsReference) {
    CUiVideoSetting* video = FindVideoSetting();
    ASSERT_NE(video, nullptr);
    // The page stands outside the layers: drawn alone, over the cleared black.
    m_root->HideLayer(UiMain::LAYER_WORLD);
    video->Show();
    ASSERT_TRUE(DrawFrame(m_pixels));
    // The page "frmVedio" at 200,92 (below the world's target frame), 400 x
    // 400; its lists at 110,10 within the selection form at 10,30, 34 pixels
    // apart.
    constexpr int TOP = 92;
    CheckPoints({
        {200 + 200 + 45, TOP + 360 + 13, SETTINGS_BUTTON, "the OK button"},
        {200 + 10 + 50, TOP + 360 + 13, SETTINGS_BUTTON, "the default button"},
        {200 + 10 + 110 + 190, TOP + 30 + 10 + 11, SETTINGS_BUTTON, "the size list's drop button"},
        {200 + 10 + 110 + 190, TOP + 30 + 10 + 34 * 3 + 11, SETTINGS_BUTTON, "the texture list's drop button"},
    });
    Compare({200, TOP, 600, TOP + 400}, "settings_video.ppm");
    if (m_bWritten) GTEST_SKIP() << "reference written";
}

}  // namespace
