// The casting bar on llvmpipe: the world layout's "layWorld.labProgress" in
// mode 2 (the loading bar) at progress 0.5, drawn by the interface's render
// device on the graphics device, matches its reviewed reference
// (testdata/cast_bar_loading_half.ppm, the frame's 240 x 22 pixels, every
// channel within 6). The reference is written only by the disabled case
// below, run on purpose after the bar's look was reviewed, with the
// environment variable QV_CAST_BAR_REFERENCE naming the file to write
// (client/entry/testdata/cast_bar_loading_half.ppm) and the switches
// --gtest_also_run_disabled_tests
// --gtest_filter=ClientCastBarLlvmpipe.DISABLED_WriteReference
#include "ui_progress.h"

#include "qvui_progress_bar.h"
#include "qvui_widget.h"
#include "ui_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int TOLERANCE = 6;
const char* const REFERENCE = QV_TESTDATA_DIR "/cast_bar_loading_half.ppm";

struct SRgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;   // 0xRRGGBB, row 0 at the top
};

// A binary PPM ("P6", 8 bits a channel, no comments); false for anything else.
bool ReadPpm(const std::string& path, SRgbImage& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        image.width <= 0 || image.height <= 0 || image.width > 1024 || image.height > 1024)
        return false;
    in.get();   // the one white space before the pixels
    std::vector<char> bytes(size_t(image.width) * size_t(image.height) * 3);
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return false;
    image.rgb.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < image.rgb.size(); ++i)
        image.rgb[i] = uint32_t(uint8_t(bytes[3 * i])) << 16 | uint32_t(uint8_t(bytes[3 * i + 1])) << 8 |
                       uint32_t(uint8_t(bytes[3 * i + 2]));
    return true;
}

bool WritePpm(const std::string& path, const SRgbImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t c : image.rgb) {
        const char px[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(px, 3);
    }
    return bool(out);
}

int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

class ClientCastBarLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_bar = std::make_unique<CUiProgress>();
        ASSERT_TRUE(m_bar->Init());
        ASSERT_NE(m_bar->GetFrame(), nullptr);
    }
    void TearDown() override {
        m_bar.reset();   // its widgets go while the desktop runs
        ClientUiLlvmpipeTest::TearDown();
    }
    // The frame's pixels in mode 2 at progress 0.5.
    SRgbImage Bar() {
        m_bar->SetMode(CUiProgress::MODE_LOADING);
        m_bar->SetProgress(0.5f);
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(DrawFrame(pixels));
        SRgbImage image;
        const ui::SUiRect r = m_bar->GetFrame()->GetRect();
        image.width = r.right - r.left + 1;
        image.height = r.bottom - r.top + 1;
        if (pixels.size() != size_t(WIDTH) * HEIGHT || r.left < 0 || r.top < 0 || r.right >= WIDTH || r.bottom >= HEIGHT)
            return {};
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) image.rgb.push_back(pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF);
        return image;
    }

    std::unique_ptr<CUiProgress> m_bar;
};

TEST_F(ClientCastBarLlvmpipe, LoadingBarAtHalfMatchesItsReference) {
    SRgbImage expected;
    ASSERT_TRUE(ReadPpm(REFERENCE, expected)) << REFERENCE;
    const SRgbImage drawn = Bar();
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    int off = 0;
    for (size_t i = 0; i < drawn.rgb.size(); ++i) {
        if (ChannelDifference(drawn.rgb[i], expected.rgb[i]) > TOLERANCE && off++ < 5)
            ADD_FAILURE() << "pixel " << i % size_t(drawn.width) << "," << i / size_t(drawn.width) << ": " << std::hex
                          << drawn.rgb[i] << " for " << expected.rgb[i];
    }
    EXPECT_EQ(off, 0);
    // The bar fills the left half only: its green at a quarter, none at three quarters.
    const int row = drawn.height / 2;
    const uint32_t left = drawn.rgb[size_t(row * drawn.width + drawn.width / 4)];
    const uint32_t right = drawn.rgb[size_t(row * drawn.width + drawn.width * 3 / 4)];
    EXPECT_GT(int((left >> 8) & 0xFF), int((right >> 8) & 0xFF) + 80) << std::hex << left << " " << right;
}

TEST_F(ClientCastBarLlvmpipe, DISABLED_WriteReference) {
    const char* path = std::getenv("QV_CAST_BAR_REFERENCE");
    ASSERT_NE(path, nullptr) << "QV_CAST_BAR_REFERENCE names the file to write";
    const SRgbImage drawn = Bar();
    ASSERT_GT(drawn.width, 0);
    ASSERT_TRUE(WritePpm(path, drawn));
}

}  // namespace
