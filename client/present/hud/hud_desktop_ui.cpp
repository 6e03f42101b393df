/*
 * Carries out the head-up displays' requests on the running toolkit desktop: making and releasing
 * widgets, measuring text, loading pictures and drawing in the scene. The methods look the desktop
 * up anew at each call instead of keeping a pointer, so a desktop that comes or goes between calls
 * is noticed. Without one they answer false, null or 0, or draw nothing. A widget from
 * CreateWidget goes back through ReleaseWidget, which takes it off the desktop and gives up its
 * reference.
 */
#include "hud_desktop_ui.h"

#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

// A desktop without a widget factory counts as none, the same test CreateWidget makes before it
// builds.
bool CHudDesktopUi::HasDesktop() const {
    const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    return desktop != nullptr && desktop->GetFactory() != nullptr;
}

bool CHudDesktopUi::GetViewport(ui::SUiRect* out) const {
    const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    if (desktop == nullptr || out == nullptr) return false;
    *out = desktop->GetViewport();
    // An empty rectangle is reported as unknown, but *out is already overwritten by then, so
    // callers must go by the result.
    return !out->IsEmpty();
}

ui::QvUiWidget* CHudDesktopUi::CreateWidget(int32_t type) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    if (desktop == nullptr || desktop->GetFactory() == nullptr) return nullptr;
    ui::QvUiWidget* widget = desktop->GetFactory()->CreateWidget(type, "");
    if (widget != nullptr) desktop->AddWidget(widget, false);
    return widget;
}

void CHudDesktopUi::ReleaseWidget(ui::QvUiWidget* widget) {
    if (widget == nullptr) return;
    // Removal comes first because it needs the id, and the widget may be gone after Release. With
    // no desktop running, the reference is still given up.
    if (ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning()) (void)desktop->RemoveWidget(widget->GetId());
    widget->Release();
}

int32_t CHudDesktopUi::GetTextWidth(const std::string& font, int32_t size, const char* text) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::IUiFontManager* fonts = desktop ? desktop->GetFontManager() : nullptr;
    if (fonts == nullptr || text == nullptr) return 0;
    // An empty or unknown font name falls back to the default font. DrawText3D chooses its face
    // the same way, so measured widths fit the drawn text.
    ui::IUiFont* face = font.empty() ? nullptr : fonts->FindFont(font.c_str());
    if (face == nullptr) face = fonts->GetDefaultFont();
    return face ? face->GetTextWidth(text, -1, size) : 0;
}

ui::IUiImage* CHudDesktopUi::LoadImage(const char* name) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr;
    return images ? images->LoadImage(name) : nullptr;
}

namespace {

qv_base::QvVector3 V(const float v[3]) { return qv_base::QvVector3(v[0], v[1], v[2]); }

}  // namespace

void CHudDesktopUi::DrawRect3D(const float origin[3], const float right[3], const float down[3], float width,
                               float height, uint32_t colour) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    if (ui::IUiRenderDevice* device = desktop ? desktop->GetRenderDevice() : nullptr)
        device->DrawQuad3D(V(origin), V(right), V(down), width, height, colour);
}

void CHudDesktopUi::DrawImage3D(ui::IUiImage* image, const float origin[3], const float right[3], const float down[3],
                                float width, float height, float alpha) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    // A null image, as LoadImage may return, draws nothing.
    if (ui::IUiRenderDevice* device = desktop ? desktop->GetRenderDevice() : nullptr)
        if (image != nullptr) device->DrawImage3D(image, V(origin), V(right), V(down), width, height, 0, alpha);
}

void CHudDesktopUi::DrawText3D(const std::string& font, const char* text, const float origin[3], const float right[3],
                               const float down[3], uint32_t colour, int32_t size) {
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::IUiFontManager* fonts = desktop ? desktop->GetFontManager() : nullptr;
    if (fonts == nullptr || text == nullptr) return;
    ui::IUiFont* face = font.empty() ? nullptr : fonts->FindFont(font.c_str());
    if (face == nullptr) face = fonts->GetDefaultFont();
    if (face == nullptr) return;
    face->AddText3D(text, V(origin), V(right), V(down), colour, 0, 0, 0, 0, size);
    // Flushed within the call, so the text does not wait in the face for a later one.
    face->Flush();
}
