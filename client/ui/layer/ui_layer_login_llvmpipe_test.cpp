// The login screen drawn by the real UI render device on the graphics device
// (llvmpipe), read back and checked at points whose colour follows from the
// sample layout: the screen's ground, the login form blended over it, the OK
// and quit buttons and the bottom bar. Every channel may differ by 3.
#include "llvmpipe_device.h"
#include "ui_picture_gen.h"
#include "ui_test_util.h"

#include <vector>

namespace {

// The layout's colours (data/ui/layout/login.xml and the theme's templates).
constexpr uint32_t GROUND = 0x142030;
constexpr uint32_t WINDOW = 0x202838;   // the window template, alpha 0xe0
constexpr uint32_t WINDOW_ALPHA = 0xe0;
constexpr uint32_t OK_BUTTON = 0x30a050;
constexpr uint32_t QUIT_BUTTON = 0xa03030;
constexpr uint32_t BOTTOM_BAR = 0x0c141c;
constexpr uint32_t SYSTEM_BUTTON = 0x405070;   // the button template
// The two boards' pictures (vireo_uigen): the emblem's sun, the seal's red.
constexpr uint32_t LOGO_SUN = 0xf0b840;
constexpr uint32_t LOGO_SEAL = 0xb02020;

uint32_t Blend(uint32_t src, uint32_t alpha, uint32_t dst) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

bool Near(uint32_t a, uint32_t b) { return present_harness::PixelsClose(a, b, 3); }

class UiLoginLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(StartRoot());
        m_root->ShowLayer(UiMain::LAYER_LOGIN);
    }
    void Frame() { ASSERT_TRUE(DrawFrame(m_pixels)); }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }

    std::vector<uint32_t> m_pixels;
};

TEST_F(UiLoginLlvmpipe, TheLoginScreenShowsItsLayout) {
    Frame();
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } points[] = {
        {5, 5, GROUND, "the ground, top left"},
        {400, 100, GROUND, "the ground between the logos"},
        {262, 340, Blend(WINDOW, WINDOW_ALPHA, GROUND), "the login form over the ground"},
        {300, 365, OK_BUTTON, "the OK button"},
        {740, 530, QUIT_BUTTON, "the quit button"},
        {60, 530, SYSTEM_BUTTON, "the system button"},
        {40 + LOGO_SUN_X, 40 + LOGO_SUN_Y - LOGO_SUN_RADIUS / 2, LOGO_SUN, "the left board's sun"},
        {540 + LOGO_SEAL_LEFT + 9, 40 + LOGO_SEAL_TOP + 40, LOGO_SEAL, "the right board's seal"},
        {10, 590, BOTTOM_BAR, "the bottom bar"},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(Near(At(p.x, p.y), p.rgb)) << std::hex << At(p.x, p.y) << " at " << std::dec << p.x << ","
                                                << p.y << ", expected " << std::hex << p.rgb;
    }
    // Hidden, the layer leaves the cleared black.
    m_root->HideLayer(UiMain::LAYER_LOGIN);
    Frame();
    EXPECT_TRUE(Near(At(5, 5), 0x000000));
    EXPECT_TRUE(Near(At(300, 365), 0x000000));
}

}  // namespace
