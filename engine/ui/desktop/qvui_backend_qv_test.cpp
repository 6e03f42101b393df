// The "Ui" engine's back ends on the null graphics device.
#include "qvui_backend_qv.h"

#include "qvg_device_null.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_font_qvimpl.h"
#include "qvui_image_qvimpl.h"
#include "qvui_renderdevice_qvimpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

TEST(QvUiBackEndQv, MakesTheThreeBackEndsOnTheDevice) {
    qv_graph::QvgDeviceNull device;
    ASSERT_TRUE(device.CreateDevice());
    SUiBackEnd backEnd;
    ASSERT_TRUE(UiMakeBackEndQv(device, backEnd));
    auto* render = dynamic_cast<QvUiRenderDeviceImpl_Qv*>(backEnd.device.get());
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetDevice(), &device);
    auto* images = dynamic_cast<QvUiImageFactoryImpl_Qv*>(backEnd.images.get());
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(&images->GetDevice(), &device);
    auto* fonts = dynamic_cast<QvUiFontManagerImpl_Qv*>(backEnd.fonts.get());
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(&fonts->GetDevice(), &device);
    EXPECT_TRUE(fonts->IsReady());

    // A render pass on the device leaves it as it was, and the image factory
    // searches the paths it is given without finding what is not there.
    render->BeginRender();
    EXPECT_TRUE(render->IsRendering());
    render->EndRender();
    EXPECT_FALSE(render->IsRendering());
    const std::vector<std::string> paths = {"nowhere/", "neither/"};
    images->SetSearchPaths(&paths);
    EXPECT_EQ(images->LoadImage("missing.tga"), nullptr);
    EXPECT_EQ(images->GetLiveCount(), 0u);
    backEnd = SUiBackEnd{};
    device.DestroyDevice();
}

}  // namespace
}  // namespace ui
