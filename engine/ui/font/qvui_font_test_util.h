#pragma once
// Test support of the font tests: font files served from memory by a small
// file system, a recording device with a fake texture manager, the engine code
// page set to GBK, and FreeType opened directly on the same faces so a test
// compares the engine's results with FreeType's own.
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_unicode.h"
#include "qvg_device_null.h"
#include "qvg_texture_fake.h"
#include "qvui_font_qvimpl.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {

// The faces the install script brings (a Latin face and the UI's CJK face).
inline const char* const LATIN_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const CJK_FILE = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline const char* const LATIN_FACE = "DejaVu Sans";
inline const char* const CJK_FACE = "WenQuanYi Zen Hei";

// GBK texts: the characters for "middle", "text", "world" and "martial".
inline const char* const GBK_ZHONG = "\xD6\xD0";
inline const char* const GBK_WEN = "\xCE\xC4";
inline const char* const GBK_SHI = "\xCA\xC0";
inline const char* const GBK_WU = "\xCE\xE4";

// A read-only file system over files held in memory, by exact name.
class MemoryFiles final : public qv_base::QvFile {
public:
    void Add(const std::string& name, std::vector<uint8_t> bytes) {
        m_files[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }
    // The file's bytes are read once per process (the CJK face is large).
    void AddFromDisk(const std::string& name, const char* path) {
        static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> read;
        auto& bytes = read[path];
        if (!bytes) bytes = std::make_shared<const std::vector<uint8_t>>(qv_test::ReadFileBytes(path));
        m_files[name] = bytes;
    }
    qv_base::QvArchive* OpenForRead(const char* name, uint32_t) override {
        auto it = m_files.find(name);
        if (it == m_files.end()) return nullptr;
        return new qv_base::QvMemoryArchive(it->second->data(), int32_t(it->second->size()));
    }
    qv_base::QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }

private:
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> m_files;
};

// FreeType's own answer for one character of a face at a pixel size.
struct DirectGlyph {
    int32_t advance = 0;   // the engine's rule: advance, raised to the bitmap width
    int32_t left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;   // rows x width, top row first
    int64_t bearingY = 0, ascender = 0, height = 0;
};

class DirectFace {
public:
    DirectFace(const char* path, int32_t pixels) {
        if (FT_Init_FreeType(&m_library) != 0) return;
        if (FT_New_Face(m_library, path, 0, &m_face) != 0) m_face = nullptr;
        if (m_face) FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(pixels));
    }
    ~DirectFace() {
        if (m_face) FT_Done_Face(m_face);
        if (m_library) FT_Done_FreeType(m_library);
    }
    bool Ok() const { return m_face != nullptr; }
    DirectGlyph Load(uint32_t code) const {
        DirectGlyph g;
        if (FT_Load_Char(m_face, code, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT) != 0) return g;
        const FT_GlyphSlot slot = m_face->glyph;
        g.width = int32_t(slot->bitmap.width);
        g.rows = int32_t(slot->bitmap.rows);
        g.advance = std::max<int32_t>(int32_t(slot->advance.x >> 6), g.width);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.bearingY = slot->metrics.horiBearingY;
        g.ascender = m_face->size->metrics.ascender;
        g.height = m_face->size->metrics.height;
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = 0; c < g.width; ++c) g.coverage.push_back(slot->bitmap.buffer[r * slot->bitmap.pitch + c]);
        return g;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// What a cell must hold: FreeType's bitmap with its baseline where the face's
// ascender puts it, its left bearing kept when it fits, rows cut at the top
// rather than leaving the cell.
inline std::vector<uint8_t> ExpectedCell(const DirectGlyph& g, int32_t cell) {
    std::vector<uint8_t> expected(size_t(cell) * cell, 0);
    int64_t top = g.height ? (int64_t(cell) * g.ascender * 64 / g.height - g.bearingY + 32) >> 6 : 0;
    top = std::max<int64_t>(top, 0);
    const int64_t bottom = std::max<int64_t>(cell - g.rows - top, 0);
    const int32_t width = std::min(cell, g.width);
    int32_t left = g.left;
    if (left < 0 || left + width > cell) left = 0;
    for (int32_t r = 0; r < g.rows; ++r) {
        const int64_t row = cell - bottom - g.rows + r;
        if (row < 0 || row >= cell) continue;
        for (int32_t x = 0; x < width; ++x) expected[size_t(row) * cell + size_t(left + x)] = g.coverage[size_t(r) * g.width + x];
    }
    return expected;
}

// The UCS-2 code of a GBK character, through the engine's converter.
inline uint32_t UnicodeOf(const char* gbk) {
    uint8_t out[4] = {};
    if (qv_base::qvAnsiToUcs2(gbk, 2, out, sizeof out) < 0) return 0;
    return uint32_t(out[0]) | (uint32_t(out[1]) << 8);
}

// The key of a GBK character: first byte low.
inline int32_t KeyOf(const char* gbk) { return int32_t(uint8_t(gbk[0])) | (int32_t(uint8_t(gbk[1])) << 8); }

// A recording device of 800 x 600 with the fonts' manager over memory files
// holding "font/latin.ttf" and "font/cjk.ttc".
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
        device.SetTextureManager(std::make_unique<qv_test::FakeTexture>());
        device.m_iWidth = 800;
        device.m_iHeight = 600;
        files.AddFromDisk("font/latin.ttf", LATIN_FILE);
        files.AddFromDisk("font/cjk.ttc", CJK_FILE);
        manager = std::make_unique<ui::QvUiFontManagerImpl_Qv>(device, files);
        ASSERT_TRUE(manager->IsReady());
    }
    void TearDown() override { manager.reset(); }

    ui::QvUiFontImpl_Qv* AddFile(const char* name, const char* file, int32_t size, int32_t drawSize = 0) {
        return static_cast<ui::QvUiFontImpl_Qv*>(manager->AddFont(name, "", size, drawSize, file));
    }

    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_graph::QvgDeviceNull device;
    MemoryFiles files;
    std::unique_ptr<ui::QvUiFontManagerImpl_Qv> manager;
};

}  // namespace ui_test
