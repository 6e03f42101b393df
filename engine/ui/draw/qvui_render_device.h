#pragma once
// IUiRenderDevice: what the widgets draw through, in screen pixels with
// inclusive rectangles. The graphics-device implementation lives above; a
// recording implementation (qvui_recording_device.h) serves tests and
// benchmarks. Colours are ARGB; alpha factors are 0..1. Main thread only.
#include "qvm_vertex.h"
#include "qvui_rect.h"

#include <cstdint>

namespace ui {

class IUiImage;
class IUiModel;

class IUiRenderDevice {
public:
    virtual ~IUiRenderDevice() = default;

    virtual void OnDeviceReset() = 0;
    virtual double GetDepth() const = 0;
    // (0, 0, width - 1, height - 1) of the device.
    virtual void GetViewport(SUiRect& out) const = 0;
    virtual void BeginRender() = 0;
    virtual void EndRender() = 0;
    // Draws the model into the rectangle; the base does nothing.
    virtual void DrawModel(IUiModel* model, const SUiRect& rect, const SUiRect* clip, float alpha);
    // Draws the image placed in the scene: from origin along the right and
    // down directions, width by height world units; the base does nothing.
    virtual void DrawImage3D(IUiImage* image, const qv_base::QvVector3& origin, const qv_base::QvVector3& right,
                             const qv_base::QvVector3& down, float width, float height, uint32_t align, float alpha);
    // Draws the image (what IUiImage::GetCurrentImage answers) into the
    // rectangle with the alignment word, clipped when a clip is given.
    virtual void DrawImage(IUiImage* image, const SUiRect& rect, uint32_t align, const SUiRect* clip, float alpha) = 0;
    // A filled quad placed in the scene like DrawImage3D; the base does nothing.
    virtual void DrawQuad3D(const qv_base::QvVector3& origin, const qv_base::QvVector3& right,
                            const qv_base::QvVector3& down, float width, float height, uint32_t color);
    // The part of rect that DrawImage(image, rect, 0, clip, alpha) is sure to
    // paint with opaque pixels, so that nothing drawn there before it can
    // show; empty when the device cannot tell. The base answers empty.
    virtual SUiRect GetOpaqueCover(IUiImage* image, const SUiRect& rect, const SUiRect* clip, float alpha);
    // Fills the rectangle; nothing when it is empty.
    virtual void FillRect(const SUiRect& rect, uint32_t color) = 0;
    // A one-pixel frame on the rectangle's edges; nothing when it is empty.
    virtual void DrawRect(const SUiRect& rect, uint32_t color) = 0;
    virtual void DrawLine(const SUiPoint& from, const SUiPoint& to, uint32_t color) = 0;
    virtual void DrawTriangle(const SUiPoint& a, const SUiPoint& b, const SUiPoint& c, uint32_t color) = 0;
};

}  // namespace ui
