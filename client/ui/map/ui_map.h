#pragma once
// CUiMap: the minimap panel of the world layer. The small frame "layWorld.frmMap"
// holds the check box that shows or hides the minimap frame and the button
// that toggles the world map; the minimap frame "layWorld.frmMiniMap" holds
// the two zoom buttons and the picture area "lbMapBg", after whose drawing
// the scene minimap draws itself around the player at the panel's zoom. The
// panel keeps the zoom level only; the picture is the minimap view's, which
// the client installs (without one the picture area stays as the layout
// draws it). A member of the world layer. Main thread only.
#include "qv_object.h"
#include "qvui_event.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>

namespace qv_graph {
class QvgDevice;
}

// The scene minimap as the panel drives it: draw the area `span` world units
// wide around the world point (x, y) into the screen rectangle, and the
// pointer hook over the same rectangle.
class IUiMinimapView {
public:
    virtual ~IUiMinimapView() = default;
    virtual void Draw(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      float span, float x, float y) = 0;
    virtual void OnMouseMove(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             float span, float x, float y) = 0;
};

class CUiMap final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiMap)
public:
    static constexpr int32_t ZOOM_LEVELS = 5;
    static constexpr int32_t START_ZOOM = 2;
    // System messages: flags and channel of the chat's system line.
    static constexpr uint32_t SYSTEM_FLAGS = 17;
    static constexpr uint32_t SYSTEM_CHANNEL = 7;

    CUiMap();
    ~CUiMap() override;
    CUiMap(const CUiMap&) = delete;
    CUiMap& operator=(const CUiMap&) = delete;

    // Binds the seven widgets and attaches the handlers; a missing widget is
    // reported by the lookup and makes Init answer false.
    [[nodiscard]] bool Init();
    // Detaches the handlers and lets the widgets go; always true.
    bool Release();

    // The minimap view (borrowed; null: none). The client installs its own.
    void SetMinimapView(IUiMinimapView* view) { m_pView = view; }
    IUiMinimapView* GetMinimapView() const { return m_pView; }

    int32_t GetZoomLevel() const { return m_nZoom; }
    // World units across the picture at the current level.
    float GetSpan() const { return m_afSpan[size_t(m_nZoom)]; }
    const std::array<float, ZOOM_LEVELS>& GetSpanTable() const { return m_afSpan; }

    void OnMiniMapCheck(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMapBgRender(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMapBgMouseMove(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Both answer the new level.
    int32_t OnZoomInClick(ui::QvUiWidget* sender = nullptr, ui::SUiEventArgs* args = nullptr);
    int32_t OnZoomOutClick(ui::QvUiWidget* sender = nullptr, ui::SUiEventArgs* args = nullptr);
    void OnWorldMapClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

private:
    void ZoomInClicked(ui::QvUiWidget* sender, ui::SUiEventArgs* args) { (void)OnZoomInClick(sender, args); }
    void ZoomOutClicked(ui::QvUiWidget* sender, ui::SUiEventArgs* args) { (void)OnZoomOutClick(sender, args); }
    void Detach();

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrmMap = nullptr;
    ui::QvUiWidget* m_pCbMiniMap = nullptr;
    ui::QvUiWidget* m_pBtWorldMap = nullptr;
    ui::QvUiWidget* m_pFrmMiniMap = nullptr;
    ui::QvUiWidget* m_pBtZoomOut = nullptr;
    ui::QvUiWidget* m_pBtZoomIn = nullptr;
    ui::QvUiWidget* m_pLbMapBg = nullptr;
    std::array<float, ZOOM_LEVELS> m_afSpan{};
    int32_t m_nZoom = START_ZOOM;
    IUiMinimapView* m_pView = nullptr;
    bool m_bAttached = false;
};
