/*
 * Stands in for real images without reading files or decoding data: loading merely checks its
 * arguments and, for a file, keeps the name.
 */
#include "qvui_recording_image.h"

#include <algorithm>
#include <utility>

namespace ui {

QvUiRecordingImage::QvUiRecordingImage(std::string name, const SUiRect& source) {
    m_strName = std::move(name);
    m_rcSource = source;
}

bool QvUiRecordingImage::Load(const char* fileName) {
    if (!fileName || !*fileName) return false;
    m_strName = fileName;
    return true;
}

bool QvUiRecordingImage::LoadFromMemory(const void* data, size_t byteCount) { return data && byteCount > 0; }

void QvUiRecordingImage::SetAlpha(double alpha) {
    m_dAlpha = std::clamp(alpha, 0.0, 1.0);
    // Replaces the top byte and keeps the colour; the product is truncated, so 0.5 gives 127
    // (0x7f).
    m_dwColor = (m_dwColor & 0x00ffffffu) | (uint32_t(m_dAlpha * 255.0) << 24);
}

}  // namespace ui
