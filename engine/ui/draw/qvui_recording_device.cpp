/*
 * Turns draw calls into records instead of pixels. Each draw method appends at most one record and
 * fills the fields that its kind uses, leaving the rest at their defaults. DrawImage does the real
 * work: it applies the image's offset, clips the result and computes the matching texture
 * coordinates. Rectangles include their right and bottom edges, which explains the `+ 1` terms.
 */
#include "qvui_recording_device.h"

#include "qvui_draw.h"
#include "qvui_image.h"

#include <utility>

namespace ui {

void QvUiRecordingDevice::DrawModel(IUiModel* model, const SUiRect& rect, const SUiRect* clip, float alpha) {
    // A model wholly outside the clip leaves no record, unlike an image, whose record stays with
    // an empty rectangle.
    if (!model || (clip && !clip->Overlaps(rect))) return;
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::DrawModel;
    r.rect = rect;
    r.object = model;
    r.alpha = alpha;
    r.clipped = clip != nullptr;
}

// The alignment is ignored and the source is always stretched over the destination.
void QvUiRecordingDevice::DrawImage(IUiImage* image, const SUiRect& rect, uint32_t, const SUiRect* clip, float alpha) {
    if (!image) return;
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::DrawImage;
    r.object = image;
    r.alpha = alpha;
    r.clipped = clip != nullptr;
    r.color = UiScaleAlpha(image->GetColor(), alpha);
    SUiRect dest = rect;
    // The offset is added edge by edge, so it can resize as well as move: {10, 10, 19, 19} with
    // {-2, -2, 2, 2} gives {8, 8, 21, 21}.
    const SUiRect& offset = image->GetOffset();
    dest.left += offset.left;
    dest.top += offset.top;
    dest.right += offset.right;
    dest.bottom += offset.bottom;
    SUiRect shown = dest;
    if (clip) shown.Intersect(*clip);
    r.rect = shown;
    // Leaves the coordinates at 0 for an invisible image and keeps the divisions below from a zero
    // width or height.
    if (shown.IsEmpty() || dest.IsEmpty()) return;
    // The source span is stretched over dest; the clipped part keeps its share.
    const SUiRect& s = image->GetSourceRect();
    const float sw = float(s.right + 1 - s.left);
    const float sh = float(s.bottom + 1 - s.top);
    const float dw = float(dest.Width());
    const float dh = float(dest.Height());
    r.u0 = float(s.left) + sw * float(shown.left - dest.left) / dw;
    // For source and destination 0..99 clipped to 10..89, u0 is 100 * 10 / 100 = 10 and u1 is 100
    // * (89 + 1) / 100 = 90.
    r.u1 = float(s.left) + sw * float(shown.right + 1 - dest.left) / dw;
    r.v0 = float(s.top) + sh * float(shown.top - dest.top) / dh;
    r.v1 = float(s.top) + sh * float(shown.bottom + 1 - dest.top) / dh;
    // Swapped after clipping, so a mirrored image reports the same span as a plain one, with its
    // ends exchanged.
    if (image->IsMirrorX()) std::swap(r.u0, r.u1);
    if (image->IsMirrorY()) std::swap(r.v0, r.v1);
}

void QvUiRecordingDevice::FillRect(const SUiRect& rect, uint32_t color) {
    if (rect.IsEmpty()) return;
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::FillRect;
    r.rect = rect;
    r.color = color;
}

void QvUiRecordingDevice::DrawRect(const SUiRect& rect, uint32_t color) {
    if (rect.IsEmpty()) return;
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::DrawRect;
    r.rect = rect;
    r.color = color;
}

// Lines and triangles have no empty case: every call is recorded, even when the points coincide.
void QvUiRecordingDevice::DrawLine(const SUiPoint& from, const SUiPoint& to, uint32_t color) {
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::DrawLine;
    r.points[0] = from;
    r.points[1] = to;
    r.color = color;
}

void QvUiRecordingDevice::DrawTriangle(const SUiPoint& a, const SUiPoint& b, const SUiPoint& c, uint32_t color) {
    SUiDrawRecord& r = m_records.emplace_back();
    r.kind = SUiDrawRecord::Kind::DrawTriangle;
    r.points[0] = a;
    r.points[1] = b;
    r.points[2] = c;
    r.color = color;
}

// Returns copies, so the result stays valid after Clear or further drawing, which references into
// Records() do not.
std::vector<SUiDrawRecord> QvUiRecordingDevice::RecordsOf(SUiDrawRecord::Kind kind) const {
    std::vector<SUiDrawRecord> out;
    for (const SUiDrawRecord& r : m_records) {
        if (r.kind == kind) out.push_back(r);
    }
    return out;
}

}  // namespace ui
