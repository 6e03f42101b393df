#pragma once
// QvUiRecordingDevice: a render device that draws nothing and lists every call
// with its rectangle (clipped where the device clips), texture coordinates in
// texels of the image's source rectangle, and final colour, so tests and
// benchmarks can check what widgets draw without a graphics device. The list
// keeps its storage across Clear, so a steady frame does not allocate.
#include "qvui_render_device.h"

#include <cstdint>
#include <vector>

namespace ui {

struct SUiDrawRecord {
    enum class Kind : uint8_t { FillRect, DrawRect, DrawLine, DrawTriangle, DrawImage, DrawModel };
    Kind kind = Kind::FillRect;
    // The area covered: FillRect and DrawImage clipped (empty when clipped
    // away), DrawRect and DrawModel as given.
    SUiRect rect;
    // DrawImage: texture coordinates in texels of the source rectangle for the
    // clipped rect (STRETCH), left/top to right/bottom edge, mirrored when the
    // image is.
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint32_t color = 0;           // ARGB after the alpha factor
    SUiPoint points[3];           // DrawLine (two) and DrawTriangle
    const void* object = nullptr;   // the image or model drawn
    float alpha = 1.0f;           // the alpha factor passed
    bool clipped = false;         // a clip rectangle was passed
};

class QvUiRecordingDevice final : public IUiRenderDevice {
public:
    explicit QvUiRecordingDevice(const SUiRect& viewport = {0, 0, 799, 599}) : m_rcViewport(viewport) {}

    void OnDeviceReset() override {}
    double GetDepth() const override { return 1.0; }
    void GetViewport(SUiRect& out) const override { out = m_rcViewport; }
    void BeginRender() override { ++m_nFrames; }
    void EndRender() override {}
    void DrawModel(IUiModel* model, const SUiRect& rect, const SUiRect* clip, float alpha) override;
    void DrawImage(IUiImage* image, const SUiRect& rect, uint32_t align, const SUiRect* clip, float alpha) override;
    void FillRect(const SUiRect& rect, uint32_t color) override;
    void DrawRect(const SUiRect& rect, uint32_t color) override;
    void DrawLine(const SUiPoint& from, const SUiPoint& to, uint32_t color) override;
    void DrawTriangle(const SUiPoint& a, const SUiPoint& b, const SUiPoint& c, uint32_t color) override;

    const std::vector<SUiDrawRecord>& Records() const { return m_records; }
    // The records of one kind, in drawing order.
    std::vector<SUiDrawRecord> RecordsOf(SUiDrawRecord::Kind kind) const;
    void Clear() { m_records.clear(); }
    void SetViewport(const SUiRect& viewport) { m_rcViewport = viewport; }
    int32_t GetFrameCount() const { return m_nFrames; }

private:
    SUiRect m_rcViewport;
    std::vector<SUiDrawRecord> m_records;
    int32_t m_nFrames = 0;
};

}  // namespace ui
