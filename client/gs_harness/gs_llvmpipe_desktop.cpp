/*
 * Moves a harness test's desktop from its recording device onto an llvmpipe GL device, and takes
 * it down again. The restart brings gl up, shuts the old desktop down, builds a back end on gl's
 * device and hands its three parts to Init. The stop runs the other way, desktop first and gl
 * last.
 */
#include "gs_llvmpipe_desktop.h"

#include "qv_event_broadcast.h"
#include "qvg_device_d3d8.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop_test_util.h"
#include "qvui_engine.h"
#include "qvui_image_qvimpl.h"
#include "qvui_renderdevice_qvimpl.h"

#include <gtest/gtest.h>

#include <memory>

namespace gs_harness {

void RestartDesktopOnLlvmpipe(GsHarnessTest& test, present_harness::CLlvmpipeDevice& gl,
                              const std::vector<std::string>& texturePaths, EDesktopFonts fonts) {
    present_harness::SLlvmpipeOptions options;
    options.nWidth = LLVMPIPE_WIDTH;
    options.nHeight = LLVMPIPE_HEIGHT;
    options.texturePaths = texturePaths;
    std::string error;
    // Started before the old desktop is touched, so a skip or failure here leaves that desktop
    // running. The skip and the ASSERTs return from this function only; the caller carries on.
    const auto started = gl.Start(*qv_base::qvGetEngineBroadcast(), options, error);
    if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
    ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error;
    ASSERT_TRUE(test.desktop->Shutdown());
    test.device = nullptr;   // the recording device went with the desktop
    ui::SUiBackEnd backEnd;
    if (fonts == EDesktopFonts::Game) {
        ASSERT_TRUE(ui::UiMakeBackEndQv(gl.Device(), backEnd));
    } else {
        auto render = std::make_unique<ui::QvUiRenderDeviceImpl_Qv>();
        ASSERT_TRUE(render->Init(&gl.Device()));
        backEnd.device = std::move(render);
        backEnd.images = std::make_unique<ui::QvUiImageFactoryImpl_Qv>(gl.Device());
        backEnd.fonts = std::make_unique<ui::QvUiTestFontManager>();
    }
    ASSERT_TRUE(test.desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                   "ui/", "ui/", "ui/theme/", "ui/start.xml"));
}

void StopDesktopOnLlvmpipe(GsHarnessTest& test, present_harness::CLlvmpipeDevice& gl) {
    // After a skipped or half-done restart the desktop may not be running, so Shutdown is asked
    // for only in dsRun.
    if (test.desktop != nullptr && test.desktop->GetState() == ui::QvUiDesktop::dsRun) {
        EXPECT_TRUE(test.desktop->Shutdown());
    }
    test.desktop.reset();
    gl.Stop();
}

}  // namespace gs_harness
