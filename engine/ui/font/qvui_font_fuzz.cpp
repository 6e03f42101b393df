// Fuzz target of the engine font's text walks: the first eight bytes choose
// the rectangle, clip, size, wrapping and alignment, the rest is a GBK text
// (any byte, cut double-byte characters and controls included) that is
// measured, hit-tested, laid out and drawn on a recording device. A laid-out
// glyph outside its clip, a texture coordinate outside its page, a negative
// width or a hit beyond the text is a crash.
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_unicode.h"
#include "qvg_device_null.h"
#include "qvui_font_qvimpl.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class OneFontFile final : public qv_base::QvFile {
public:
    std::vector<uint8_t> bytes;
    qv_base::QvArchive* OpenForRead(const char*, uint32_t) override {
        return new qv_base::QvMemoryArchive(bytes.data(), int32_t(bytes.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
};

struct Fixture {
    qv_graph::QvgDeviceNull device;
    OneFontFile files;
    std::unique_ptr<ui::QvUiFontManagerImpl_Qv> manager;
    ui::QvUiFontImpl_Qv* font = nullptr;
    Fixture() {
        if (!qv_base::qvSetDefaultCodePage("GBK")) abort();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        files.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        device.m_iWidth = 320;
        device.m_iHeight = 200;
        manager = std::make_unique<ui::QvUiFontManagerImpl_Qv>(device, files);
        // Size 8 keeps the table small, so long inputs also wrap it.
        font = static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont("f", "", 8, 0, "f.ttf"));
        if (!font) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = new Fixture;   // kept to the end: one font for every input
    if (size < 8) return 0;
    ui::QvUiFontImpl_Qv& font = *fixture->font;
    const ui::SUiTextRect rect{int8_t(data[0]), int8_t(data[1]), int8_t(data[0]) + data[2], int8_t(data[1]) + data[3] / 2};
    const ui::SUiTextRect clip{int8_t(data[4]) / 2, int8_t(data[5]) / 2, 100 + int8_t(data[4]), 60 + int8_t(data[5])};
    const int32_t drawSize = data[6] & 31;   // 0: the default size
    const bool wrap = data[7] & 1, underline = data[7] & 2, useClip = data[7] & 4;
    const uint32_t align = ui::UiMakeAlign((data[7] >> 3) & 3, (data[7] >> 5) & 3);
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);   // stops at the first zero

    if (font.GetTextWidth(text.c_str(), int32_t(data[6]) - 64, drawSize) < 0) abort();
    if (font.GetTextHeight(text.c_str(), -1, drawSize) <= 0) abort();
    ui::SUiTextHit hit;
    if (font.HitTest({rect.left + data[2] / 2, rect.top}, hit, text.c_str(), rect, drawSize, data[3] & 3) &&
        (hit.index < 0 || size_t(hit.index) >= text.size()))
        abort();
    if (font.FindCharAtOffset(data[2], hit, text.c_str(), drawSize, data[3] & 3) &&
        (hit.index < 0 || size_t(hit.index) >= text.size()))
        abort();

    font.DrawText(text.c_str(), rect, 0xFFFFFFFF, wrap, align, underline, useClip ? &clip : nullptr, drawSize);
    ui::SUiTextRect limit = useClip ? ui::SUiTextRect{std::max(clip.left, 0), std::max(clip.top, 0), clip.right, clip.bottom}
                                    : ui::SUiTextRect{0, 0, 319, 199};
    const ui::SUiTextRect k = rect.Intersect(limit);
    for (const ui::SUiLayoutRecord& r : font.GetLayout()) {
        if (r.destWidth <= 0 || r.destHeight <= 0 || r.destX < k.left || r.destY < k.top ||
            r.destX + r.destWidth - 1 > k.right || r.destY + r.destHeight - 1 > k.bottom)
            abort();
        if (r.srcX < 0 || r.srcY < 0 || r.srcHeight > font.GetCellSize()) abort();
    }
    for (int32_t page = 0; page < ui::UI_GLYPH_PAGES; ++page)
        for (const ui::SUiScreenQuad& q : font.GetQuads(page))
            if (q.uLeft < 0 || q.vFirst < 0 || q.uRight > 1.0 || q.vSecond > 1.0) abort();
    font.Flush();
    fixture->device.ClearCalls();
    return 0;
}
