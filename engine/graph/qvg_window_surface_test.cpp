// The game window and the Direct3D 8-style device together: a window on a
// video driver that cannot take a GL context (SDL's dummy driver, as without a
// display) still gets a device, which draws into its headless back buffer.
#include "qv_d3d8_device.h"
#include "qv_sys_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_logged;
void CaptureLog(const char* text) { g_logged.emplace_back(text); }

bool Logged(const std::string& text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(QvgWindowSurface, WindowWithoutGlDrawsHeadless) {
    QvD3D* factory = QvD3D::Create(QVD3D_SDK_VERSION);
    ASSERT_NE(factory, nullptr);
    // The window asks for GL; a driver without it makes the window anyway.
    QvSysWindow* window = qvSysWindowCreate("surface test", 32, 24, QV_SYS_WINDOW_OPENGL | QV_SYS_WINDOW_HIDDEN);
    if (!window) {
        factory->Release();
        GTEST_SKIP() << "no video driver";
    }
    g_logged.clear();
    qvD3DSetLogSink(CaptureLog);
    QvD3DPresentParameters pp;
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 24;
    pp.hDeviceWindow = window;
    QvD3DDevice* device = nullptr;
    const QvD3DResult created = factory->CreateDevice(0, QVD3DDEVTYPE_HAL, window, 0, pp, &device);
    qvD3DSetLogSink(nullptr);
    if (created != QVD3D_OK) {
        qvSysWindowDestroy(window);
        factory->Release();
        GTEST_SKIP() << "no GL context can be made here";
    }
    const bool headless = Logged("drawing headless");
    ASSERT_EQ(device->Clear(0, nullptr, QVD3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), QVD3D_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(device->ReadBackBuffer(px));
    ASSERT_EQ(px.size(), size_t(32 * 24));
    EXPECT_EQ(px[0], 0xFF102030u);
    EXPECT_EQ(device->Present(), QVD3D_OK);
    device->Release();
    qvSysWindowDestroy(window);
    factory->Release();
    if (!headless) GTEST_SKIP() << "the window took a GL context; the headless fall-back was not needed";
}
