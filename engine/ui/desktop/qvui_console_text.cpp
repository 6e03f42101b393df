#include "qvui_console_text.h"

#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_render_device.h"

namespace ui {

bool QvUiConsoleText::DrawLines(std::span<const qv_graph::SQvConsoleTextLine> lines, uint32_t color) {
    IUiRenderDevice* device = m_desktop.GetRenderDevice();
    IUiFontManager* fonts = m_desktop.GetFontManager();
    if (m_desktop.GetState() != QvUiDesktop::dsRun || !device || !fonts || !fonts->GetDefaultFont()) return false;
    SUiRect viewport;
    device->GetViewport(viewport);
    // A pass of its own: the console draws after the interface has ended its
    // frame, so the glyphs are flushed under the interface's states here.
    device->BeginRender();
    for (const qv_graph::SQvConsoleTextLine& line : lines) {
        const SUiTextRect rect{int32_t(line.x), int32_t(line.y), viewport.right, viewport.bottom};
        fonts->DrawText(line.text, rect, color, false, UiMakeAlign(UI_ALIGN_LEFT, UI_ALIGN_TOP), false, nullptr, 0,
                        "");
    }
    fonts->FlushAll();
    device->EndRender();
    return true;
}

}  // namespace ui
