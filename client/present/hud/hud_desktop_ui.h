#pragma once
// The head-up displays' interface over the running desktop: widgets from its
// factory, added to it and removed again, texts measured with its fonts,
// pictures from its image factory. Main thread only.
#include "hud.h"

class CHudDesktopUi final : public IHudUi {
public:
    // False while no desktop runs (a client without an interface).
    bool HasDesktop() const override;
    ui::QvUiWidget* CreateWidget(int32_t type) override;
    void ReleaseWidget(ui::QvUiWidget* widget) override;
    int32_t GetTextWidth(const std::string& font, int32_t size, const char* text) override;
    // The desktop's viewport, the one its drawing clips to; false without a
    // desktop or with an empty one.
    bool GetViewport(ui::SUiRect* out) const override;
    ui::IUiImage* LoadImage(const char* name) override;
    void DrawRect3D(const float origin[3], const float right[3], const float down[3], float width, float height,
                    uint32_t colour) override;
    void DrawImage3D(ui::IUiImage* image, const float origin[3], const float right[3], const float down[3],
                     float width, float height, float alpha) override;
    // Drawn at once (the font's batch is flushed), so nearer displays cover farther ones.
    void DrawText3D(const std::string& font, const char* text, const float origin[3], const float right[3],
                    const float down[3], uint32_t colour, int32_t size) override;
};
