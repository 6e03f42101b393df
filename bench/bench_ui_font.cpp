// The UI font's CPU cost. A frame of text: 2,000 cached characters (40 lines
// of 50, Latin and Chinese mixed) laid out, batched and flushed into vertices
// on the recording device (goal: under 1 ms). A glyph cache miss (convert the
// key, load and render with FreeType, copy into the cell) against FreeType's
// own load and render of the same characters (goal: at most 1.3 times); the
// misses cycle through more distinct characters than the table holds, so
// every call misses and the table's wrap is paid in its share.
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_unicode.h"
#include "qvg_device_null.h"
#include "qvui_font_qvimpl.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* CJK_FILE = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr int32_t SIZE = 12;

class OneFontFile final : public qv_base::QvFile {
public:
    std::vector<uint8_t> bytes;
    qv_base::QvArchive* OpenForRead(const char*, uint32_t) override {
        return new qv_base::QvMemoryArchive(bytes.data(), int32_t(bytes.size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }
};

struct Fonts {
    qv_graph::QvgDeviceNull device;
    OneFontFile files;
    std::unique_ptr<ui::QvUiFontManagerImpl_Qv> manager;
    ui::QvUiFontImpl_Qv* font = nullptr;
    Fonts() {
        (void)qv_base::qvSetDefaultCodePage("GBK");
        std::ifstream in(CJK_FILE, std::ios::binary);
        files.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        device.m_iWidth = 1024;
        device.m_iHeight = 768;
        manager = std::make_unique<ui::QvUiFontManagerImpl_Qv>(device, files);
        font = static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont("ui", "", SIZE, 0, "ui.ttc"));
    }
};

// Distinct GB2312 characters, row after row.
std::vector<int32_t> ChineseKeys(size_t count) {
    std::vector<int32_t> keys;
    for (int lead = 0xB0; keys.size() < count && lead <= 0xD6; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && keys.size() < count; ++trail) keys.push_back(lead | (trail << 8));
    return keys;
}

void BM_FrameOf2000CachedCharacters(benchmark::State& state) {
    Fonts fonts;
    if (!fonts.font) {
        state.SkipWithError("the CJK face is not installed");
        return;
    }
    // 40 lines, each 30 Latin letters and 20 Chinese characters of a small set.
    const std::vector<int32_t> chinese = ChineseKeys(60);
    std::vector<std::string> lines;
    for (int line = 0; line < 40; ++line) {
        std::string text;
        for (int i = 0; i < 50; ++i) {
            if (i % 5 < 3) {
                text += char('A' + (line * 7 + i) % 52 % 26 + ((i & 1) ? 32 : 0));
            } else {
                const int32_t key = chinese[size_t(line * 11 + i) % chinese.size()];
                text += char(key & 0xFF);
                text += char(key >> 8);
            }
        }
        lines.push_back(text);
    }
    auto frame = [&] {
        for (size_t i = 0; i < lines.size(); ++i) {
            const int32_t top = int32_t(i) * (SIZE + 2);
            fonts.font->DrawText(lines[i].c_str(), {0, top, 1023, top + SIZE + 1}, 0xFFFFFFFF, false, 0, false,
                                 nullptr, 0);
        }
        fonts.manager->FlushAll();
    };
    frame();   // every character cached before timing
    for (auto _ : state) {
        frame();
        fonts.device.ClearCalls();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FrameOf2000CachedCharacters)->Unit(benchmark::kMicrosecond);

void BM_GlyphCacheMiss(benchmark::State& state) {
    Fonts fonts;
    if (!fonts.font) {
        state.SkipWithError("the CJK face is not installed");
        return;
    }
    const std::vector<int32_t> keys = ChineseKeys(3000);   // more than the 1,764 cells of size 12
    size_t next = 0;
    for (auto _ : state) {
        const int32_t key = keys[next];
        next = next + 1 == keys.size() ? 0 : next + 1;
        fonts.font->CacheGlyph(key);
        benchmark::DoNotOptimize(fonts.font->GetGlyph(key).byAdvance);
    }
}
BENCHMARK(BM_GlyphCacheMiss)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeLoadAndRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, CJK_FILE, 0, &face) != 0) {
        state.SkipWithError("the CJK face is not installed");
        return;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_Set_Pixel_Sizes(face, 0, SIZE);
    (void)qv_base::qvSetDefaultCodePage("GBK");
    std::vector<uint32_t> codes;
    for (int32_t key : ChineseKeys(3000)) {
        const char bytes[2] = {char(key & 0xFF), char(key >> 8)};
        uint8_t out[4] = {};
        (void)qv_base::qvAnsiToUcs2(bytes, 2, out, sizeof out);
        codes.push_back(uint32_t(out[0]) | (uint32_t(out[1]) << 8));
    }
    size_t next = 0;
    for (auto _ : state) {
        const uint32_t code = codes[next];
        next = next + 1 == codes.size() ? 0 : next + 1;
        FT_Set_Transform(face, nullptr, nullptr);
        const FT_Error error = FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender)->Unit(benchmark::kMicrosecond);

}  // namespace
