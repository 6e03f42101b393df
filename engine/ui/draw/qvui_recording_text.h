#pragma once
// QvUiRecordingText: a text drawer with fixed metrics for tests: every byte is
// half the size wide, a text is one size high per line, the default draw size
// is set by the test. Lists the texts drawn and counts the flushes.
#include "qvui_text_drawer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct SUiTextRecord {
    std::string text;
    SUiRect rect;
    uint32_t color = 0;
    bool wrap = false;
    uint32_t align = 0;
    bool underline = false;
    bool clipped = false;
    SUiRect clip;
    int32_t size = 0;
    std::string fontName;
};

class QvUiRecordingText final : public IUiTextDrawer {
public:
    explicit QvUiRecordingText(int32_t renderSize = 12) : m_nRenderSize(renderSize) {}

    int32_t GetFontRenderSize(const char*) override { return m_nRenderSize; }
    void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
                  const SUiRect* clip, int32_t size, const char* fontName) override;
    int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    int32_t GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    void FlushAll() override { ++m_nFlushes; }

    void SetRenderSize(int32_t size) { m_nRenderSize = size; }
    const std::vector<SUiTextRecord>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }
    int32_t GetFlushCount() const { return m_nFlushes; }

private:
    int32_t m_nRenderSize;
    int32_t m_nFlushes = 0;
    std::vector<SUiTextRecord> m_records;
};

}  // namespace ui
