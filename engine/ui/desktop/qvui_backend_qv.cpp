/*
 * Builds the user interface's render device, image, font and model back ends on one graphics
 * device and registers that builder with the engine. Each part that can fail is made in a local
 * first and moved to the caller's structure once they have all started, so an early return frees
 * what was built and hands out nothing half made.
 */
#include "qvui_backend_qv.h"

#include "qv_file.h"
#include "qv_log.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_font_host_qv.h"
#include "qvui_font_qvimpl.h"
#include "qvui_image_qvimpl.h"
#include "qvui_model_qvimpl.h"
#include "qvui_renderdevice_qvimpl.h"

#include <memory>

namespace ui {

bool UiMakeBackEndQv(qv_graph::QvgDevice& device, SUiBackEnd& out) {
    out = SUiBackEnd{};
    auto render = std::make_unique<QvUiRenderDeviceImpl_Qv>();
    if (!render->Init(&device)) {
        qv_base::qvLogBaseError("[UI] the render device could not start on the graphics device\n");
        return false;
    }
    qv_base::QvFile* files = qv_base::qvGetEngineFileSystem();
    if (!files) {
        qv_base::qvLogBaseError("[UI] no file system for the fonts\n");
        return false;
    }
    auto fonts = std::make_unique<QvUiFontManagerImpl_Qv>(device, *files);
    if (!fonts->IsReady()) {
        qv_base::qvLogBaseError("[UI] the font library could not start\n");
        return false;
    }
    // Text joins the device's held quads (the desktop removes its fonts before it drops the device).
    fonts->AdoptHost(std::make_unique<QvUiFontHostQv>(*render));
    // Moving the pointer leaves the render device at its address, so the reference the font host
    // took above still holds.
    out.device = std::move(render);
    out.images = std::make_unique<QvUiImageFactoryImpl_Qv>(device);
    out.fonts = std::move(fonts);
    out.models = std::make_unique<QvUiModelFactoryImpl_Qv>(device);
    return true;
}

void UiInstallBackEndQv() { QvUi::SetBackEndMaker(&UiMakeBackEndQv); }

}  // namespace ui
